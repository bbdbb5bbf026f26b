/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { projectVersion } from "./project-version.mjs";

// The twelve font faces, in the order the stylesheet declares them. Their files are renamed
// font-<n>-<hash>.woff2 so that the asset table reads as a numbered list.
const fontFiles = [
  "cormorant-garamond-cyrillic-ext-wght-normal.woff2",
  "cormorant-garamond-cyrillic-wght-normal.woff2",
  "cormorant-garamond-vietnamese-wght-normal.woff2",
  "cormorant-garamond-latin-ext-wght-normal.woff2",
  "cormorant-garamond-latin-wght-normal.woff2",
  "source-sans-3-cyrillic-ext-wght-normal.woff2",
  "source-sans-3-cyrillic-wght-normal.woff2",
  "source-sans-3-greek-ext-wght-normal.woff2",
  "source-sans-3-greek-wght-normal.woff2",
  "source-sans-3-vietnamese-wght-normal.woff2",
  "source-sans-3-latin-ext-wght-normal.woff2",
  "source-sans-3-latin-wght-normal.woff2",
];

function assetFileName(info: { names?: string[]; name?: string }): string {
  const name = info.names?.[0] ?? info.name ?? "";
  const index = fontFiles.indexOf(name.split("/").pop() ?? "");
  if (index >= 0) return `assets/font-${index}-[hash][extname]`;
  return "assets/[name]-[hash][extname]";
}

export default defineConfig({
  plugins: [react(), tailwindcss()],
  // The page shows the program's version (src/lib/credits.ts).
  define: { __WENDRAKE_VERSION__: JSON.stringify(projectVersion()) },
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Everything is served from the program's own memory: no inlined data URLs for fonts.
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: assetFileName,
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["./vitest.setup.ts"],
    // Limits for a hung test, not a speed check: a machine busy with other work renders many
    // times slower (a minute has not been enough for one view's test there).
    testTimeout: 300_000,
    hookTimeout: 300_000,
  },
});
