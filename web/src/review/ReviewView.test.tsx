import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RunChangeOptions } from "../frame/changeRunner";
import type { Issue, OllamaStatus, Person, Relationship } from "../lib/types";
import { FakeShell } from "../test/fakeShell";
import { issueWindowOf } from "../test/issueWindow";
import { treeFamilyOf } from "../test/treeFamily";
import { forgetRecordsAround } from "../frame/recordsAround";
import { resetPageMemory, usePageMemory } from "../lib/pageMemory";
import { ReviewView, type ReviewFrame } from "./ReviewView";
import { fact, issue, person } from "./testFixtures";

interface Ran {
  label: string;
  options: RunChangeOptions<unknown>;
  result?: unknown;
}

function setup(opts: {
  issues: Issue[];
  people?: Person[];
  relationships?: Relationship[];
  ai?: OllamaStatus | null;
  model?: string;
  selected?: string | null;
  peopleLoaded?: boolean;
  /** The frame's window still answers the first sort, as while another one is on its way. */
  windowBehind?: boolean;
  /** The tree was opened by its outline: the frame holds none of its people. */
  outline?: boolean;
}) {
  const ran: Ran[] = [];
  const errors: unknown[] = [];
  let select: (key: string) => void = () => {};
  let replaceIssues: (list: Issue[]) => void = () => {};
  let reload: (selected: string | null) => void = () => {};
  let finishPeople: () => void = () => {};
  let changeData: () => void = () => {};
  const setRelationshipDraft = vi.fn();
  const setOpenDialog = vi.fn();
  function Harness() {
    const [treeDataVersion, setTreeDataVersion] = useState(1);
    changeData = () => setTreeDataVersion((version) => version + 1);
    const [peopleLoaded, setPeopleLoaded] = useState(opts.peopleLoaded ?? true);
    finishPeople = () => setPeopleLoaded(true);
    const [issueList, setIssueList] = useState<Issue[]>(opts.issues);
    replaceIssues = setIssueList;
    const [selectedIssueKey, setSelectedIssueKey] = useState<string | null>(
      opts.selected === undefined ? (opts.issues[0]?.key ?? null) : opts.selected,
    );
    const [aiSuggestion, setAiSuggestion] = useState<unknown>(null);
    const [birthplaceClassification, setBirthplaceClassification] = useState<unknown>(null);
    const [loading, setLoading] = useState(false);
    const [reviewSort, setReviewSort] = useState<"severity" | "effort" | "category">("severity");
    const [issueCategory, setIssueCategory] = usePageMemory("review.category", "all");
    const [showClosedIssues, setShowClosedIssues] = usePageMemory("review.showClosed", false);
    const [issueStart, showIssuesFrom] = useState(0);
    // The window the frame reads for the view's question, worked out here from the whole list.
    const query = { category: issueCategory, showClosed: showClosedIssues, sort: reviewSort, locale: "en-US" };
    const shownIssues = {
      treeId: "t1",
      query,
      answer: issueWindowOf(issueList, query, issueStart, 200, selectedIssueKey),
    };
    if (opts.windowBehind) {
      shownIssues.query = { ...query, sort: "severity" };
      shownIssues.answer = issueWindowOf(issueList, shownIssues.query, 0, 200, selectedIssueKey);
    }
    select = setSelectedIssueKey;
    // A reload as the frame runs it: the loading screen takes the view down, the selection is
    // cleared, and the view comes back once the issues are listed again.
    reload = (selected) => {
      setLoading(true);
      setSelectedIssueKey(null);
      queueMicrotask(() => {
        setSelectedIssueKey(selected);
        setLoading(false);
      });
    };
    const frame = {
      treeId: "t1",
      peopleList: opts.outline ? [] : (opts.people ?? []),
      peopleLoaded: opts.outline ? false : peopleLoaded,
      relationshipList: opts.outline ? [] : (opts.relationships ?? []),
      treeOutline: opts.outline
        ? { peopleCount: 500000, relationshipCount: 0, homePersonId: null, firstPersonId: null, hasPerson: false }
        : null,
      treeDataVersion,
      sourceList: [],
      shownIssues,
      issuesLoading: false,
      issueCategory,
      setIssueCategory,
      showClosedIssues,
      setShowClosedIssues,
      issueStart,
      showIssuesFrom,
      selectedIssueKey,
      setSelectedIssueKey,
      localAiStatus: opts.ai ?? null,
      selectedModel: opts.model ?? "",
      aiSuggestion,
      setAiSuggestion,
      birthplaceClassification,
      setBirthplaceClassification,
      reviewSort,
      setReviewSort,
      treeSaving: false,
      setOpenDialog,
      setRelationshipDraft,
      showError: (e: unknown) => errors.push(e),
      runChange: async <T,>(action: () => Promise<T>, label: string, options: RunChangeOptions<T> = {}) => {
        const entry: Ran = { label, options: options as RunChangeOptions<unknown> };
        ran.push(entry);
        try {
          const result = await action();
          entry.result = result;
          options.onCommit?.(result);
          return result;
        } catch {
          return undefined;
        }
      },
    } as unknown as ReviewFrame;
    return loading ? <p>Loading</p> : <ReviewView frame={frame} />;
  }
  render(<Harness />);
  return {
    ran,
    errors,
    select: (key: string) => act(() => select(key)),
    replaceIssues: (list: Issue[]) => act(() => replaceIssues(list)),
    reload: (selected: string | null) => act(async () => reload(selected)),
    finishPeople: () => act(() => finishPeople()),
    changeData: () => act(async () => changeData()),
    setRelationshipDraft,
    setOpenDialog,
  };
}

let shell: FakeShell;
beforeEach(() => {
  resetPageMemory();
  shell = new FakeShell({
    apply_issue_resolution: () => "change-1",
    resolve_birthplace_conflict: () => "change-2",
    mark_issue_reviewed: () => null,
    dismiss_issue: () => null,
  });
  shell.install();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  forgetRecordsAround();
});

const ann = person("p1", "Ann Lee", {
  facts: [fact("b1", "p1", "birth", "1800", "York"), fact("d1", "p1", "death", "1790", "Leeds")],
});
const chronology = issue({
  key: "death_before_birth:p1",
  title: "Ann Lee: death before birth",
  personIds: ["p1"],
  proposedFactId: "d1",
  revision: 7,
  severity: "high",
});

describe("review view", () => {
  it("offers to remove the contradicting death and applies it with the listed revision and an undo", async () => {
    const { ran } = setup({ issues: [chronology], people: [ann] });
    expect(screen.getByText("\u2212 Remove: Death · 1790 · in Leeds")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /Apply edited fix/ })));
    expect(shell.callsOf("apply_issue_resolution")[0].args).toEqual({
      treeId: "t1",
      key: "death_before_birth:p1",
      expectedRevision: 7,
      resolution: { operation: "remove_fact", factId: "d1" },
    });
    expect(ran[0].label).toBe("Review change applied");
    expect(ran[0].options.undoChangeId?.("change-1")).toBe("change-1");
    expect(ran[0].options.analytics?.success).toEqual({
      name: "issue_reviewed",
      status: "success",
      reviewAction: "applied_fix",
    });
    // The applied proposal is gone until the reload rebuilds it.
    expect(screen.queryByText(/Remove:/)).toBeNull();
  });

  it("starts the selected issue afresh when its row is clicked again", () => {
    setup({ issues: [chronology], people: [ann] });
    fireEvent.click(screen.getByRole("button", { name: /Ann Lee: death before birth/ }));
    expect(screen.getByText(/Remove: Death/)).toBeTruthy();
  });

  it("marks and dismisses with the issue's fingerprint", async () => {
    const { ran } = setup({ issues: [chronology], people: [ann] });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Mark reviewed" })));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Dismiss" })));
    expect(shell.callsOf("mark_issue_reviewed")[0].args).toMatchObject({
      key: chronology.key,
      fingerprint: chronology.fingerprint,
    });
    expect(shell.callsOf("dismiss_issue")[0].args).toMatchObject({ key: chronology.key, fingerprint: chronology.fingerprint });
    expect(ran.map((r) => r.label)).toEqual(["Review item marked reviewed", "Issue dismissed"]);
  });

  describe("a connection issue between two people joined twice", () => {
    // Rachel is recorded as both the wife and the mother of Elisha; the parent link is the one flagged.
    const rachel = person("p1", "Rachel Smith", { facts: [fact("b1", "p1", "birth", "1800")] });
    const elisha = person("p2", "Elisha Smith", { facts: [fact("b2", "p2", "birth", "1805")] });
    const spouse: Relationship = { id: "r-spouse", fromId: "p1", toId: "p2", kind: "spouse" };
    const parent: Relationship = { id: "r-parent", fromId: "p1", toId: "p2", kind: "parent" };
    const flagged = (key: string) =>
      issue({
        key,
        kind: "connection",
        category: "relationships",
        title: "Check Rachel Smith and Elisha Smith",
        personIds: ["p1", "p2"],
      });

    it.each([
      ["the parent link an unusual parent age names", "parent_age:r-parent", "r-parent"],
      ["the parent link a circular link names", "cycle:r-parent", "r-parent"],
      ["the pair's first relationship when the key names none of the tree's", "parent_age:r-gone", "r-spouse"],
    ])("changes and removes %s", async (_what, key, expected) => {
      vi.spyOn(window, "confirm").mockReturnValue(true);
      shell.on("remove_relationship", () => null);
      const { setRelationshipDraft, setOpenDialog } = setup({
        issues: [flagged(key)],
        people: [rachel, elisha],
        relationships: [spouse, parent],
      });
      fireEvent.click(screen.getByRole("button", { name: "Change relationship" }));
      expect(setRelationshipDraft).toHaveBeenCalledWith(expect.objectContaining({ id: expected }));
      expect(setOpenDialog).toHaveBeenCalledWith("relationship");
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Remove relationship" })));
      expect(shell.callsOf("remove_relationship").map((c) => c.args.relationshipId)).toEqual([expected]);
    });
  });

  it("hides closed issues until asked, and then shows them without actions", () => {
    setup({ issues: [{ ...chronology, dismissed: true }, issue({ key: "x", title: "Old", reviewed: true })], people: [ann] });
    expect(screen.getByText("Nothing needs review right now")).toBeTruthy();
    fireEvent.click(screen.getByLabelText(/Show reviewed and dismissed/));
    expect(screen.getByText(/· dismissed$/)).toBeTruthy();
    expect(screen.getByText(/· reviewed$/)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Dismiss" })).toBeNull();
  });

  it("renders 200 of 201 queue rows and says so", () => {
    const many = Array.from({ length: 201 }, (_, i) => issue({ key: `k${i}`, title: `Item ${String(i).padStart(3, "0")}` }));
    setup({ issues: many, selected: null });
    expect(document.querySelectorAll(".queue-row")).toHaveLength(200);
    expect(screen.getByText("Showing the first 200 review items. Use the filters to narrow the queue.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Next 1" })).toBeTruthy();
  });

  it("offers the rows after the first 200 where the filters cannot narrow a category further", async () => {
    const many = Array.from({ length: 230 }, (_, i) =>
      issue({ key: `d${i}`, kind: "duplicate", category: "duplicates", title: `Check ${String(i).padStart(3, "0")}` }),
    );
    setup({ issues: [...many, chronology], people: [ann], selected: null });
    fireEvent.click(screen.getByRole("button", { name: "Duplicates 230" }));
    expect(screen.getByText("Showing review items 1–200 of 230.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Previous 200" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Next 30" }));
    await screen.findByText("Showing review items 201–230 of 230.");
    const rows = [...document.querySelectorAll<HTMLButtonElement>(".queue-row")];
    expect(rows.map((row) => row.querySelector("strong")!.textContent)).toEqual(
      Array.from({ length: 30 }, (_, i) => `Check ${200 + i}`),
    );
    // The keys go on from the first of the new rows.
    expect(document.activeElement).toBe(rows[0]);
    fireEvent.click(rows[25]);
    expect(screen.getByRole("heading", { name: "Check 225" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Previous 200" }));
    await screen.findByText("Showing review items 1–200 of 230.");
  });

  it("shows the whole list's counts and a selected issue far below the queue's first 200 rows", () => {
    const many = Array.from({ length: 450 }, (_, i) =>
      issue({ key: `d${i}`, kind: "duplicate", category: "duplicates", title: `Check ${String(i).padStart(3, "0")}` }),
    );
    setup({ issues: [...many, chronology], people: [ann], selected: "d420" });
    expect(screen.getByRole("button", { name: "Chronology 1" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Duplicates 450" })).toBeTruthy();
    expect(document.querySelectorAll(".queue-row")).toHaveLength(200);
    expect(document.querySelector(".queue-row.selected")).toBeNull();
    expect(screen.getByRole("heading", { name: "Check 420" })).toBeTruthy();
  });

  it("says it is checking while its rows answer an earlier sort", () => {
    const quick = issue({ key: "q", title: "B quick", severity: "medium", fixEffort: "quick" });
    const high = issue({ key: "h", title: "A high", severity: "high", fixEffort: "manual" });
    setup({ issues: [quick, high], windowBehind: true });
    expect(screen.queryByText("Checking review items…")).toBeNull();
    fireEvent.change(screen.getByRole("combobox"), { target: { value: "effort" } });
    expect(screen.getByText("Checking review items…")).toBeTruthy();
    // The rows are still the earlier answer's, as it gave them.
    expect([...document.querySelectorAll(".queue-row strong")].map((e) => e.textContent)).toEqual(["B quick", "A high"]);
  });

  it("keeps the category filter when its last item goes, and says the category is empty", () => {
    const dup = issue({ key: "dup", kind: "duplicate", category: "duplicates", title: "Possible duplicate" });
    setup({ issues: [chronology, dup], people: [ann] });
    fireEvent.click(screen.getByRole("button", { name: "Duplicates 1" }));
    expect(document.querySelectorAll(".queue-row")).toHaveLength(1);
    cleanup();
    setup({ issues: [chronology, { ...dup, reviewed: true }], people: [ann] });
    expect(screen.queryByRole("button", { name: /^Duplicates/ })).toBeNull();
    expect(screen.getByText("No items in this category")).toBeTruthy();
  });

  it("names a pair of undated namesakes apart by their parents, who are not of the pair", async () => {
    const mother = person("m", "Ann Lee");
    const father = person("f", "Tom Lee");
    const left = person("p2", "Bob Lee");
    const right = person("p3", "Bob Lee");
    const links: Relationship[] = [
      { id: "r1", fromId: "m", toId: "p2", kind: "biological_parent" },
      { id: "r2", fromId: "f", toId: "p3", kind: "biological_parent" },
    ];
    const dup = issue({ key: "dup", kind: "duplicate", category: "duplicates", personIds: ["p2", "p3"] });
    setup({ issues: [dup], people: [mother, father, left, right], relationships: links });
    const keep = screen.getByLabelText("Keep this person") as HTMLSelectElement;
    expect([...keep.options].map((option) => option.textContent)).toEqual([
      "Bob Lee (dates unknown), child of Ann Lee",
      "Bob Lee (dates unknown), child of Tom Lee",
    ]);
  });

  it.each([
    [
      "by their life dates",
      [fact("b1", "p2", "birth", "1150"), fact("d1", "p2", "death", "1200")],
      [fact("b2", "p3", "birth", "1180")],
      ["Beatrix of ANGUS (1150 – 1200)", "Beatrix of ANGUS (1180 – …)"],
    ],
    [
      "by their place in the comparison when nothing else tells them apart",
      [],
      [],
      ["Beatrix of ANGUS (dates unknown; left record)", "Beatrix of ANGUS (dates unknown; right record)"],
    ],
  ])("names a pair of namesakes apart %s, and asks before merging them", async (_how, leftFacts, rightFacts, labels) => {
    const left = person("p2", "Beatrix of ANGUS", { facts: leftFacts });
    const right = person("p3", "Beatrix of ANGUS", { facts: rightFacts });
    const dup = issue({ key: "dup", kind: "duplicate", category: "duplicates", personIds: ["p2", "p3"] });
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    setup({ issues: [dup], people: [left, right] });
    const keep = screen.getByLabelText("Keep this person") as HTMLSelectElement;
    expect([...keep.options].map((option) => option.textContent)).toEqual(labels);
    expect(keep.selectedOptions[0].textContent).toBe(labels[0]);
    expect(document.querySelector(".merge-editor strong")?.textContent).toBe(labels[1]);
    const merge = screen.getByRole("button", { name: /Preview & merge/ }) as HTMLButtonElement;
    await act(async () => {});
    if (merge.disabled) fireEvent.click(screen.getAllByRole("button", { name: "Keep both" })[0]);
    await act(async () => {});
    expect(merge.disabled).toBe(false);
    await act(async () => fireEvent.click(merge));
    expect(confirm).toHaveBeenCalledWith(
      `Merge ${labels[1]} into ${labels[0]}?\n\nFacts, relationships, notes, media references, and citations will be preserved. You can undo the merge if no later change is made.`,
    );
    expect(shell.callsOf("apply_issue_resolution")).toHaveLength(0);
    expect(screen.getByRole("button", { name: "Mark not duplicates" })).toBeTruthy();
  });

  it("holds a merge back until each conflicting section is decided", async () => {
    const a = person("p2", "Bob Lee", { variants: ["Robert"] });
    const b = person("p3", "Bob Lee");
    const dup = issue({ key: "dup", kind: "duplicate", category: "duplicates", personIds: ["p2", "p3"] });
    vi.spyOn(window, "confirm").mockReturnValue(true);
    setup({ issues: [dup], people: [a, b] });
    const merge = () => screen.getByRole("button", { name: /Preview & merge/ }) as HTMLButtonElement;
    await act(async () => {});
    expect(merge().disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Keep both" }));
    await act(async () => {});
    expect(merge().disabled).toBe(false);
    await act(async () => fireEvent.click(merge()));
    expect(shell.callsOf("apply_issue_resolution")[0].args.resolution).toEqual({
      operation: "merge_people",
      survivorId: "p2",
      duplicateId: "p3",
      mergePlan: { primaryName: "Bob Lee", preferredBirthFactId: null, decisions: { name: "both" } },
    });
  });

  it("waits for the full records before a section can be decided or the pair merged", async () => {
    // The opened tree's lighter records carry no birth fact ids: a choice made from them would name none.
    const a = person("p2", "Bob Lee", { variants: ["Robert"] });
    const b = person("p3", "Bob Lee");
    const dup = issue({ key: "dup", kind: "duplicate", category: "duplicates", personIds: ["p2", "p3"] });
    const { finishPeople } = setup({ issues: [dup], people: [a, b], peopleLoaded: false });
    const keepBoth = () => screen.getByRole("button", { name: "Keep both" }) as HTMLButtonElement;
    const merge = () => screen.getByRole("button", { name: /Preview & merge/ }) as HTMLButtonElement;
    await act(async () => {});
    expect(keepBoth().disabled).toBe(true);
    fireEvent.click(keepBoth());
    await act(async () => {});
    expect(merge().disabled).toBe(true);
    finishPeople();
    await act(async () => {});
    expect(keepBoth().disabled).toBe(false);
    fireEvent.click(keepBoth());
    await act(async () => {});
    expect(merge().disabled).toBe(false);
  });

  it("judges a merge by the comparison of the issue now selected", async () => {
    const people = [
      person("p2", "Bob Lee", { variants: ["Robert"] }),
      person("p3", "Bob Lee"),
      person("p4", "Cal Roe"),
      person("p5", "Cal Roe"),
    ];
    const conflicting = issue({ key: "d1", kind: "duplicate", title: "A", personIds: ["p2", "p3"] });
    const matching = issue({ key: "d2", kind: "duplicate", title: "B", personIds: ["p4", "p5"] });
    const { select } = setup({ issues: [conflicting, matching], people });
    const merge = () => screen.getByRole("button", { name: /Preview & merge/ }) as HTMLButtonElement;
    await act(async () => {});
    expect(merge().disabled).toBe(true);
    select("d2");
    await act(async () => {});
    expect(merge().disabled).toBe(false);
    select("d1");
    await act(async () => {});
    expect(merge().disabled).toBe(true);
  });

  it("takes an edit proposal from the model and ignores an answer for an issue no longer selected", async () => {
    const second = issue({ key: "other", title: "Other", personIds: ["p1"], proposedFactId: "b1" });
    shell.hold("get_or_create_issue_suggestion");
    const { select } = setup({
      issues: [chronology, second],
      people: [ann],
      ai: { available: true, models: ["m"], message: "" },
      model: "m",
    });
    const firstAsk = shell.take("get_or_create_issue_suggestion");
    expect(firstAsk.args).toEqual({ treeId: "t1", key: chronology.key, model: "m" });
    select("other");
    await act(async () =>
      firstAsk.resolve({
        explanation: "e",
        limitations: "l",
        proposal: { operation: "update_fact", factId: "d1", dateText: "1850", place: "", detail: "" },
        cached: false,
      }),
    );
    expect(screen.queryByLabelText("Date")).toBeNull();
    await act(async () =>
      shell.take("get_or_create_issue_suggestion").resolve({
        explanation: "e",
        limitations: "l",
        proposal: { operation: "update_fact", factId: "b1", dateText: "1780", place: "York", detail: "" },
        cached: true,
      }),
    );
    expect((screen.getByLabelText("Date") as HTMLInputElement).value).toBe("1780");
    fireEvent.change(screen.getByLabelText("Date"), { target: { value: "1781" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /Apply edited fix/ })));
    expect(shell.callsOf("apply_issue_resolution")[0].args.resolution).toMatchObject({
      operation: "update_fact",
      factId: "b1",
      dateText: "1781",
    });
  });

  it("neither asks again nor drops the proposal when the selected issue is only marked reviewed or dismissed", async () => {
    shell.hold("get_or_create_issue_suggestion");
    const { replaceIssues } = setup({
      issues: [chronology],
      people: [ann],
      ai: { available: true, models: ["m"], message: "" },
      model: "m",
    });
    fireEvent.click(screen.getByLabelText("Show reviewed and dismissed"));
    const ask = shell.take("get_or_create_issue_suggestion");
    replaceIssues([{ ...chronology, reviewed: true }]);
    await act(async () => ask.resolve({ explanation: "e", limitations: "l", proposal: null, cached: false }));
    expect(shell.callsOf("get_or_create_issue_suggestion")).toHaveLength(1);
    expect(screen.getByText(/Remove: Death/)).toBeTruthy();

    // Taking the mark back is no new question either.
    replaceIssues([chronology]);
    expect(shell.callsOf("get_or_create_issue_suggestion")).toHaveLength(1);
  });

  it("shows manual review after a model answer without a proposal, and keeps the fix after a failed one", async () => {
    shell.on("get_or_create_issue_suggestion", (args) => {
      if (args.key === "unlinked:p1") return { explanation: "e", limitations: "l", proposal: null, cached: false };
      throw "connection refused";
    });
    const unlinked = issue({ key: "unlinked:p1", kind: "unlinked", personIds: ["p1"] });
    const { select } = setup({
      issues: [unlinked, chronology],
      people: [ann],
      ai: { available: true, models: ["m"], message: "" },
      model: "m",
    });
    await act(async () => {});
    expect(screen.getByText("Manual review needed")).toBeTruthy();
    select(chronology.key);
    await act(async () => {});
    expect(screen.queryByText("Manual review needed")).toBeNull();
    expect(screen.getByText(/Remove: Death/)).toBeTruthy();
  });

  it("sends a birthplace classification in the order it was last set, only once complete", async () => {
    const cara = person("p9", "Cara", {
      facts: [
        fact("f1", "p9", "birth", "1800", "York"),
        fact("f2", "p9", "birth", "", "Jorvik"),
        fact("f3", "p9", "birth", "1801", "Yorkshire"),
        fact("f4", "p9", "birth", "", " \u0085 "),
      ],
    });
    const bp = issue({ key: "birthplace:p9", kind: "birthplace", category: "place_conflicts", personIds: ["p9"], revision: 4 });
    const { ran } = setup({ issues: [bp], people: [cara] });
    fireEvent.click(screen.getByRole("button", { name: "Review recorded places" }));
    const preferred = screen.getByLabelText("Preferred display place") as HTMLSelectElement;
    expect([...preferred.options].map((o) => o.text)).toEqual([
      "Choose a recorded birthplace",
      "York · 1800",
      "Jorvik",
      "Yorkshire · 1801",
    ]);
    fireEvent.change(preferred, { target: { value: "f1" } });
    const send = () => screen.getAllByRole("button", { name: "Mark reviewed" })[0] as HTMLButtonElement;
    const rows = () => screen.getAllByLabelText("Relationship to York") as HTMLSelectElement[];
    expect(rows()).toHaveLength(2);
    fireEvent.change(rows()[1], { target: { value: "alternative_within_preferred" } });
    expect(send().disabled).toBe(true);
    fireEvent.change(rows()[0], { target: { value: "same_historical_place" } });
    expect(send().disabled).toBe(false);
    fireEvent.change(rows()[1], { target: { value: "" } });
    expect(send().disabled).toBe(true);
    fireEvent.change(rows()[1], { target: { value: "unresolved_conflict" } });
    await act(async () => fireEvent.click(send()));
    expect(shell.callsOf("resolve_birthplace_conflict")[0].args).toEqual({
      treeId: "t1",
      key: "birthplace:p9",
      expectedRevision: 4,
      resolution: {
        preferredFactId: "f1",
        alternatives: [
          { factId: "f2", relation: "same_historical_place" },
          { factId: "f3", relation: "unresolved_conflict" },
        ],
      },
    });
    expect(ran[0].label).toBe("Birthplace variation reviewed");
    expect(screen.getByRole("button", { name: "Review recorded places" })).toBeTruthy();
  });

  it("keeps the classification when the backend refuses it", async () => {
    shell.on("resolve_birthplace_conflict", () => {
      throw "Tree changed. Review this birthplace variation again.";
    });
    const cara = person("p9", "Cara", {
      facts: [fact("f1", "p9", "birth", "", "York"), fact("f2", "p9", "birth", "", "Jorvik")],
    });
    const bp = issue({ key: "birthplace:p9", kind: "birthplace", personIds: ["p9"] });
    setup({ issues: [bp], people: [cara] });
    fireEvent.click(screen.getByRole("button", { name: "Review recorded places" }));
    fireEvent.change(screen.getByLabelText("Preferred display place"), { target: { value: "f2" } });
    fireEvent.change(screen.getByLabelText("Relationship to Jorvik"), { target: { value: "same_historical_place" } });
    await act(async () => fireEvent.click(screen.getAllByRole("button", { name: "Mark reviewed" })[0]));
    expect((screen.getByLabelText("Preferred display place") as HTMLSelectElement).value).toBe("f2");
  });

  it("keeps a classification through a reload that selects its issue again, and drops it for another", async () => {
    const cara = person("p9", "Cara", {
      facts: [fact("f1", "p9", "birth", "", "York"), fact("f2", "p9", "birth", "", "Jorvik")],
    });
    const bp = issue({ key: "birthplace:p9", kind: "birthplace", personIds: ["p9"] });
    const other = issue({ key: "unlinked:p9", kind: "unlinked", personIds: ["p9"] });
    const view = setup({ issues: [bp, other], people: [cara] });
    fireEvent.click(screen.getByRole("button", { name: "Review recorded places" }));
    fireEvent.change(screen.getByLabelText("Preferred display place"), { target: { value: "f2" } });
    fireEvent.change(screen.getByLabelText("Relationship to Jorvik"), { target: { value: "same_historical_place" } });
    await view.reload(bp.key);
    expect((screen.getByLabelText("Preferred display place") as HTMLSelectElement).value).toBe("f2");
    expect((screen.getByLabelText("Relationship to Jorvik") as HTMLSelectElement).value).toBe("same_historical_place");
    await view.reload(other.key);
    view.select(bp.key);
    expect(screen.getByRole("button", { name: "Review recorded places" })).toBeTruthy();
  });

  describe("bringing the detail into view", () => {
    // The page has no layout here: the detail's top edge is placed by hand, against a window of
    // jsdom's default height (768 pixels).
    let detailTop = 0;
    let scrolled: unknown[] = [];
    beforeEach(() => {
      scrolled = [];
      Element.prototype.scrollIntoView = function (this: Element, options?: unknown) {
        if (this.classList.contains("review-detail")) scrolled.push(options);
      };
      vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(
        () => ({ top: detailTop, bottom: detailTop + 300, left: 0, right: 0, width: 0, height: 300 }) as DOMRect,
      );
    });
    afterEach(() => {
      delete (Element.prototype as { scrollIntoView?: unknown }).scrollIntoView;
    });

    const first = issue({ key: "a", title: "First issue", severity: "high" });
    const second = issue({ key: "b", title: "Second issue", severity: "low" });
    const third = issue({ key: "c", title: "Third issue", severity: "low" });

    it.each([
      { where: "below the window, as in the narrow layout", top: 2000, scrolls: true },
      { where: "above the window, scrolled past", top: -400, scrolls: true },
      { where: "on screen", top: 120, scrolls: false },
    ])(
      "brings the detail of an issue the user picks into view only when its start is off screen ($where)",
      ({ top, scrolls }) => {
        detailTop = top;
        setup({ issues: [first, second] });
        fireEvent.click(screen.getByRole("button", { name: /Second issue/ }));
        expect(scrolled).toEqual(scrolls ? [{ behavior: "smooth", block: "start" }] : []);
      },
    );

    it("leaves the page where it is for a selection the user did not make", () => {
      detailTop = 2000;
      const view = setup({ issues: [first, second, third] });
      view.select(second.key);
      view.replaceIssues([second, third]);
      view.select(third.key);
      expect(screen.getByRole("button", { name: /Third issue/ }).getAttribute("aria-pressed")).toBe("true");
      expect(scrolled).toEqual([]);
    });
  });
});

describe("review view on a tree opened by its outline", () => {
  // A pair with relatives on both sides and a stranger the detail must never need.
  const bob = person("p2", "Bob Lee", {
    variants: ["Robert"],
    notes: "Seen at York",
    facts: [fact("b2", "p2", "birth", "1801", "York"), fact("d2", "p2", "death", "1860")],
    preferredBirthFactId: "b2",
  });
  const bobby = person("p3", "Bob Lee", { facts: [fact("b3", "p3", "birth", "1802", "Leeds")] });
  const people = [
    person("p1", "Ann Lee"),
    bob,
    bobby,
    person("p4", "Cal Lee"),
    person("p5", "Dee Roe"),
    person("p9", "Far Away"),
  ];
  const relationships: Relationship[] = [
    { id: "r1", fromId: "p1", toId: "p2", kind: "biological_parent" },
    { id: "r2", fromId: "p3", toId: "p4", kind: "spouse" },
    { id: "r3", fromId: "p5", toId: "p1", kind: "biological_parent" },
    { id: "r4", fromId: "p9", toId: "p5", kind: "spouse" },
  ];
  const dup = issue({ key: "dup", kind: "duplicate", category: "duplicates", personIds: ["p2", "p3"] });
  const other = issue({ key: "dup2", kind: "duplicate", category: "duplicates", personIds: ["p4", "p5"], title: "Second" });

  const answerFrom = (list: Person[]) => {
    shell
      .on("get_person", ({ personId }) => {
        const found = list.find((p) => p.id === personId);
        if (!found) throw new Error("Query returned no rows");
        return found;
      })
      .on("load_tree_family", ({ personIds }) => treeFamilyOf(list, relationships, personIds as string[]));
  };
  const detailText = () => screen.getByLabelText("Review detail").textContent;

  it("reads only the pair and the names around them, and shows and merges them as the whole tree's records do", async () => {
    vi.spyOn(window, "confirm").mockReturnValue(true);
    setup({ issues: [dup, other], people, relationships });
    await act(async () => {});
    const whole = detailText();
    for (const keep of screen.getAllByRole("button", { name: "Keep both" })) fireEvent.click(keep);
    await act(async () => {});
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /Preview & merge/ })));
    const wholeMerge = shell.callsOf("apply_issue_resolution")[0].args.resolution;
    cleanup();
    shell.calls = [];

    answerFrom(people);
    shell.hold("load_tree_family");
    setup({ issues: [dup, other], people, relationships, outline: true });
    await act(async () => {});
    // Nothing of the pair is shown from records not yet read.
    expect(screen.queryByLabelText("Duplicate record comparison")).toBeNull();
    expect(screen.queryByRole("button", { name: /Preview & merge/ })).toBeNull();
    const asked = shell.take("load_tree_family");
    expect(asked.args.personIds).toEqual(["p2", "p3"]);
    await act(async () => asked.resolve(treeFamilyOf(people, relationships, ["p2", "p3"])));
    expect(detailText()).toBe(whole);
    expect(detailText()).toContain("Robert");
    expect(detailText()).toContain("Ann Lee");
    expect(detailText()).toContain("Cal Lee");
    for (const keep of screen.getAllByRole("button", { name: "Keep both" })) fireEvent.click(keep);
    await act(async () => {});
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /Preview & merge/ })));
    expect(shell.callsOf("apply_issue_resolution")[0].args.resolution).toEqual(wholeMerge);
    expect(shell.callsOf("get_person").map((c) => c.args.personId)).toEqual(["p2", "p3"]);
    expect(shell.callsOf("list_people")).toHaveLength(0);
    expect(shell.callsOf("load_tree_core")).toHaveLength(0);
  });

  it("drops an answer for an issue no longer selected, and reads an issue met before from what it kept", async () => {
    answerFrom(people);
    shell.hold("load_tree_family");
    const { select } = setup({ issues: [dup, other], people, relationships, outline: true });
    await act(async () => {});
    const first = shell.take("load_tree_family");
    select("dup2");
    await act(async () => first.resolve(treeFamilyOf(people, relationships, ["p2", "p3"])));
    expect(screen.queryByLabelText("Duplicate record comparison")).toBeNull();
    await act(async () => shell.take("load_tree_family").resolve(treeFamilyOf(people, relationships, ["p4", "p5"])));
    expect(screen.getByLabelText("Duplicate record comparison").textContent).toContain("Dee Roe");
    expect(screen.getByLabelText("Duplicate record comparison").textContent).not.toContain("Robert");
    select("dup");
    await act(async () => {});
    expect(screen.getByLabelText("Duplicate record comparison").textContent).toContain("Robert");
    expect(shell.callsOf("load_tree_family")).toHaveLength(2);
  });

  it("reads the pair again after a change to the tree's data", async () => {
    answerFrom(people);
    const { changeData } = setup({ issues: [dup], people, relationships, outline: true });
    await act(async () => {});
    expect(screen.getByLabelText("Duplicate record comparison").textContent).not.toContain("Roberta");
    answerFrom(people.map((p) => (p.id === "p3" ? { ...p, variants: ["Roberta"] } : p)));
    await changeData();
    expect(shell.callsOf("load_tree_family")).toHaveLength(2);
    expect(screen.getByLabelText("Duplicate record comparison").textContent).toContain("Roberta");
  });

  it("shows a birthplace issue's facts from the person read in full", async () => {
    const twice = person("p2", "Bob Lee", {
      facts: [fact("b1", "p2", "birth", "1801", "York"), fact("b2", "p2", "birth", "1801", "Yorkshire")],
    });
    const birthplace = issue({ key: "bp", kind: "birthplace", category: "places", personIds: ["p2"] });
    setup({ issues: [birthplace], people: [twice], relationships: [] });
    await act(async () => {});
    fireEvent.click(screen.getByRole("button", { name: "Review recorded places" }));
    const whole = detailText();
    cleanup();
    answerFrom([twice]);
    setup({ issues: [birthplace], people: [twice], relationships: [], outline: true });
    await act(async () => {});
    fireEvent.click(screen.getByRole("button", { name: "Review recorded places" }));
    expect(detailText()).toBe(whole);
    expect(detailText()).toContain("Yorkshire");
  });
});
