import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FrameForViews } from "../frame/FrameForViews";
import type { RunChangeOptions } from "../frame/changeRunner";
import type { Person, Relationship } from "../lib/types";
import { FakeShell } from "../test/fakeShell";
import { resetPageMemory } from "../review/pageMemory";
import { person } from "../review/testFixtures";
import { CleanupView } from "./CleanupView";

function setup(people: Person[], relationships: Relationship[] = [], options: { loaded?: boolean } = {}) {
  const labels: string[] = [];
  const state = { groups: [] as string[], unknowns: [] as string[] };
  let setLoaded: (loaded: boolean) => void = () => {};
  function Harness() {
    const [peopleLoaded, setPeopleLoaded] = useState(options.loaded ?? true);
    const [openDialog, setOpenDialog] = useState<string | null>(null);
    setLoaded = setPeopleLoaded;
    const [intentionalGroups, setIntentionalGroups] = useState<string[]>([]);
    const [intentionalUnknowns, setIntentionalUnknowns] = useState<string[]>([]);
    state.groups = intentionalGroups;
    state.unknowns = intentionalUnknowns;
    const frame = {
      treeId: "t1",
      peopleList: people,
      peopleLoaded,
      relationshipList: relationships,
      sourceList: [],
      intentionalGroups,
      setIntentionalGroups,
      intentionalUnknowns,
      setIntentionalUnknowns,
      openDialog,
      setOpenDialog,
      setSelectedPersonId: vi.fn(),
      setView: vi.fn(),
      treeSaving: false,
      showError: vi.fn(),
      runChange: async <T,>(action: () => Promise<T>, label: string, options: RunChangeOptions<T> = {}) => {
        labels.push(label);
        const result = await action();
        options.onCommit?.(result);
        return result;
      },
    } as unknown as FrameForViews;
    return <CleanupView frame={frame} />;
  }
  render(<Harness />);
  return { labels, state, load: () => act(() => setLoaded(true)) };
}

let shell: FakeShell;
beforeEach(() => {
  resetPageMemory();
  shell = new FakeShell({
    preview_people_deletion: (a) =>
      (a.personIds as string[]).map((id) => ({ personId: id, name: `Name ${id}`, relationships: 0, facts: 0, attachments: 0 })),
    delete_people: () => null,
    mark_disconnected_group_intentional: () => null,
  });
  shell.install();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("cleanup view", () => {
  it("draws a card for every one of many separate branches once the records arrive", () => {
    const people = Array.from({ length: 81 }, (_, i) => person(`p${String(i).padStart(2, "0")}`, `Kin ${String(i).padStart(2, "0")}`));
    const links = Array.from({ length: 40 }, (_, i) => ({ id: `r${i}`, fromId: people[2 * i].id, toId: people[2 * i + 1].id, kind: "spouse" }));
    const view = setup(people, links, { loaded: false });
    expect(screen.getByText("Preparing cleanup suggestions…")).toBeTruthy();
    view.load();
    const cards = [...document.querySelectorAll(".branch-card")].map((card) => card.querySelector("p")?.textContent);
    expect(cards).toHaveLength(40);
    expect(cards[0]).toBe("Kin 00 · Kin 01");
    expect(cards[39]).toBe("Kin 78 · Kin 79");
  });

  it("selects the 200 shown of 250 records", () => {
    const people = Array.from({ length: 250 }, (_, i) => person(`p${String(i).padStart(3, "0")}`, "?"));
    setup(people);
    expect(screen.getByText("Showing the first 200 suggestions. Choose a category to narrow the list.")).toBeTruthy();
    fireEvent.click(screen.getByLabelText("Select shown"));
    expect(screen.getByText("200 selected")).toBeTruthy();
  });

  it("deletes the previewed people, not a selection ticked later, after the prompt", async () => {
    setup([person("a", "?"), person("b", "Mo"), person("c", "Cy")]);
    fireEvent.click(screen.getByLabelText("Select ?"));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /Preview deletion/ })));
    expect(screen.getByText("Deletion dependency preview")).toBeTruthy();
    fireEvent.click(screen.getByLabelText("Select Mo"));
    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    fireEvent.click(screen.getByRole("button", { name: /Delete after review/ }));
    expect(shell.callsOf("delete_people")).toHaveLength(0);
    expect(screen.getByText("Deletion dependency preview")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /Delete after review/ })));
    expect(confirm).toHaveBeenLastCalledWith(
      "Delete 1 selected record? Relationships and facts shown in the preview will be removed. This cannot be undone.",
    );
    expect(shell.callsOf("delete_people")[0].args).toEqual({ treeId: "t1", personIds: ["a"] });
    expect(screen.queryByText("Deletion dependency preview")).toBeNull();
    expect(screen.queryByText(/selected$/)).toBeNull();
  });

  it("keeps a separate branch separate and lists it among the kept ones", async () => {
    const people = [person("a", "Al Moss"), person("b", "Bo Moss"), person("c", "Cy Roe"), person("d", "Di Roe")];
    const rels = [
      { id: "1", fromId: "a", toId: "b", kind: "spouse" },
      { id: "2", fromId: "c", toId: "d", kind: "spouse" },
    ];
    const { labels, state } = setup(people, rels);
    expect(screen.getAllByText("2 people in this branch")).toHaveLength(2);
    await act(async () => fireEvent.click(screen.getAllByRole("button", { name: "Keep separate" })[0]));
    expect(shell.callsOf("mark_disconnected_group_intentional")[0].args).toEqual({ treeId: "t1", memberIds: ["a", "b"] });
    expect(labels).toEqual(["Separate branch kept"]);
    expect(state.groups).toEqual(["a|b"]);
    expect(screen.getAllByText("2 people in this branch")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Show 1 intentional separate branch" }));
    expect(screen.getByRole("button", { name: "Resume review" })).toBeTruthy();
  });

  it("offers the people outside a branch, in list order, to connect it to", () => {
    const people = [person("c", "Cy Roe"), person("a", "Al Moss"), person("e", "Ed Lone"), person("b", "Bo Moss"), person("d", "Di Roe")];
    const rels = [
      { id: "1", fromId: "a", toId: "b", kind: "spouse" },
      { id: "2", fromId: "c", toId: "d", kind: "spouse" },
    ];
    setup(people, rels);
    fireEvent.click(screen.getAllByRole("button", { name: /Review & connect/ })[0]);
    const members = screen.getByLabelText("Person in this branch") as HTMLSelectElement;
    const outside = screen.getByLabelText("Connect to a person outside this branch") as HTMLSelectElement;
    expect([...members.options].map((o) => o.textContent)).toEqual(["Al Moss", "Bo Moss"]);
    expect([...outside.options].map((o) => o.textContent)).toEqual(["Choose a person", "Cy Roe", "Ed Lone", "Di Roe"]);
  });

  it("tags a person named ? as an intentional unknown and back", () => {
    const { state } = setup([person("q", "?")]);
    fireEvent.click(screen.getByRole("button", { name: "Mark intentional" }));
    expect(state.unknowns).toEqual(["q"]);
    expect(screen.getByText("Intentional unknown")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Resume cleanup" }));
    expect(state.unknowns).toEqual([]);
  });
});
