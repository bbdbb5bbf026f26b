import { describe, expect, it } from "vitest";
import { treeNameEnds } from "./treeName";

describe("treeNameEnds", () => {
  it.each([
    ["a restored tree keeps its mark", "Michalik – Kulik (restored)", "Michalik – Kulik", " (restored)"],
    ["a tree restored twice keeps the last mark", "Hale (restored) (restored)", "Hale (restored)", " (restored)"],
    ["a restored copy of a marked name keeps the new mark", "Kulik (Polska) (restored)", "Kulik (Polska)", " (restored)"],
    ["a user's own mark is kept the same way", "Brannock family (before merge)", "Brannock family", " (before merge)"],
    ["a name without a mark is all head", "Brannock family", "Brannock family", ""],
    ["brackets inside the name are not an ending", "Lee (Leigh) family", "Lee (Leigh) family", ""],
    ["a name that is only a mark is all head", "(restored)", "(restored)", ""],
    ["an unclosed bracket is not an ending", "Hale (restored", "Hale (restored", ""],
    ["nested brackets at the end are all head", "Hale (a (b))", "Hale (a (b))", ""],
    ["the manifest's fallback name", "Restored tree (restored)", "Restored tree", " (restored)"],
  ])("%s", (_case, name, head, tail) => {
    expect(treeNameEnds(name)).toEqual({ head, tail });
    expect(head + tail).toBe(name);
  });
});
