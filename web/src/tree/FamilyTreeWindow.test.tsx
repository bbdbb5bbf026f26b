import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Person, Relationship, TreeOutline } from "../lib/types";
import { relationshipRoute, buildRelationshipIndex } from "../lib/kinship";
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
  return Object.assign(shell, {
    /** Answers the route asked for first of those held, as the backend would. */
    answerRoute(command = shell.take("get_tree_route")) {
      const { fromId, toId } = command.args as { fromId: string; toId: string };
      command.resolve(relationshipRoute(fromId, toId, tree.relationships, index));
    },
  });
}

const flush = async () => {
  for (let i = 0; i < 6; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
};

// Everything the canvas draws that a user sees.
const drawn = () => ({
  toolbar: document.querySelector(".tree-view-toolbar")?.textContent,
  context: document.querySelector(".tree-context-main")?.textContent,
  cards: [...document.querySelectorAll<HTMLElement>(".tree-node")].map(
    (n) =>
      `${n.getAttribute("aria-label")} ${n.className} ${n.style.left},${n.style.top} ${[...n.querySelectorAll("button")].map((b) => b.getAttribute("aria-label") ?? "").join("|")}`,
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
  const reveal = () =>
    [...document.querySelectorAll<HTMLButtonElement>(".tree-node-expand")].find((b) =>
      b.getAttribute("aria-label")?.startsWith("Show"),
    );
  await step(() => reveal() && fireEvent.click(reveal()!));
  await step(() => reveal() && fireEvent.click(reveal()!));
  const finder = document.querySelector<HTMLInputElement>(".tree-finder input")!;
  await step(() => fireEvent.change(finder, { target: { value: "PERS 21 " } }));
  await step(() =>
    fireEvent.click(document.querySelectorAll<HTMLButtonElement>(".tree-finder-results button")[1], { detail: 0 }),
  );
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

describe("The route from the Home person read beside the family", () => {
  const home = "p2-3";
  const props = (tree: ReturnType<typeof makeTree>) => ({
    treeId: "t1",
    homePersonId: home,
    selectedPersonId: null,
    onSelect: vi.fn(),
    onOpenPerson: vi.fn(),
    onAddPerson: vi.fn(),
    outline: {
      peopleCount: tree.people.length,
      relationshipCount: tree.relationships.length,
      homePersonId: home,
      firstPersonId: tree.people[0].id,
      hasPerson: true,
    },
    treeDataVersion: 1,
    showError: vi.fn(),
  });
  const focusButtons = () => [...document.querySelectorAll<HTMLButtonElement>(".tree-node-focus")];
  const routeCopy = () => document.querySelector(".relationship-copy")!;
  const focused = () => document.querySelector<HTMLElement>(".tree-node.focused")?.dataset.personId;

  // What the whole lists draw after focusing, from Home, the people of the n-th focus buttons in turn.
  async function wholeAfter(tree: ReturnType<typeof makeTree>, picks: number[]) {
    const p = props(tree);
    render(<FamilyTreeView {...p} people={tree.people} relationships={tree.relationships} />);
    await flush();
    const seen = [];
    for (const pick of picks) {
      fireEvent.click(focusButtons()[pick]);
      await flush();
      seen.push(drawn());
    }
    cleanup();
    return seen;
  }

  it("moves to the new focus before the route is in, then draws the whole lists' picture", async () => {
    const tree = makeTree();
    const whole = await wholeAfter(tree, [3, 5]);
    const shell = treeShell(tree).hold("get_tree_route");
    render(<FamilyTreeWindow {...props(tree)} />);
    await flush();
    // The Home person is the first focus: no route to read.
    expect(shell.callsOf("get_tree_route")).toHaveLength(0);
    expect(routeCopy().textContent).toBe("Home person");

    for (const [step, pick] of [3, 5].entries()) {
      const target = focusButtons()[pick].closest<HTMLElement>(".tree-node")!.dataset.personId;
      fireEvent.click(focusButtons()[pick]);
      await flush();
      // The family is drawn around the new focus while its route is still being read: no words and
      // no marks of a route yet, not even of the last one.
      expect(focused()).toBe(target);
      expect(shell.pending.map((c) => c.args.toId)).toEqual([target]);
      expect(routeCopy().textContent).toBe("");
      expect(routeCopy().getAttribute("aria-busy")).toBe("true");
      expect(document.querySelectorAll(".tree-edge.route")).toHaveLength(0);
      expect(drawn().cards).toEqual(whole[step].cards);
      shell.answerRoute();
      await flush();
      expect(drawn()).toEqual(whole[step]);
      expect(routeCopy().hasAttribute("aria-busy")).toBe(false);
    }
    expect(whole[1].edges.some((e) => e.includes(" route "))).toBe(true);
  });

  it("never shows a route that came for an earlier focus", async () => {
    const tree = makeTree();
    const whole = await wholeAfter(tree, [3, 5]);
    const shell = treeShell(tree).hold("get_tree_route");
    render(<FamilyTreeWindow {...props(tree)} />);
    await flush();
    fireEvent.click(focusButtons()[3]);
    await flush();
    fireEvent.click(focusButtons()[5]);
    await flush();
    const [first, second] = [shell.take("get_tree_route"), shell.take("get_tree_route")];
    expect(second.args.toId).toBe(focused());
    // The first focus's route comes last, after the second's: the second's stays.
    shell.answerRoute(second);
    await flush();
    expect(drawn()).toEqual(whole[1]);
    shell.answerRoute(first);
    await flush();
    expect(drawn()).toEqual(whole[1]);

    // Late the other way round: the earlier route is dropped, and the newer one still shown when in.
    fireEvent.click(focusButtons()[0]);
    await flush();
    fireEvent.click([...document.querySelectorAll("button")].find((b) => b.textContent === "Return Home")!);
    await flush();
    const [third] = [shell.take("get_tree_route")];
    // Back Home needs no route read: the Home person's own words come at once.
    expect(shell.pending).toHaveLength(0);
    expect(routeCopy().textContent).toBe("Home person");
    shell.answerRoute(third);
    await flush();
    expect(routeCopy().textContent).toBe("Home person");
    expect(document.querySelectorAll(".tree-edge.route")).toHaveLength(0);
  });

  it("drops a route read before the tree changed when it comes after the route read since", async () => {
    const tree = makeTree();
    const whole = await wholeAfter(tree, [3]);
    const shell = treeShell(tree).hold("get_tree_route");
    const p = props(tree);
    const { rerender } = render(<FamilyTreeWindow {...p} />);
    await flush();
    fireEvent.click(focusButtons()[3]);
    await flush();
    const before = shell.take("get_tree_route");
    rerender(<FamilyTreeWindow {...p} treeDataVersion={2} />);
    await flush();
    shell.answerRoute();
    await flush();
    expect(drawn()).toEqual(whole[0]);
    // The old state's answer (here: no route) comes last and is dropped.
    before.resolve([]);
    await flush();
    expect(drawn()).toEqual(whole[0]);
  });

  it("reads the route again only for another focus or state of the tree, not to reveal parents", async () => {
    const tree = makeTree();
    const shell = treeShell(tree);
    const p = props(tree);
    const { rerender } = render(<FamilyTreeWindow {...p} />);
    await flush();
    fireEvent.click(focusButtons()[3]);
    await flush();
    expect(shell.callsOf("get_tree_route")).toHaveLength(1);
    const reveal = [...document.querySelectorAll<HTMLButtonElement>(".tree-node-expand")].find((b) =>
      b.getAttribute("aria-label")?.startsWith("Show"),
    );
    expect(reveal).toBeTruthy();
    const families = shell.callsOf("load_tree_family").length;
    fireEvent.click(reveal!);
    await flush();
    expect(shell.callsOf("load_tree_family")).toHaveLength(families + 1);
    expect(shell.callsOf("get_tree_route")).toHaveLength(1);
    rerender(<FamilyTreeWindow {...p} treeDataVersion={2} />);
    await flush();
    expect(shell.callsOf("get_tree_route")).toHaveLength(2);
  });
});
