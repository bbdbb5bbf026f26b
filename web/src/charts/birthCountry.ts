// Counting of relatives by the country of their recorded birthplaces, from a place map limited to
// those relatives. Each person counts once: under their one country, or as not mapped.

export interface PlaceBucket {
  countryCode: string;
  name: string;
  regionCode?: string | null;
  personIds: string[];
}

export interface PlaceMap {
  countries: PlaceBucket[];
  places: PlaceBucket[];
}

export interface CountrySlice {
  key: string;
  label: string;
  count: number;
  fraction: number;
  unmapped: boolean;
}

export interface BirthCountrySummary {
  total: number;
  mapped: number;
  slices: CountrySlice[];
}

export const unitedKingdomNations: Record<string, string> = {
  ENG: "England",
  NIR: "Northern Ireland",
  SCT: "Scotland",
  WLS: "Wales",
};

export const chartPalette = ["#b45f3d", "#b78b39", "#668c55", "#3e7d73", "#4e6f9b", "#725886", "#a16a86"];
export const unmappedColour = "#c8c8bb";

export const emptyPlaceMap: PlaceMap = { countries: [], places: [] };

export function sliceColour(slice: CountrySlice, position: number): string {
  return slice.unmapped ? unmappedColour : chartPalette[position % chartPalette.length];
}

/** The fraction as a whole percent, halves rounded up. */
export const percentOf = (fraction: number) => Math.round(fraction * 100);

const collator = new Intl.Collator();

function collect(map: Map<string, Map<string, string>>, personId: string, code: string, label: string) {
  let codes = map.get(personId);
  if (!codes) map.set(personId, (codes = new Map()));
  if (!codes.has(code)) codes.set(code, label);
}

export function birthCountrySlices(
  personIds: readonly string[],
  placeMap: PlaceMap,
  options: { splitUnitedKingdom?: boolean } = {},
): BirthCountrySummary {
  const ids = [...new Set(personIds)];
  const total = ids.length;

  const countriesOf = new Map<string, Map<string, string>>();
  for (const bucket of placeMap.countries ?? []) {
    for (const id of bucket.personIds ?? []) collect(countriesOf, id, bucket.countryCode, bucket.name);
  }
  const nationsOf = new Map<string, Map<string, string>>();
  if (options.splitUnitedKingdom) {
    for (const bucket of placeMap.places ?? []) {
      const nation = bucket.regionCode ?? "";
      if (bucket.countryCode !== "GB" || !(nation in unitedKingdomNations)) continue;
      for (const id of bucket.personIds ?? []) collect(nationsOf, id, nation, unitedKingdomNations[nation]);
    }
  }

  const slices = new Map<string, CountrySlice>();
  let mapped = 0;
  let unmapped = 0;
  for (const id of ids) {
    const countries = countriesOf.get(id);
    if (!countries || countries.size !== 1) {
      unmapped += 1;
      continue;
    }
    let [[key, label]] = countries;
    const nations = nationsOf.get(id);
    if (key === "GB" && nations?.size === 1) {
      const [[nation, nationLabel]] = nations;
      key = `GB:${nation}`;
      label = nationLabel;
    }
    let slice = slices.get(key);
    if (!slice) slices.set(key, (slice = { key, label, count: 0, fraction: 0, unmapped: false }));
    slice.count += 1;
    mapped += 1;
  }

  const ordered = [...slices.values()]
    .map((slice) => ({ ...slice, fraction: slice.count / total }))
    .sort((a, b) => b.count - a.count || collator.compare(a.label, b.label));
  if (unmapped > 0) {
    ordered.push({ key: "unmapped", label: "Not mapped", count: unmapped, fraction: unmapped / total, unmapped: true });
  }
  return { total, mapped, slices: ordered };
}
