// Long texts as the views show them. A record may hold a name or a note of megabytes (a file made
// to do it, or a slip of a tool that wrote it); laid out whole, in a narrow card above all, such a
// text keeps the page busy for many seconds. The views show the head of it; the record, the editor
// and every search keep the whole text.

/** Characters of a name that a view shows: far more than any real name has. */
export const shownNameLength = 200;
/** Characters of a note that the profile shows: a long transcription shows whole. */
export const shownNoteLength = 50_000;

/** The text cut to `limit` UTF-16 units, never inside a surrogate pair, with "…" when cut. */
export function clipText(text: string, limit: number): string {
  if (text.length <= limit) return text;
  let end = limit;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return `${text.slice(0, end)}…`;
}

export const shownName = (name: string): string => clipText(name, shownNameLength);
