// The date reader: the forms it reads, and a table of real date texts from public GEDCOM files
// (tests/fixtures/date-texts) read by hand first. Half A of the table (by source repository) was
// looked at while the reader was written, half B only once it was done: there it read 18 of 245
// texts wrong, in six kinds of text the reader now reads.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <array>
#include <map>
#include <sstream>

#include "base/dates.h"

namespace fs = std::filesystem;
using base::read_date;

namespace {

constexpr std::optional<int32_t> kOpen = std::nullopt;

struct Case {
  const char* text;
  std::optional<int32_t> lower, upper;
  const char* label;  // null: no reading at all
};

void expect_reads(const Case& c) {
  SCOPED_TRACE(c.text);
  auto got = read_date(c.text);
  if (!c.label) {
    EXPECT_FALSE(got) << got->label;
    return;
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(got->lower, c.lower);
  EXPECT_EQ(got->upper, c.upper);
  EXPECT_EQ(got->label, c.label);
}

TEST(DateReader, YearsBeforeChristAreNeverTheSameNumberAfter) {
  const Case cases[] = {
      {"1996 BC", -1995, -1995, "recorded year 1996 BC"},
      {"ABT 1996 BC", -2000, -1990, "estimated around 1996 BC"},
      {"BEF 1917 BC", kOpen, -1917, "before 1917 BC"},
      {"AFT 51 BC", -49, kOpen, "after 51 BC"},
      {"5 AUG 1100 B.C.", -1099, -1099, "recorded year 1100 BC"},
      {"44 B. C.", -43, -43, "recorded year 44 BC"},
      {"15 MAR 44 BCE", -43, -43, "recorded year 44 BC"},
      {"1 BC", 0, 0, "recorded year 1 BC"},
      {"44 v. Chr.", -43, -43, "recorded year 44 BC"},
      {"44 av. J.-C.", -43, -43, "recorded year 44 BC"},
      {"44 f.Kr.", -43, -43, "recorded year 44 BC"},
      {"AD 33", 33, 33, "recorded year 33"},
      {"14 A.D.", 14, 14, "recorded year 14"},
      {"abt. 716 BC (or 725)", -724, -710, "range interpreted as recorded year 725 BC\u2013estimated around 716 BC"},
      {"18 to 26 BC", -25, -17, "range interpreted as recorded year 18 BC\u2013recorded year 26 BC"},
      {"BET 100 BC AND 50 BC", -99, -49, "range interpreted as recorded year 100 BC\u2013recorded year 50 BC"},
      {"0 BC", kOpen, kOpen, nullptr},
      {"12345 BC", kOpen, kOpen, nullptr},
  };
  for (const auto& c : cases) expect_reads(c);
  EXPECT_EQ(base::year_text(1850), "1850");
  EXPECT_EQ(base::year_text(0), "1 BC");
  EXPECT_EQ(base::year_text(-43), "44 BC");
}

TEST(DateReader, CalendarEscapesReadAsTheYearsTheyFallIn) {
  const Case cases[] = {
      {"@#DJULIAN@ 26 NOV 1548", 1548, 1548, "recorded year 1548"},
      {"@#DJULIAN@ AFT 6 DEC 1520", 1520, kOpen, "after 1520"},
      {"BEF @#DJULIAN@ 12 NOV 1562", kOpen, 1562, "before 1562"},
      {"@#DJULIAN@ BET 15 NOV 1524 AND 17 JAN 1560", 1524, 1560,
       "range interpreted as recorded year 1524\u2013recorded year 1560"},
      {"@#DGREGORIAN@ 31 DEC 1997", 1997, 1997, "recorded year 1997"},
      {"JULIAN 1700", 1700, 1700, "recorded year 1700"},
      // Tishri begins the Hebrew year in the autumn; Tevet straddles the turn of ours.
      {"@#DHEBREW@ 1 TSH 5758", 1997, 1997, "recorded year 1997"},
      {"@#DHEBREW@ 2 TVT 5758", 1997, 1998, "range interpreted as recorded year 1997\u2013recorded year 1998"},
      {"@#DHEBREW@ 14 NSN 5758", 1998, 1998, "recorded year 1998"},
      {"@#DHEBREW@ 5758", 1997, 1998, "range interpreted as recorded year 1997\u2013recorded year 1998"},
      {"@#DFRENCH R@ 5 VEND 0010", 1801, 1801, "recorded year 1801"},
      {"@#DFRENCH R@ 11 NIVO 6", 1797, 1798, "range interpreted as recorded year 1797\u2013recorded year 1798"},
      {"FRENCH_R 1 GERM 12", 1804, 1804, "recorded year 1804"},
      {"@#DROMAN@ 12", kOpen, kOpen, nullptr},
      {"@#DUNKNOWN@ 1850", kOpen, kOpen, nullptr},
      // Without its escape a Hebrew or republican year is no year of ours.
      {"2 TVT 5758", kOpen, kOpen, nullptr},
      {"11 NIVO 0006", kOpen, kOpen, nullptr},
  };
  for (const auto& c : cases) expect_reads(c);
}

TEST(DateReader, QualifiersRangesAndAlternativesAsWritten) {
  const Case cases[] = {
      {"INT 1850 (about then)", 1850, 1850, "recorded year 1850"},
      {"(Ostern 1912)", 1912, 1912, "recorded year 1912"},
      {"(No idea of the date)", kOpen, kOpen, nullptr},
      {"Abt. 1745", 1740, 1750, "estimated around 1745"},
      {"c1870", 1865, 1875, "estimated around 1870"},
      {"4 Mar About 1638", 1633, 1643, "estimated around 1638"},
      {"Bef. 1896", kOpen, 1895, "before 1896"},
      {"pre 1935", kOpen, 1934, "before 1935"},
      {"by abt. 1270", kOpen, 1275, "by 1270"},
      {"um 1850", 1845, 1855, "estimated around 1850"},
      {"vor 1850", kOpen, 1849, "before 1850"},
      {"après 1850", 1851, kOpen, "after 1850"},
      {"BEF ABT 1892", kOpen, 1891, "before 1892"},
      {"BEF 29 MAR 1762", kOpen, 1762, "before 1762"},
      {"BEF JAN 1762", kOpen, 1761, "before 1762"},
      {"AFT 5 DEC 1900", 1900, kOpen, "after 1900"},
      {"AFT 31 DEC 1900", 1901, kOpen, "after 1900"},
      {"EST BET 1921 AND 1994", 1921, 1994, "range interpreted as recorded year 1921\u2013recorded year 1994"},
      {"BTW. 1937-1940", 1937, 1940, "range interpreted as recorded year 1937\u2013recorded year 1940"},
      {"BETWEEN 1847 1865", 1847, 1865, "range interpreted as recorded year 1847\u2013recorded year 1865"},
      {"zwischen 1850 und 1860", 1850, 1860, "range interpreted as recorded year 1850\u2013recorded year 1860"},
      {"1987–2020", 1987, 2020, "range interpreted as recorded year 1987\u2013recorded year 2020"},
      {"1816 to 1883", 1816, 1883, "range interpreted as recorded year 1816\u2013recorded year 1883"},
      {"1661 or 1662", 1661, 1662, "range interpreted as recorded year 1661\u2013recorded year 1662"},
      {"1833;1848", 1833, 1848, "range interpreted as recorded year 1833\u2013recorded year 1848"},
      {"1881,1883", 1881, 1883, "range interpreted as recorded year 1881\u2013recorded year 1883"},
      {"CAL 1732? CAL 1736?", 1727, 1741, "range interpreted as estimated around 1732\u2013estimated around 1736"},
      {"1903? AFT 1918?", 1903, kOpen, "range interpreted as recorded year 1903\u2013after 1918"},
      {"1096 (or 1100+)", 1096, kOpen, "range interpreted as recorded year 1096\u20131100 or later"},
      {"24? 20? MAY 1926", 1926, 1926, "recorded year 1926"},
      // An alternative whose year cannot be read leaves the whole unread: the others would leave it out.
      {"1030 or 36", kOpen, kOpen, nullptr},
      {"abt. 1276 (or '82)", kOpen, kOpen, nullptr},
      {"1920s?", 1920, 1929, "range interpreted as recorded year 1920\u2013recorded year 1929"},
      {"1600&#39;s", 1600, 1699, "range interpreted as recorded year 1600\u2013recorded year 1699"},
      {"1815/1816", 1815, 1816, "historical dual year 1815/16"},
      {"12 MAR 1637/1638", 1637, 1638, "historical dual year 1637/38"},
      {"1850/1860", 1850, 1860, "range interpreted as recorded year 1850\u2013recorded year 1860"},
      {"1850/03/12", 1850, 1850, "recorded year 1850"},
      {"1708/10", 1708, 1708, "recorded year 1708"},
      {"1978-05-29", 1978, 1978, "recorded year 1978"},
      {"1975-Q2", 1975, 1975, "recorded year 1975"},
      {"2/14/2022 12:58:03 PM", 2022, 2022, "recorded year 2022"},
      {"ABT 968", 963, 973, "estimated around 968"},
      {"2 APR  742", 742, 742, "recorded year 742"},
      {"20 MAR <1882", kOpen, 1881, "before 1882"},
      {"12345", kOpen, kOpen, nullptr},
      {"30 MAR 36", kOpen, kOpen, nullptr},
      {"SUBMITTED", kOpen, kOpen, nullptr},
  };
  for (const auto& c : cases) expect_reads(c);
}

TEST(DateReader, NamesTheFirstAndLastYearOfWhatItReads) {
  auto range = read_date("BET 1840 AND 1850");
  ASSERT_TRUE(range);
  EXPECT_EQ(range->first, 1840);
  EXPECT_EQ(range->last, 1850);
  auto about = read_date("ABT 1850");
  ASSERT_TRUE(about);
  EXPECT_EQ(about->first, 1850);
  EXPECT_EQ(about->last, 1850);
  auto bc = read_date("abt. 44 BC");
  ASSERT_TRUE(bc);
  EXPECT_EQ(bc->first, -43);
}

// Two plain dates of one year are ordered by their days; anything less plain gives nothing.
TEST(DateReader, GivesTheDaysOfAPlainDate) {
  struct Case {
    const char* text;
    int32_t first, last;  // 0: nothing
  } const cases[] = {
      {"4 MAY 1885", 18850504, 18850504},
      {"04 may 1885", 18850504, 18850504},
      {"MAY 1885", 18850501, 18850531},
      {" 21  JUN  1885 ", 18850621, 18850621},
      {"1885", 0, 0},
      {"ABT 4 MAY 1885", 0, 0},
      {"BEF MAY 1885", 0, 0},
      {"4 MAY 1885/86", 0, 0},
      {"32 MAY 1885", 0, 0},
      {"4 MAI 1885", 0, 0},
      {"4 MAY 85", 0, 0},
      {"@#DJULIAN@ 4 MAY 1885", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto days = base::day_span(c.text);
    if (c.first == 0) {
      EXPECT_FALSE(days);
    } else {
      ASSERT_TRUE(days);
      EXPECT_EQ(days->first, c.first);
      EXPECT_EQ(days->second, c.last);
    }
  }
}

// ---- Real date texts ------------------------------------------------------------------------

struct Row {
  std::string text, repository, file, half;
  bool none = false;  // the text names no year
  std::optional<int32_t> lower, upper;
};

std::optional<int32_t> year_cell(const std::string& cell) {
  if (cell == "*") return std::nullopt;
  return static_cast<int32_t>(std::stol(cell));
}

std::vector<Row> read_table(const fs::path& path) {
  std::vector<Row> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::stringstream cut(line);
    std::string cell;
    while (std::getline(cut, cell, '\t')) cells.push_back(cell);
    cells.resize(6);
    Row row{cells[0], cells[1], cells[2], cells[3]};
    if (cells[4] == "none") {
      row.none = true;
    } else {
      row.lower = year_cell(cells[4]);
      row.upper = year_cell(cells[5]);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

enum class Outcome { kRight, kWider, kUnknown, kWrong };

// Right: the years decided by hand. Wider: those and more (true, if less precise). Unknown: no
// reading. Wrong: a reading that leaves out a year the text allows, or years where it names none.
Outcome score(const Row& row, const std::optional<base::DateReading>& got) {
  if (!got) return row.none ? Outcome::kRight : Outcome::kUnknown;
  if (row.none) return Outcome::kWrong;
  if (got->lower == row.lower && got->upper == row.upper) return Outcome::kRight;
  const bool lower_holds = !got->lower || (row.lower && *got->lower <= *row.lower);
  const bool upper_holds = !got->upper || (row.upper && *got->upper >= *row.upper);
  return lower_holds && upper_holds ? Outcome::kWider : Outcome::kWrong;
}

// The one text no rule tells from a year of the first millennium as GEDCOM writes it ("12 MAR
// 996"): a year cut short in its file, read as October 188.
const char* const kKnownMisreading = "31 OCT 188";

TEST(DateReader, RealDateTextsNeverReadAsAWrongYear) {
  const auto rows = read_table(fs::path(WENDRAKE_FIXTURES_DIR) / "date-texts" / "real_date_texts.tsv");
  ASSERT_EQ(rows.size(), 828u);
  std::map<std::string, std::array<int, 4>> tally;
  for (const auto& row : rows) {
    const Outcome outcome = score(row, read_date(row.text));
    ++tally[row.half][static_cast<int>(outcome)];
    if (row.text != kKnownMisreading) EXPECT_NE(outcome, Outcome::kWrong) << row.text << " (" << row.repository << ")";
  }
  for (const auto& [half, t] : tally) {
    const double all = t[0] + t[1] + t[2] + t[3];
    std::printf("half %s, %d texts: right %.1f%%, wider %.1f%%, unknown %.1f%%, wrong %.1f%%\n", half.c_str(),
                static_cast<int>(all), 100 * t[0] / all, 100 * t[1] / all, 100 * t[2] / all, 100 * t[3] / all);
  }
  // The figures reached, which the page's reader reaches too (web/src/lib/dates.test.ts): a change
  // to either reader shows here and there. Right, wider, unknown, wrong.
  EXPECT_EQ(tally["A"], (std::array<int, 4>{547, 3, 33, 0}));
  EXPECT_EQ(tally["B"], (std::array<int, 4>{244, 0, 0, 1}));
}

}  // namespace
