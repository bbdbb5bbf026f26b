// Lint for the Node.js scripts beside the page: the end-to-end tests and their harness, the
// benchmarks and the data scripts. The page has its own (web/eslint.config.js), whose packages
// these rules come from.
import { createRequire } from "node:module";

const require = createRequire(new URL("./web/package.json", import.meta.url));
const js = require("@eslint/js");
const globals = require("globals");
const comments = require("@eslint-community/eslint-plugin-eslint-comments");

export default [
  { ignores: ["web/**", "build*/**", "node_modules/**", "tools/node_modules/**", ".tools/**"] },
  js.configs.recommended,
  {
    files: ["**/*.mjs"],
    // The tests hand functions to the page to run there, so both sets of globals are in scope.
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
    plugins: { "@eslint-community/eslint-comments": comments },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    // A disabled check says why, after "--".
    rules: { "@eslint-community/eslint-comments/require-description": "error" },
  },
  {
    // A reload written by hand races the page it leaves on a busy machine: the harness's step waits
    // for the new document and for the page to settle.
    files: ["e2e/**/*.mjs", "bench/**/*.mjs"],
    ignores: ["e2e/harness.mjs"],
    rules: {
      "no-restricted-syntax": [
        "error",
        ...[
          "MemberExpression[object.name='location'][property.name=/^(reload|assign|replace)$/]",
          "MemberExpression[object.property.name='location'][property.name=/^(reload|assign|replace)$/]",
          "MemberExpression[object.name='history'][property.name='go']",
          "Literal[value='/refresh']",
        ].map((selector) => ({ selector, message: "Reload through the harness: app.reload()." })),
      ],
    },
  },
];
