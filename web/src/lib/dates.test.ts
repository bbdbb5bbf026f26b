import table from "../../../tests/fixtures/date-texts/real_date_texts.tsv?raw";
import { describe, expect, it } from "vitest";
import { readDate, yearText } from "./dates";

describe("readDate", () => {
  it.each([
    ["1996 BC", -1995, -1995, "recorded year 1996 BC"],
    ["ABT 990 BC", -994, -984, "estimated around 990 BC"],
    ["5 AUG 1100 B.C.", -1099, -1099, "recorded year 1100 BC"],
    ["18 to 26 BC", -25, -17, "range interpreted as recorded year 18 BC\u2013recorded year 26 BC"],
    ["@#DJULIAN@ AFT 6 DEC 1520", 1520, null, "after 1520"],
    ["BEF 29 MAR 1762", null, 1762, "before 1762"],
    ["BEF JAN 1762", null, 1761, "before 1762"],
    ["AFT 31 DEC 1900", 1901, null, "after 1900"],
    ["@#DHEBREW@ 2 TVT 5758", 1997, 1998, "range interpreted as recorded year 1997\u2013recorded year 1998"],
    ["@#DFRENCH R@ 5 VEND 0010", 1801, 1801, "recorded year 1801"],
    ["INT 1850 (about then)", 1850, 1850, "recorded year 1850"],
    ["1723/24", 1723, 1724, "historical dual year 1723/24"],
    ["BET 1840 AND 1850", 1840, 1850, "range interpreted as recorded year 1840\u2013recorded year 1850"],
    ["vor 1850", null, 1849, "before 1850"],
  ])("reads %s", (text, lower, upper, label) => {
    expect(readDate(text)).toMatchObject({ lower, upper, label });
  });

  it("reads nothing it cannot surely read", () => {
    for (const text of ["", "Spring", "@#DROMAN@ 12", "1030 or 36", "abt. 1276 (or '82)", "18500", "2 TVT 5758"]) {
      expect(readDate(text)).toBeNull();
    }
  });

  it("writes years before Christ as people do", () => {
    expect(yearText(1850)).toBe("1850");
    expect(yearText(0)).toBe("1 BC");
    expect(yearText(-43)).toBe("44 BC");
  });
});

// The table the program's reader is held to (base_dates_test.cc): the same counts here, so that the
// page and the program read every one of these texts alike.
describe("real date texts", () => {
  type Outcome = "right" | "wider" | "unknown" | "wrong";
  const year = (cell: string) => (cell === "*" ? null : Number(cell));

  it("never read as a wrong year, and as the program reads them", () => {
    const counts: Record<string, Record<Outcome, number>> = {};
    const wrong: string[] = [];
    for (const line of table.split("\n")) {
      if (line === "" || line.startsWith("#")) continue;
      const [text, repository, , half, lowerCell, upperCell] = line.split("\t");
      const got = readDate(text);
      let outcome: Outcome;
      if (lowerCell === "none") {
        outcome = got ? "wrong" : "right";
      } else if (!got) {
        outcome = "unknown";
      } else {
        const lower = year(lowerCell);
        const upper = year(upperCell);
        if (got.lower === lower && got.upper === upper) outcome = "right";
        else {
          const lowerHolds = got.lower === null || (lower !== null && got.lower <= lower);
          const upperHolds = got.upper === null || (upper !== null && got.upper >= upper);
          outcome = lowerHolds && upperHolds ? "wider" : "wrong";
        }
      }
      counts[half] ??= { right: 0, wider: 0, unknown: 0, wrong: 0 };
      counts[half][outcome]++;
      if (outcome === "wrong") wrong.push(`${text} (${repository})`);
    }
    // The one text no rule tells from a year of the first millennium ("12 MAR 996"): a year cut
    // short in its file.
    expect(wrong).toEqual(["31 OCT 188 (OS2World/APP-MISC-GED2WWW)"]);
    expect(counts).toEqual(expectedCounts);
  });
});

const expectedCounts = {
  A: { right: 547, wider: 3, unknown: 33, wrong: 0 },
  B: { right: 244, wider: 0, unknown: 0, wrong: 1 },
};
