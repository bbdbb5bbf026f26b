import { describe, expect, it } from "vitest";
import { parseIntentionalUnknowns, parseProviders, parseReviewSort, parseTheme } from "./storage";

const defaults = ["wikitree", "wikidata", "chronicling_america"];

describe("stored settings", () => {
  it.each([
    ["dark", "dark"],
    ["light", "light"],
    ["Dark", "light"],
    ["", "light"],
    [null, "light"],
  ])("theme %j reads as %s", (raw, theme) => expect(parseTheme(raw)).toBe(theme));

  it.each([
    ["effort", "effort"],
    ["category", "category"],
    ["severity", "severity"],
    ["newest", "severity"],
    [null, "severity"],
  ])("review sort %j reads as %s", (raw, sort) => expect(parseReviewSort(raw)).toBe(sort));

  it.each([
    [null, defaults],
    ["not json", defaults],
    ["null", defaults],
    ["false", defaults],
    ['""', defaults],
    ['{"a":1}', defaults],
    ["[]", []],
    ['["wikidata"]', ["wikidata"]],
    // Ids the catalogue no longer lists stay selected; the backend answers for them.
    ['["wikidata","old_service"]', ["wikidata", "old_service"]],
  ])("sources %j read as %j", (raw, list) => expect(parseProviders(raw)).toEqual(list));

  it.each([
    [null, []],
    ["{oops", []],
    ['["p1","p2"]', ["p1", "p2"]],
  ])("intentional unknowns %j read as %j", (raw, list) => expect(parseIntentionalUnknowns(raw)).toEqual(list));
});
