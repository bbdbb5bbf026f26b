import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Person, Relationship } from "../lib/types";
import { FakeShell } from "../test/fakeShell";
import { FamilyTreeView, type FamilyTreeViewProps } from "./FamilyTreeView";
import { portraitBatch, portraitRequests } from "./usePortraits";

afterEach(cleanup);

// jsdom has no pointer events; a mouse event with a pointer id carries what the canvas reads.
if (typeof window.PointerEvent === "undefined") {
  class PointerEventShim extends MouseEvent {
    pointerId: number;
    constructor(type: string, init: PointerEventInit = {}) {
      super(type, init);
      this.pointerId = init.pointerId ?? 1;
    }
  }
  window.PointerEvent = PointerEventShim as unknown as typeof PointerEvent;
}

const person = (id: string, name: string, extra: Partial<Person> = {}): Person => ({ id, name, ...extra });
const rel = (id: string, fromId: string, toId: string, kind = "biological_parent"): Relationship => ({
  id,
  fromId,
  toId,
  kind,
});

let shell: FakeShell;
beforeEach(() => {
  shell = new FakeShell({ list_portraits: () => [] });
  shell.install();
});

function show(overrides: Partial<FamilyTreeViewProps>) {
  const props: FamilyTreeViewProps = {
    treeId: "t1",
    people: [],
    relationships: [],
    homePersonId: null,
    selectedPersonId: null,
    onSelect: vi.fn(),
    onOpenPerson: vi.fn(),
    onAddPerson: vi.fn(),
    ...overrides,
  };
  const view = render(<FamilyTreeView {...props} />);
  return { ...view, props };
}

const flush = () => act(async () => {});
const card = (id: string) => document.querySelector(`.tree-node[data-person-id="${id}"]`) as HTMLElement | null;

// Ann with two parents, a spouse, two children and a sibling; Dad's own parents are recorded.
const family = {
  people: [
    person("ann", "Ann", {
      facts: [
        {
          id: "f",
          personId: "ann",
          kind: "birth",
          dateText: "abt 1850",
          place: "",
          detail: "",
          provenance: "user",
          sourceId: null,
        },
      ],
    }),
    person("dad", "Dad"),
    person("mum", "Mum"),
    person("sib", "Sib"),
    person("zed", "Zed"),
    person("kid1", "Kid One"),
    person("kid2", "Kid Two"),
    person("gpa", "Grandpa"),
    person("gma", "Grandma"),
  ],
  relationships: [
    rel("r1", "dad", "ann"),
    rel("r2", "mum", "ann"),
    rel("r3", "mum", "sib"),
    rel("r4", "ann", "zed", "spouse"),
    rel("r5", "ann", "kid1"),
    rel("r6", "zed", "kid2", "adoptive_parent"),
    rel("r7", "ann", "kid2"),
    rel("r8", "gpa", "dad"),
    rel("r9", "gma", "dad"),
  ],
};

describe("Family tree view", () => {
  it("shows only the head and the empty state for a tree without people", () => {
    const { props } = show({});
    expect(document.querySelector(".tree-workspace")).toBeNull();
    screen.getByText("Start with someone you know");
    fireEvent.click(screen.getByText("Add person"));
    fireEvent.click(screen.getByText("Add first person"));
    expect(props.onAddPerson).toHaveBeenCalledTimes(2);
  });

  it("shows a lone Home person as one card with the Home marks", async () => {
    show({ people: [person("p", "Solo")], homePersonId: "p" });
    await flush();
    screen.getByText("1 people · 0 relationships");
    expect(screen.getByText("HOME").className).toBe("home-pin");
    screen.getByText("Home person");
    screen.getByText("No recorded siblings");
    const solo = card("p")!;
    expect(solo.className).toBe("tree-node home focused");
    expect(solo.getAttribute("aria-label")).toBe("Solo. Dates unknown");
    within(solo).getByText("Home");
    expect(solo.querySelector(".tree-node-focus, .tree-node-expand")).toBeNull();
    expect(document.querySelectorAll(".tree-minimap circle.home-dot")).toHaveLength(1);
    expect(document.querySelectorAll(".tree-edge")).toHaveLength(0);
    expect(document.querySelector(".tree-branch-actions")).toBeNull();
    screen.getByText("Return Home");
  });

  it("treats a Home person who is not in the list as none", () => {
    show({ people: [person("p", "Solo")], homePersonId: "gone" });
    screen.getByText("Choose a Home person in Settings to anchor this tree.");
    expect(screen.queryByText("Return Home")).toBeNull();
    expect(document.querySelector(".tree-node.home")).toBeNull();
  });

  it("draws the focus's family with styled connectors and the Home route", async () => {
    show({ ...family, homePersonId: "kid1", selectedPersonId: null });
    await flush();
    // The Home person is the first focus; refocus on Ann through her card's focus button.
    fireEvent.click(screen.getByLabelText("View Ann's family"));
    await flush();
    expect(screen.getByText("Kid One's biological parent")).toBeTruthy();
    screen.getByText("1 recorded sibling");
    const ids = [...document.querySelectorAll(".tree-node")].map((n) => n.getAttribute("data-person-id"));
    expect(ids.sort()).toEqual(["ann", "dad", "kid1", "kid2", "mum", "sib", "zed"]);
    const edges = [...document.querySelectorAll(".tree-edge")].map((e) => e.getAttribute("class"));
    expect(edges).toEqual([
      "tree-edge biological",
      "tree-edge biological",
      "tree-edge biological",
      "tree-edge spouse",
      "tree-edge biological route",
      "tree-edge adoptive",
      "tree-edge biological",
    ]);
    expect(card("ann")!.getAttribute("aria-label")).toBe("Ann. 1850–");
  });

  it("reveals and hides a parent's parents", async () => {
    show({ ...family, selectedPersonId: "ann" });
    await flush();
    expect(card("gpa")).toBeNull();
    fireEvent.click(screen.getByLabelText("Show 2 parents for Dad"));
    await flush();
    expect(card("gpa")).not.toBeNull();
    expect(card("gma")!.style.top).toBe(`${-840 - 116}px`);
    fireEvent.click(screen.getByLabelText("Hide Dad's parents"));
    await flush();
    expect(card("gpa")).toBeNull();
    expect(screen.getByLabelText("Show 2 parents for Dad")).toBeTruthy();
  });

  it("finds people anywhere in the tree and refocuses on the chosen one", async () => {
    const { props } = show({ ...family, selectedPersonId: "kid1" });
    await flush();
    const box = screen.getByPlaceholderText("Find a person");
    fireEvent.change(box, { target: { value: "grand" } });
    const results = document.querySelectorAll(".tree-finder-results button");
    expect([...results].map((b) => b.textContent)).toEqual(["Grandpa", "Grandma"]);
    fireEvent.click(results[1]);
    await flush();
    expect((box as HTMLInputElement).value).toBe("");
    expect(props.onSelect).toHaveBeenCalledWith("gma");
    expect(card("gma")!.className).toContain("focused");
    expect(card("dad")).not.toBeNull();
  });

  it("shows a quick card with the relatives and opens the profile", async () => {
    const { props } = show({ ...family, selectedPersonId: "ann" });
    await flush();
    fireEvent.click(card("dad")!.querySelector(".tree-node-main")!);
    const quick = screen.getByRole("dialog", { name: "Dad quick details" });
    // Grandparents are not on the canvas, yet the quick card names them.
    within(quick).getByText("Parents: Grandma · Grandpa");
    within(quick).getByText("Children: Ann");
    expect(within(quick).queryByText(/Partner:/)).toBeNull();
    fireEvent.click(within(quick).getByText("Open profile"));
    expect(props.onOpenPerson).toHaveBeenCalledWith("dad");
    fireEvent.click(within(quick).getByLabelText("Close details"));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("offers more siblings twelve at a time", async () => {
    const sibs = Array.from({ length: 9 }, (_, i) => person(`s${i}`, `Sib ${i}`));
    show({
      people: [person("ann", "Ann"), person("mum", "Mum"), ...sibs],
      relationships: [rel("m", "mum", "ann"), ...sibs.map((s) => rel(`m${s.id}`, "mum", s.id))],
      selectedPersonId: "ann",
    });
    await flush();
    expect(card("s8")).toBeNull();
    fireEvent.click(screen.getByText("Show 1 more siblings"));
    expect(card("s8")).not.toBeNull();
    expect(screen.queryByText(/more siblings/)).toBeNull();
  });

  it("asks each visible person's portrait once, a few people a request, two requests at a time", async () => {
    shell.hold("list_portraits");
    show({ ...family, selectedPersonId: "ann" });
    await flush();
    const pending = () => shell.pending.filter((call) => call.command === "list_portraits");
    const ids = (call: { args: Record<string, unknown> }) => call.args.personIds as string[];
    expect(pending()).toHaveLength(portraitRequests);
    for (const call of pending()) expect(ids(call)).toHaveLength(portraitBatch);
    // Revealing Dad's parents while both are under way asks nothing more yet.
    fireEvent.click(screen.getByLabelText("Show 2 parents for Dad"));
    await flush();
    expect(pending()).toHaveLength(portraitRequests);
    const portraits: Record<string, string> = { ann: "data:image/png;base64,AAAA", gpa: "data:image/png;base64,BBBB" };
    while (pending().length > 0) {
      expect(pending().length).toBeLessThanOrEqual(portraitRequests);
      const call = shell.take("list_portraits");
      const answer = ids(call)
        .filter((id) => portraits[id])
        .map((id) => ({ personId: id, attachmentId: id, dataUrl: portraits[id] }));
      await act(async () => call.resolve(answer));
    }
    const asked = shell.callsOf("list_portraits").flatMap(ids);
    expect(asked.sort()).toEqual(["ann", "dad", "gma", "gpa", "kid1", "kid2", "mum", "sib", "zed"]);
    expect(card("gpa")!.querySelector("img")!.getAttribute("src")).toBe(portraits.gpa);
    expect(card("ann")!.querySelector("img")!.getAttribute("src")).toBe(portraits.ann);
    expect(card("dad")!.querySelector("img")!.className).toContain("tree-node-generic-icon");
    // Hiding and showing the parents again asks nothing: their answers are kept.
    fireEvent.click(screen.getByLabelText("Hide Dad's parents"));
    fireEvent.click(screen.getByLabelText("Show 2 parents for Dad"));
    await flush();
    expect(pending()).toHaveLength(0);
    expect(card("gpa")!.querySelector("img")!.getAttribute("src")).toBe(portraits.gpa);
    // A picture file the engine cannot read (a ".JPG" holding a document) gives the figure.
    fireEvent.error(card("gpa")!.querySelector("img")!);
    expect(card("gpa")!.querySelector("img")!.className).toContain("tree-node-generic-icon");
  });

  it("never asks for people moved out of view before their turn", async () => {
    shell.hold("list_portraits");
    const kids = Array.from({ length: 12 }, (_, i) => person(`k${i}`, `Kid ${i}`));
    show({
      people: [person("ann", "Ann"), person("dad", "Dad"), person("gpa", "Grandpa"), ...kids],
      relationships: [rel("r1", "dad", "ann"), rel("r2", "gpa", "dad"), ...kids.map((k) => rel(`r${k.id}`, "ann", k.id))],
      selectedPersonId: "ann",
    });
    await flush();
    const first = [shell.take("list_portraits"), shell.take("list_portraits")];
    const askedFirst = first.flatMap((call) => call.args.personIds as string[]);
    const waiting = [...document.querySelectorAll(".tree-node")]
      .map((n) => n.getAttribute("data-person-id")!)
      .filter((id) => !askedFirst.includes(id));
    expect(waiting.length).toBeGreaterThan(0);
    // The view moves to Dad's family before the rest of Ann's is asked for.
    fireEvent.click(screen.getByLabelText("View Dad's family"));
    await flush();
    for (const call of first) await act(async () => call.resolve([]));
    const inView = [...document.querySelectorAll(".tree-node")].map((n) => n.getAttribute("data-person-id"));
    const later = shell.pending.filter((call) => call.command === "list_portraits");
    for (const call of later) for (const id of call.args.personIds as string[]) expect(inView).toContain(id);
    expect(later.flatMap((call) => call.args.personIds as string[])).toContain("gpa");
    for (const call of later) await act(async () => call.resolve([]));
    const outOfView = waiting.filter((id) => !inView.includes(id));
    expect(outOfView.length).toBeGreaterThan(0);
    const askedFor = shell.callsOf("list_portraits").flatMap((call) => call.args.personIds as string[]);
    for (const id of outOfView) expect(askedFor).not.toContain(id);
  });

  it("zooms in steps from the buttons and the wheel, re-centring the focus", async () => {
    show({ ...family, selectedPersonId: "ann" });
    await flush();
    const stage = document.querySelector(".tree-stage") as HTMLElement;
    for (let i = 0; i < 5; i++) fireEvent.click(screen.getByLabelText("Zoom in"));
    expect(stage.style.transform).toContain("scale(1.7)");
    fireEvent.wheel(screen.getByRole("application"), { deltaY: 10 });
    expect(stage.style.transform).toContain("scale(1.6)");
    fireEvent.wheel(screen.getByRole("application"), { deltaY: 0 });
    expect(stage.style.transform).toContain("scale(1.7)");
  });

  it("pans with a primary-button drag on the empty canvas only", async () => {
    show({ ...family, selectedPersonId: "ann" });
    await flush();
    const viewport = screen.getByRole("application");
    const stage = document.querySelector(".tree-stage") as HTMLElement;
    const start = stage.style.transform;
    fireEvent.pointerDown(viewport, { button: 2, clientX: 10, clientY: 10 });
    fireEvent.pointerMove(viewport, { clientX: 60, clientY: 40 });
    fireEvent.pointerDown(card("dad")!, { button: 0, clientX: 10, clientY: 10 });
    fireEvent.pointerMove(viewport, { clientX: 60, clientY: 40 });
    expect(stage.style.transform).toBe(start);
    fireEvent.pointerDown(viewport, { button: 0, clientX: 10, clientY: 10 });
    expect(stage.className).toContain("is-dragging");
    fireEvent.pointerMove(viewport, { clientX: 60, clientY: 40 });
    fireEvent.pointerUp(viewport);
    fireEvent.pointerMove(viewport, { clientX: 500, clientY: 500 });
    const pan = /translate\((-?[\d.]+)px, (-?[\d.]+)px\)/.exec(stage.style.transform)!;
    const before = /translate\((-?[\d.]+)px, (-?[\d.]+)px\)/.exec(start)!;
    expect([Number(pan[1]) - Number(before[1]), Number(pan[2]) - Number(before[2])]).toEqual([50, 30]);
    expect(stage.className).not.toContain("is-dragging");
  });

  it("brings revealed parents into view at a zoom of at least 0.95", async () => {
    show({ ...family, selectedPersonId: "ann" });
    await flush();
    const stage = document.querySelector(".tree-stage") as HTMLElement;
    for (let i = 0; i < 3; i++) fireEvent.click(screen.getByLabelText("Zoom out"));
    expect(stage.style.transform).toContain("scale(0.55)");
    fireEvent.click(screen.getByLabelText("Show 2 parents for Dad"));
    // The viewport has no size here, so the grandparents' mean (0, -840) lands at the origin.
    await waitFor(() => expect(stage.style.transform).toBe("translate(0px, 798px) scale(0.95)"));
  });

  it("keeps a focus that vanished in a reload, showing no cards until another is chosen", async () => {
    const view = show({ ...family, homePersonId: "mum", selectedPersonId: null });
    await flush();
    const withoutMum = family.people.filter((p) => p.id !== "mum");
    const next = { ...view.props, people: withoutMum, relationships: family.relationships.filter((r) => r.fromId !== "mum") };
    view.rerender(<FamilyTreeView {...next} homePersonId="ann" />);
    await flush();
    expect(document.querySelectorAll(".tree-node")).toHaveLength(0);
    screen.getByText("No recorded siblings");
    fireEvent.click(screen.getByText("Return Home"));
    await flush();
    expect(card("ann")!.className).toContain("focused");
  });

  it("starts again from the new tree's first focus, with nothing revealed and zoom 1", async () => {
    const view = show({ ...family, selectedPersonId: "ann" });
    await flush();
    fireEvent.click(screen.getByLabelText("Show 2 parents for Dad"));
    fireEvent.click(screen.getByLabelText("Zoom in"));
    await flush();
    const other = [person("x", "Xena"), person("y", "Yann")];
    view.rerender(
      <FamilyTreeView {...view.props} treeId="t2" people={other} relationships={[rel("q", "y", "x")]} selectedPersonId={null} />,
    );
    await flush();
    expect(card("x")!.className).toContain("focused");
    expect(card("y")).not.toBeNull();
    expect((document.querySelector(".tree-stage") as HTMLElement).style.transform).toContain("scale(1)");
    view.rerender(<FamilyTreeView {...view.props} people={family.people} selectedPersonId="ann" />);
    await flush();
    expect(card("ann")!.className).toContain("focused");
    expect(card("gpa")).toBeNull();
  });
});
