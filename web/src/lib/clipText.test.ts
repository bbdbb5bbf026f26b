import { describe, expect, it } from "vitest";
import { clipText, shownName, shownNameLength } from "./clipText";

describe("clipText", () => {
  it.each([
    ["a text within the limit stays whole", "Ann Lee", 7, "Ann Lee"],
    ["a longer text is cut and marked", "Ann Lee", 3, "Ann…"],
    ["a cut never splits a surrogate pair", "ab\u{1F333}cd", 3, "ab…"],
    ["a pair that fits whole is kept", "ab\u{1F333}cd", 4, "ab\u{1F333}…"],
  ])("%s", (_name, text, limit, expected) => expect(clipText(text, limit)).toBe(expected));

  it("shows a name of megabytes as its first characters", () => {
    const shown = shownName("W".repeat(3_000_000));
    expect(shown).toHaveLength(shownNameLength + 1);
    expect(shown.endsWith("…")).toBe(true);
  });
});
