import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Person, Relationship, TreeOutline } from "../lib/types";
import { relationshipRoute, buildRelationshipIndex } from "../people/kinship";
import { FakeShell } from "../test/fakeShell";
import { FamilyTreeView } from "./FamilyTreeView";
import { FamilyTreeWindow } from "./FamilyTreeWindow";

afterEach(cleanup);

// A seeded tree of four generations with couples, step and adoptive links, people without parents
// and a link to an id that is no person: the canvas read a family at a time must draw what it draws
// from the whole lists.
function makeTree(): { people: Person[]; relationships: Relationship[] } {
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const people: Person[] = [];
  const relationships: Relationship[] = [];
  const generations: string[][] = [];
  for (let g = 0; g < 4; g++) {
    const row: string[] = [];
    for (let i = 0; i < 8 + g * 4; i++) {
      const id = `p${g}-${i}`;
      row.push(id);
      people.push({ id, name: `Pers ${g}${i % 3} ${i % 2 ? "Lee" : "Ash"}`, sex: i % 2 ? "M" : "F", variants: [] });
    }
    generations.push(row);
  }
  let r = 0;
  for (let g = 1; g < 4; g++) {
    for (const child of generations[g]) {
      const above = generations[g - 1];
      const a = above[Math.floor(next() * above.length)];
      const b = above[Math.floor(next() * above.length)];
      const kinds = ["biological_parent", "biological_parent", "step_parent", "adoptive_parent", "unknown_parent"];
      relationships.push({ id: `r${r++}`, fromId: a, toId: child, kind: kinds[Math.floor(next() * kinds.length)] });
      if (b !== a && next() < 0.8) relationships.push({ id: `r${r++}`, fromId: b, toId: child, kind: "biological_parent" });
      if (next() < 0.3) relationships.push({ id: `r${r++}`, fromId: a, toId: b, kind: next() < 0.5 ? "spouse" : "partner" });
    }
  }
  relationships.push({ id: `r${r}`, fromId: "p3-1", toId: "ghost", kind: "biological_parent" });
  // The core's order: by name, then as stored.
  people.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  return { people, relationships };
}

// The backend's family, finder and route, over the whole lists, as the tree window's tests pin them.
function treeShell(tree: ReturnType<typeof makeTree>) {
  const family = (ids: string[]) => {
    const depth = new Map<string, number>();
    const queue: string[] = [];
    for (const id of ids) {
      if (depth.has(id)) continue;
      depth.set(id, 0);
      queue.push(id);
    }
    const links = new Set<Relationship>();
    for (let head = 0; head < queue.length; head++) {
      const id = queue[head];
      for (const r of tree.relationships) {
        if (r.fromId !== id && r.toId !== id) continue;
        links.add(r);
        for (const end of [r.fromId, r.toId]) {
          if (!depth.has(end)) {
            depth.set(end, depth.get(id)! + 1);
            if (depth.get(end)! <= 2) queue.push(end);
          }
        }
      }
    }
    return {
      people: tree.people.filter((p) => depth.has(p.id)),
      relationships: tree.relationships.filter((r) => links.has(r)),
    };
  };
  const index = buildRelationshipIndex(tree.relationships);
  const shell = new FakeShell({
    list_portraits: () => [],
    load_tree_family: (a) => family(a.personIds as string[]),
    find_tree_people: (a) =>
      tree.people.filter((p) => `${p.name} `.toLowerCase().includes(String(a.query).toLowerCase())).slice(0, 6),
    get_tree_route: (a) => relationshipRoute(a.fromId as string, a.toId as string, tree.relationships, index),
  });
  shell.install();
  return shell;
}

const flush = async () => {
  for (let i = 0; i < 6; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
};

// Everything the canvas draws that a user sees.
const drawn = () => ({
  toolbar: document.querySelector(".tree-view-toolbar")?.textContent,
  context: document.querySelector(".tree-context-main")?.textContent,
  cards: [...document.querySelectorAll<HTMLElement>(".tree-node")].map(
    (n) => `${n.getAttribute("aria-label")} ${n.className} ${n.style.left},${n.style.top} ${[...n.querySelectorAll("button")].map((b) => b.getAttribute("aria-label") ?? "").join("|")}`,
  ),
  edges: [...document.querySelectorAll(".tree-edge")].map((e) => `${e.getAttribute("class")} ${e.getAttribute("d")}`),
  more: document.querySelector(".tree-branch-actions")?.textContent ?? "",
  results: [...document.querySelectorAll(".tree-finder-results button")].map((b) => b.textContent),
  active: (document.activeElement?.closest(".tree-node") as HTMLElement | null)?.dataset.personId ?? null,
});

// The same moves on either view: focus by a card's own button (from the keyboard), reveal parents,
// find a person and pick one, go back Home; what is drawn after each.
async function walk(): Promise<ReturnType<typeof drawn>[]> {
  const seen = [drawn()];
  const step = async (act: () => void) => {
    act();
    await flush();
    seen.push(drawn());
  };
  for (let i = 0; i < 3; i++) {
    const buttons = [...document.querySelectorAll<HTMLButtonElement>(".tree-node-focus")];
    await step(() => fireEvent.click(buttons[(i * 5) % buttons.length], { detail: 0 }));
  }
  const reveal = () => [...document.querySelectorAll<HTMLButtonElement>(".tree-node-expand")].find((b) => b.getAttribute("aria-label")?.startsWith("Show"));
  await step(() => reveal() && fireEvent.click(reveal()!));
  await step(() => reveal() && fireEvent.click(reveal()!));
  const finder = document.querySelector<HTMLInputElement>(".tree-finder input")!;
  await step(() => fireEvent.change(finder, { target: { value: "PERS 21 " } }));
  await step(() => fireEvent.click(document.querySelectorAll<HTMLButtonElement>(".tree-finder-results button")[1], { detail: 0 }));
  await step(() => fireEvent.change(finder, { target: { value: "ash" } }));
  await step(() => fireEvent.change(finder, { target: { value: "" } }));
  const home = [...document.querySelectorAll("button")].find((b) => b.textContent === "Return Home");
  await step(() => home && fireEvent.click(home));
  return seen;
}

describe("Family tree read a family at a time", () => {
  it.each([
    ["with a Home person", "p2-3"],
    ["without one", null],
  ])("draws what the whole lists draw, %s", async (_name, home) => {
    const tree = makeTree();
    const shell = treeShell(tree);
    const common = {
      treeId: "t1",
      homePersonId: home,
      selectedPersonId: null,
      onSelect: vi.fn(),
      onOpenPerson: vi.fn(),
      onAddPerson: vi.fn(),
    };
    render(<FamilyTreeView {...common} people={tree.people} relationships={tree.relationships} />);
    await flush();
    const whole = await walk();
    cleanup();

    const outline: TreeOutline = {
      peopleCount: tree.people.length,
      relationshipCount: tree.relationships.length,
      homePersonId: home,
      firstPersonId: tree.people[0].id,
      hasPerson: false,
    };
    const onSelect = vi.fn();
    render(<FamilyTreeWindow {...common} onSelect={onSelect} outline={outline} treeDataVersion={1} showError={vi.fn()} />);
    await flush();
    const windowed = await walk();
    expect(windowed).toEqual(whole);
    expect(onSelect.mock.calls).toEqual(common.onSelect.mock.calls);
    // The steps moved the canvas somewhere: the test is not comparing empty drawings.
    expect(new Set(whole.map((d) => d.cards.join())).size).toBeGreaterThan(4);
    expect(whole.some((d) => d.results.length === 6)).toBe(true);
    // Read a family at a time, never the whole tree.
    expect(shell.callsOf("load_tree_core")).toHaveLength(0);
    expect(shell.callsOf("load_tree_family").length).toBeGreaterThan(5);
  });
});
