import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RunChangeOptions } from "../frame/changeRunner";
import type { AnalyticsEvent, Provider, SearchResult } from "../lib/types";
import { resetPageMemory } from "../lib/pageMemory";
import { FakeShell } from "../test/fakeShell";
import { ResearchView, type ResearchFrame } from "./ResearchView";
import type { ResultItem } from "./researchLogic";

const providers: Provider[] = [
  { id: "findagrave", name: "Find a Grave", region: "Global", status: "link_only", coverage: "Burial memorials" },
  { id: "europeana", name: "Europeana", region: "Europe", status: "key_required", coverage: "Metadata" },
  { id: "chronicling_america", name: "Chronicling America", region: "United States", status: "enabled", coverage: "Papers" },
  { id: "familysearch_wiki", name: "FamilySearch Research Wiki", region: "Global", status: "link_only", coverage: "Guides" },
  { id: "wikitree", name: "WikiTree", region: "Global", status: "enabled", coverage: "Profiles" },
  { id: "wikidata", name: "Wikidata", region: "Global", status: "enabled", coverage: "Notable people" },
];

function hit(overrides: Partial<ResultItem> = {}): ResultItem {
  return {
    id: "Lee-1",
    sourceId: "wikitree",
    title: "Ann Lee",
    url: "https://www.wikitree.com/wiki/Lee-1",
    description: "Contributed family-tree profile; verify against original records.",
    date: "1880",
    place: "Cork",
    recordType: "tree_profile",
    evidenceClass: "tentative_match",
    confidence: "medium",
    accessedAt: "2026-01-02T03:04:05+00:00",
    sourceCitation: "WikiTree profile Lee-1",
    matchingEvidence: ["Name matches the search exactly"],
    conflictingEvidence: [],
    unknownEvidence: [],
    livingLead: false,
    ...overrides,
  };
}

function setup(initialProviders: string[] = ["wikitree", "wikidata", "chronicling_america"]) {
  const tracked: AnalyticsEvent[] = [];
  const labels: string[] = [];
  const frameState = { view: "research", selectedPersonId: null as string | null, openTree: "t1" as string | null };
  const showError = vi.fn();
  const showToast = vi.fn();
  function Harness() {
    const [selectedProviders, setSelectedProviders] = useState(initialProviders);
    const [researchResult, setResearchResult] = useState<SearchResult | null>(null);
    const frame = {
      treeId: "t1",
      currentTreeId: () => frameState.openTree,
      providerList: providers,
      selectedProviders,
      setSelectedProviders,
      researchResult,
      setResearchResult,
      treeSaving: false,
      setView: (view: string) => (frameState.view = view),
      setSelectedPersonId: (id: string) => (frameState.selectedPersonId = id),
      showError,
      showToast,
      track: (event: AnalyticsEvent) => tracked.push(event),
      runChange: async <T,>(action: () => Promise<T>, label: string, options: RunChangeOptions<T> = {}) => {
        labels.push(label);
        const result = await action();
        options.onCommit?.(result);
        return result;
      },
    } as unknown as ResearchFrame;
    return <ResearchView frame={frame} />;
  }
  render(<Harness />);
  return { tracked, labels, frameState, showError, showToast };
}

let shell: FakeShell;
beforeEach(() => {
  resetPageMemory();
  shell = new FakeShell({ open_external: () => null, promote_candidate: () => "p-new" });
  shell.install();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const searchButton = () => screen.getByRole("button", { name: /Search public sources/ });

describe("research view", () => {
  it("lists the four searchable sources in catalogue order and shows the key field only with Europeana", () => {
    setup();
    const boxes = screen.getAllByRole("checkbox").slice(1);
    expect(boxes.map((box) => box.closest("label")?.querySelector("strong")?.textContent)).toEqual([
      "Europeana",
      "Chronicling America",
      "WikiTree",
      "Wikidata",
    ]);
    expect(boxes.map((box) => (box as HTMLInputElement).checked)).toEqual([false, true, true, true]);
    expect(screen.queryByLabelText("Europeana API key (this session only)")).toBeNull();
    fireEvent.click(boxes[0]);
    expect(screen.getByLabelText("Europeana API key (this session only)")).toBeTruthy();
  });

  it("keeps the search disabled for a blank name or no source", () => {
    setup([]);
    fireEvent.change(screen.getByLabelText("Ancestor's name"), { target: { value: "Ann Lee" } });
    expect((searchButton() as HTMLButtonElement).disabled).toBe(true);
    cleanup();
    setup();
    fireEvent.change(screen.getByLabelText("Ancestor's name"), { target: { value: "   " } });
    expect((searchButton() as HTMLButtonElement).disabled).toBe(true);
  });

  it("searches with the form's query, shows the leads and tracks a partial search", async () => {
    const { tracked } = setup();
    shell.on("research_search", () => ({
      sessionId: "s1",
      results: [
        hit(),
        hit({
          id: "n1",
          sourceId: "chronicling_america",
          recordType: "newspaper",
          title: "The Herald",
          matchingEvidence: [],
          unknownEvidence: ["Search hit requires inspection; the title does not establish a person match"],
        }),
      ],
      providerErrors: ["Wikidata: The service answered with HTTP status 503"],
      searchedSources: ["wikitree", "wikidata", "chronicling_america"],
    }));
    fireEvent.change(screen.getByLabelText("Ancestor's name"), { target: { value: " Ann Lee " } });
    fireEvent.change(screen.getByLabelText("Approx. birth year"), { target: { value: "1880" } });
    await act(async () => fireEvent.click(searchButton()));

    expect(shell.callsOf("research_search")[0].args).toEqual({
      treeId: "t1",
      query: {
        name: " Ann Lee ",
        birthYear: 1880,
        deathYear: null,
        place: null,
        relatives: null,
        livingLeads: false,
        sources: ["wikitree", "wikidata", "chronicling_america"],
        europeanaKey: null,
      },
    });
    expect(screen.getByText("2 results")).toBeTruthy();
    expect(screen.getByText("3 sources searched")).toBeTruthy();
    expect(screen.getByText("Wikidata: The service answered with HTTP status 503")).toBeTruthy();
    expect(screen.getByText("✓ Name matches the search exactly")).toBeTruthy();
    expect(screen.getByText("? Search hit requires inspection; the title does not establish a person match")).toBeTruthy();
    expect(screen.getByText("WikiTree · Tree Profile")).toBeTruthy();
    expect(screen.getByText("Chronicling America · Newspaper")).toBeTruthy();
    // Only the profile offers to be added.
    expect(screen.getAllByRole("button", { name: /Add as unverified/ })).toHaveLength(1);
    expect(tracked).toEqual([{ name: "research_search_completed", status: "success", resultState: "partial" }]);
  });

  it("adds a profile only after confirmation and then opens it in People", async () => {
    const { labels, frameState } = setup();
    shell.on("research_search", () => ({ sessionId: "s", results: [hit()], providerErrors: [], searchedSources: ["wikitree"] }));
    fireEvent.change(screen.getByLabelText("Ancestor's name"), { target: { value: "Ann Lee" } });
    await act(async () => fireEvent.click(searchButton()));

    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    fireEvent.click(screen.getByRole("button", { name: /Add as unverified/ }));
    expect(shell.callsOf("promote_candidate")).toHaveLength(0);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /Add as unverified/ })));
    expect(confirm).toHaveBeenLastCalledWith(
      "Add Ann Lee as an unverified person with the cited lead?\n\nSource: WikiTree profile Lee-1\nhttps://www.wikitree.com/wiki/Lee-1",
    );
    expect(shell.callsOf("promote_candidate")[0].args).toEqual({ treeId: "t1", result: hit() });
    expect(labels).toEqual(["Candidate added as unverified"]);
    expect(frameState).toMatchObject({ view: "people", selectedPersonId: "p-new" });
  });

  it("leaves the view alone when another tree was opened meanwhile", async () => {
    const { frameState } = setup();
    shell.on("research_search", () => ({ sessionId: "s", results: [hit()], providerErrors: [], searchedSources: ["wikitree"] }));
    fireEvent.change(screen.getByLabelText("Ancestor's name"), { target: { value: "Ann Lee" } });
    await act(async () => fireEvent.click(searchButton()));
    vi.spyOn(window, "confirm").mockReturnValue(true);
    frameState.openTree = "t2";
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /Add as unverified/ })));
    expect(shell.callsOf("promote_candidate")).toHaveLength(1);
    expect(frameState).toMatchObject({ view: "research", selectedPersonId: null });
  });

  it("opens manual searches and keeps the wiki's button disabled until a place is typed", async () => {
    const { showToast } = setup();
    const openButtons = () => screen.getAllByRole("button", { name: /^Open$/ });
    expect((openButtons()[1] as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Place"), { target: { value: "County Cork" } });
    await act(async () => fireEvent.click(openButtons()[1]));
    expect(shell.callsOf("open_external")[0].args).toEqual({
      url: "https://www.familysearch.org/en/wiki/Special:Search?search=County%20Cork",
    });
    expect(showToast).toHaveBeenCalledWith("Opened official source search", null, null);
  });

  it("reports a refused search in the banner and tracks a failure", async () => {
    const { tracked, showError } = setup();
    shell.on("research_search", () => {
      throw "Enter an ancestor's name";
    });
    fireEvent.change(screen.getByLabelText("Ancestor's name"), { target: { value: "A" } });
    await act(async () => fireEvent.click(searchButton()));
    expect(showError).toHaveBeenLastCalledWith("Enter an ancestor's name");
    expect(tracked).toEqual([{ name: "research_search_completed", status: "failure" }]);
    expect(screen.getByText("Start with a question.")).toBeTruthy();
  });
});
