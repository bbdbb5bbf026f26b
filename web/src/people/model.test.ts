import { describe, expect, it } from "vitest";
import type { Fact, Person } from "../lib/types";
import { person } from "../test/records";
import {
  initialOf,
  blankPerson,
  citationText,
  connectDraft,
  decodeEntities,
  draftForSave,
  editableDraft,
  factLabel,
  homePersonMatches,
  homeResultLine,
  lifeDates,
  matchPeople,
  personNameLookup,
  placeSavedPerson,
  relationshipText,
  toPersonInput,
  withKeptTexts,
  type PersonDraft,
} from "./model";

const fact = (kind: string, dateText: string, extra: Partial<Fact> = {}): Fact => ({
  id: `${kind}-${dateText}`,
  personId: "p",
  kind,
  dateText,
  place: "",
  detail: "",
  provenance: "user",
  sourceId: null,
  ...extra,
});

describe("factLabel", () => {
  it.each([
    ["birth", "1 May 1850", "Cork", "Birth · 1 May 1850 · in Cork"],
    ["death", "", "", "Death"],
    ["burial", "", "Leeds", "Burial · in Leeds"],
    ["census", "1901", null, "Census · 1901"],
  ])("%s %s %s", (kind, date, place, expected) => {
    expect(factLabel(kind, date, place)).toBe(expected);
  });
});

describe("decodeEntities", () => {
  it.each([
    ["an escaped entity decodes once, not twice", "Tom &amp;lt; Jerry", "Tom &lt; Jerry"],
    ["named references in any case", "&COPY; 1901 &Mdash; &euro;5", "© 1901 — €5"],
    ["decimal and hexadecimal references", "&#233;t&#xE9; &#X1F333;", "été 🌳"],
    ["a surrogate code point stays as written", "&#xD800; &#55296;", "&#xD800; &#55296;"],
    ["a code point beyond Unicode stays", "&#1114112; &#x110000;", "&#1114112; &#x110000;"],
    ["a name outside the table stays", "&hearts; &a; & amp;", "&hearts; &a; & amp;"],
    ["references need their semicolon", "AT&T &amp", "AT&T &amp"],
    ["the largest code point decodes", "&#1114111;", String.fromCodePoint(0x10ffff)],
  ])("%s", (_case, text, expected) => {
    expect(decodeEntities(text)).toBe(expected);
  });
});

describe("the person editor's input", () => {
  it("splits other names on commas, trims them and drops empty parts", () => {
    const input = draftForSave(blankPerson(), "Mary Ann,  , Molly ,");
    expect(input.variants).toEqual(["Mary Ann", "Molly"]);
  });

  it("sends a deep copy, so later edits of the editor do not change what was sent", () => {
    const draft = toPersonInput(person("p1", "Ann", { facts: [fact("birth", "1850")] }));
    const input = draftForSave(draft, "");
    draft.facts[0].dateText = "1851";
    expect(input.facts[0].dateText).toBe("1850");
  });

  it("carries stored ids and drops the provenance, person id and version of a record", () => {
    const record = person("p1", "Ann", {
      variants: ["Anne"],
      version: 4,
      preferredBirthFactId: "birth-1850",
      facts: [fact("birth", "1850", { place: null, detail: null, sourceId: "s1", provenance: "gedcom" })],
    });
    expect(toPersonInput(record)).toEqual({
      id: "p1",
      name: "Ann",
      variants: ["Anne"],
      notes: "",
      livingStatus: "unknown",
      sex: "",
      facts: [{ id: "birth-1850", kind: "birth", dateText: "1850", place: "", detail: "", sourceId: "s1" }],
    });
    expect(blankPerson().facts).toEqual([{ kind: "birth", dateText: "", place: "", detail: "", sourceId: null }]);
  });

  it("puts the saved person in place of the old record and keeps the list in name order", () => {
    const list = [person("a", "Abel"), person("b", "Cora"), person("c", "Ezra")];
    const renamed = placeSavedPerson(list, person("c", "Bea"));
    expect(renamed.map((p) => p.name)).toEqual(["Abel", "Bea", "Cora"]);
    expect(placeSavedPerson(list, person("d", "Dora")).map((p) => p.id)).toEqual(["a", "b", "d", "c"]);
  });
});

describe("a record of texts longer than a text typed anew", () => {
  const longName = `Wilhelmina ${"Ab".repeat(1_500_000)}`;
  const longNotes = "Notes. ".repeat(20_000);
  const stored: PersonDraft = {
    id: "p",
    name: longName,
    variants: ["Mina", "😀".repeat(600)],
    notes: longNotes,
    livingStatus: "deceased",
    sex: "F",
    facts: [
      { id: "f1", kind: "birth", dateText: "1800", place: "P".repeat(700), detail: "", sourceId: null },
      { id: "f2", kind: "death", dateText: "1850", place: "York", detail: "", sourceId: null },
    ],
  };

  it("shows the head of each, in characters, and gives it back whole where the edit left it", () => {
    const { draft, kept } = editableDraft(stored);
    expect(draft.name).toBe(longName.slice(0, 500));
    expect(draft.notes).toHaveLength(100_000);
    expect(draft.variants).toEqual(["Mina", "😀".repeat(500)]);
    expect(draft.facts[0].place).toBe("P".repeat(500));
    expect(draft.facts[1]).toBe(stored.facts[1]);
    // Left as shown (the name shortened, one fact removed), the long texts are sent whole.
    const edited = { ...draft, name: "Wilhelmina Ab", facts: [draft.facts[0]] };
    const sent = withKeptTexts(draftForSave(edited, draft.variants.join(",")), kept);
    expect(sent.name).toBe("Wilhelmina Ab");
    expect(sent.notes).toBe(longNotes);
    expect(sent.variants).toEqual(stored.variants);
    expect(sent.facts).toEqual([stored.facts[0]]);
    // A text the edit changed keeps what was shown and typed.
    const changed = withKeptTexts({ ...draft, notes: `${draft.notes}!` }, kept);
    expect(changed.notes).toHaveLength(100_001);
    expect(changed.notes.endsWith("!")).toBe(true);
  });

  it("leaves an ordinary record as it is", () => {
    const plain = { ...stored, name: "Ann", notes: "", variants: ["Nan"], facts: [stored.facts[1]] };
    const { draft, kept } = editableDraft(plain);
    expect(draft).toBe(plain);
    expect(withKeptTexts(draft, kept)).toBe(draft);
  });
});

describe("matching people", () => {
  const people = [
    person("1", "Mary Brannock", { variants: ["Molly Quinn"] }),
    person("2", "John Brannock"),
    person("3", "Ellen Quinn"),
  ];
  const ids = (list: Person[]) => list.map((p) => p.id);

  it.each([
    ["an empty query lists everyone", "", null, ["1", "2", "3"]],
    ["spaces around the query are ignored", "  brannock ", null, ["1", "2"]],
    ["variants match too", "quinn", null, ["1", "3"]],
    ["the place filter limits the people", "", ["3", "1"], ["1", "3"]],
    ["an empty place filter matches nobody", "", [], []],
    ["a filter naming people of another tree matches nobody", "", ["x9"], []],
  ] as [string, string, string[] | null, string[]][])("%s", (_case, search, filter, expected) => {
    expect(ids(matchPeople(people, search, filter))).toEqual(expected);
  });

  it("gives the Home person dialog at most 30 results in list order", () => {
    const many = Array.from({ length: 40 }, (_, i) => person(`p${i}`, `Person ${i}`));
    const found = homePersonMatches(many, "person");
    expect(found).toHaveLength(30);
    expect(found[29].id).toBe("p29");
  });
});

describe("small lines", () => {
  it.each([
    [[fact("birth", "1850"), fact("death", "1910")], "1850 — 1910"],
    [[fact("death", "1910")], "Dates unknown — 1910"],
    [[fact("birth", "")], "Dates unknown"],
  ])("index line %#", (facts, expected) => {
    expect(lifeDates(person("p", "P", { facts }), "Dates unknown")).toBe(expected);
  });

  it("gives the Home person result its birth, death and sex", () => {
    expect(homeResultLine(person("p", "P", { sex: "F", facts: [fact("birth", "1850"), fact("death", "1910")] }))).toBe(
      "1850 — 1910 · F",
    );
    expect(homeResultLine(person("p", "P"))).toBe("Birth unknown");
  });

  it.each([
    ["biological_parent", "me", "other", "Parent of Other One"],
    ["adoptive_parent", "other", "me", "Child of Other One"],
    ["step_parent", "other", "me", "Child of Other One"],
    ["spouse", "other", "me", "Spouse of Other One"],
    ["partner", "me", "gone", "Partner of Unknown"],
  ])("relationship %s from %s to %s", (kind, fromId, toId, expected) => {
    const names = personNameLookup([person("me", "Me"), person("other", "Other One")]);
    expect(relationshipText({ id: "r", fromId, toId, kind }, "me", names)).toBe(expected);
  });

  it("names people the same for a few lookups and for many", () => {
    const people = Array.from({ length: 40 }, (_, i) => person(`p${i}`, `Person ${i}`));
    const names = personNameLookup(people);
    const asked = [...people.map((p) => p.id), "gone", "p3", "p39", "gone"];
    expect(asked.map(names)).toEqual([...people.map((p) => p.name), "Unknown", "Person 3", "Person 39", "Unknown"]);
  });

  it.each([
    [{ sourceId: "s1", provenance: "user" }, "Parish register"],
    [{ sourceId: "missing", provenance: "gedcom" }, "Cited source"],
    [{ sourceId: null, provenance: "gedcom" }, "Imported from GEDCOM · no citation"],
    [{ sourceId: null, provenance: "wikitree" }, "User-entered · no citation"],
  ])("citation %#", (f, expected) => {
    expect(citationText(f, [{ id: "s1", title: "Parish register" }])).toBe(expected);
  });
});

describe("connecting a person", () => {
  it("takes the first other person of the list, or nobody in a tree of one", () => {
    expect(connectDraft("b", [person("b", "B"), person("a", "A")]).toId).toBe("a");
    expect(connectDraft("b", [person("b", "B")])).toEqual({
      fromId: "b",
      toId: "",
      kind: "biological_parent",
      sourceId: null,
    });
  });
});

describe("initialOf", () => {
  it.each([
    ["ann Lee", "A"],
    ["\u{1F333} Oak family", "\u{1F333}"],
    ["\u{1F468}\u200D\u{1F469}\u200D\u{1F467} Lees", "\u{1F468}\u200D\u{1F469}\u200D\u{1F467}"],
    ["e\u0301mile", "E\u0301"],
    ["  zoe", "Z"],
    ["", ""],
  ])("%j starts with %j", (name, initial) => expect(initialOf(name)).toBe(initial));
});
