import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../test/fakeShell";
import { PlaceResolver } from "./PlaceResolver";
import { countryOptions, eventOptions, queueRowHeight, type PlaceCandidate, type PlaceReviewItem } from "./resolverLogic";

const candidate = (id: string, label: string, confidence = "medium"): PlaceCandidate => ({
  id,
  label,
  locality: label.split(",")[0],
  county: "",
  region: "",
  country: "United States",
  countryCode: "US",
  latitude: 39.8,
  longitude: -89.6,
  source: "offline",
  confidence,
  rationale: "Multiple offline gazetteer matches need context",
  alternatives: [],
  requiresConfirmation: true,
});

const item = (factId: string, rawPlace: string, candidates: PlaceCandidate[], reason: string): PlaceReviewItem => ({
  factId,
  personId: `p-${factId}`,
  personName: `Person ${factId}`,
  eventType: "birth",
  eventDate: "",
  rawPlace,
  familyContext: "",
  reason,
  status: "pending",
  candidates,
});

/** The backend's window of a queue, from the whole queue as it would be listed. */
const windowOf = (items: PlaceReviewItem[], start: number, count: number) => ({
  total: items.length,
  start,
  items: items.slice(start, start + count).map((i) => ({ ...i })),
  eventTypes: eventOptions(items),
  countries: countryOptions(items),
});

let shell: FakeShell;
let queue: PlaceReviewItem[];
const onError = vi.fn();

beforeEach(() => {
  onError.mockReset();
  queue = [
    item(
      "f1",
      "Springfield",
      [candidate("loc:il", "Springfield, Illinois"), candidate("loc:mo", "Springfield, Missouri")],
      "multiple_matches",
    ),
    item("f2", "Atlantis", [], "no_match"),
  ];
  shell = new FakeShell({
    get_place_resolution_summary: () => ({ unresolved: 1, ambiguous: 1, resolved: 0, reviewed: 0, skipped: 0 }),
    list_place_review_window: (a) => windowOf(queue, a.start as number, a.count as number),
    place_ai_status: () => ({ available: false, consented: false, message: "Local AI is off." }),
    save_place_resolution: (a) => {
      const input = a.input as { factId: string; status: string; latitude: unknown };
      if (input.status === "approved" && input.latitude === null) throw "Choose a map location before approving this place";
      queue = queue.filter((i) => i.factId !== input.factId);
      return null;
    },
    revert_place_resolution: () => null,
    search_gazetteer: () => [
      {
        id: "loc:paris",
        name: "Paris",
        label: "Paris, France",
        level: "locality",
        countryCode: "FR",
        longitude: 2.35,
        latitude: 48.85,
      },
    ],
    get_person: () => ({
      id: "p-f2",
      name: "Person f2",
      variants: [],
      notes: "",
      livingStatus: "unknown",
      sex: "",
      facts: [{ id: "f2", kind: "birth", dateText: "", place: "Atlantis", detail: "", sourceId: null }],
    }),
    save_person: () => ({}),
  });
  shell.install();
});
afterEach(cleanup);

async function mount(model = "") {
  render(<PlaceResolver treeId="t1" model={model} onError={onError} />);
  await act(async () => {});
}

const button = (name: string | RegExp) => screen.getByRole("button", { name });

describe("PlaceResolver", () => {
  it("fetches the queue once however often the frame draws it again with a new error handler", async () => {
    const { rerender } = render(<PlaceResolver treeId="t1" model="" onError={() => {}} />);
    await act(async () => {});
    for (let i = 0; i < 3; i++) {
      rerender(<PlaceResolver treeId="t1" model="" onError={() => {}} />);
      await act(async () => {});
    }
    expect(shell.callsOf("list_place_review_window")).toHaveLength(1);
    expect(shell.callsOf("get_place_resolution_summary")).toHaveLength(1);
    rerender(<PlaceResolver treeId="t2" model="" onError={() => {}} />);
    await act(async () => {});
    expect(shell.callsOf("list_place_review_window").map((c) => c.args.treeId)).toEqual(["t1", "t2"]);
  });

  it("approves a chosen candidate with its gazetteer id and moves to the next item", async () => {
    await mount();
    expect(screen.getByRole("heading", { name: "Springfield" })).toBeTruthy();
    expect(document.querySelector(".resolver-reason")?.textContent).toBe("Multiple matches");
    expect(screen.getByText("0 reviewed · 2 remaining · 0 skipped")).toBeTruthy();
    expect((button("Approve resolution") as HTMLButtonElement).disabled).toBe(true);

    fireEvent.click(button(/Springfield, Missouri/));
    expect(screen.getByRole("img", { name: "Map preview: Springfield, Missouri" })).toBeTruthy();
    await act(async () => fireEvent.click(button("Approve resolution")));
    const sent = shell.callsOf("save_place_resolution")[0].args.input;
    expect(sent).toMatchObject({ factId: "f1", status: "approved", gazetteerId: "loc:mo", source: "offline" });

    expect(screen.getByRole("heading", { name: "Atlantis" })).toBeTruthy();
    expect(document.querySelector(".resolver-reason")?.textContent).toBe("No reliable offline match");
    expect(screen.getByText("No offline candidate found. Search or enter a location manually.")).toBeTruthy();
  });

  it("skips with the blank resolution, whatever was prepared", async () => {
    await mount();
    fireEvent.click(button(/Springfield, Illinois/));
    await act(async () => fireEvent.click(button("Skip")));
    expect(shell.callsOf("save_place_resolution")[0].args.input).toEqual({
      factId: "f1",
      status: "skipped",
      label: "",
      locality: "",
      county: "",
      region: "",
      country: "",
      countryCode: "",
      latitude: null,
      longitude: null,
      source: "manual",
      confidence: "medium",
      rationale: "",
    });
  });

  it("leaves keyboard focus on each next place after a decision, and on the last word when none is left", async () => {
    await mount();
    button("Skip").focus();
    await act(async () => fireEvent.click(button("Skip")));
    expect(document.activeElement).toBe(screen.getByRole("heading", { name: "Atlantis" }));
    button("Keep unresolved").focus();
    await act(async () => fireEvent.click(button("Keep unresolved")));
    expect(document.activeElement).toBe(screen.getByRole("heading", { name: "No place records need review" }));
  });

  it("keeps focus on a refused decision's button for the banner to return to, and on the editor's opener after Cancel", async () => {
    await mount();
    fireEvent.change(screen.getByLabelText("Display label"), { target: { value: "Somewhere" } });
    button("Skip").focus();
    queue = queue.map((i) => ({ ...i }));
    shell.on("save_place_resolution", () => {
      throw "Place event no longer exists";
    });
    let focusedAtError: Element | null = null;
    onError.mockImplementation(() => (focusedAtError = document.activeElement));
    await act(async () => fireEvent.click(button("Skip")));
    expect(onError).toHaveBeenCalledWith("Place event no longer exists");
    expect(focusedAtError).toBe(button("Skip"));

    fireEvent.click(button("Edit recorded place"));
    await act(async () => {});
    fireEvent.click(button("Cancel"));
    await act(async () => {});
    expect(document.activeElement).toBe(button("Edit recorded place"));
  });

  it("searches the gazetteer from two characters and shows the hits as candidates", async () => {
    await mount();
    const box = screen.getByPlaceholderText("Search the offline gazetteer");
    fireEvent.change(box, { target: { value: " P " } });
    await act(async () => fireEvent.click(button("Search")));
    expect(shell.callsOf("search_gazetteer")).toHaveLength(0);
    fireEvent.change(box, { target: { value: "Pa" } });
    await act(async () => fireEvent.keyDown(box, { key: "Enter" }));
    expect(shell.callsOf("search_gazetteer")[0].args).toEqual({ query: "Pa" });
    expect(screen.getByText("Manual offline gazetteer search")).toBeTruthy();
    // Another item drops the hits and the search text.
    fireEvent.click(button(/Atlantis/));
    expect(screen.queryByText("Manual offline gazetteer search")).toBeNull();
    expect((screen.getByPlaceholderText("Search the offline gazetteer") as HTMLInputElement).value).toBe("");
  });

  it("hands a refused approval to the banner and keeps what was typed", async () => {
    await mount();
    fireEvent.change(screen.getByLabelText("Display label"), { target: { value: "Old farm" } });
    fireEvent.change(screen.getByLabelText("Latitude"), { target: { value: "12" } });
    expect((button("Approve resolution") as HTMLButtonElement).disabled).toBe(true);
    // An emptied field is no coordinate: it shows empty and approval waits for it.
    fireEvent.change(screen.getByLabelText("Longitude"), { target: { value: "5" } });
    expect((button("Approve resolution") as HTMLButtonElement).disabled).toBe(false);
    fireEvent.change(screen.getByLabelText("Longitude"), { target: { value: "" } });
    expect((screen.getByLabelText("Longitude") as HTMLInputElement).value).toBe("");
    expect((button("Approve resolution") as HTMLButtonElement).disabled).toBe(true);
    // A position off the globe is not offered for approval either.
    fireEvent.change(screen.getByLabelText("Longitude"), { target: { value: "190" } });
    expect((button("Approve resolution") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Longitude"), { target: { value: "0" } });
    expect((button("Approve resolution") as HTMLButtonElement).disabled).toBe(false);
    await act(async () => fireEvent.click(button("Approve resolution")));
    expect(shell.callsOf("save_place_resolution")[0].args.input).toMatchObject({ latitude: 12, longitude: 0 });
    expect(onError).not.toHaveBeenCalled();

    queue = [item("f3", "Nowhere", [], "no_match")];
    shell.on("save_place_resolution", () => {
      throw "Place event no longer exists";
    });
    await act(async () => fireEvent.click(button("Revert")));
    fireEvent.change(screen.getByLabelText("Display label"), { target: { value: "Kept" } });
    fireEvent.change(screen.getByLabelText("Latitude"), { target: { value: "1" } });
    fireEvent.change(screen.getByLabelText("Longitude"), { target: { value: "2" } });
    await act(async () => fireEvent.click(button("Approve resolution")));
    expect(onError).toHaveBeenCalledWith("Place event no longer exists");
    expect((screen.getByLabelText("Display label") as HTMLInputElement).value).toBe("Kept");
  });

  it("reads a decimal comma and says why text that is no number cannot be used", async () => {
    await mount();
    fireEvent.change(screen.getByLabelText("Display label"), { target: { value: "Old farm" } });
    const latitude = screen.getByLabelText("Latitude") as HTMLInputElement;
    fireEvent.change(latitude, { target: { value: "52,2" } });
    fireEvent.change(screen.getByLabelText("Longitude"), { target: { value: "0,5" } });
    // The text stays as typed and no note shows.
    expect(latitude.value).toBe("52,2");
    expect(screen.queryByText("Enter degrees as a number, such as 52.2 or -1.5.")).toBeNull();
    expect((button("Approve resolution") as HTMLButtonElement).disabled).toBe(false);
    fireEvent.change(latitude, { target: { value: "52 N" } });
    expect(latitude.value).toBe("52 N");
    expect(latitude.getAttribute("aria-invalid")).toBe("true");
    expect(screen.getByText("Enter degrees as a number, such as 52.2 or -1.5.")).toBeTruthy();
    expect((button("Approve resolution") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(latitude, { target: { value: "52,2" } });
    await act(async () => fireEvent.click(button("Approve resolution")));
    expect(shell.callsOf("save_place_resolution")[0].args.input).toMatchObject({ latitude: 52.2, longitude: 0.5 });
  });

  it("saves a recorded text of only white space as an empty place", async () => {
    queue = [queue[1]];
    await mount();
    fireEvent.click(button("Edit recorded place"));
    fireEvent.change(screen.getByPlaceholderText("Place as recorded"), { target: { value: "\u3000 \t" } });
    queue = [];
    await act(async () => fireEvent.click(button("Save recorded text")));
    const input = shell.callsOf("save_person")[0].args.input as { facts: { place: string }[] };
    expect(input.facts[0].place).toBe("");
    expect(screen.getByRole("heading", { name: "No place records need review" })).toBeTruthy();
  });

  it("asks before approving a low-confidence suggestion of the local model", async () => {
    shell.on("place_ai_status", () => ({ available: true, consented: true, message: "Local AI is ready." }));
    shell.on("find_likely_places_with_ai", () => [
      { ...candidate("ai:1", "Springfield, Vermont", "low"), source: "ai", rationale: "Guess", alternatives: ["Vermont"] },
    ]);
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    await mount("llama");
    await act(async () => fireEvent.click(button("Find likely places with AI")));
    expect(screen.getByText("AI suggestion · low confidence")).toBeTruthy();
    expect(screen.getByText("Guess · Alternatives: Vermont")).toBeTruthy();
    fireEvent.click(button(/Springfield, Vermont/));
    await act(async () => fireEvent.click(button("Approve resolution")));
    expect(confirm).toHaveBeenCalledWith("This is a low-confidence place. Approve only if you have verified it.");
    expect(shell.callsOf("save_place_resolution")).toHaveLength(0);

    confirm.mockReturnValue(true);
    await act(async () => fireEvent.click(button("Approve resolution")));
    expect(shell.callsOf("save_place_resolution")[0].args.input).toMatchObject({ gazetteerId: null, source: "ai" });
    confirm.mockRestore();
  });

  it("draws a long queue a window at a time and keeps the current entry in it", async () => {
    queue = Array.from({ length: 3000 }, (_, i) => item(`f${i}`, `Place ${i}`, [], "no_match"));
    await mount();
    const list = screen.getByRole("list", { name: "Place review queue" });
    const entries = () => within(list).getAllByRole("listitem");
    expect(entries().length).toBeLessThan(60);
    expect(entries()[0].getAttribute("aria-posinset")).toBe("1");
    expect(entries()[0].getAttribute("aria-setsize")).toBe("3000");
    expect(screen.getByText("0 reviewed · 3000 remaining · 0 skipped")).toBeTruthy();

    // Only the first window was read; scrolled far down, the entries there are read and drawn, and
    // one of them can be made current.
    expect(shell.callsOf("list_place_review_window").map((c) => [c.args.start, c.args.count])).toEqual([[0, 100]]);
    list.scrollTop = 2000 * queueRowHeight;
    await act(async () => fireEvent.scroll(list));
    expect(shell.callsOf("list_place_review_window").map((c) => c.args.start)).toEqual([0, 1900, 2000]);
    expect(entries().length).toBeLessThan(60);
    fireEvent.click(within(list).getByRole("button", { name: /Place 2000\b/ }));
    expect(screen.getByRole("heading", { name: "Place 2000" })).toBeTruthy();
    expect(
      within(list)
        .getByRole("button", { name: /Place 2000\b/ })
        .getAttribute("aria-current"),
    ).toBe("true");
    expect(
      within(list)
        .getByRole("button", { name: /Place 2000\b/ })
        .closest("li")
        ?.getAttribute("aria-posinset"),
    ).toBe("2001");

    // Scrolled away again, a skip brings the next item, now at the same position, back into view.
    list.scrollTop = 0;
    await act(async () => fireEvent.scroll(list));
    expect(within(list).queryByRole("button", { name: /Place 2000\b/ })).toBeNull();
    await act(async () => fireEvent.click(button("Skip")));
    await act(async () => {});
    expect(screen.getByRole("heading", { name: "Place 2001" })).toBeTruthy();
    const current = within(list).getByRole("button", { name: /Place 2001\b/ });
    expect(current.getAttribute("aria-current")).toBe("true");
    expect(list.scrollTop).toBeGreaterThan(1900 * queueRowHeight);
    expect(entries().length).toBeLessThan(60);
  });

  it("waits for the first window, then shows it with the queue's counts and options", async () => {
    const many = Array.from({ length: 240 }, (_, i) => item(`f${i}`, `Place ${i}`, [], "no_match"));
    many[230] = { ...many[230], eventType: "death", candidates: [candidate("loc:x", "X, Y")] };
    shell.hold("list_place_review_window");
    await mount();
    // Waiting: neither "nothing to review" nor a count of zero.
    expect(screen.queryByText("No place records need review")).toBeNull();
    expect(screen.queryByText(/remaining/)).toBeNull();
    expect(screen.getAllByText("Checking place records…")).toHaveLength(2);

    const call = shell.take("list_place_review_window");
    expect(call.args).toMatchObject({ treeId: "t1", filter: {}, start: 0, count: 100 });
    await act(async () => call.resolve(windowOf(many, 0, 100)));
    expect(screen.getByRole("heading", { name: "Place 0" })).toBeTruthy();
    expect(screen.getByText("0 reviewed · 240 remaining · 0 skipped")).toBeTruthy();
    expect(screen.queryByText("Checking place records…")).toBeNull();
    // The options are the whole queue's, not only those of the window read.
    expect(
      within(screen.getByLabelText("Event"))
        .getAllByRole("option")
        .map((o) => o.textContent),
    ).toEqual(["All events", "birth", "death"]);
    expect(
      within(screen.getByRole("combobox", { name: "Country" }))
        .getAllByRole("option")
        .map((o) => o.textContent),
    ).toEqual(["All countries", "US"]);
    const list = screen.getByRole("list", { name: "Place review queue" });
    expect(within(list).getAllByRole("listitem")[0].getAttribute("aria-setsize")).toBe("240");

    // An entry scrolled to before its window is in waits as an empty row, then shows.
    list.scrollTop = 150 * queueRowHeight;
    await act(async () => fireEvent.scroll(list));
    expect(within(list).queryByRole("button", { name: /Place 150\b/ })).toBeNull();
    const later = shell.take("list_place_review_window");
    expect(later.args).toMatchObject({ start: 100, count: 100 });
    await act(async () => later.resolve(windowOf(many, 100, 100)));
    fireEvent.click(within(list).getByRole("button", { name: /Place 150\b/ }));
    expect(screen.getByRole("heading", { name: "Place 150" })).toBeTruthy();
  });

  it("shows the queue's first items while the queue is read, then its count and options", async () => {
    const many = Array.from({ length: 240 }, (_, i) => item(`f${i}`, `Place ${i}`, [], "no_match"));
    many[230] = { ...many[230], eventType: "death", candidates: [candidate("loc:x", "X, Y")] };
    shell.handlers.set("list_place_review_first", (a) => ({ items: many.slice(0, a.count as number) }));
    shell.hold("list_place_review_window");
    await mount();
    expect(shell.callsOf("list_place_review_first")[0].args).toEqual({ treeId: "t1", filter: {}, count: 100 });
    expect(screen.getByRole("heading", { name: "Place 0" })).toBeTruthy();
    const list = screen.getByRole("list", { name: "Place review queue" });
    expect(within(list).getAllByRole("listitem")[0].getAttribute("aria-posinset")).toBe("1");
    // The count and the options wait for the queue.
    expect(screen.queryByText(/remaining/)).toBeNull();
    expect(screen.getByRole("status").textContent).toContain("Checking place records…");
    expect(within(screen.getByLabelText("Event")).getAllByRole("option")).toHaveLength(1);

    await act(async () => shell.take("list_place_review_window").resolve(windowOf(many, 0, 100)));
    expect(screen.getByRole("heading", { name: "Place 0" })).toBeTruthy();
    expect(screen.getByText("0 reviewed · 240 remaining · 0 skipped")).toBeTruthy();
    expect(within(list).getAllByRole("listitem")[0].getAttribute("aria-setsize")).toBe("240");
    expect(
      within(screen.getByLabelText("Event"))
        .getAllByRole("option")
        .map((o) => o.textContent),
    ).toEqual(["All events", "birth", "death"]);
    // Once the queue is shown, a decision reads its window alone.
    await act(async () => fireEvent.click(button("Skip")));
    expect(shell.callsOf("list_place_review_first")).toHaveLength(1);
  });

  it("asks for the queue and its counts once the first items are in, and shows none not found", async () => {
    shell.hold("list_place_review_first");
    await mount();
    // The first items are read alone.
    expect(shell.callsOf("list_place_review_window")).toHaveLength(0);
    expect(shell.callsOf("get_place_resolution_summary")).toHaveLength(0);
    // A failure of theirs leaves it to the queue's window, which comes next.
    await act(async () => shell.take("list_place_review_first").reject("Tree not found"));
    expect(shell.callsOf("list_place_review_window")).toHaveLength(1);
    expect(shell.callsOf("get_place_resolution_summary")).toHaveLength(1);
    expect(screen.getByRole("heading", { name: "Springfield" })).toBeTruthy();

    // Another filter: the first items are asked again; "not found quickly" leaves the view waiting.
    shell.hold("list_place_review_window");
    fireEvent.change(screen.getByLabelText("Reason"), { target: { value: "no_match" } });
    await act(async () => {});
    const first = shell.take("list_place_review_first");
    expect(first.args.filter).toEqual({ reason: "no_match" });
    await act(async () => first.resolve({ items: null }));
    expect(screen.getByRole("heading", { name: "Springfield" })).toBeTruthy();
    await act(async () =>
      shell.take("list_place_review_window").resolve(windowOf([item("f2", "Atlantis", [], "no_match")], 0, 100)),
    );
    expect(screen.getByRole("heading", { name: "Atlantis" })).toBeTruthy();
    expect(screen.getByText("0 reviewed · 1 remaining · 0 skipped")).toBeTruthy();
  });

  it("draws the first window without waiting for the counts, which follow", async () => {
    shell.hold("get_place_resolution_summary");
    await mount();
    expect(screen.getByRole("heading", { name: "Springfield" })).toBeTruthy();
    expect(screen.getByText("2 remaining")).toBeTruthy();
    await act(async () =>
      shell.take("get_place_resolution_summary").resolve({ unresolved: 1, ambiguous: 1, resolved: 0, reviewed: 3, skipped: 1 }),
    );
    expect(screen.getByText("3 reviewed · 2 remaining · 1 skipped")).toBeTruthy();
  });

  it("keeps the position after a decision, and moves to the new last item when the queue ends before it", async () => {
    queue = Array.from({ length: 150 }, (_, i) => item(`f${i}`, `Place ${i}`, [], "no_match"));
    await mount();
    const list = screen.getByRole("list", { name: "Place review queue" });
    list.scrollTop = 140 * queueRowHeight;
    await act(async () => fireEvent.scroll(list));
    fireEvent.click(within(list).getByRole("button", { name: /Place 149\b/ }));
    await act(async () => fireEvent.click(button("Skip")));
    await act(async () => {});
    // Item 149 is gone: the last item, in the window before, is current.
    expect(screen.getByRole("heading", { name: "Place 148" })).toBeTruthy();
    expect(screen.getByText("0 reviewed · 149 remaining · 0 skipped")).toBeTruthy();
    fireEvent.click(within(list).getByRole("button", { name: /Place 140\b/ }));
    await act(async () => fireEvent.click(button("Skip")));
    expect(screen.getByRole("heading", { name: "Place 141" })).toBeTruthy();
  });

  it("shows only the latest of two overlapping refreshes", async () => {
    await mount();
    shell.hold("list_place_review_window");
    // A skip's refresh is still on its way when a filter is chosen.
    await act(async () => fireEvent.click(button("Skip")));
    fireEvent.change(screen.getByLabelText("Reason"), { target: { value: "no_match" } });
    await act(async () => {});
    const [afterSkip, filtered] = [shell.take("list_place_review_window"), shell.take("list_place_review_window")];
    expect(filtered.args.filter).toEqual({ reason: "no_match" });
    await act(async () => filtered.resolve(windowOf([item("f2", "Atlantis", [], "no_match")], 0, 100)));
    await act(async () =>
      afterSkip.resolve(
        windowOf([item("f1", "Springfield", [], "multiple_matches"), item("f2", "Atlantis", [], "no_match")], 0, 100),
      ),
    );
    expect(screen.getByRole("heading", { name: "Atlantis" })).toBeTruthy();
    expect(screen.getByText("0 reviewed · 1 remaining · 0 skipped")).toBeTruthy();
  });

  it("stops waiting when the first queue fails, and says why", async () => {
    shell.hold("list_place_review_window");
    await mount();
    await act(async () => shell.take("list_place_review_window").reject("Tree not found"));
    expect(onError).toHaveBeenCalledWith("Tree not found");
    expect(screen.queryByText("Checking place records…")).toBeNull();
  });
});
