import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../test/fakeShell";
import { PlaceAiPanel } from "./PlaceAiPanel";
import {
  eventYearOf,
  placeAiConsentText,
  placeAiRequest,
  type PlaceAiItem,
  type PlaceAiStatus,
  type SuggestedPlace,
} from "./placeAi";

const ready = "Local Ollama suggestions are available. No external AI provider is configured.";

const item: PlaceAiItem = {
  factId: "f1",
  eventType: "birth",
  eventDate: "ABT 1850",
  rawPlace: "Hull",
  familyContext: "Ann Lee, John Lee",
  candidates: [{ label: "Hull, England" }, { label: "Hull, Quebec, Canada" }],
};

const suggestion = (label: string): SuggestedPlace => ({
  id: `ai:${label}`,
  label,
  locality: "",
  county: "",
  region: "",
  country: "",
  countryCode: "",
  latitude: 1,
  longitude: 2,
  source: "ai",
  confidence: "medium",
  rationale: "",
  alternatives: [],
  requiresConfirmation: true,
});

describe("place suggestion request", () => {
  it.each([
    ["ABT 1850", 1850],
    ["12 MAR 1850", 1850],
    ["18505", null],
    ["BET 1840 AND 1850", 1840],
    ["850", 850],
    ["44 BC", -43],
    ["", null],
    ["0000", null],
    ["0850", 850],
  ])("date %j sends the year %j", (date, year) => expect(eventYearOf(date)).toBe(year));

  it("sends the item's own texts, its offline labels and the chosen model", () => {
    expect(placeAiRequest(item, "llama3")).toEqual({
      rawPlace: "Hull",
      eventType: "birth",
      eventYear: 1850,
      geographicContext: "Hull, England; Hull, Quebec, Canada",
      familyContext: "Ann Lee, John Lee",
      model: "llama3",
    });
    expect(placeAiRequest({ ...item, candidates: [] }, "m").geographicContext).toBe("");
  });
});

// The resolver's part of the state, as the panel sees it.
function setup(opts: { status: PlaceAiStatus | null; model?: string; item?: PlaceAiItem | null }) {
  const errors: unknown[] = [];
  const seen: { suggestions: SuggestedPlace[]; busy: boolean; status: PlaceAiStatus | null } = {
    suggestions: [suggestion("Earlier search hit")],
    busy: false,
    status: opts.status,
  };
  let switchItem: (next: PlaceAiItem) => void = () => {};
  function Host() {
    const [status, setStatus] = useState(opts.status);
    const [busy, setBusy] = useState(false);
    const [extra, setExtra] = useState(seen.suggestions);
    const [current, setCurrent] = useState(opts.item === undefined ? item : opts.item);
    seen.suggestions = extra;
    seen.busy = busy;
    seen.status = status;
    switchItem = setCurrent;
    return (
      <PlaceAiPanel
        item={current}
        status={status}
        onStatus={setStatus}
        model={opts.model ?? "llama3"}
        busy={busy}
        onBusy={setBusy}
        onSuggestions={setExtra}
        onError={(e) => errors.push(e)}
      />
    );
  }
  render(<Host />);
  const button = () => screen.getByRole("button", { name: "Find likely places with AI" }) as HTMLButtonElement;
  return { errors, seen, button, switchItem: (next: PlaceAiItem) => act(() => switchItem(next)) };
}

let shell: FakeShell;
beforeEach(() => {
  shell = new FakeShell({
    set_place_ai_consent: () => null,
    find_likely_places_with_ai: () => [suggestion("Hull, Yorkshire")],
  });
  shell.install();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const flush = () => act(async () => {});

describe("place suggestion panel", () => {
  it("shows the checking text and stays disabled until a status is loaded", () => {
    const { button } = setup({ status: null });
    expect(screen.getByText("Checking AI availability…")).toBeTruthy();
    expect(button().disabled).toBe(true);
  });

  it.each([
    ["server unavailable", { available: false, consented: true, message: "x" }, "llama3", true],
    ["no model chosen", { available: true, consented: true, message: ready }, "", true],
    ["ready", { available: true, consented: true, message: ready }, "llama3", false],
  ])("%s: disabled %j", (_name, status, model, disabled) => {
    expect(setup({ status, model }).button().disabled).toBe(disabled);
  });

  it("asks for consent once, stores it, then replaces the extra candidates with the answer", async () => {
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    const { seen, button } = setup({ status: { available: true, consented: false, message: ready } });
    fireEvent.click(button());
    await flush();
    expect(confirm).toHaveBeenCalledWith(placeAiConsentText);
    expect(shell.callsOf("set_place_ai_consent")).toEqual([{ command: "set_place_ai_consent", args: { consented: true } }]);
    expect(seen.status?.consented).toBe(true);
    expect(shell.callsOf("find_likely_places_with_ai")[0].args).toEqual({ request: placeAiRequest(item, "llama3") });
    expect(seen.suggestions.map((s) => s.label)).toEqual(["Hull, Yorkshire"]);
    expect(seen.busy).toBe(false);

    fireEvent.click(button());
    await flush();
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(shell.callsOf("find_likely_places_with_ai")).toHaveLength(2);
  });

  it("sends nothing when consent is declined, and asks again next time", async () => {
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    const { seen, button } = setup({ status: { available: true, consented: false, message: ready } });
    fireEvent.click(button());
    await flush();
    fireEvent.click(button());
    await flush();
    expect(confirm).toHaveBeenCalledTimes(2);
    expect(shell.calls).toEqual([]);
    expect(seen.suggestions.map((s) => s.label)).toEqual(["Earlier search hit"]);
  });

  it("a failed consent write sends no request", async () => {
    vi.spyOn(window, "confirm").mockReturnValue(true);
    shell.on("set_place_ai_consent", () => {
      throw "database is locked";
    });
    const { errors, seen, button } = setup({ status: { available: true, consented: false, message: ready } });
    fireEvent.click(button());
    await flush();
    expect(errors).toEqual(["database is locked"]);
    expect(seen.status?.consented).toBe(false);
    expect(shell.callsOf("find_likely_places_with_ai")).toEqual([]);
  });

  it("keeps earlier candidates when the request fails, and is busy while it runs", async () => {
    shell.hold("find_likely_places_with_ai");
    const { errors, seen, button } = setup({ status: { available: true, consented: true, message: ready } });
    fireEvent.click(button());
    await flush();
    expect(seen.busy).toBe(true);
    expect(button().disabled).toBe(true);
    shell.take("find_likely_places_with_ai").reject("Model returned invalid suggestions");
    await flush();
    expect(errors).toEqual(["Model returned invalid suggestions"]);
    expect(seen.suggestions.map((s) => s.label)).toEqual(["Earlier search hit"]);
    expect(seen.busy).toBe(false);
  });

  it("drops an answer that arrives after another item became current", async () => {
    shell.hold("find_likely_places_with_ai");
    const { seen, button, switchItem } = setup({ status: { available: true, consented: true, message: ready } });
    fireEvent.click(button());
    await flush();
    switchItem({ ...item, factId: "f2", rawPlace: "York" });
    shell.take("find_likely_places_with_ai").resolve([suggestion("Hull, Yorkshire")]);
    await flush();
    expect(seen.suggestions.map((s) => s.label)).toEqual(["Earlier search hit"]);
    expect(seen.busy).toBe(false);
  });
});
