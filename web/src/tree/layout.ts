// Pure geometry and wording of the family-tree canvas. The canvas keeps only state; everything it
// draws is computed here from the focus, the revealed people and the relationship index, so the
// layout of a tree of any size costs only the size of the focus's own family.
import { readDate, yearText } from "../lib/dates";
import type { Person, Relationship } from "../lib/types";
import { siblingIds, type RelationshipIndex } from "../lib/kinship";

export const columnStep = 220;
export const rowStep = 420;
export const branchStart = 8;
export const branchStep = 12;
export const zoomMin = 0.42;
export const zoomMax = 1.7;
export const zoomStart = 1;
export const wheelZoomStep = 0.1;
export const buttonZoomStep = 0.15;
export const revealZoomFloor = 0.95;
export const finderLimit = 6;
export const defaultCardSize: Size = { width: 156, height: 232 };

export interface Point {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

export interface BranchLimits {
  siblings: number;
  children: number;
}

export interface FamilyLayout {
  positions: Map<string, Point>;
  visibleIds: string[];
  siblingCount: number;
  siblingsRemaining: number;
  childrenRemaining: number;
}

/** People by id; `prepare` (when offered) finds many of them at once ahead of the questions. */
export interface PeopleById {
  has(id: string): boolean;
  get(id: string): Person | undefined;
  prepare?(ids: Iterable<string>): void;
}

/** A relationship index; `prepare` (when offered) finds many people's lists at once. */
export type FamilyIndex = RelationshipIndex & { prepare?(ids: Iterable<string>): void };

const collator = new Intl.Collator();

/** Distinct ids of people of the list, ordered by name and then by id. */
export function sortedPeople(ids: Iterable<string>, people: PeopleById): string[] {
  const distinct = [...new Set(ids)];
  people.prepare?.(distinct);
  const unique = distinct.filter((id) => people.has(id));
  return unique.sort((a, b) => {
    const byName = collator.compare(people.get(a)?.name ?? "", people.get(b)?.name ?? "");
    if (byName !== 0) return byName;
    return a < b ? -1 : a > b ? 1 : 0;
  });
}

/** The ids the person's parent relationships name, as recorded: none left out or sorted. */
function recordedParentIds(personId: string, index: RelationshipIndex): string[] {
  return (index.parents.get(personId) ?? []).map((r) => r.fromId);
}

export function parentIdsOf(personId: string, index: RelationshipIndex, people: PeopleById): string[] {
  return sortedPeople(recordedParentIds(personId, index), people);
}

export function childIdsOf(personId: string, index: RelationshipIndex, people: PeopleById): string[] {
  return sortedPeople(
    (index.children.get(personId) ?? []).map((r) => r.toId),
    people,
  );
}

export function partnerIdsOf(personId: string, index: RelationshipIndex, people: PeopleById): string[] {
  const partners = (index.neighbors.get(personId) ?? [])
    .filter((link) => link.relationship.kind === "spouse" || link.relationship.kind === "partner")
    .map((link) => link.personId);
  return sortedPeople(partners, people);
}

const emptyLayout = (): FamilyLayout => ({
  positions: new Map(),
  visibleIds: [],
  siblingCount: 0,
  siblingsRemaining: 0,
  childrenRemaining: 0,
});

/** Centred slot i of a row of m cards. */
const rowX = (i: number, m: number) => columnStep * (i - (m - 1) / 2);

/**
 * The focus's family group plus the parents revealed by hand. Later writes replace earlier
 * positions, so a person met in several roles stands where the last rule puts them.
 */
export function familyLayout(
  focusId: string | null,
  expandedIds: readonly string[],
  limits: BranchLimits,
  index: FamilyIndex,
  people: PeopleById,
): FamilyLayout {
  if (!focusId) return emptyLayout();
  // Over a large tree's lists, the family is found in four passes: the focus's relationships, its
  // parents' (whose children are the siblings), those of everyone else it may show, and the people
  // of them all with their parents, whom the cards count.
  index.prepare?.(recordedParentIds(focusId, index));
  const familyIds = [
    focusId,
    ...(index.neighbors.get(focusId) ?? []).map((link) => link.personId),
    ...siblingIds(focusId, index),
  ];
  index.prepare?.(familyIds);
  people.prepare?.([...familyIds, ...familyIds.flatMap((id) => recordedParentIds(id, index))]);
  if (!people.has(focusId)) return emptyLayout();

  const parents = parentIdsOf(focusId, index, people);
  const siblings = sortedPeople(siblingIds(focusId, index), people);
  const partners = partnerIdsOf(focusId, index, people);
  const children = childIdsOf(focusId, index, people);

  const positions = new Map<string, Point>();
  const generation = new Map<string, number>();
  positions.set(focusId, { x: 0, y: 0 });
  generation.set(focusId, 0);
  siblings.slice(0, limits.siblings).forEach((id, i) => {
    positions.set(id, { x: -columnStep * (i + 1), y: 0 });
    generation.set(id, 0);
  });
  partners.forEach((id, i) => {
    positions.set(id, { x: columnStep * (i + 1), y: 0 });
    generation.set(id, 0);
  });
  const shownChildren = children.slice(0, Math.max(0, limits.children));
  shownChildren.forEach((id, i) => {
    positions.set(id, { x: rowX(i, shownChildren.length), y: rowStep });
    // Children keep the focus's own generation in the bookkeeping: revealing a child's parents
    // then lifts its parents (the focus among them) into the parents' row instead of laying
    // another row over the focus.
    generation.set(id, 0);
  });

  // Rows in order of creation; a person may hold a slot in more than one row.
  const rows = new Map<number, Set<string>>();
  const join = (id: string, row: number) => {
    generation.set(id, row);
    let members = rows.get(row);
    if (!members) rows.set(row, (members = new Set()));
    members.add(id);
  };
  rows.set(-1, new Set());
  for (const id of parents) join(id, -1);

  for (const revealed of expandedIds) {
    const g = generation.get(revealed) ?? 0;
    for (const parent of parentIdsOf(revealed, index, people)) {
      const current = generation.get(parent);
      if (current === undefined || current > g - 1) join(parent, g - 1);
    }
  }

  for (const [row, members] of rows) {
    const ordered = sortedPeople(members, people);
    ordered.forEach((id, i) => positions.set(id, { x: rowX(i, ordered.length), y: rowStep * row }));
  }

  return {
    positions,
    visibleIds: [...positions.keys()],
    siblingCount: siblings.length,
    siblingsRemaining: Math.max(0, siblings.length - limits.siblings),
    childrenRemaining: Math.max(0, children.length - limits.children),
  };
}

/** Finds ahead, together, what the cards of the shown people ask: their relationships and parents. */
export function prepareCards(visibleIds: readonly string[], index: FamilyIndex, people: PeopleById): void {
  index.prepare?.(visibleIds);
  people.prepare?.(visibleIds.flatMap((id) => recordedParentIds(id, index)));
}

/** Parents of a card's person that the layout does not show. */
export function hiddenParentCount(
  personId: string,
  positions: ReadonlyMap<string, Point>,
  index: RelationshipIndex,
  people: PeopleById,
): number {
  return parentIdsOf(personId, index, people).filter((id) => !positions.has(id)).length;
}

/** How many people the next "more" button offers, or 0 when it is not shown. */
export const moreOffered = (remaining: number) => Math.min(branchStep, Math.max(0, remaining));

/** Zoom after a step, kept in range; rounded so repeated steps land on the printed values. */
export function steppedZoom(zoom: number, step: number): number {
  const next = Math.round((zoom + step) * 1000) / 1000;
  return Math.min(zoomMax, Math.max(zoomMin, next));
}

/** The pan that puts a stage point at the centre of a viewport of the given inner size. */
export function panToCentre(point: Point, zoom: number, viewport: Size): Point {
  return { x: viewport.width / 2 - point.x * zoom, y: viewport.height / 2 - point.y * zoom };
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/**
 * How far to move the pan so that `box` lies inside `view` with `margin` to spare; zero on an axis
 * where it already does. A box larger than the view is aligned with its top-left corner.
 */
export function panToReveal(box: Box, view: Box, margin: number): Point {
  const axis = (low: number, high: number, viewLow: number, viewHigh: number) => {
    if (high - low > viewHigh - viewLow - 2 * margin) return viewLow + margin - low;
    if (low < viewLow + margin) return viewLow + margin - low;
    if (high > viewHigh - margin) return viewHigh - margin - high;
    return 0;
  };
  return { x: axis(box.left, box.right, view.left, view.right), y: axis(box.top, box.bottom, view.top, view.bottom) };
}

/** Where a box of the unscaled stage stands in the viewport under this pan and zoom. */
export function stageBoxInView(box: Box, pan: Point, zoom: number): Box {
  return {
    left: pan.x + box.left * zoom,
    top: pan.y + box.top * zoom,
    right: pan.x + box.right * zoom,
    bottom: pan.y + box.bottom * zoom,
  };
}

export function meanPoint(points: Point[]): Point {
  const sum = points.reduce((acc, p) => ({ x: acc.x + p.x, y: acc.y + p.y }), { x: 0, y: 0 });
  return { x: sum.x / points.length, y: sum.y / points.length };
}

// ---- Wording -------------------------------------------------------------------------------

/** The year of a written date, as Review reads it ("44 BC" for a year before Christ), else the
 *  text unchanged. */
export function displayYear(dateText: string | null | undefined): string {
  if (!dateText) return "";
  const reading = readDate(dateText);
  return reading ? yearText(reading.first) : dateText;
}

function firstFactDate(person: Person, kind: string): string {
  const fact = (person.facts ?? []).find((f) => f.kind === kind);
  return displayYear(fact?.dateText);
}

export function lifespanLabel(person: Person): string {
  const birth = firstFactDate(person, "birth");
  const death = firstFactDate(person, "death");
  const living = person.livingStatus === "living";
  if (birth && death) return `${birth}\u2013${death}`;
  if (birth && living) return `${birth}\u2013Living`;
  if (birth) return `${birth}\u2013`;
  if (death) return `Died ${death}`;
  if (living) return "Living";
  return "Dates unknown";
}

export type AvatarKind = "woman" | "man" | "neutral";

export function avatarKind(person: Pick<Person, "sex">): AvatarKind {
  const sex = (person.sex ?? "").trim().toLowerCase();
  if (sex === "f" || sex === "female" || sex === "woman") return "woman";
  if (sex === "m" || sex === "male" || sex === "man") return "man";
  return "neutral";
}

/** The connector class of a relationship kind: `biological_parent` gives `biological`. */
export function edgeKindClass(kind: string): string {
  const bare = kind.endsWith("_parent") ? kind.slice(0, -"_parent".length) : kind;
  return bare.replace("_", "-");
}

/** The path of one connector between the centres F and T of two cards of the given sizes. */
export function connectorPath(kind: string, from: Point, fromSize: Size, to: Point, toSize: Size): string {
  if (kind.endsWith("_parent")) {
    const startY = from.y + fromSize.height / 2;
    const endY = to.y - toSize.height / 2;
    const middle = startY + (endY - startY) / 2;
    return `M ${from.x} ${startY} V ${middle} H ${to.x} V ${endY}`;
  }
  const rightwards = from.x <= to.x;
  const startX = rightwards ? from.x + fromSize.width / 2 : from.x - fromSize.width / 2;
  const endX = rightwards ? to.x - toSize.width / 2 : to.x + toSize.width / 2;
  const middle = startX + (endX - startX) / 2;
  return `M ${startX} ${from.y} H ${middle} V ${to.y} H ${endX}`;
}

export function siblingCountText(count: number): string {
  if (count === 0) return "No recorded siblings";
  if (count === 1) return "1 recorded sibling";
  return `${count} recorded siblings`;
}

function variantsOf(person: Person): string[] {
  const variants = person.variants ?? person.nameVariants;
  return Array.isArray(variants) ? variants.filter((v): v is string => typeof v === "string") : [];
}

export interface FinderEntry {
  person: Person;
  /** Name and variants joined by blanks, lower-cased once per people list. */
  text: string;
}

export function finderIndex(people: readonly Person[]): FinderEntry[] {
  // Name, a blank, then the variants joined by blanks: the blank follows the name even without
  // variants, so "Ann " still finds Ann.
  return people.map((person) => ({
    person,
    text: `${person.name ?? ""} ${variantsOf(person).join(" ")}`.toLowerCase(),
  }));
}

/** People whose name and variants contain the query as typed, in list order, at most six. */
export function finderResults(query: string, index: readonly FinderEntry[]): Person[] {
  if (query.trim() === "") return [];
  const needle = query.toLowerCase();
  const found: Person[] = [];
  for (const entry of index) {
    if (!entry.text.includes(needle)) continue;
    found.push(entry.person);
    if (found.length === finderLimit) break;
  }
  return found;
}

/** Relationships whose two ends are both laid out, in list order. */
export function visibleRelationships(
  relationships: readonly Relationship[],
  positions: ReadonlyMap<string, Point>,
): Relationship[] {
  if (positions.size === 0) return [];
  return relationships.filter((r) => positions.has(r.fromId) && positions.has(r.toId));
}
