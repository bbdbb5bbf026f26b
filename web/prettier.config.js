// The page's layout, as Prettier writes it: the options are those under which the code as it was
// written by hand changed the fewest lines (double quotes, semicolons, trailing commas, 129 columns).
/** @type {import("prettier").Config} */
export default {
  printWidth: 129,
};
