import { defineConfig } from "vite";

// The shell's bridge (src/shell-bridge), built apart from the page into one self-contained script
// that the shell injects at document start; the page build never includes it.
//   vite build --config vite.bridge.config.ts --outDir <folder>  ->  <folder>/shell-bridge.js
export default defineConfig({
  publicDir: false,
  build: {
    outDir: "dist-bridge",
    emptyOutDir: true,
    // Read as it is in the web inspector.
    minify: false,
    lib: {
      entry: "src/shell-bridge/main.ts",
      formats: ["iife"],
      name: "wendrakeShellBridge",
      fileName: () => "shell-bridge.js",
    },
    // Strict, as the page's own modules are.
    rollupOptions: { output: { strict: true } },
  },
});
