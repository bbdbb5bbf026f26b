// The order the backend gives Review's queue is checked in its own tests against this same table
// of titles: here the table is checked against the view's own sort.
import { describe, expect, it } from "vitest";
import { issue } from "./testFixtures";
import { reviewQueue } from "./reviewLogic";
import table from "./titleOrder.json";

describe("the shared table of titles", () => {
  it("is in the order the view sorts its queue, equal titles in the list's order", () => {
    const titles = table.groups.flat();
    // Listed backwards, so that only the sort can bring them into the table's order.
    const listed = [...titles].reverse().map((title, i) =>
      issue({ key: `k${i}`, title, category: "disconnected", severity: "low", fixEffort: "manual" }),
    );
    const shown = reviewQueue(listed, { showClosed: false, category: "all", sort: "severity" });
    const groupOf = new Map(table.groups.flatMap((group, g) => group.map((title) => [title, g] as const)));
    expect(shown.map((i) => groupOf.get(i.title))).toEqual(table.groups.flatMap((group, g) => group.map(() => g)));
    // Titles the collator finds equal keep the list's order.
    for (const group of table.groups.filter((g) => g.length > 1)) {
      const keys = shown.filter((i) => group.includes(i.title)).map((i) => i.key);
      expect(keys).toEqual(listed.filter((i) => group.includes(i.title)).map((i) => i.key));
    }
  });

  it("is in the order the view sorts its queue where the page's collator resolves en-US-u-va-posix", () => {
    // WebKit resolves that locale where the environment names no language.
    const Plain = Intl.Collator;
    const Posix = function (locales?: string | string[], options?: Intl.CollatorOptions) {
      return new Plain(locales ?? "en-US-u-va-posix", options);
    } as unknown as typeof Intl.Collator;
    Intl.Collator = Posix;
    try {
      const titles = table.posixGroups.flat();
      const listed = [...titles].reverse().map((title, i) => issue({ key: `k${i}`, title }));
      const shown = reviewQueue(listed, { showClosed: false, category: "all", sort: "severity" });
      const groupOf = new Map(table.posixGroups.flatMap((group, g) => group.map((title) => [title, g] as const)));
      expect(shown.map((i) => groupOf.get(i.title))).toEqual(
        table.posixGroups.flatMap((group, g) => group.map(() => g)),
      );
    } finally {
      Intl.Collator = Plain;
    }
  });
});
