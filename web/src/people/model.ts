// Pure functions and tables of the People view, the profile and the record editors.
import type { Fact, Person, Relationship, Source } from "../lib/types";
import { clipText, shownName } from "../lib/clipText";
import { isParentKind } from "../lib/kinship";

/** One fact row of the person editor; `id` only for a stored fact. */
export interface FactRow {
  id?: string;
  kind: string;
  dateText: string;
  place: string;
  detail: string;
  sourceId: string | null;
}

/** What the person editor sends to save a person; `id` only for a stored person. */
export interface PersonDraft {
  id?: string;
  name: string;
  variants: string[];
  notes: string;
  livingStatus: string;
  sex: string;
  facts: FactRow[];
}

export interface RelationshipDraft {
  id?: string;
  fromId: string;
  toId: string;
  kind: string;
  sourceId: string | null;
}

export interface SourceDraft {
  title: string;
  url: string;
  citation: string;
  notes: string;
}

export const factKinds = [
  "birth",
  "death",
  "baptism",
  "marriage",
  "divorce",
  "engagement",
  "adoption",
  "burial",
  "residence",
  "immigration",
  "emigration",
  "naturalization",
  "census",
  "military",
  "occupation",
  "ordination",
  "retirement",
  "probate",
  "medical",
  "other",
] as const;

export const relationshipKindLabels: [kind: string, label: string][] = [
  ["biological_parent", "Biological parent"],
  ["adoptive_parent", "Adoptive parent"],
  ["step_parent", "Step parent"],
  ["unknown_parent", "Parent, type unknown"],
  ["spouse", "Spouse"],
  ["partner", "Partner"],
];

export function relationshipKindLabel(kind: string): string {
  return relationshipKindLabels.find(([k]) => k === kind)?.[1] ?? kind;
}

const graphemes =
  typeof Intl !== "undefined" && "Segmenter" in Intl ? new Intl.Segmenter(undefined, { granularity: "grapheme" }) : null;

/** The first character a reader sees in a name (a whole emoji or accented letter), upper-cased. */
export function initialOf(name: string): string {
  const text = name.trimStart();
  const first = graphemes ? graphemes.segment(text)[Symbol.iterator]().next().value?.segment : Array.from(text)[0];
  return (first ?? "").toUpperCase();
}

export function upperFirst(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export function blankFact(kind: string): FactRow {
  return { kind, dateText: "", place: "", detail: "", sourceId: null };
}

export function blankPerson(): PersonDraft {
  return { name: "", variants: [], notes: "", livingStatus: "unknown", sex: "", facts: [blankFact("birth")] };
}

export const emptyRelationshipDraft = (): RelationshipDraft => ({
  fromId: "",
  toId: "",
  kind: "biological_parent",
  sourceId: null,
});

export const emptySourceDraft = (): SourceDraft => ({ title: "", url: "", citation: "", notes: "" });

export function personVariants(person: Person): string[] {
  return Array.isArray(person.variants) ? (person.variants as string[]) : [];
}

export function toPersonInput(person: Person): PersonDraft {
  return {
    id: person.id,
    name: person.name,
    variants: [...personVariants(person)],
    notes: person.notes ?? "",
    livingStatus: person.livingStatus ?? "unknown",
    sex: person.sex ?? "",
    facts: (person.facts ?? []).map((fact) => ({
      id: fact.id,
      kind: fact.kind,
      dateText: fact.dateText ?? "",
      place: fact.place ?? "",
      detail: fact.detail ?? "",
      sourceId: fact.sourceId ?? null,
    })),
  };
}

/** What the program keeps of a text typed anew, in characters: a name, a variant, the sex and a
 *  fact's kind, date and place; notes and a fact's detail. */
export const shortTextLimit = 500;
export const longTextLimit = 100_000;

/** Texts of a record longer than the program keeps of a text typed anew (written by an earlier
 *  version, or brought back from a backup), by the head of each that the editor shows. A field or
 *  "Other names" part still showing that head is saved with the whole text. */
export interface KeptTexts {
  name?: { shown: string; whole: string };
  notes?: { shown: string; whole: string };
  sex?: { shown: string; whole: string };
  variants: Map<string, string>;
  facts: Map<string, { field: "kind" | "dateText" | "place" | "detail"; shown: string; whole: string }[]>;
}

/** The head of a text the editor shows: its first `limit` characters (code points, as the program
 *  counts them), never cut inside a pair. */
function head(text: string, limit: number): string {
  if (text.length <= limit) return text;
  if (text.length <= limit * 2 && [...text].length <= limit) return text;
  return [...text.slice(0, limit * 2)].slice(0, limit).join("");
}

/** The draft the editor shows of a person, each text longer than its limit cut to its head, and
 *  the whole texts to put back where the edit leaves the head as it was. Laid out whole, notes of
 *  10 MB held the page for over twenty seconds. */
export function editableDraft(draft: PersonDraft): { draft: PersonDraft; kept: KeptTexts } {
  const kept: KeptTexts = { variants: new Map(), facts: new Map() };
  const cut = (text: string, limit: number) => {
    const shown = head(text, limit);
    return shown === text ? null : { shown, whole: text };
  };
  const name = cut(draft.name, shortTextLimit);
  const notes = cut(draft.notes, longTextLimit);
  const sex = cut(draft.sex, shortTextLimit);
  if (name) kept.name = name;
  if (notes) kept.notes = notes;
  if (sex) kept.sex = sex;
  const variants = draft.variants.map((variant) => {
    const long = cut(variant, shortTextLimit);
    if (!long) return variant;
    kept.variants.set(long.shown, long.whole);
    return long.shown;
  });
  const facts = draft.facts.map((fact) => {
    if (!fact.id) return fact;
    const shown = { ...fact };
    const fields = [] as { field: "kind" | "dateText" | "place" | "detail"; shown: string; whole: string }[];
    for (const [field, limit] of [
      ["kind", shortTextLimit],
      ["dateText", shortTextLimit],
      ["place", shortTextLimit],
      ["detail", longTextLimit],
    ] as const) {
      const long = cut(fact[field], limit);
      if (!long) continue;
      shown[field] = long.shown;
      fields.push({ field, ...long });
    }
    if (fields.length > 0) kept.facts.set(fact.id, fields);
    return fields.length > 0 ? shown : fact;
  });
  const changed = name || notes || sex || kept.variants.size > 0 || kept.facts.size > 0;
  if (!changed) return { draft, kept };
  return {
    draft: {
      ...draft,
      name: name?.shown ?? draft.name,
      notes: notes?.shown ?? draft.notes,
      sex: sex?.shown ?? draft.sex,
      variants,
      facts,
    },
    kept,
  };
}

/** Whether the editor shows only the head of some text of the person. */
export function keepsLongTexts(kept: KeptTexts): boolean {
  return !!(kept.name || kept.notes || kept.sex || kept.variants.size > 0 || kept.facts.size > 0);
}

/** The draft to send: where the edit left a shown head as it was, the whole text again. */
export function withKeptTexts(draft: PersonDraft, kept: KeptTexts): PersonDraft {
  if (!keepsLongTexts(kept)) return draft;
  const keep = (value: string, long?: { shown: string; whole: string }) => (long && value === long.shown ? long.whole : value);
  return {
    ...draft,
    name: keep(draft.name, kept.name),
    notes: keep(draft.notes, kept.notes),
    sex: keep(draft.sex, kept.sex),
    variants: draft.variants.map((variant) => kept.variants.get(variant) ?? variant),
    facts: draft.facts.map((fact) => {
      const fields = fact.id ? kept.facts.get(fact.id) : undefined;
      if (!fields) return fact;
      const whole = { ...fact };
      for (const long of fields) whole[long.field] = keep(fact[long.field], long);
      return whole;
    }),
  };
}

/** The "Other names" field's text split into variants: commas separate, parts are trimmed, blanks dropped. */
export function variantsFromText(text: string): string[] {
  return text
    .split(",")
    .map((part) => part.trim())
    .filter((part) => part !== "");
}

/** The input that a Save sends: a deep copy of the draft with the other-names text as its variants. */
export function draftForSave(draft: PersonDraft, variantsText: string): PersonDraft {
  return {
    ...draft,
    variants: variantsFromText(variantsText),
    facts: draft.facts.map((fact) => ({ ...fact })),
  };
}

/** The list with the saved person in place of its old record (or added), in the user's name order. */
export function placeSavedPerson(people: readonly Person[], saved: Person): Person[] {
  const others = people.filter((person) => person.id !== saved.id);
  return [...others, saved].sort((a, b) => a.name.localeCompare(b.name));
}

export function firstFactDate(person: Person, kind: string): string {
  return person.facts?.find((fact) => fact.kind === kind)?.dateText ?? "";
}

/** The kind with an upper-case first letter, then the date, then "in" and the place, joined by " · ". */
export function factLabel(kind: string, date: string | null | undefined, place: string | null | undefined): string {
  const parts = [upperFirst(kind)];
  if (date) parts.push(date);
  if (place) parts.push(`in ${place}`);
  return parts.join(" · ");
}

const namedReferences: Record<string, string> = {
  amp: "&",
  apos: "'",
  quot: '"',
  lt: "<",
  gt: ">",
  nbsp: "\u00a0",
  copy: "\u00a9",
  reg: "\u00ae",
  trade: "\u2122",
  ndash: "\u2013",
  mdash: "\u2014",
  hellip: "\u2026",
  lsquo: "\u2018",
  rsquo: "\u2019",
  ldquo: "\u201c",
  rdquo: "\u201d",
  laquo: "\u00ab",
  raquo: "\u00bb",
  cent: "\u00a2",
  pound: "\u00a3",
  euro: "\u20ac",
  yen: "\u00a5",
  deg: "\u00b0",
  plusmn: "\u00b1",
};

const referencePattern = /&(#[xX][0-9a-fA-F]+|#[0-9]+|[A-Za-z][A-Za-z0-9]+);/g;

/** Character references decoded once, left to right; unknown names and invalid code points stay as written. */
export function decodeEntities(text: string): string {
  return text.replace(referencePattern, (whole, body: string) => {
    if (body.startsWith("#")) {
      const hex = body[1] === "x" || body[1] === "X";
      const value = Number.parseInt(body.slice(hex ? 2 : 1), hex ? 16 : 10);
      const valid = value <= 0x10ffff && (value < 0xd800 || value > 0xdfff);
      return valid ? String.fromCodePoint(value) : whole;
    }
    return namedReferences[body.toLowerCase()] ?? whole;
  });
}

/** A lookup of names by id over the people list; "Unknown" for an id that is not there. */
/** A person's name by id, "Unknown" for an id not in the list. A profile asks for a few names: they
 *  are looked for in the list one by one, and only a caller that asks for many makes a map of the
 *  whole list, which for a tree of a million people takes most of a second. */
export function personNameLookup(people: readonly Person[]): (personId: string) => string {
  const found = new Map<string, string>();
  let names: Map<string, string> | null = null;
  return (personId) => {
    if (names) return names.get(personId) ?? "Unknown";
    let name = found.get(personId);
    if (name !== undefined) return name;
    if (found.size >= 16) {
      names = new Map(people.map((person) => [person.id, person.name]));
      return names.get(personId) ?? "Unknown";
    }
    name = people.find((person) => person.id === personId)?.name ?? "Unknown";
    found.set(personId, name);
    return name;
  };
}

function searchText(person: Person): string {
  return `${person.name} ${personVariants(person).join(" ")}`.toLowerCase();
}

/** People whose name or variants contain the trimmed query, limited to the filter's ids when it is set. */
export function matchPeople(people: readonly Person[], search: string, filterIds: readonly string[] | null): Person[] {
  const query = search.trim().toLowerCase();
  const allowed = filterIds ? new Set(filterIds) : null;
  return people.filter((person) => (!allowed || allowed.has(person.id)) && searchText(person).includes(query));
}

export const homeResultLimit = 30;

export function homePersonMatches(people: readonly Person[], search: string): Person[] {
  return matchPeople(people, search, null).slice(0, homeResultLimit);
}

/** The line under a name among the Home person dialog's matches and a person picker's. */
export function homeResultLine(person: Person): string {
  const line = lifeDates(person, "Birth unknown");
  return person.sex ? `${line} · ${person.sex}` : line;
}

/** The small line under a name: birth date or the fallback, then " — " and the death date when known. */
export function lifeDates(person: Person, unknownBirth: string): string {
  const birth = firstFactDate(person, "birth") || unknownBirth;
  const death = firstFactDate(person, "death");
  return death ? `${birth} — ${death}` : birth;
}

/** A relationship line as the person's profile shows it. */
export function relationshipText(relationship: Relationship, personId: string, personName: (id: string) => string): string {
  const atFirstEnd = relationship.fromId === personId;
  const other = personName(atFirstEnd ? relationship.toId : relationship.fromId);
  if (isParentKind(relationship)) return `${atFirstEnd ? "Parent" : "Child"} of ${other}`;
  return `${relationshipKindLabel(relationship.kind)} of ${other}`;
}

export function citationText(fact: Pick<Fact, "sourceId" | "provenance">, sources: readonly Source[]): string {
  if (fact.sourceId) return sources.find((source) => source.id === fact.sourceId)?.title ?? "Cited source";
  return fact.provenance === "gedcom" ? "Imported from GEDCOM · no citation" : "User-entered · no citation";
}

/** Names compared as a reader compares them: spacing and case aside. */
export function sameName(a: string, b: string): boolean {
  const plain = (name: string) => name.replace(/\s+/g, " ").trim().toLocaleLowerCase();
  return plain(a) === plain(b);
}

/**
 * "Connect person" defaults: the person first, the first other person of the list second, passing
 * over the person's namesakes, who would look like the person linked to themself (none when
 * everyone else shares the name). `name` is the person's name when the list does not hold them.
 */
export function connectDraft(personId: string, people: readonly Person[], name?: string): RelationshipDraft {
  const own = name ?? people.find((person) => person.id === personId)?.name;
  return {
    fromId: personId,
    toId: people.find((person) => person.id !== personId && (own === undefined || !sameName(person.name, own)))?.id ?? "",
    kind: "biological_parent",
    sourceId: null,
  };
}

/** Characters of a date text or a related person's name that a choice shows. */
const choicePartLength = 40;

/**
 * What tells namesakes apart at a glance: the first birth and death dates as recorded, "…" for the
 * one not known ("1150 – 1200", "1180 – …"), or "dates unknown".
 */
export function lifeSpan(person: Person): string {
  const plain = (date: string) => clipText(date.replace(/\s+/g, " ").trim(), choicePartLength);
  const birth = plain(firstFactDate(person, "birth"));
  const death = plain(firstFactDate(person, "death"));
  if (!birth && !death) return "dates unknown";
  return `${birth || "…"} – ${death || "…"}`;
}

/** A person as a list of people to choose from names them: the name and the life span, with a
 *  further note in the brackets when one is given. */
export function personChoiceLabel(person: Person, note?: string): string {
  return `${shownName(person.name) || "Unnamed person"} (${note ? `${lifeSpan(person)}; ${note}` : lifeSpan(person)})`;
}

/**
 * For the people of a list whose name and life span are the same as another's there: who their
 * parents are, else a spouse or partner, else a child, as the relationships record them ("child of
 * Mary Lee & John Lee"). `nameOf` names relatives who are not in the list (undefined when unknown).
 */
export function relativeHints(
  people: readonly Person[],
  relationships: readonly Relationship[],
  nameOf: (personId: string) => string | undefined = () => undefined,
): Map<string, string> {
  const hints = new Map<string, string>();
  const byLabel = new Map<string, string[]>();
  for (const person of people) {
    const label = personChoiceLabel(person);
    const same = byLabel.get(label);
    if (same) same.push(person.id);
    else byLabel.set(label, [person.id]);
  }
  const shared = new Set<string>();
  for (const ids of byLabel.values()) if (ids.length > 1) for (const id of ids) shared.add(id);
  if (shared.size === 0) return hints;
  const names = new Map<string, string>();
  for (const person of people) names.set(person.id, person.name);
  const kin = new Map<string, { parents: string[]; partners: Relationship[]; children: string[] }>();
  const of = (id: string) => {
    let entry = kin.get(id);
    if (!entry) kin.set(id, (entry = { parents: [], partners: [], children: [] }));
    return entry;
  };
  for (const link of relationships) {
    const parent = isParentKind(link);
    if (shared.has(link.toId)) {
      if (parent) of(link.toId).parents.push(link.fromId);
      else of(link.toId).partners.push(link);
    }
    if (shared.has(link.fromId)) {
      if (parent) of(link.fromId).children.push(link.toId);
      else of(link.fromId).partners.push(link);
    }
  }
  const named = (ids: string[]) =>
    ids.map((id) => clipText(names.get(id) ?? nameOf(id) ?? "Unnamed person", choicePartLength) || "Unnamed person").join(" & ");
  for (const id of shared) {
    const entry = kin.get(id);
    const partner = entry?.partners[0];
    const hint = !entry
      ? ""
      : entry.parents.length > 0
        ? `child of ${named(entry.parents.slice(0, 2))}`
        : partner
          ? `${partner.kind === "partner" ? "partner" : "spouse"} of ${named([partner.fromId === id ? partner.toId : partner.fromId])}`
          : entry.children.length > 0
            ? `parent of ${named(entry.children.slice(0, 1))}`
            : "";
    if (hint) hints.set(id, hint);
  }
  return hints;
}

/**
 * The choice labels of a list of people, each different from the others wherever the records allow:
 * name and life span, and for people whose label is still shared, their relatives (`relativeHints`).
 */
export function personChoiceLabels(
  people: readonly Person[],
  relationships: readonly Relationship[],
  nameOf?: (personId: string) => string | undefined,
): Map<string, string> {
  const hints = relativeHints(people, relationships, nameOf);
  const labels = new Map<string, string>();
  for (const person of people) {
    const hint = hints.get(person.id);
    labels.set(person.id, hint ? `${personChoiceLabel(person)}, ${hint}` : personChoiceLabel(person));
  }
  return labels;
}

/** Characters of a source's title and of its citation or address that a choice shows. */
const sourceTitleLength = 80;
const sourceDetailLength = 60;

/**
 * A source as a list of sources names it: the title, then what tells sources of one title apart,
 * the citation or else the address.
 */
export function sourceChoiceLabel(source: Source): string {
  const title = clipText(source.title?.replace(/\s+/g, " ").trim() || "Untitled source", sourceTitleLength);
  const detail = (source.citation?.trim() || source.url?.trim() || "").replace(/\s+/g, " ");
  return detail ? `${title} · ${clipText(detail, sourceDetailLength)}` : title;
}
