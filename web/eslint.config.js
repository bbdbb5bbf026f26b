// Lint for the page: the TypeScript rules that find real faults, and React's rules of hooks with
// the check of effect dependencies, so a disabled check is a decision someone wrote down; and each
// disabling comment says why, after "--". The page's folders import one way, as the backend's do.
import js from "@eslint/js";
import comments from "@eslint-community/eslint-plugin-eslint-comments";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

// The folders of web/src, bottom first. A folder imports only its own files and the folders of the
// rows below it; the views of one row may use each other. At the top sit the page's root (App.tsx),
// the router of the views (TreeViews.tsx) and the entry script, which import anything.
const layers = [
  ["lib"],
  ["components", "shell-bridge", "test"],
  ["frame"],
  ["people", "places", "review", "cleanup", "research", "ai", "charts", "import", "settings", "tree"],
];
const top = ["App", "TreeViews", "main"];

function folderRule(row) {
  const above = layers.slice(row + 1).flat();
  const below = layers[row].length > 1 ? `${layers[row].join("/, ")}/` : `${layers[row][0]}/`;
  const patterns = above.map((folder) => ({
    regex: `^\\.\\./${folder}(/|$)`,
    message: `${folder}/ sits above ${below}: move the shared piece down (lib/), or hand it in from above.`,
  }));
  patterns.push({
    regex: `^\\.\\./(${top.join("|")})(\\.tsx?)?$`,
    message: `The page's root and router sit above ${below}: hand what is needed in from there.`,
  });
  return {
    files: layers[row].map((folder) => `src/${folder}/**/*.{ts,tsx}`),
    rules: { "no-restricted-imports": ["error", { patterns }] },
  };
}

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    languageOptions: { globals: { ...globals.browser } },
    plugins: { "react-hooks": reactHooks, "@eslint-community/eslint-comments": comments },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      "@eslint-community/eslint-comments/require-description": "error",
      // A leading underscore marks a value left out on purpose (a rest pattern's dropped key).
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", destructuredArrayIgnorePattern: "^_" },
      ],
    },
  },
  ...layers.slice(0, -1).map((_, row) => folderRule(row)),
  {
    // A view's own code never reaches the root; its tests may render the whole page.
    files: layers.at(-1).map((folder) => `src/${folder}/**/*.{ts,tsx}`),
    ignores: ["**/*.test.{ts,tsx}"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              regex: `^\\.\\./(${top.join("|")})(\\.tsx?)?$`,
              message: "The page's root and router sit above the views: hand what is needed in from there.",
            },
          ],
        },
      ],
    },
  },
);
