import { describe, expect, it } from "vitest";
import { researchOutcomeEvent } from "../lib/analytics";
import {
  birthYearProblem,
  birthYearText,
  buildQuery,
  manualSearchLink,
  promoteConfirmText,
  providerName,
  recordKindText,
  searchDisabled,
  toggleProvider,
  type ResearchForm,
  type ResultItem,
} from "./researchLogic";

const form: ResearchForm = {
  name: " Ann Lee ",
  birthYear: "",
  place: "",
  relatives: "",
  includeLivingLeads: false,
  selectedProviders: ["wikitree"],
  europeanaKey: "",
};

describe("research query", () => {
  it("sends texts as typed, empty fields as null and never a death year", () => {
    expect(buildQuery(form)).toEqual({
      name: " Ann Lee ",
      birthYear: null,
      deathYear: null,
      place: null,
      relatives: null,
      livingLeads: false,
      sources: ["wikitree"],
      europeanaKey: null,
    });
    const filled = buildQuery({ ...form, birthYear: "1880", place: " Cork ", relatives: "John", europeanaKey: "k" });
    expect(filled.birthYear).toBe(1880);
    expect(filled.place).toBe(" Cork ");
    expect(filled.relatives).toBe("John");
    // The key goes with the search whenever it is filled in, Europeana checked or not.
    expect(filled.europeanaKey).toBe("k");
  });

  it("keeps the search button disabled without a name, a provider, or while busy or saving", () => {
    expect(searchDisabled(form, false, false)).toBe(false);
    expect(searchDisabled({ ...form, name: "   " }, false, false)).toBe(true);
    expect(searchDisabled({ ...form, selectedProviders: [] }, false, false)).toBe(true);
    expect(searchDisabled(form, true, false)).toBe(true);
    expect(searchDisabled(form, false, true)).toBe(true);
  });

  it("appends a checked provider and removes an unchecked one", () => {
    expect(toggleProvider(["wikidata"], "europeana", true)).toEqual(["wikidata", "europeana"]);
    expect(toggleProvider(["wikidata", "europeana"], "wikidata", false)).toEqual(["europeana"]);
  });
});

describe("birth year check", () => {
  it.each([
    ["", null],
    ["1880", null],
    ["-44", null],
    ["1880.5", birthYearText],
    ["1e12", birthYearText],
  ])("%j gives %j", (text, problem) => expect(birthYearProblem(text)).toBe(problem));
});

describe("search outcome event", () => {
  it.each([
    [0, 2, 2, { name: "research_search_completed", status: "failure" }],
    [3, 1, 2, { name: "research_search_completed", status: "success", resultState: "partial" }],
    [3, 0, 2, { name: "research_search_completed", status: "success", resultState: "results" }],
    [0, 0, 2, { name: "research_search_completed", status: "success", resultState: "no_results" }],
    [0, 0, 0, { name: "research_search_completed", status: "success", resultState: "no_results" }],
  ])("%i results, %i errors, %i sources", (r, e, s, event) => {
    expect(researchOutcomeEvent(r, e, s)).toEqual(event);
  });
});

describe("manual search links", () => {
  it("builds the memorial search with form encoding and only the filled pairs", () => {
    expect(manualSearchLink("findagrave", " Ann  Mary Lee ", " 1850 ", "County Cork")).toBe(
      "https://www.findagrave.com/memorial/search?firstname=Ann+Mary&lastname=Lee&birthyear=1850&location=County+Cork",
    );
    expect(manualSearchLink("findagrave", "Lee", "", "")).toBe("https://www.findagrave.com/memorial/search?lastname=Lee");
    expect(manualSearchLink("findagrave", "", "", "")).toBe("https://www.findagrave.com/memorial/search?");
  });

  it("builds the research-wiki search from the trimmed place, spaces as %20", () => {
    expect(manualSearchLink("familysearch_wiki", "Ann", "1850", "  County Cork ")).toBe(
      "https://www.familysearch.org/en/wiki/Special:Search?search=County%20Cork",
    );
  });
});

describe("hit texts", () => {
  const hit = {
    title: "Ann Lee",
    sourceId: "wikitree",
    sourceCitation: "WikiTree profile Lee-1",
    url: "https://www.wikitree.com/wiki/Lee-1",
    recordType: "tree_profile",
  } as ResultItem;

  it("names the record kind and the provider", () => {
    expect(recordKindText("tree_profile")).toBe("Tree Profile");
    expect(recordKindText("archive_item")).toBe("Archive Item");
    expect(recordKindText("newspaper")).toBe("Newspaper");
    expect(providerName([{ id: "wikitree", name: "WikiTree" }], "wikitree")).toBe("WikiTree");
    expect(providerName([], "wikitree")).toBe("wikitree");
  });

  it("asks before promoting with the citation and link", () => {
    expect(promoteConfirmText(hit)).toBe(
      "Add Ann Lee as an unverified person with the cited lead?\n\nSource: WikiTree profile Lee-1\nhttps://www.wikitree.com/wiki/Lee-1",
    );
  });
});
