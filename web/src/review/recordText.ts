// How people, facts and relationships read in the review and cleanup views; the wording shared
// with the People view comes from there.
import type { Fact, Person, Relationship } from "../lib/types";
import { shownName } from "../lib/clipText";
import { personChoiceLabel, personChoiceLabels } from "../people/model";
export { decodeEntities, factLabel, personVariants, relationshipKindLabel, relationshipKindLabels } from "../people/model";

/** The backend's trim: every Unicode White_Space character, NEL included and the BOM excluded. */
export function unicodeTrim(text: string | null | undefined): string {
  return (text ?? "").replace(/^\p{White_Space}+|\p{White_Space}+$/gu, "");
}

export function isBlank(text: string | null | undefined): boolean {
  return unicodeTrim(text) === "";
}

export function personFacts(person: Person | undefined): Fact[] {
  return person?.facts ?? [];
}

export function peopleById(people: Person[]): Map<string, Person> {
  // Filled in place: a pair per person of a whole tree would only feed the collector.
  const byId = new Map<string, Person>();
  for (const person of people) byId.set(person.id, person);
  return byId;
}

/** People looked up by id. */
export type PeopleLookup = Pick<Map<string, Person>, "get">;

/**
 * The people by id, the map filled the first time one is looked up: a view shows before any
 * lookup is needed, and a whole tree's map would delay it.
 */
export function lazyPeopleById(people: Person[]): PeopleLookup {
  let byId: Map<string, Person> | null = null;
  return { get: (id) => (byId ??= peopleById(people)).get(id) };
}

/** A person's name as the review and cleanup views show it (a very long name is cut). */
export function nameOf(people: PeopleLookup, id: string, unknown = "Unknown"): string {
  const name = people.get(id)?.name;
  return name === undefined ? unknown : shownName(name);
}

export function relationshipsOf(relationships: Relationship[], personId: string): Relationship[] {
  return relationships.filter((r) => r.fromId === personId || r.toId === personId);
}

/**
 * How a merge names the two people, so that a pair of namesakes reads as two people: name
 * and life span, their relatives where those are the same, and, for records that agree in all of
 * that, which record of the comparison each is (the first person is the left one).
 */
export function pairLabels(
  personIds: readonly string[],
  people: PeopleLookup,
  relationships: readonly Relationship[],
): (id: string) => string {
  const found = personIds.map((id) => people.get(id)).filter((person): person is Person => person !== undefined);
  const labels = personChoiceLabels(found, relationships, (id) => people.get(id)?.name);
  const [left, right] = found;
  if (left && right && labels.get(left.id) === labels.get(right.id)) {
    labels.set(left.id, personChoiceLabel(left, "left record"));
    labels.set(right.id, personChoiceLabel(right, "right record"));
  }
  return (id) => labels.get(id) ?? "Unknown";
}
