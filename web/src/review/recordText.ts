// How people, facts and relationships read in the review and cleanup views.
import type { Fact, Person, Relationship } from "../lib/types";

/** The backend's trim: every Unicode White_Space character, NEL included and the BOM excluded. */
export function unicodeTrim(text: string | null | undefined): string {
  return (text ?? "").replace(/^\p{White_Space}+|\p{White_Space}+$/gu, "");
}

export function isBlank(text: string | null | undefined): boolean {
  return unicodeTrim(text) === "";
}

export const relationshipKindLabels: Record<string, string> = {
  biological_parent: "Biological parent",
  adoptive_parent: "Adoptive parent",
  step_parent: "Step parent",
  unknown_parent: "Parent, type unknown",
  spouse: "Spouse",
  partner: "Partner",
};

export function relationshipKindLabel(kind: string): string {
  return relationshipKindLabels[kind] ?? kind;
}

/** One line for a fact: the kind capitalised, then the date, then "in" and the place, each when present. */
export function factLabel(kind: string, date?: string | null, place?: string | null): string {
  const parts = [kind ? kind.charAt(0).toUpperCase() + kind.slice(1) : kind];
  if (date) parts.push(date);
  if (place) parts.push(`in ${place}`);
  return parts.join(" · ");
}

/** The name variants of a record; the backend calls them `variants`. */
export function personVariants(person: Person): string[] {
  const variants = (person.variants ?? person.nameVariants) as unknown;
  return Array.isArray(variants) ? variants.filter((v): v is string => typeof v === "string") : [];
}

export function personFacts(person: Person | undefined): Fact[] {
  return person?.facts ?? [];
}

export function peopleById(people: Person[]): Map<string, Person> {
  return new Map(people.map((person) => [person.id, person]));
}

export function nameOf(people: Map<string, Person>, id: string, unknown = "Unknown"): string {
  return people.get(id)?.name ?? unknown;
}

export function relationshipsOf(relationships: Relationship[], personId: string): Relationship[] {
  return relationships.filter((r) => r.fromId === personId || r.toId === personId);
}

const namedEntities: Record<string, string> = {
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

/** Decodes numeric and the common named character references; anything else stays as written. */
export function decodeEntities(text: string): string {
  return text.replace(/&(#[xX][0-9a-fA-F]+|#[0-9]+|[A-Za-z][A-Za-z0-9]+);/g, (whole, body: string) => {
    if (body.startsWith("#")) {
      const hex = body[1] === "x" || body[1] === "X";
      const value = parseInt(body.slice(hex ? 2 : 1), hex ? 16 : 10);
      if (!Number.isFinite(value) || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return whole;
      return String.fromCodePoint(value);
    }
    return namedEntities[body.toLowerCase()] ?? whole;
  });
}
