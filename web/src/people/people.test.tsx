import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../App";
import type { Fact, Person, Relationship, Source, TreeOutline } from "../lib/types";
import { catalogShell, peopleWindow } from "../test/fakeShell";
import { treeFamilyOf } from "../test/treeFamily";
import { person } from "../test/records";
import { forgetRecordsAround } from "../frame/recordsAround";
import type { PeopleEditors } from "./editors";
import { PeopleDialogs } from "./PeopleDialogs";

// A small in-memory tree behind the fake shell: enough of the tree store for the People view.
/** The tree opens by its outline, as one of 30,000 people does. */
function opensByOutline(shell: ReturnType<typeof treeShell>["shell"], outline: Partial<TreeOutline> = {}) {
  shell.on("get_tree_outline", () => ({
    peopleCount: 30000,
    relationshipCount: 0,
    homePersonId: null,
    firstPersonId: "a",
    hasPerson: true,
    ...outline,
  }));
}

function treeShell(
  initial: { people?: Person[]; relationships?: Relationship[]; sources?: Source[]; peopleCount?: number } = {},
) {
  const catalog = catalogShell([
    { id: "t1", name: "Lee family", ...(initial.peopleCount === undefined ? {} : { peopleCount: initial.peopleCount }) },
  ]);
  const people = new Map((initial.people ?? []).map((p) => [p.id, p]));
  let relationships = [...(initial.relationships ?? [])];
  const sources = [...(initial.sources ?? [])];
  let home: string | null = null;
  let next = 1;
  const sorted = () => [...people.values()].sort((a, b) => (a.name < b.name ? -1 : 1));
  const summary = (p: Person): Person => ({
    ...p,
    variants: [],
    notes: "",
    facts: (p.facts ?? []).filter((f) => f.kind === "birth" || f.kind === "death"),
  });
  const shell = catalog.shell
    .on("load_tree_core", () => ({ people: sorted().map(summary), relationships, homePersonId: home }))
    .on("list_people_window", (a) => peopleWindow(sorted(), a))
    .on("load_tree_family", (a) => treeFamilyOf(sorted(), relationships, a.personIds as string[]))
    .on("get_person", (a) => {
      const p = people.get(a.personId as string);
      if (!p) throw "Query returned no rows";
      return p;
    })
    .on("list_attachments", () => [])
    .on("list_sources", () => sources)
    .on("save_person", (a) => {
      const input = a.input as Person & { facts: (Partial<Fact> & { kind: string })[] };
      const id = input.id ?? `p${next++}`;
      const saved: Person = {
        ...input,
        id,
        name: input.name.trim(),
        facts: input.facts
          .filter((f) => f.id || f.dateText || f.place || f.detail)
          .map((f) => ({ ...f, id: f.id ?? `f${next++}`, personId: id, provenance: "user" }) as Fact),
      };
      people.set(id, saved);
      return saved;
    })
    .on("add_source", (a) => {
      const source = { id: `s${next++}`, title: a.title as string };
      sources.push(source);
      return source;
    })
    .on("remove_relationship", (a) => {
      relationships = relationships.filter((r) => r.id !== a.relationshipId);
      return null;
    })
    .on("set_home_person", (a) => {
      home = a.personId as string;
      return null;
    });
  catalog.setLastOpened("t1");
  shell.install();
  return { shell, people };
}

const fact = (id: string, kind: string, dateText: string, extra: Partial<Fact> = {}): Fact => ({
  id,
  personId: "",
  kind,
  dateText,
  place: "",
  detail: "",
  provenance: "user",
  sourceId: null,
  ...extra,
});

async function openPeople() {
  render(<App />);
  await screen.findByRole("button", { name: "People" });
  await waitFor(() => expect(screen.queryByText("Opening your family tree")).toBeNull());
  fireEvent.click(screen.getByRole("button", { name: "People" }));
  await screen.findByText("THE PEOPLE IN YOUR TREE");
}

/** The dialog's panel, found by its title. */
const dialog = (title: string) => screen.getByRole("dialog", { name: title });

beforeEach(() => window.localStorage.clear());
afterEach(() => {
  cleanup();
  delete window.wendrakeShell;
  forgetRecordsAround();
});

describe("the People index", () => {
  it("caps the rows at 200 and counts every match; the search is trimmed", async () => {
    const many = Array.from({ length: 201 }, (_, i) => person(`p${i}`, `Person ${String(i).padStart(3, "0")}`));
    treeShell({ people: [...many, person("z", "Zed Other", { facts: [fact("d", "death", "1910")] })] });
    await openPeople();
    const search = screen.getByPlaceholderText("Search names and variants");
    fireEvent.change(search, { target: { value: "  person " } });
    expect(await screen.findByText("201 PEOPLE")).toBeTruthy();
    expect(document.querySelectorAll(".person-row")).toHaveLength(200);
    expect(screen.getByText("Showing the first 200 matches. Refine your search to narrow the list.")).toBeTruthy();

    fireEvent.change(search, { target: { value: "zed" } });
    expect(await screen.findByText("1 PEOPLE")).toBeTruthy();
    expect(screen.getByText("Dates unknown — 1910")).toBeTruthy();
    fireEvent.change(search, { target: { value: "nobody" } });
    expect(await screen.findByText("No people match this search.")).toBeTruthy();
  });
});

describe("the People index read in windows", () => {
  it("asks for the rows it shows with the trimmed, lower-cased search and never for the whole list", async () => {
    const { shell } = treeShell({
      people: [person("a", "Ann Lee"), person("b", "Bob Ray", { variants: ["Robert Lee"] }), person("c", "Cy")],
    });
    await openPeople();
    expect(await screen.findByText("3 PEOPLE")).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText("Search names and variants"), { target: { value: "  LEE " } });
    expect(await screen.findByText("2 PEOPLE")).toBeTruthy();
    expect([...document.querySelectorAll(".person-row strong")].map((row) => row.textContent)).toEqual(["Ann Lee", "Bob Ray"]);
    const asked = shell.callsOf("list_people_window").map((call) => call.args);
    expect(asked[0]).toEqual({ treeId: "t1", query: null, personIds: null, offset: 0, limit: 200 });
    expect(asked.at(-1)).toEqual({ treeId: "t1", query: "lee", personIds: null, offset: 0, limit: 200 });
    expect(shell.callsOf("list_people")).toHaveLength(0);
  });

  it("counts every match of a large tree from the answer while it holds only the rows shown", async () => {
    const { shell } = treeShell({ people: [person("a", "Ann Lee")] });
    const rows = Array.from({ length: 200 }, (_, i) => person(`p${i}`, `Person ${String(i).padStart(3, "0")}`));
    shell.on("list_people_window", () => ({ total: 500000, offset: 0, people: rows }));
    await openPeople();
    expect(await screen.findByText("500000 PEOPLE")).toBeTruthy();
    expect(document.querySelectorAll(".person-row")).toHaveLength(200);
    expect(screen.getByText("Showing the first 200 matches. Refine your search to narrow the list.")).toBeTruthy();
  });

  it("shows the backend's refusal and keeps no rows of a failed read", async () => {
    const { shell } = treeShell({ people: [person("a", "Ann Lee")] });
    shell.on("list_people_window", () => {
      throw "Tree not found";
    });
    await openPeople();
    expect(await screen.findByText("Tree not found")).toBeTruthy();
    expect(document.querySelectorAll(".person-row")).toHaveLength(0);
    expect(screen.queryByText(/PEOPLE$/)).toBeNull();
  });
});

describe("the profile", () => {
  it("shows the full record with citations, relationship lines and decoded notes, and removes a link at once", async () => {
    const ann = person("a", "Ann Lee", {
      variants: ["Annie", "Nan"],
      livingStatus: "deceased",
      sex: "F",
      notes: "Tom &amp;lt; Jerry",
      facts: [
        fact("f1", "birth", "1850", { place: "Cork", sourceId: "s1" }),
        fact("f2", "census", "1901", { sourceId: "gone" }),
        fact("f3", "death", "1910", { provenance: "gedcom", detail: "Of fever" }),
      ],
    });
    const { shell } = treeShell({
      people: [ann, person("b", "Bob Lee")],
      relationships: [{ id: "r1", fromId: "b", toId: "a", kind: "adoptive_parent" }],
      sources: [{ id: "s1", title: "Parish register" }],
    });
    shell.hold("get_person");
    await openPeople();
    fireEvent.click(screen.getByText("Ann Lee", { selector: "strong" }));
    expect(await screen.findByText("Loading full record…")).toBeTruthy();
    // Only the held answer for Ann is left once the selection settles.
    while (shell.pending.some((p) => p.command === "get_person")) {
      const call = shell.take("get_person");
      call.resolve(call.args.personId === "a" ? ann : person("b", "Bob Lee"));
    }
    const profile = await screen.findByRole("article", { name: "Ann Lee" });
    await within(profile).findByText("Also known as Annie, Nan");
    expect(within(profile).getByText("deceased")).toBeTruthy();
    expect(within(profile).getByText("GEDCOM sex: F")).toBeTruthy();
    expect(within(profile).getByText("Birth · 1850 · in Cork")).toBeTruthy();
    expect(within(profile).getByText("Parish register")).toBeTruthy();
    expect(within(profile).getByText("Cited source")).toBeTruthy();
    expect(within(profile).getByText("Imported from GEDCOM · no citation")).toBeTruthy();
    expect(within(profile).getByText("Child of Bob Lee")).toBeTruthy();
    expect(within(profile).getByText("Tom &lt; Jerry")).toBeTruthy();
    expect(within(profile).getByText("1 source in this tree")).toBeTruthy();

    shell.on("get_person", (a) => (a.personId === "a" ? ann : person("b", "Bob Lee")));
    fireEvent.click(within(profile).getByRole("button", { name: "Remove relationship" }));
    await waitFor(() => expect(shell.callsOf("remove_relationship")).toHaveLength(1));
    expect(shell.callsOf("remove_relationship")[0].args).toEqual({ treeId: "t1", relationshipId: "r1" });
    expect(await screen.findByText("No relationships recorded.")).toBeTruthy();
  });

  it("shows the head of a name or notes of megabytes, and the whole of ordinary ones", async () => {
    const name = `Wilhelmina ${"Ab".repeat(1_500_000)}`;
    const notes = "A line of research notes. ".repeat(400_000);
    treeShell({ people: [person("a", name, { notes }), person("b", "Bob Lee", { notes: "Short &amp; plain." })] });
    await openPeople();
    const bob = await screen.findByRole("article", { name: "Bob Lee" });
    await within(bob).findByText("Short & plain.");
    expect(within(bob).queryByText(/Only the first/)).toBeNull();

    const row = [...document.querySelectorAll<HTMLElement>(".person-row")].find((r) => r.textContent!.includes("Wilhelmina"))!;
    expect(row.querySelector("strong")!.textContent).toHaveLength(201);
    fireEvent.click(row);
    const profile = await screen.findByRole("article", { name: `${name.slice(0, 200)}…` });
    expect(within(profile).getByRole("heading", { level: 2 }).textContent).toBe(`${name.slice(0, 200)}…`);
    await within(profile).findByText("Only the first 50,000 characters of these notes are shown.");
    expect(profile.querySelector(".notes-text")!.textContent).toHaveLength(50_001);
  });

  it("draws a record of thousands of facts and names a part at a time", async () => {
    const facts = Array.from({ length: 450 }, (_, i) => fact(`f${i}`, "census", String(1800 + i)));
    const variants = Array.from({ length: 3000 }, (_, i) => `Name ${i}`);
    treeShell({ people: [person("a", "Wide Record", { facts, variants })] });
    await openPeople();
    const profile = await screen.findByRole("article", { name: "Wide Record" });
    await within(profile).findByText("Showing 200 of 450 facts.");
    expect(profile.querySelectorAll(".timeline-item")).toHaveLength(200);
    expect(profile.querySelector(".profile-aka")!.textContent).toBe(`Also known as ${variants.slice(0, 100).join(", ")}`);
    within(profile).getByText("Showing 100 of 3,000 other names.");
    fireEvent.click(
      within(within(profile).getByRole("region", { name: "Life & events" })).getByRole("button", { name: "Show 200 more" }),
    );
    expect(profile.querySelectorAll(".timeline-item")).toHaveLength(400);
    fireEvent.click(within(profile).getByRole("button", { name: "Show 50 more" }));
    expect(profile.querySelectorAll(".timeline-item")).toHaveLength(450);
    expect(within(profile).queryByText(/of 450 facts/)).toBeNull();
  });

  it("reads a large tree's relationships around the person shown, saying they are on their way meanwhile", async () => {
    const relationships = [
      { id: "r1", fromId: "b", toId: "a", kind: "biological_parent" },
      { id: "r2", fromId: "c", toId: "d", kind: "spouse" },
    ];
    const everyone = [person("a", "Ann Lee"), person("b", "Bob Lee"), person("c", "Cal Roe"), person("d", "Dee Roe")];
    const { shell } = treeShell({ people: everyone, relationships });
    opensByOutline(shell, { relationshipCount: 2 });
    shell.hold("load_tree_family");
    await openPeople();
    const profile = await screen.findByRole("article", { name: "Ann Lee" });
    // The canvas's first family is read ahead as the tree opens; the profile asks on its own.
    const mine = () => shell.pending.findLast((p) => p.command === "load_tree_family")!;
    await waitFor(() => expect(within(profile).getAllByText("Loading relationships…")).toHaveLength(3));
    expect(within(profile).queryByText("No relationships recorded.")).toBeNull();

    const call = mine();
    expect(call.args.personIds).toEqual(["a"]);
    call.resolve(treeFamilyOf(everyone, relationships, ["a"]));
    expect(await within(profile).findByText("Child of Bob Lee")).toBeTruthy();
    await waitFor(() => expect(within(profile).queryByText("Loading relationships…")).toBeNull());

    // Another person: their own links, never the first one's meanwhile nor "none".
    fireEvent.click(screen.getByText("Dee Roe", { selector: "strong" }));
    const dee = await screen.findByRole("article", { name: "Dee Roe" });
    await waitFor(() => expect(within(dee).getAllByText("Loading relationships…")).toHaveLength(3));
    expect(within(dee).queryByText("No relationships recorded.")).toBeNull();
    expect(mine().args.personIds).toEqual(["d"]);
    mine().resolve(treeFamilyOf(everyone, relationships, ["d"]));
    expect(await within(dee).findByText(/Spouse.*Cal Roe|Cal Roe/)).toBeTruthy();
    expect(within(dee).queryByText("Child of Bob Lee")).toBeNull();
    expect(shell.callsOf("load_tree_core")).toHaveLength(0);
    expect(shell.callsOf("list_people")).toHaveLength(0);
  });

  it("drops an answer for a person who is no longer selected", async () => {
    const { shell } = treeShell({ people: [person("a", "Ann"), person("b", "Bob")] });
    shell.hold("get_person");
    await openPeople();
    await waitFor(() => expect(shell.pending.some((p) => p.args.personId === "a")).toBe(true));
    const forAnn = shell.take("get_person");
    fireEvent.click(screen.getByText("Bob", { selector: "strong" }));
    await waitFor(() => expect(shell.pending.some((p) => p.args.personId === "b")).toBe(true));
    forAnn.resolve(person("a", "Ann", { variants: ["WRONG"] }));
    shell.take("get_person").resolve(person("b", "Bob", { variants: ["Robert"] }));
    expect(await screen.findByText("Also known as Robert")).toBeTruthy();
    expect(screen.queryByText(/WRONG/)).toBeNull();
  });
});

describe("the person editor", () => {
  it("edits and adds people of a large tree from their own records, never reading the tree's core", async () => {
    const facts = [fact("f1", "birth", "1850", { place: "Leeds", sourceId: "s1" })];
    const { shell } = treeShell({
      people: [person("a", "Ann", { facts, variants: ["Anna"], notes: "Seen 1851." }), person("b", "Bob")],
      relationships: [{ id: "r1", fromId: "a", toId: "b", kind: "spouse" } as Relationship],
      sources: [{ id: "s1", title: "1851 census" } as Source],
      peopleCount: 30000,
    });
    opensByOutline(shell, { relationshipCount: 1 });
    await openPeople();
    const profile = await screen.findByRole("article", { name: "Ann" });
    fireEvent.click(await within(profile).findByRole("button", { name: "Edit person" }));
    const panel = await screen.findByRole("dialog", { name: "Edit person" });
    expect((within(panel).getAllByRole("textbox")[0] as HTMLInputElement).value).toBe("Ann");
    expect((within(panel).getByPlaceholderText("Maiden name, spelling variants") as HTMLInputElement).value).toBe("Anna");
    expect((within(panel).getByLabelText("Fact 1 place") as HTMLInputElement).value).toBe("Leeds");
    await waitFor(() => expect((within(panel).getByLabelText("Fact 1 source") as HTMLSelectElement).value).toBe("s1"));
    expect(document.activeElement).toBe(within(panel).getAllByRole("textbox")[0]);
    fireEvent.change(within(panel).getAllByRole("textbox")[0], { target: { value: "Ann Lee" } });
    fireEvent.click(within(panel).getByRole("button", { name: "Save person" }));
    await waitFor(() => expect(shell.callsOf("save_person")).toHaveLength(1));
    expect(shell.callsOf("save_person")[0].args.input).toEqual({
      id: "a",
      name: "Ann Lee",
      variants: ["Anna"],
      notes: "Seen 1851.",
      livingStatus: "unknown",
      sex: "",
      facts: [{ id: "f1", kind: "birth", dateText: "1850", place: "Leeds", detail: "", sourceId: "s1" }],
    });
    expect(await screen.findByRole("article", { name: "Ann Lee" })).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Add person" }));
    fireEvent.change(within(dialog("Add a person")).getAllByRole("textbox")[0], { target: { value: "Cora" } });
    fireEvent.click(within(dialog("Add a person")).getByRole("button", { name: "Save person" }));
    expect(await screen.findByRole("article", { name: "Cora" })).toBeTruthy();
    expect(await screen.findByText("Cora", { selector: "strong" })).toBeTruthy();
    expect(shell.callsOf("save_person")).toHaveLength(2);
    expect(shell.callsOf("load_tree_core")).toHaveLength(0);
  });

  it("adds a person with only a name and shows them selected", async () => {
    const { shell } = treeShell();
    await openPeople();
    expect(screen.getByText("Select a person")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Add person" }));
    const panel = dialog("Add a person");
    const save = within(panel).getByRole("button", { name: "Save person" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(within(panel).getAllByRole("textbox")[0], { target: { value: "  Cora Lee " } });
    fireEvent.change(within(panel).getByPlaceholderText("Maiden name, spelling variants"), {
      target: { value: "Coral, , Cory," },
    });
    fireEvent.click(save);
    await waitFor(() => expect(shell.callsOf("save_person")).toHaveLength(1));
    expect(shell.callsOf("save_person")[0].args).toEqual({
      treeId: "t1",
      input: {
        name: "  Cora Lee ",
        variants: ["Coral", "Cory"],
        notes: "",
        livingStatus: "unknown",
        sex: "",
        facts: [{ kind: "birth", dateText: "", place: "", detail: "", sourceId: null }],
      },
    });
    expect(await screen.findByRole("article", { name: "Cora Lee" })).toBeTruthy();
    expect(await screen.findByText("No facts recorded. Add a date or event when you have evidence.")).toBeTruthy();
    expect((await screen.findAllByText("Person added")).length).toBeGreaterThan(0);
  });

  it("keeps the line breaks of a fact's detail when it is edited", async () => {
    const detail = "Bevolkingsregister\nGemeente Lochem, deel 3";
    const { shell } = treeShell({ people: [person("a", "Ann", { facts: [fact("f1", "residence", "1900", { detail })] })] });
    await openPeople();
    const profile = await screen.findByRole("article", { name: "Ann" });
    fireEvent.click(await within(profile).findByRole("button", { name: "Edit person" }));
    const panel = await screen.findByRole("dialog", { name: "Edit person" });
    const field = within(panel).getByLabelText("Fact 1 detail") as HTMLTextAreaElement;
    expect(field.value).toBe(detail);
    fireEvent.change(field, { target: { value: `${detail}, folio 12` } });
    fireEvent.click(within(panel).getByRole("button", { name: "Save person" }));
    await waitFor(() => expect(shell.callsOf("save_person")).toHaveLength(1));
    const input = shell.callsOf("save_person")[0].args.input as { facts: { detail: string }[] };
    expect(input.facts[0].detail).toBe("Bevolkingsregister\nGemeente Lochem, deel 3, folio 12");
  });

  it("sends the remaining facts with their ids after one is removed, and keeps a cleared fact", async () => {
    const facts = [fact("f1", "birth", "1850"), fact("f2", "census", "1901"), fact("f3", "death", "1910")];
    const { shell } = treeShell({ people: [person("a", "Ann", { facts })] });
    await openPeople();
    const profile = await screen.findByRole("article", { name: "Ann" });
    fireEvent.click(await within(profile).findByRole("button", { name: "Edit person" }));
    const panel = await screen.findByRole("dialog", { name: "Edit person" });
    expect((within(panel).getByLabelText("Fact 2 type") as HTMLSelectElement).value).toBe("census");
    fireEvent.click(within(panel).getByRole("button", { name: "Remove fact 2" }));
    fireEvent.change(within(panel).getByLabelText("Fact 2 date"), { target: { value: "" } });
    fireEvent.click(within(panel).getByRole("button", { name: "Save person" }));
    await waitFor(() => expect(shell.callsOf("save_person")).toHaveLength(1));
    const input = shell.callsOf("save_person")[0].args.input as { id: string; facts: unknown[] };
    expect(input.id).toBe("a");
    expect(input.facts).toEqual([
      { id: "f1", kind: "birth", dateText: "1850", place: "", detail: "", sourceId: null },
      { id: "f3", kind: "death", dateText: "", place: "", detail: "", sourceId: null },
    ]);
    expect((await screen.findAllByText("Person updated")).length).toBeGreaterThan(0);
  });

  it("draws a person of thousands of facts a part at a time, and saves every fact with those added", async () => {
    const facts = Array.from({ length: 65 }, (_, i) => fact(`f${i}`, "census", String(1800 + i)));
    const { shell } = treeShell({ people: [person("a", "Wide Record", { facts })] });
    await openPeople();
    const profile = await screen.findByRole("article", { name: "Wide Record" });
    fireEvent.click(await within(profile).findByRole("button", { name: "Edit person" }));
    const panel = await screen.findByRole("dialog", { name: "Edit person" });
    // Looked up by their labels' text: the testing library's label search is slow over many fields.
    const field = (label: string) => panel.querySelector(`[aria-label="${label}"]`) as HTMLInputElement | null;
    const button = (text: string) => [...panel.querySelectorAll("button")].find((b) => b.textContent === text)!;
    expect(panel.querySelectorAll(".fact-editor")).toHaveLength(50);
    expect(panel.querySelector(".part-shown")!.textContent).toContain("Showing 50 of 65 facts.");
    expect(field("Fact 51 date")).toBeNull();
    // A fact added is drawn at once, after the part shown.
    fireEvent.click(button("Add fact"));
    expect(panel.querySelectorAll(".fact-editor")).toHaveLength(51);
    fireEvent.change(field("Fact 66 date")!, { target: { value: "1911" } });
    fireEvent.click(button("Show 15 more"));
    expect(panel.querySelectorAll(".fact-editor")).toHaveLength(66);
    expect(panel.querySelector(".part-shown")).toBeNull();
    fireEvent.change(field("Fact 60 place")!, { target: { value: "Leeds" } });
    fireEvent.click(button("Save person"));
    await waitFor(() => expect(shell.callsOf("save_person")).toHaveLength(1));
    const input = shell.callsOf("save_person")[0].args.input as { facts: { id?: string; dateText: string; place: string }[] };
    expect(input.facts).toHaveLength(66);
    expect(input.facts[59]).toMatchObject({ id: "f59", place: "Leeds" });
    expect(input.facts[64].id).toBe("f64");
    expect(input.facts[65]).toEqual({ kind: "other", dateText: "1911", place: "", detail: "", sourceId: null });
  });

  it("keeps a failed save as a draft that reopens exactly as it was typed", async () => {
    const { shell } = treeShell({ people: [person("a", "Ann")] });
    shell.on("save_person", () => {
      throw "Fact does not belong to this person";
    });
    await openPeople();
    fireEvent.click(screen.getByRole("button", { name: "Add person" }));
    let panel = dialog("Add a person");
    fireEvent.change(within(panel).getAllByRole("textbox")[0], { target: { value: "Dora" } });
    fireEvent.change(within(panel).getByPlaceholderText("Maiden name, spelling variants"), {
      target: { value: "Dot , Dorothy" },
    });
    fireEvent.change(within(panel).getByLabelText("Fact 1 place"), { target: { value: "Leeds" } });
    fireEvent.click(within(panel).getByRole("button", { name: "Save person" }));
    expect(await screen.findByText("Person added failed")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toContain("Fact does not belong to this person");

    fireEvent.click(screen.getByRole("button", { name: "Reopen draft" }));
    panel = await screen.findByRole("dialog", { name: "Add a person" });
    await waitFor(() => expect((within(panel).getAllByRole("textbox")[0] as HTMLInputElement).value).toBe("Dora"));
    expect((within(panel).getByPlaceholderText("Maiden name, spelling variants") as HTMLInputElement).value).toBe(
      "Dot , Dorothy",
    );
    expect((within(panel).getByLabelText("Fact 1 place") as HTMLInputElement).value).toBe("Leeds");
  });
});

describe("the relationship and source dialogs", () => {
  it("cannot add a link without a second person or to the same person", async () => {
    const { shell } = treeShell({ people: [person("a", "Ann")] });
    await openPeople();
    const profile = await screen.findByRole("article", { name: "Ann" });
    fireEvent.click(await within(profile).findByRole("button", { name: "Connect person" }));
    const panel = dialog("Connect two people");
    const add = within(panel).getByRole("button", { name: "Add relationship" }) as HTMLButtonElement;
    expect(add.disabled).toBe(true);
    expect(within(panel).getByText("Second person (child)")).toBeTruthy();
    const [, , second] = within(panel).getAllByRole("combobox") as HTMLSelectElement[];
    fireEvent.change(second, { target: { value: "a" } });
    expect(add.disabled).toBe(true);
    fireEvent.click(add);
    expect(shell.callsOf("add_relationship")).toHaveLength(0);
  });

  it("searches a large tree's people for its pickers, without reading the tree's core", async () => {
    const people = [person("a", "Ann"), person("c", "Cy Lee", { variants: ["Cyrus"] }), person("b", "Bob")];
    const { shell } = treeShell({ people, peopleCount: 30000 });
    opensByOutline(shell, { firstPersonId: "b" });
    shell.on("add_relationship", () => ({ id: "r1" }));
    await openPeople();
    const profile = await screen.findByRole("article", { name: "Bob" });
    const connect = await within(profile).findByRole("button", { name: "Connect person" });
    connect.focus();
    fireEvent.click(connect);
    const panel = dialog("Connect two people");
    const first = within(panel).getByRole("combobox", { name: "First person" }) as HTMLInputElement;
    const second = within(panel).getByRole("combobox", { name: "Second person (child)" }) as HTMLInputElement;
    // Focus on the first field, as on a small tree; the second person is the first other one in
    // name order, read as the list's first two people.
    expect(document.activeElement).toBe(first);
    await waitFor(() => expect(second.value).toBe("Ann (dates unknown)"));
    expect(first.value).toBe("Bob (dates unknown)");
    expect(shell.callsOf("list_people_window").at(-1)?.args).toMatchObject({ query: null, offset: 0, limit: 2 });
    const add = within(panel).getByRole("button", { name: "Add relationship" }) as HTMLButtonElement;
    expect(add.disabled).toBe(false);

    // A name nobody has: the field shows it, not Ann, and nothing can be added until Ann is back.
    second.focus();
    fireEvent.change(second, { target: { value: "zed" } });
    expect(add.disabled).toBe(true);
    await waitFor(() => expect(within(panel).getByText("No one matches this name.")).toBeTruthy());
    expect(add.disabled).toBe(true);
    fireEvent.keyDown(second, { key: "Escape" });
    expect(second.value).toBe("Ann (dates unknown)");
    expect(add.disabled).toBe(false);

    // The same person twice cannot be added.
    second.focus();
    fireEvent.change(second, { target: { value: "bo" } });
    await waitFor(() => expect(within(within(panel).getByRole("listbox")).getAllByRole("option")).toHaveLength(1));
    fireEvent.keyDown(second, { key: "ArrowDown" });
    fireEvent.keyDown(second, { key: "Enter" });
    expect(second.value).toBe("Bob (dates unknown)");
    expect(add.disabled).toBe(true);

    // Escape closes the list, not the dialog; an alternate name finds Cy.
    fireEvent.change(second, { target: { value: "cyrus" } });
    await waitFor(() =>
      expect(within(within(panel).getByRole("listbox")).getByRole("option").textContent).toBe("Cy LeeBirth unknown"),
    );
    fireEvent.keyDown(second, { key: "Escape" });
    expect(screen.getByRole("dialog", { name: "Connect two people" })).toBeTruthy();
    expect(second.value).toBe("Bob (dates unknown)");
    fireEvent.change(second, { target: { value: "cyrus" } });
    await waitFor(() => expect(within(within(panel).getByRole("listbox")).getAllByRole("option")).toHaveLength(1));
    fireEvent.keyDown(second, { key: "ArrowDown" });
    fireEvent.keyDown(second, { key: "Enter" });
    expect(second.value).toBe("Cy Lee (dates unknown)");
    expect(add.disabled).toBe(false);
    fireEvent.click(add);
    await waitFor(() => expect(shell.callsOf("add_relationship")).toHaveLength(1));
    expect(shell.callsOf("add_relationship")[0].args).toEqual({
      treeId: "t1",
      fromId: "b",
      toId: "c",
      kind: "biological_parent",
      sourceId: null,
    });
    expect(shell.callsOf("load_tree_core")).toHaveLength(0);
  });

  it("names the two people of a relationship being corrected on a large tree from around them", async () => {
    const people = [person("a", "Ann"), person("b", "Bob")];
    const relationships = [{ id: "r1", fromId: "a", toId: "b", kind: "spouse" }];
    const { shell } = treeShell({ people, relationships });
    opensByOutline(shell, { relationshipCount: 1 });
    const save = vi.fn();
    const editors = {
      relationshipDraft: { id: "r1", fromId: "a", toId: "b", kind: "spouse", sourceId: null },
      relationshipLabels: new Map(),
      setRelationshipDraft: vi.fn(),
      saveRelationshipDraft: save,
      rememberPerson: vi.fn(),
      personDraft: { name: "", variants: [], notes: "", livingStatus: "unknown", sex: "", facts: [] },
      sourceDraft: { title: "", url: "", citation: "", notes: "" },
      homeSearch: "",
    } as unknown as PeopleEditors;
    render(
      <PeopleDialogs
        editors={editors}
        openDialog="relationship"
        setOpenDialog={() => {}}
        peopleList={[]}
        everyoneListed={false}
        sourceList={[]}
        treeSaving={false}
        treeId="t1"
        byOutline
        treeDataVersion={1}
      />,
    );
    const panel = await screen.findByRole("dialog", { name: "Correct relationship" });
    const first = within(panel).getByRole("combobox", { name: "First person" }) as HTMLInputElement;
    const second = within(panel).getByRole("combobox", { name: "Second person" }) as HTMLInputElement;
    await waitFor(() => expect([first.value, second.value]).toEqual(["Ann (dates unknown)", "Bob (dates unknown)"]));
    expect(shell.callsOf("load_tree_family").at(-1)?.args).toEqual({ treeId: "t1", personIds: ["a", "b"] });
    expect(within(panel).queryByText("Loading people…")).toBeNull();
    fireEvent.click(within(panel).getByRole("button", { name: "Save relationship" }));
    expect(save).toHaveBeenCalledTimes(1);
    expect(shell.callsOf("load_tree_core")).toHaveLength(0);
  });

  it("keeps typed source values across Cancel and empties them once a save starts", async () => {
    const { shell } = treeShell({ people: [person("a", "Ann")] });
    await openPeople();
    const profile = await screen.findByRole("article", { name: "Ann" });
    fireEvent.click(await within(profile).findByRole("button", { name: "Add source" }));
    fireEvent.change(screen.getByLabelText("Title"), { target: { value: " 1901 census " } });
    fireEvent.change(screen.getByLabelText("Url"), { target: { value: "not a url" } });
    fireEvent.click(within(dialog("Add a source")).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());

    fireEvent.click(await within(screen.getByRole("article", { name: "Ann" })).findByRole("button", { name: "Add source" }));
    expect((screen.getByLabelText("Title") as HTMLInputElement).value).toBe(" 1901 census ");
    fireEvent.click(within(dialog("Add a source")).getByRole("button", { name: "Save source" }));
    await waitFor(() => expect(shell.callsOf("add_source")).toHaveLength(1));
    expect(shell.callsOf("add_source")[0].args).toEqual({
      treeId: "t1",
      title: " 1901 census ",
      url: "not a url",
      citation: "",
      notes: "",
    });
    expect((await screen.findAllByText("Source added")).length).toBeGreaterThan(0);
    fireEvent.click(
      await within(await screen.findByRole("article", { name: "Ann" })).findByRole("button", { name: "Add source" }),
    );
    expect((screen.getByLabelText("Title") as HTMLInputElement).value).toBe("");
  });
});

describe("telling namesakes apart", () => {
  const born = (id: string, date: string) => fact(id, "birth", date);
  const died = (id: string, date: string) => fact(id, "death", date);

  it("names each person of Connect's lists by life dates, and by relatives where those are the same", async () => {
    const people = [
      person("b1", "Beatrix of ANGUS", { facts: [born("f1", "1150"), died("f2", "1200")] }),
      person("b2", "Beatrix of ANGUS", { facts: [born("f3", "ABT 1180")] }),
      person("j1", "John Lee"),
      person("j2", "John Lee"),
      person("m", "Mary Lee", { facts: [died("f4", "1890")] }),
      person("w", "Will Lee"),
    ];
    const relationships = [
      { id: "r1", fromId: "m", toId: "j1", kind: "biological_parent" },
      { id: "r2", fromId: "j2", toId: "w", kind: "spouse" },
    ];
    const sources = [
      { id: "s1", title: "Parish register", citation: "@S12@" },
      { id: "s2", title: "Parish register", url: "https://example.org/reg" },
      { id: "s3", title: "Family bible" },
    ];
    treeShell({ people, relationships: relationships as Relationship[], sources: sources as Source[] });
    await openPeople();
    // The index tells the two John Lees apart by their relatives, as the choices do.
    const rowLines = () => [...document.querySelectorAll(".person-row small")].map((line) => line.textContent);
    await waitFor(() => expect(rowLines()).toHaveLength(6));
    expect(rowLines()).toEqual([
      "1150 — 1200",
      "ABT 1180",
      "Dates unknown · child of Mary Lee",
      "Dates unknown · spouse of Will Lee",
      "Dates unknown — 1890",
      "Dates unknown",
    ]);
    const profile = await screen.findByRole("article", { name: "Beatrix of ANGUS" });
    fireEvent.click(await within(profile).findByRole("button", { name: "Connect person" }));
    const panel = dialog("Connect two people");
    const [first, , second, source] = within(panel).getAllByRole("combobox") as HTMLSelectElement[];
    const texts = (select: HTMLSelectElement) => [...select.options].map((option) => option.textContent);
    expect(texts(first)).toEqual([
      "Beatrix of ANGUS (1150 – 1200)",
      "Beatrix of ANGUS (ABT 1180 – …)",
      "John Lee (dates unknown), child of Mary Lee",
      "John Lee (dates unknown), spouse of Will Lee",
      "Mary Lee (… – 1890)",
      "Will Lee (dates unknown)",
    ]);
    // The closed field is the option chosen: it shows the dates too.
    expect(first.selectedOptions[0].textContent).toBe("Beatrix of ANGUS (1150 – 1200)");
    // The second person is not the first person's namesake.
    expect(second.selectedOptions[0].textContent).toBe("John Lee (dates unknown), child of Mary Lee");
    await waitFor(() => expect(texts(source)).toHaveLength(4));
    expect(texts(source)).toEqual([
      "No cited source yet",
      "Parish register · @S12@",
      "Parish register · https://example.org/reg",
      "Family bible",
    ]);
  });

  it("never makes a namesake of the first person the second person on a large tree, and shows the dates", async () => {
    const people = [
      person("a1", "Al Ray"),
      person("a2", "Al Ray", { facts: [born("f1", "1150")] }),
      person("a3", "al  ray"),
      person("b", "Bo Ray", { facts: [died("f2", "1210")] }),
    ];
    const { shell } = treeShell({ people, peopleCount: 30000 });
    opensByOutline(shell, { firstPersonId: "a2" });
    await openPeople();
    const profile = await screen.findByRole("article", { name: "Al Ray" });
    fireEvent.click(await within(profile).findByRole("button", { name: "Connect person" }));
    const panel = dialog("Connect two people");
    const first = within(panel).getByRole("combobox", { name: "First person" }) as HTMLInputElement;
    const second = within(panel).getByRole("combobox", { name: "Second person (child)" }) as HTMLInputElement;
    await waitFor(() => expect(second.value).toBe("Bo Ray (… – 1210)"));
    expect(first.value).toBe("Al Ray (1150 – …)");
    expect(shell.callsOf("load_tree_core")).toHaveLength(0);
  });
});

describe("keyboard focus around the editors", () => {
  it("goes back to the button that opened an editor when it closes with Esc or Cancel", async () => {
    treeShell({ people: [person("a", "Ann"), person("b", "Bob")] });
    await openPeople();
    const profile = await screen.findByRole("article", { name: "Ann" });
    await within(profile).findByRole("button", { name: "Add fact" });
    const cases: [string, string, "Escape" | "Cancel"][] = [
      ["Edit person", "Edit person", "Escape"],
      ["Add fact", "Edit person", "Cancel"],
      ["Connect person", "Connect two people", "Escape"],
      ["Add source", "Add a source", "Cancel"],
    ];
    for (const [opener, title, close] of cases) {
      const control = within(screen.getByRole("article", { name: "Ann" })).getByRole("button", { name: opener });
      control.focus();
      await act(async () => fireEvent.click(control));
      const panel = await screen.findByRole("dialog", { name: title });
      expect(panel.contains(document.activeElement)).toBe(true);
      if (close === "Escape") fireEvent.keyDown(document.activeElement!, { key: "Escape" });
      else fireEvent.click(within(panel).getByRole("button", { name: "Cancel" }));
      await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
      await waitFor(() => expect(document.activeElement).toBe(control));
    }
  });
});

describe("attaching media", () => {
  it("sends nothing when the chooser is cancelled, and copies a chosen file for the selected person", async () => {
    const { shell } = treeShell({ people: [person("a", "Ann")] });
    let answer: string | null = null;
    shell.on("plugin:dialog|open", () => answer).on("add_attachment", () => ({ id: "m1" }));
    await openPeople();
    const attach = await within(await screen.findByRole("article", { name: "Ann" })).findByRole("button", {
      name: "Attach file",
    });
    fireEvent.click(attach);
    await waitFor(() => expect(shell.callsOf("plugin:dialog|open")).toHaveLength(1));
    expect(shell.callsOf("plugin:dialog|open")[0].args).toEqual({ options: { multiple: false } });
    expect(screen.queryByRole("status")).toBeNull();
    expect(shell.callsOf("add_attachment")).toHaveLength(0);

    answer = "/home/a/letter.pdf";
    shell.hold("add_attachment");
    fireEvent.click(attach);
    expect(await screen.findByText("Copying media…")).toBeTruthy();
    expect(shell.take("add_attachment").args).toEqual({ treeId: "t1", personId: "a", path: "/home/a/letter.pdf" });
  });
});

describe("the Home person", () => {
  it("is chosen from the Settings card by name or variant and becomes the selected person", async () => {
    const { shell } = treeShell({ people: [person("a", "Ann"), person("b", "Bob", { sex: "M" })] });
    await openPeople();
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    const card = await screen.findByRole("complementary", { name: "Home person" });
    expect(within(card).getByText("Choose the person who should anchor your family tree.")).toBeTruthy();
    fireEvent.click(within(card).getByRole("button", { name: "Choose Home person" }));
    const panel = dialog("Choose Home person");
    fireEvent.change(within(panel).getByPlaceholderText("Name or alternate name"), { target: { value: " BO " } });
    const result = within(panel).getByRole("button", { name: /Bob/ });
    expect(result.textContent).toBe("BobBirth unknown · M");
    await act(async () => fireEvent.click(result));
    await waitFor(() => expect(shell.callsOf("set_home_person")).toHaveLength(1));
    expect(await screen.findByText("Bob anchors your tree.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "People" }));
    expect(await screen.findByRole("article", { name: "Bob" })).toBeTruthy();
  });

  it("is named on a large tree's Settings card from its own record, and searched for by the program", async () => {
    const { shell } = treeShell({
      people: [person("a", "Ann"), person("b", "Bob"), person("c", "Bo Lee", { variants: ["Robin"], sex: "F" })],
      peopleCount: 30000,
    });
    opensByOutline(shell, { homePersonId: "b" });
    await openPeople();
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    const card = await screen.findByRole("complementary", { name: "Home person" });
    expect(await within(card).findByText("Bob anchors your tree.")).toBeTruthy();

    fireEvent.click(within(card).getByRole("button", { name: "Change Home person" }));
    const panel = dialog("Choose Home person");
    const field = within(panel).getByPlaceholderText("Name or alternate name");
    expect(document.activeElement).toBe(field);
    await waitFor(() => expect(within(panel).getAllByRole("button", { name: /Birth unknown/ })).toHaveLength(3));
    fireEvent.change(field, { target: { value: " ROB " } });
    await waitFor(() => expect(within(panel).getAllByRole("button", { name: /Birth unknown/ })).toHaveLength(1));
    expect(shell.callsOf("list_people_window").at(-1)?.args).toEqual({
      treeId: "t1",
      query: "rob",
      personIds: null,
      offset: 0,
      limit: 30,
    });
    const result = within(panel).getByRole("button", { name: /Bo Lee/ });
    expect(result.textContent).toBe("Bo LeeBirth unknown · F");
    await act(async () => fireEvent.click(result));
    await waitFor(() => expect(shell.callsOf("set_home_person")).toHaveLength(1));
    expect(shell.callsOf("set_home_person")[0].args).toEqual({ treeId: "t1", personId: "c" });
    expect(shell.callsOf("load_tree_core")).toHaveLength(0);
  });
});
