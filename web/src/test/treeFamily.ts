// What the backend's family read answers for a small tree given whole: the links with an end within
// two links of the people asked about, and the people those links name with the ones asked about,
// each as the tree core writes them, in the core's order.
import type { Person, Relationship, TreeFamily } from "../lib/types";

/** A person as the tree core writes them: no notes or variants. */
export function coreForm(person: Person): Person {
  return { ...person, notes: "", variants: [] };
}

export function treeFamilyOf(people: Person[], relationships: Relationship[], ids: readonly string[]): TreeFamily {
  const near = new Set(people.filter((p) => ids.includes(p.id)).map((p) => p.id));
  for (let step = 0; step < 2; step++) {
    const ring = [...near];
    for (const link of relationships) {
      if (ring.includes(link.fromId)) near.add(link.toId);
      if (ring.includes(link.toId)) near.add(link.fromId);
    }
  }
  const links = relationships.filter((link) => near.has(link.fromId) || near.has(link.toId));
  const named = new Set([...ids, ...links.flatMap((link) => [link.fromId, link.toId])]);
  return { people: people.filter((p) => named.has(p.id)).map(coreForm), relationships: links };
}
