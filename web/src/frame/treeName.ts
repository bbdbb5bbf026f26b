// A tree's name is often told from another only by its end: a backup restores as "Name (restored)",
// and users mark their copies the same way ("Name (before merge)"). Where the name must be cut to
// fit, the cut falls before that end, so the part that tells two trees apart stays in sight.

/** The name split where a cut may fall: `tail` is its last parenthesised words (with the blank
 * before them), kept whole; `head` is the rest, cut first. Only the last group is kept, since a
 * restored copy of "Kulik (Polska)" differs from it only by its "(restored)". A name without such
 * an ending, or made of nothing else, is all head. */
export function treeNameEnds(name: string): { head: string; tail: string } {
  const whole = { head: name, tail: "" };
  if (!name.endsWith(")")) return whole;
  const open = name.lastIndexOf("(");
  if (open <= 0 || name.indexOf(")", open) !== name.length - 1) return whole;
  let start = open;
  while (start > 0 && /\s/.test(name[start - 1])) start -= 1;
  if (start === 0) return whole;
  return { head: name.slice(0, start), tail: name.slice(start) };
}
