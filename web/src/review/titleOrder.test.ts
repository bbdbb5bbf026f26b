// The backend orders Review's queue by titles in the collation of the locale the page's collator
// resolves, and its tests hold that order to this table of titles: here the table is held to the
// page's own collator, so that the two agree.
import { describe, expect, it } from "vitest";
import table from "./titleOrder.json";

// The table's groups as the collator orders its titles, listed backwards so that only the collator
// can bring them into the table's order; titles it finds equal share a group.
function groupsByCollator(groups: string[][], collator: Intl.Collator): string[][] {
  const titles = groups.flat().reverse().sort(collator.compare);
  const out: string[][] = [];
  titles.forEach((title, i) => {
    if (i > 0 && collator.compare(titles[i - 1], title) === 0) out[out.length - 1].push(title);
    else out.push([title]);
  });
  return out;
}

const asSets = (groups: string[][]) => groups.map((group) => [...group].sort());

describe("the shared table of titles", () => {
  it("is in the order of the page's collator, titles it finds equal grouped", () => {
    expect(asSets(groupsByCollator(table.groups, new Intl.Collator()))).toEqual(asSets(table.groups));
  });

  it("is in the order of en-US-u-va-posix, which WebKit resolves where the environment names no language", () => {
    const posix = new Intl.Collator("en-US-u-va-posix");
    expect(asSets(groupsByCollator(table.posixGroups, posix))).toEqual(asSets(table.posixGroups));
  });
});
