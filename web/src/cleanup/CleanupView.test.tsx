import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RunChangeOptions } from "../frame/changeRunner";
import type { CleanupAnswer, CleanupRecordAnswer, Person } from "../lib/types";
import type { RelationshipDraft } from "../people/model";
import { FakeShell, peopleWindow } from "../test/fakeShell";
import { resetPageMemory } from "../lib/pageMemory";
import { person } from "../review/testFixtures";
import { CleanupView, type CleanupFrame } from "./CleanupView";
import { cleanupLocale, forgetCleanupSuggestions } from "./cleanupLogic";

type Shown = CleanupRecordAnswer;
const record = (p: Person, categories: string[], links = 0): Shown => ({ person: p, categories, links });

/** The program's answer for these records (all of them, in this order) and branches (member ids). */
function answerOf(records: Shown[], branches: [string[], string[]][] = [], limit = 200): CleanupAnswer {
  const list = (key: string) => {
    const of = key === "all" ? records : records.filter((r) => r.categories.includes(key));
    return { total: of.length, shown: of.slice(0, limit) };
  };
  return {
    people: records.length,
    records: Object.fromEntries(["all", "unknown", "missingName", "isolated", "minimal"].map((k) => [k, list(k)])),
    branches: branches.map(([memberIds, names]) => ({ memberIds, names: names.map((name, i) => ({ id: `${i}`, name })) })),
  };
}

function setup(people: Person[], answer: CleanupAnswer, options: { hold?: boolean; listed?: boolean; outline?: boolean } = {}) {
  const labels: string[] = [];
  const drafts: RelationshipDraft[] = [];
  let listEveryone: () => void = () => {};
  const state = { groups: [] as string[], unknowns: [] as string[] };
  let bumpVersion: () => void = () => {};
  const connectPerson = vi.fn();
  shell.on("list_cleanup_suggestions", () => answer);
  if (options.hold) shell.hold("list_cleanup_suggestions");
  function Harness() {
    const [treeDataVersion, setTreeDataVersion] = useState(1);
    const [openDialog, setOpenDialog] = useState<string | null>(null);
    // A large tree opened by its outline: no one is listed until its core is read.
    const [listed, setListed] = useState(options.listed ?? true);
    listEveryone = () => setListed(true);
    const [draft, setDraft] = useState<RelationshipDraft | null>(null);
    if (draft && drafts.at(-1) !== draft) drafts.push(draft);
    bumpVersion = () => setTreeDataVersion((v) => v + 1);
    const [intentionalGroups, setIntentionalGroups] = useState<string[]>([]);
    const [intentionalUnknowns, setIntentionalUnknowns] = useState<string[]>([]);
    state.groups = intentionalGroups;
    state.unknowns = intentionalUnknowns;
    const frame = {
      treeId: "t1",
      treeDataVersion,
      peopleList: listed ? people : [],
      peopleLoaded: false,
      relationshipsLoading: !listed,
      setRelationshipDraft: setDraft,
      peopleEditors: { setRelationshipDraft: setDraft, connectPerson },
      treeOutline: options.outline
        ? { peopleCount: 500000, relationshipCount: 0, homePersonId: null, firstPersonId: null, hasPerson: false }
        : null,
      relationshipList: [],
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
    } as unknown as CleanupFrame;
    return <CleanupView frame={frame} />;
  }
  const view = render(<Harness />);
  return {
    labels,
    state,
    view,
    Harness,
    drafts,
    connectPerson,
    changeData: () => act(() => bumpVersion()),
    listEveryone: () => act(() => listEveryone()),
  };
}

let shell: FakeShell;
beforeEach(() => {
  resetPageMemory();
  forgetCleanupSuggestions();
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
  it("draws a card for every one of many separate branches once the program's answer arrives", async () => {
    const pairs = Array.from({ length: 40 }, (_, i): [string[], string[]] => {
      const n = (k: number) => String(k).padStart(2, "0");
      return [
        [`p${n(2 * i)}`, `p${n(2 * i + 1)}`],
        [`Kin ${n(2 * i)}`, `Kin ${n(2 * i + 1)}`],
      ];
    });
    setup([], answerOf([], pairs), { hold: true });
    expect(screen.getByText("Preparing cleanup suggestions…")).toBeTruthy();
    const [call] = shell.pending;
    expect(call.args).toEqual({ treeId: "t1", locale: cleanupLocale });
    await act(async () => call.resolve(answerOf([], pairs)));
    const cards = [...document.querySelectorAll(".branch-card")].map((card) => card.querySelector("p")?.textContent);
    expect(cards).toHaveLength(40);
    expect(cards[0]).toBe("Kin 00 · Kin 01");
    expect(cards[39]).toBe("Kin 78 · Kin 79");
    // The full records are not read for the suggestions.
    expect(shell.callsOf("list_people")).toHaveLength(0);
  });

  it("shows a kept answer at once when it comes back, and asks again once the tree's data changes", async () => {
    const first = answerOf([record(person("a", "?"), ["unknown", "missingName", "isolated"])]);
    const view = setup([], first);
    expect(await screen.findByText("?")).toBeTruthy();
    view.view.unmount();
    render(<view.Harness />);
    expect(screen.queryByText("Preparing cleanup suggestions…")).toBeNull();
    expect(screen.getByText("?")).toBeTruthy();
    expect(shell.callsOf("list_cleanup_suggestions")).toHaveLength(1);
    shell.hold("list_cleanup_suggestions");
    view.changeData();
    expect(screen.getByText("Preparing cleanup suggestions…")).toBeTruthy();
    await act(async () => shell.pending.at(-1)!.resolve(answerOf([])));
    expect(screen.getByText("No matching cleanup suggestions")).toBeTruthy();
    expect(shell.callsOf("list_cleanup_suggestions")).toHaveLength(2);
  });

  it("selects the 200 shown of 250 records", async () => {
    const people = Array.from({ length: 250 }, (_, i) => person(`p${String(i).padStart(3, "0")}`, "?"));
    setup(people, answerOf(people.map((p) => record(p, ["unknown", "missingName", "isolated", "minimal"]))));
    expect(await screen.findByText("Showing the first 200 suggestions. Choose a category to narrow the list.")).toBeTruthy();
    fireEvent.click(screen.getByLabelText("Select shown"));
    expect(screen.getByText("200 selected")).toBeTruthy();
  });

  it("shows each category's own records", async () => {
    const records = [
      record(person("a", "?"), ["unknown", "missingName", "isolated"]),
      record(person("b", "Mo Lee"), ["minimal"], 2),
    ];
    setup([], answerOf(records));
    await screen.findByText("Mo Lee");
    fireEvent.click(screen.getByRole("button", { name: "Minimal information" }));
    expect(screen.queryByText("?")).toBeNull();
    expect(screen.getByText("Connected through 2 recorded relationships.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Named ?" }));
    expect(screen.getByText("?")).toBeTruthy();
    expect(screen.queryByText("Mo Lee")).toBeNull();
  });

  it("deletes the previewed people, not a selection ticked later, after the prompt", async () => {
    const people = [person("a", "?"), person("b", "Mo"), person("c", "Cy")];
    setup(people, answerOf(people.map((p) => record(p, ["missingName", "isolated", "minimal"]))));
    fireEvent.click(await screen.findByLabelText("Select ?"));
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

  it("forgets the people ticked and their deletion preview once their tree is left", async () => {
    const people = [person("a", "?"), person("b", "Mo")];
    const view = setup(people, answerOf(people.map((p) => record(p, ["missingName", "isolated", "minimal"]))));
    fireEvent.click(await screen.findByLabelText("Select ?"));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /Preview deletion/ })));
    view.view.unmount();
    // Coming back to the view in the same tree shows them again.
    const again = render(<view.Harness />);
    expect(await screen.findByText("Deletion dependency preview")).toBeTruthy();
    expect((screen.getByLabelText("Select ?") as HTMLInputElement).checked).toBe(true);
    again.unmount();
    forgetCleanupSuggestions();
    render(<view.Harness />);
    expect(((await screen.findByLabelText("Select ?")) as HTMLInputElement).checked).toBe(false);
    expect(screen.queryByText("Deletion dependency preview")).toBeNull();
    expect(screen.queryByText(/selected$/)).toBeNull();
  });

  it("keeps a separate branch separate and lists it among the kept ones", async () => {
    const answer = answerOf(
      [],
      [
        [
          ["a", "b"],
          ["Al Moss", "Bo Moss"],
        ],
        [
          ["c", "d"],
          ["Cy Roe", "Di Roe"],
        ],
      ],
    );
    const { labels, state } = setup([], answer);
    expect(await screen.findAllByText("2 people in this branch")).toHaveLength(2);
    await act(async () => fireEvent.click(screen.getAllByRole("button", { name: "Keep separate" })[0]));
    expect(shell.callsOf("mark_disconnected_group_intentional")[0].args).toEqual({ treeId: "t1", memberIds: ["a", "b"] });
    expect(labels).toEqual(["Separate branch kept"]);
    expect(state.groups).toEqual(["a|b"]);
    expect(screen.getAllByText("2 people in this branch")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Show 1 intentional separate branch" }));
    expect(screen.getByText("2 people · Al Moss · Bo Moss")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Resume review" })).toBeTruthy();
  });

  it("offers the branch's people by name and those outside it in list order, to connect it", async () => {
    const people = [
      person("c", "Cy Roe"),
      person("b", "Bo Moss"),
      person("e", "Ed Lone"),
      person("a", "Al Moss"),
      person("d", "Di Roe"),
    ];
    setup(
      people,
      answerOf(
        [],
        [
          [
            ["a", "b"],
            ["Al Moss", "Bo Moss"],
          ],
          [
            ["c", "d"],
            ["Cy Roe", "Di Roe"],
          ],
        ],
      ),
    );
    fireEvent.click((await screen.findAllByRole("button", { name: /Review & connect/ }))[0]);
    const members = screen.getByLabelText("Person in this branch") as HTMLSelectElement;
    const outside = screen.getByLabelText("Connect to a person outside this branch") as HTMLSelectElement;
    expect([...members.options].map((o) => o.textContent)).toEqual(["Al Moss (dates unknown)", "Bo Moss (dates unknown)"]);
    expect(members.value).toBe("a");
    expect([...outside.options].map((o) => o.textContent)).toEqual([
      "Choose a person",
      "Cy Roe (dates unknown)",
      "Ed Lone (dates unknown)",
      "Di Roe (dates unknown)",
    ]);
  });

  it("shows the branch dialog loading until everyone is listed, then the same lists", async () => {
    const people = [
      person("c", "Cy Roe"),
      person("b", "Bo Moss"),
      person("e", "Ed Lone"),
      person("a", "Al Moss"),
      person("d", "Di Roe"),
    ];
    const view = setup(
      people,
      answerOf(
        [],
        [
          [
            ["a", "b"],
            ["Al Moss", "Bo Moss"],
          ],
          [
            ["c", "d"],
            ["Cy Roe", "Di Roe"],
          ],
        ],
      ),
      {
        listed: false,
      },
    );
    fireEvent.click((await screen.findAllByRole("button", { name: /Review & connect/ }))[0]);
    const members = screen.getByLabelText("Person in this branch") as HTMLSelectElement;
    const outside = screen.getByLabelText("Connect to a person outside this branch") as HTMLSelectElement;
    expect(screen.getByRole("status").textContent).toBe(" Loading people…");
    // Still reachable by keys as before: busy, not disabled.
    expect([members, outside].map((s) => [s.disabled, s.getAttribute("aria-busy")])).toEqual([
      [false, "true"],
      [false, "true"],
    ]);
    view.listEveryone();
    expect(screen.queryByText("Loading people…")).toBeNull();
    expect([members, outside].map((s) => s.getAttribute("aria-busy"))).toEqual(["false", "false"]);
    expect([...members.options].map((o) => o.textContent)).toEqual(["Al Moss (dates unknown)", "Bo Moss (dates unknown)"]);
    expect(members.value).toBe("a");
    expect([...outside.options].map((o) => o.textContent)).toEqual([
      "Choose a person",
      "Cy Roe (dates unknown)",
      "Ed Lone (dates unknown)",
      "Di Roe (dates unknown)",
    ]);
  });

  it.each([true, false])("connects a person to the first other one listed (listed at once: %s)", async (listed) => {
    const people = [person("a", "Al"), person("q", "?"), person("b", "Bo")];
    const view = setup(people, answerOf([record(people[1], ["unknown", "missingName", "isolated", "minimal"])]), { listed });
    fireEvent.click(await screen.findByRole("button", { name: /Connect/ }));
    expect(view.drafts.at(-1)).toEqual({ fromId: "q", toId: listed ? "a" : "", kind: "biological_parent", sourceId: null });
    view.listEveryone();
    expect(view.drafts.at(-1)).toEqual({ fromId: "q", toId: "a", kind: "biological_parent", sourceId: null });
  });

  describe("on a tree opened by its outline", () => {
    // In name order, as the program lists them; the branch is Al and Bo Moss.
    const people = [
      person("a", "Al Moss"),
      person("b", "Bo Moss"),
      person("c", "Cy Roe"),
      person("d", "Di Roe"),
      person("e", "Ed Lone"),
    ].sort((x, y) => (x.name < y.name ? -1 : 1));
    const branch: [string[], string[]] = [
      ["b", "a"],
      ["Al Moss", "Bo Moss"],
    ];
    const listed = () =>
      within(screen.getByRole("listbox"))
        .queryAllByRole("option")
        .map((o) => o.querySelector("strong")?.textContent);
    beforeEach(() => {
      shell.on("list_people_window", (a) => peopleWindow(people, a)).on("add_relationship", () => ({ id: "r1" }));
    });

    it("lists the branch's members read by their ids, searches those outside it, and connects them", async () => {
      const view = setup([], answerOf([], [branch]), { outline: true, listed: false });
      fireEvent.click(await screen.findByRole("button", { name: /Review & connect/ }));
      const members = screen.getByLabelText("Person in this branch") as HTMLSelectElement;
      await waitFor(() =>
        expect([...members.options].map((o) => o.textContent)).toEqual(["Al Moss (dates unknown)", "Bo Moss (dates unknown)"]),
      );
      expect(shell.callsOf("list_people_window")[0].args).toMatchObject({
        query: null,
        personIds: ["b", "a"],
        offset: 0,
        limit: 2,
      });
      expect(members.value).toBe("b");
      expect(document.activeElement).toBe(members);
      expect(screen.queryByText("Loading people…")).toBeNull();

      const outside = screen.getByRole("combobox", { name: "Connect to a person outside this branch" }) as HTMLInputElement;
      expect(outside.value).toBe("");
      expect(outside.placeholder).toBe("Choose a person");
      outside.focus();
      fireEvent.keyDown(outside, { key: "ArrowDown" });
      await waitFor(() => expect(listed()).toEqual(["Cy Roe", "Di Roe", "Ed Lone"]));
      fireEvent.change(outside, { target: { value: "roe" } });
      await waitFor(() => expect(listed()).toEqual(["Cy Roe", "Di Roe"]));
      fireEvent.keyDown(outside, { key: "ArrowDown" });
      fireEvent.keyDown(outside, { key: "ArrowDown" });
      fireEvent.keyDown(outside, { key: "Enter" });
      expect(outside.value).toBe("Di Roe (dates unknown)");

      fireEvent.change(members, { target: { value: "a" } });
      fireEvent.change(screen.getByLabelText("Documented relationship"), { target: { value: "spouse" } });
      const add = screen.getByRole("button", { name: /Add documented relationship/ }) as HTMLButtonElement;
      expect(add.disabled).toBe(false);
      // A name nobody has: the field no longer shows Di Roe, so her choice cannot be sent.
      fireEvent.change(outside, { target: { value: "nobody" } });
      await waitFor(() => expect(screen.getByText("No one matches this name.")).toBeTruthy());
      expect(add.disabled).toBe(true);
      fireEvent.keyDown(outside, { key: "Escape" });
      expect(outside.value).toBe("Di Roe (dates unknown)");
      expect(add.disabled).toBe(false);
      fireEvent.click(add);
      await waitFor(() => expect(view.labels).toEqual(["Branches connected"]));
      expect(shell.callsOf("add_relationship")[0].args).toEqual({
        treeId: "t1",
        fromId: "a",
        toId: "d",
        kind: "spouse",
        sourceId: null,
      });
      expect(shell.callsOf("load_tree_core")).toHaveLength(0);
    });

    it("searches the members of a branch too large for a select", async () => {
      const many = Array.from({ length: 1001 }, (_, i) => `m${String(i).padStart(4, "0")}`);
      const large = [...people, ...many.map((id) => person(id, `Moss ${id}`))].sort((x, y) => (x.name < y.name ? -1 : 1));
      shell.on("list_people_window", (a) => peopleWindow(large, a));
      setup([], answerOf([], [[many, ["Moss m0000"]]]), { outline: true, listed: false });
      fireEvent.click(await screen.findByRole("button", { name: /Review & connect/ }));
      const members = screen.getByRole("combobox", { name: "Person in this branch" }) as HTMLInputElement;
      await waitFor(() => expect(members.value).toBe("Moss m0000 (dates unknown)"));
      expect(shell.callsOf("list_people_window")[0].args).toMatchObject({ personIds: ["m0000"], limit: 1 });
      fireEvent.change(members, { target: { value: "m100" } });
      await waitFor(() => expect(listed()).toEqual(["Moss m1000"]));
      expect(shell.callsOf("list_people_window").at(-1)?.args.personIds).toEqual(many);
      fireEvent.keyDown(members, { key: "ArrowDown" });
      fireEvent.keyDown(members, { key: "Enter" });
      expect(members.value).toBe("Moss m1000 (dates unknown)");
      // The people outside it are searched without the members.
      const outside = screen.getByRole("combobox", { name: "Connect to a person outside this branch" }) as HTMLInputElement;
      fireEvent.change(outside, { target: { value: "moss" } });
      await waitFor(() => expect(listed()).toEqual(["Al Moss", "Bo Moss"]));
    });

    it("opens Connect through the editors, which read the second person", async () => {
      const view = setup([], answerOf([record(person("q", "?"), ["unknown", "missingName", "isolated", "minimal"])]), {
        outline: true,
      });
      fireEvent.click(await screen.findByRole("button", { name: /Connect/ }));
      expect(view.connectPerson).toHaveBeenCalledWith("q");
    });
  });

  it("tags a person named ? as an intentional unknown and back", async () => {
    setup([], answerOf([record(person("q", "?"), ["unknown", "missingName", "isolated", "minimal"])]));
    fireEvent.click(await screen.findByRole("button", { name: "Mark intentional" }));
    expect(screen.getByText("Intentional unknown")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Resume cleanup" }));
    expect(screen.queryByText("Intentional unknown")).toBeNull();
  });
});
