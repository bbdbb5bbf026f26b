import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Person } from "../lib/types";
import { FakeShell } from "../test/fakeShell";
import type { PlaceMap } from "./mapLogic";

// A stand-in for the map library: it records what the view asks of it.
const maps: FakeMap[] = [];
class FakeMap {
  handlers = new Map<string, (event?: unknown) => unknown>();
  waiting = new Map<string, (() => unknown)[]>();
  sources = new Map<string, { data: unknown; attribution?: string; setData(d: unknown): void }>();
  /** Every data the sources were given, added or replaced, in order. */
  given: string[] = [];
  styleLoaded = true;
  flights: unknown[] = [];
  constructor(public options: { attributionControl?: unknown } = {}) {
    maps.push(this);
  }
  on(event: string, layerOrHandler: unknown, handler?: (event?: unknown) => unknown) {
    const key = typeof layerOrHandler === "string" ? `${event}:${layerOrHandler}` : event;
    this.handlers.set(key, (handler ?? layerOrHandler) as (event?: unknown) => unknown);
  }
  once(event: string, handler: () => unknown) {
    this.waiting.set(event, [...(this.waiting.get(event) ?? []), handler]);
  }
  /** Fires an event once-only handlers wait for. */
  fire(event: string) {
    const handlers = this.waiting.get(event) ?? [];
    this.waiting.delete(event);
    for (const handler of handlers) handler();
  }
  addSource(id: string, spec: { data: unknown; attribution?: string }) {
    const source = {
      data: spec.data,
      attribution: spec.attribution,
      setData: (d: unknown) => {
        source.data = d;
        this.given.push(id);
      },
    };
    this.sources.set(id, source);
    this.given.push(id);
  }
  getSource(id: string) {
    return this.sources.get(id);
  }
  addLayer() {}
  setPaintProperty() {}
  isStyleLoaded() {
    return this.styleLoaded;
  }
  resize() {}
  stop() {}
  flyTo(options: { center: [number, number] }) {
    // As the real library does for a position off the globe.
    if (Math.abs(options.center[1]) > 90) throw new Error(`Invalid LngLat latitude value: must be between -90 and 90`);
    this.flights.push(options);
  }
  easeTo() {}
  isMoving() {
    return false;
  }
  off() {}
  project() {
    return { x: 0, y: 0 };
  }
  getZoom() {
    return 1;
  }
  getCanvas() {
    return { style: {} };
  }
  /** The markers the library would find under the pointer. */
  markersUnder: unknown[] = [];
  queryRenderedFeatures() {
    return this.markersUnder;
  }
  remove() {}
}
/** The texts of the hover cards shown, and "-" for each removal, in order. */
const popups: string[] = [];
vi.mock("maplibre-gl", () => ({
  Map: FakeMap,
  Popup: class {
    setLngLat() {
      return this;
    }
    setDOMContent(content: HTMLElement) {
      popups.push(content.textContent ?? "");
      return this;
    }
    addTo() {
      return this;
    }
    remove() {
      popups.push("-");
    }
  },
  setWorkerUrl: () => {},
}));

// The people of each entry made, as the backend lists them when asked.
const peopleOf = new Map<string, string[]>();
const bucket = (id: string, name: string, personIds: string[], level = "locality") => {
  peopleOf.set(id, personIds);
  return {
    id,
    name,
    level,
    countryCode: "GB",
    regionCode: null,
    longitude: -0.3,
    latitude: 53.7,
    peopleCount: personIds.length,
    eventKinds: ["birth", "death"],
  };
};

const people = [
  { id: "a", name: "Ann", facts: [{ kind: "birth" }, { kind: "death" }] },
  { id: "b", name: "Bob", facts: [{ kind: "birth" }] },
] as unknown as Person[];

const everyFact = { eventKinds: [], locationQuery: "", yearStart: null, yearEnd: null, personIds: [] };

let shell: FakeShell;
beforeEach(() => {
  maps.length = 0;
  vi.stubGlobal(
    "ResizeObserver",
    class {
      observe() {}
      disconnect() {}
    },
  );
  vi.stubGlobal("fetch", async () => ({ ok: true, json: async () => ({ type: "FeatureCollection", features: [] }) }));
  shell = new FakeShell()
    .hold("get_place_map_compact")
    .on("get_place_map_people", (args) => ({ personIds: peopleOf.get(String(args.placeId)) ?? [] }))
    .on("list_people_window", (args) => {
      const found = people.filter((p) => (args.personIds as string[]).includes(p.id));
      return { total: found.length, offset: 0, people: found };
    });
  shell.install();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

async function mount(props: Partial<{ homePersonId: string | null; relationshipsLoading: boolean }> = {}) {
  const { default: FamilyPlacesMap } = await import("./FamilyPlacesMap");
  const onOpenPerson = vi.fn();
  const onViewPeople = vi.fn();
  render(
    <FamilyPlacesMap
      treeId="t1"
      relationships={[]}
      homePersonId={props.homePersonId ?? null}
      relationshipsLoading={props.relationshipsLoading}
      theme="light"
      onOpenPerson={onOpenPerson}
      onViewPeople={onViewPeople}
    />,
  );
  return { onOpenPerson, onViewPeople };
}

const answer = (places: ReturnType<typeof bucket>[], unresolved: PlaceMap["unresolved"] = []): PlaceMap => ({
  places,
  countries: [],
  unresolved,
  factKinds: ["birth", "death"],
  mappedPeopleCount: 1,
  totalPeopleCount: 2,
});

describe("FamilyPlacesMap", () => {
  it("credits the makers of the shapes and the places on the map itself", async () => {
    await mount();
    await act(async () => shell.take("get_place_map_compact").resolve(answer([bucket("loc:hull", "Hull", ["a"])])));
    const map = maps[0];
    await act(async () => {
      await map.handlers.get("load")?.();
    });
    expect(map.options.attributionControl).toBeTruthy();
    expect(map.sources.get("countries")?.attribution).toBe("Natural Earth");
    expect(map.sources.get("family-places")?.attribution).toBe("GeoNames (CC BY 4.0)");
  });

  it("keeps a marker's card and choice when the country under it hears the pointer too", async () => {
    await mount();
    const england = { ...bucket("country:GB", "United Kingdom", ["a", "b"], "country") };
    await act(async () =>
      shell.take("get_place_map_compact").resolve({ ...answer([bucket("loc:hull", "Hull", ["a"])]), countries: [england] }),
    );
    const map = maps[0];
    await act(async () => {
      await map.handlers.get("load")?.();
    });
    fireEvent.click(screen.getByRole("button", { name: "Clear selected place" }));
    popups.length = 0;
    const at = { lngLat: { lng: -0.3, lat: 53.7 }, point: { x: 10, y: 10 } };
    const onMarker = { ...at, features: [{ properties: { id: "loc:hull", count: 1 } }] };
    const onCountry = { ...at, features: [{ properties: { ISO_A2: "GB" } }] };
    // Over the marker: the library calls the marker's handlers, then the country's.
    map.markersUnder = [onMarker.features[0]];
    act(() => {
      map.handlers.get("mousemove:place-core")?.(onMarker);
      map.handlers.get("mousemove:country-ground")?.(onCountry);
    });
    expect(popups).toEqual(["Hull1 person mapped"]);
    act(() => {
      map.handlers.get("click:place-core")?.(onMarker);
      map.handlers.get("click:country-ground")?.(onCountry);
    });
    expect(screen.getByText("Hull", { selector: "h3" })).toBeTruthy();
    // Beside the marker, the country answers.
    map.markersUnder = [];
    act(() => {
      map.handlers.get("mousemove:country-ground")?.(onCountry);
      map.handlers.get("click:country-ground")?.(onCountry);
    });
    expect(popups.at(-1)).toBe("United Kingdom2 people mapped");
    expect(screen.getByText("United Kingdom", { selector: "h3" })).toBeTruthy();
  });

  it("asks for the selected entry's people with the filter of the answer shown", async () => {
    const { onViewPeople } = await mount();
    const asked = shell.take("get_place_map_compact");
    fireEvent.change(screen.getByLabelText("Location"), { target: { value: "hull" } });
    const hull = shell.take("get_place_map_compact");
    await act(async () => hull.resolve(answer([bucket("loc:hull", "Hull", ["b", "a"])])));
    await act(async () => {});
    expect(shell.callsOf("get_place_map_people").map((c) => c.args)).toEqual([
      { treeId: "t1", filter: hull.args.filter, placeId: "loc:hull" },
    ]);
    expect(screen.getByText("2 distinct people")).toBeTruthy();
    expect(screen.getAllByRole("button", { name: /^(Ann|Bob)$/ }).map((b) => b.textContent)).toEqual(["Bob", "Ann"]);
    fireEvent.click(screen.getByRole("button", { name: "View all 2 people" }));
    expect(onViewPeople).toHaveBeenCalledWith(["b", "a"]);
    // The earlier answer never shows, nor are its people asked for.
    await act(async () => asked.resolve(answer([bucket("loc:york", "York", ["a"])])));
    expect(shell.callsOf("get_place_map_people")).toHaveLength(1);

    // A failure shows in the card, which keeps its count and offers no list.
    shell.on("get_place_map_people", () => {
      throw "Database is locked";
    });
    fireEvent.change(screen.getByLabelText("Location"), { target: { value: "" } });
    await act(async () => shell.take("get_place_map_compact").resolve(answer([bucket("loc:york", "York", ["a"])])));
    await act(async () => {});
    expect(screen.getByText("York", { selector: "h3" })).toBeTruthy();
    expect(screen.getByText("1 distinct person")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Ann" })).toBeNull();
    expect(screen.getByRole("button", { name: "View all 1 person" }).hasAttribute("disabled")).toBe(true);
    expect(document.querySelector(".family-map-card .family-map-error")?.textContent).toBeTruthy();
  });

  it("names the first four people by id, asked for alone, and counts the rest", async () => {
    await mount();
    const ids = ["a", "b", "c", "d", "e", "f"];
    await act(async () => shell.take("get_place_map_compact").resolve(answer([bucket("loc:hull", "Hull", ids)])));
    await act(async () => {});
    expect(shell.callsOf("list_people_window").map((c) => c.args)).toEqual([
      { treeId: "t1", query: null, personIds: ["a", "b", "c", "d"], offset: 0, limit: 4 },
    ]);
    expect(screen.getByText("6 distinct people")).toBeTruthy();
    expect(screen.getByText("+4 more")).toBeTruthy();
  });

  it("starts with every kind of fact, offers the kinds the answer lists and narrows to those chosen", async () => {
    await mount();
    const first = shell.take("get_place_map_compact");
    expect(first.args.filter).toEqual(everyFact);
    await act(async () =>
      first.resolve({ ...answer([bucket("loc:hull", "Hull", ["a"])]), factKinds: ["death", "birth", "burial"] }),
    );
    const boxes = [...document.querySelectorAll<HTMLInputElement>(".family-map-kinds input")];
    expect(boxes.map((box) => [box.parentElement?.textContent, box.checked])).toEqual([
      ["birth", true],
      ["burial", true],
      ["death", true],
    ]);
    expect(screen.getByText(/Event types All events/)).toBeTruthy();
    fireEvent.click(boxes[1]);
    const narrowed = shell.take("get_place_map_compact");
    expect(narrowed.args.filter).toEqual({ ...everyFact, eventKinds: ["birth", "death"] });
    expect(screen.getByText(/Event types 2 selected/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Clear filters" }));
    expect(shell.take("get_place_map_compact").args.filter).toEqual(everyFact);
  });

  it("offers the ancestors only once the relationships are in", async () => {
    await mount({ homePersonId: "a", relationshipsLoading: true });
    const ancestors = () => screen.getByLabelText(/Direct-line ancestors/) as HTMLInputElement;
    expect(ancestors().disabled).toBe(true);
    await act(async () => shell.take("get_place_map_compact").resolve(answer([bucket("loc:hull", "Hull", ["a"])])));
    cleanup();
    await mount({ homePersonId: "a", relationshipsLoading: false });
    expect(ancestors().disabled).toBe(false);
  });

  it("ranks every place of a long answer, numbered in the order received", async () => {
    await mount();
    const many = Array.from({ length: 120 }, (_, i) => bucket(`loc:${i}`, `Place ${i}`, ["a"]));
    await act(async () => shell.take("get_place_map_compact").resolve(answer(many)));
    const rows = [...document.querySelectorAll(".family-map-ranked li")];
    expect(rows).toHaveLength(120);
    expect(rows[119].querySelector(".family-map-rank")?.textContent).toBe("120");
    expect(rows[119].querySelector("strong")?.textContent).toBe("Place 119");
  });

  it("applies only the newest answer and selects the top place", async () => {
    const { onOpenPerson, onViewPeople } = await mount();
    const first = shell.take("get_place_map_compact");
    expect(first.args).toEqual({
      treeId: "t1",
      filter: everyFact,
    });
    // A letter among the digits is dropped, and so is a fifth digit.
    fireEvent.change(screen.getByLabelText("From"), { target: { value: "18x502" } });
    expect((screen.getByLabelText("From") as HTMLInputElement).value).toBe("1850");
    const second = shell.take("get_place_map_compact");
    expect(second.args.filter).toMatchObject({ yearStart: 1850 });
    await act(async () => second.resolve(answer([bucket("loc:hull", "Hull", ["a"])])));
    await act(async () => first.resolve(answer([bucket("loc:york", "York", ["a", "b"])])));

    expect(screen.getByText("Hull", { selector: "h3" })).toBeTruthy();
    expect(screen.getByText("1 distinct person")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Ann" }));
    expect(onOpenPerson).toHaveBeenCalledWith("a");
    fireEvent.click(screen.getByRole("button", { name: "View all 1 person" }));
    expect(onViewPeople).toHaveBeenCalledWith(["a"]);
    expect(screen.getByRole("button", { name: /Clear filters/ })).toBeTruthy();
    expect(screen.queryByText("York")).toBeNull();
  });

  it("shows the review tab, a failed load and the map once ready", async () => {
    await mount();
    await act(async () => shell.take("get_place_map_compact").resolve(answer([bucket("loc:hull", "Hull", ["a"])], [])));
    fireEvent.mouseDown(screen.getByRole("tab", { name: /Needs review/ }));
    expect(screen.getByText("Every recorded place has a map match.")).toBeTruthy();

    // The map comes up: the places go on as points.
    await act(async () => {
      await maps[0].handlers.get("load")?.();
    });
    expect(maps[0].sources.get("family-places")?.data).toMatchObject({
      features: [{ properties: { id: "loc:hull", count: 1 }, geometry: { coordinates: [-0.3, 53.7] } }],
    });
    fireEvent.mouseDown(screen.getByRole("tab", { name: /Most represented/ }));
    fireEvent.click(screen.getByRole("button", { name: /Hull/ }));
    expect(maps[0].flights).toEqual([{ center: [-0.3, 53.7], zoom: 6, offset: [0, 0], duration: 320, essential: true }]);

    fireEvent.change(screen.getByLabelText("Location"), { target: { value: "zzz" } });
    await act(async () => shell.take("get_place_map_compact").reject("Invalid tree ID"));
    expect(screen.getByText("Family places could not be loaded.")).toBeTruthy();
    expect(screen.getByText("Hull", { selector: "h3" })).toBeTruthy();
    expect((screen.getByLabelText(/Direct-line ancestors/) as HTMLInputElement).disabled).toBe(true);
    expect(screen.getByText("Choose a Home person first")).toBeTruthy();
  });

  it.each([
    { from: "Most represented", key: "ArrowRight", to: "Needs review" },
    { from: "Most represented", key: "End", to: "Needs review" },
    { from: "Needs review", key: "ArrowLeft", to: "Most represented" },
    { from: "Needs review", key: "Home", to: "Most represented" },
    // The keys wrap round at either end.
    { from: "Needs review", key: "ArrowRight", to: "Most represented" },
  ])("moves from $from to $to with $key, and shows that tab", async ({ from, key, to }) => {
    await mount();
    await act(async () => shell.take("get_place_map_compact").resolve(answer([bucket("loc:hull", "Hull", ["a"])], [])));
    const start = screen.getByRole("tab", { name: new RegExp(from) });
    fireEvent.mouseDown(start);
    expect(document.activeElement).toBe(start);
    await act(async () => {
      fireEvent.keyDown(start, { key });
      // The focus moves on the next turn of the event loop.
      await new Promise((settle) => setTimeout(settle, 0));
    });
    const target = screen.getByRole("tab", { name: new RegExp(to) });
    expect(document.activeElement).toBe(target);
    expect(target.getAttribute("aria-selected")).toBe("true");
    expect(screen.getByRole("tabpanel").getAttribute("aria-labelledby")).toBe(target.id);
    if (to === "Needs review") expect(screen.getByText("Every recorded place has a map match.")).toBeTruthy();
    else expect(screen.getByRole("button", { name: /Hull/ })).toBeTruthy();
  });

  it("lists a stored place whose position is off the globe but neither draws nor flies to it", async () => {
    await mount();
    const broken = { ...bucket("loc:broken", "Broken", ["a", "b"]), latitude: 120, longitude: 500 };
    await act(async () => shell.take("get_place_map_compact").resolve(answer([broken, bucket("loc:hull", "Hull", ["a"])])));
    await act(async () => {
      await maps[0].handlers.get("load")?.();
    });
    expect(maps[0].sources.get("family-places")?.data).toMatchObject({
      features: [{ properties: { id: "loc:hull" } }],
    });
    fireEvent.click(screen.getByRole("button", { name: /Broken/ }));
    expect(maps[0].flights).toEqual([]);
    expect(screen.getByText("Broken", { selector: "h3" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /Hull/ }));
    expect(maps[0].flights).toHaveLength(1);
  });

  describe("a long answer and the map's first drawing", () => {
    const many = Array.from({ length: 120 }, (_, i) => bucket(`loc:${i}`, `Place ${i}`, ["a"]));
    const rows = () => document.querySelectorAll(".family-map-ranked li").length;
    const places = (map: FakeMap) => (map.sources.get("family-places")?.data as { features: unknown[] }).features;

    it("starts the map with an answer already here, given once, and keeps the rows drawn", async () => {
      await mount();
      await act(async () => shell.take("get_place_map_compact").resolve(answer(many)));
      expect(rows()).toBe(120);
      const map = maps[0];
      map.styleLoaded = false;
      await act(async () => {
        await map.handlers.get("load")?.();
      });
      expect(places(map)).toHaveLength(120);
      // The map takes its data in while its style is busy; once it has, nothing is given again.
      expect(rows()).toBe(120);
      map.styleLoaded = true;
      await act(async () => map.fire("idle"));
      await act(async () => map.fire("idle"));
      expect(map.given).toEqual(["countries", "family-places"]);
      expect(rows()).toBe(120);
      // The top place is selected in the data the map started with, as in the answers that follow.
      fireEvent.click(screen.getByRole("button", { name: /Place 1\b/ }));
      expect(map.given).toEqual(["countries", "family-places", "family-places", "countries"]);
    });

    it("takes in its boundaries and places only once its first answer is drawn, and starts with it", async () => {
      await mount();
      const map = maps[0];
      const loading = map.handlers.get("load")?.();
      await act(async () => {});
      // Taken in first, they would hold the page while the answer waits.
      expect(map.given).toEqual([]);
      expect(document.querySelector(".family-map-still.is-hidden")).toBeNull();
      map.styleLoaded = false;
      await act(async () => shell.take("get_place_map_compact").resolve(answer(many)));
      expect(screen.getByText("Place 0", { selector: "h3" })).toBeTruthy();
      await act(async () => {
        await loading;
      });
      // Given once, with the top place it selects.
      expect(places(map)).toHaveLength(120);
      expect(map.given).toEqual(["countries", "family-places"]);
      // The still map stays until the answer is drawn.
      expect(document.querySelector(".family-map-still.is-hidden")).toBeNull();
      map.styleLoaded = true;
      await act(async () => map.fire("idle"));
      expect(document.querySelector(".family-map-still.is-hidden")).toBeTruthy();
      expect(rows()).toBe(120);
      expect(map.given).toHaveLength(2);
    });

    it("draws every row when the map fails instead", async () => {
      await mount();
      const map = maps[0];
      const loading = map.handlers.get("load")?.();
      await act(async () => shell.take("get_place_map_compact").resolve(answer(many)));
      await act(async () => {
        await loading;
      });
      await act(async () => map.handlers.get("error")?.({ error: { message: "Context lost" } }));
      expect(screen.getByText(/Interactive map unavailable: Context lost/)).toBeTruthy();
      expect(rows()).toBe(120);
    });

    it("takes in its boundaries with no places when its first answer fails", async () => {
      await mount();
      const map = maps[0];
      const loading = map.handlers.get("load")?.();
      await act(async () => shell.take("get_place_map_compact").reject("Invalid tree ID"));
      await act(async () => {
        await loading;
      });
      expect(places(map)).toHaveLength(0);
      expect(document.querySelector(".family-map-still.is-hidden")).toBeTruthy();
    });
  });
});
