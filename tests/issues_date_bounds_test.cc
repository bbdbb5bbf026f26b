#include <gtest/gtest.h>

#include "issues/date_bounds.h"
#include "issues/normalize.h"
#include "issues/rules.h"

using issues::bounds;
using issues::DateBounds;

namespace {

struct Reading {
  const char* text;
  std::optional<DateBounds> expected;
};

DateBounds both(const char* label, int32_t lower, int32_t upper) { return {label, lower, upper}; }

TEST(DateBounds, ReadsTheDocumentedForms) {
  const Reading cases[] = {
      {"1850", both("recorded year 1850", 1850, 1850)},
      {"12 MAR 1851", both("recorded year 1851", 1851, 1851)},
      {"abt 1850", both("estimated around 1850", 1845, 1855)},
      {"Abt 1850", both("estimated around 1850", 1845, 1855)},
      {"CIRCA 1850", both("estimated around 1850", 1845, 1855)},
      {"ca. 1850", both("estimated around 1850", 1845, 1855)},
      {"EST 1850", both("estimated around 1850", 1845, 1855)},
      {"BEF 1900", DateBounds{"before 1900", std::nullopt, 1899}},
      {"before 1900", DateBounds{"before 1900", std::nullopt, 1899}},
      {"AFT 1900", DateBounds{"after 1900", 1901, std::nullopt}},
      {"1750/51", both("historical dual year 1750/51", 1750, 1751)},
      {"1799/00", both("historical dual year 1799/00", 1799, 1800)},
      {"1750/1", both("historical dual year 1750/51", 1750, 1751)},
      {"ABT 1750/51", both("estimated around 1750", 1745, 1756)},
      {"BEF 1750/51", DateBounds{"before 1750", std::nullopt, 1749}},
      // Two years that do not follow each other are either of them, not a dual year of 68 years.
      {"1850/1860", both("range interpreted as recorded year 1850\u2013recorded year 1860", 1850, 1860)},
      {"1700 or 1750/51",
       both("range interpreted as recorded year 1700\u2013historical dual year 1750/51", 1700, 1751)},
      {"BET 1840 AND 1850", both("range interpreted as recorded year 1840\u2013recorded year 1850", 1840, 1850)},
      {"bet 1840 and 1850", both("range interpreted as recorded year 1840\u2013recorded year 1850", 1840, 1850)},
      {"BETWEEN 1840 AND 1850", both("range interpreted as recorded year 1840\u2013recorded year 1850", 1840, 1850)},
      {"FROM ABT 1840 TO 1850", both("range interpreted as estimated around 1840\u2013recorded year 1850", 1835, 1850)},
      {"BET 1840 AND 1830", both("range interpreted as recorded year 1840\u2013recorded year 1830", 1840, 1830)},
      {"BET 1840", both("recorded year 1840", 1840, 1840)},
      {"FROM 1840", both("recorded year 1840", 1840, 1840)},
      {"BETWEEN 1840 1850", both("range interpreted as recorded year 1840\u2013recorded year 1850", 1840, 1850)},
      {"c. 1850", both("estimated around 1850", 1845, 1855)},
      {"1850 ABT", both("recorded year 1850", 1850, 1850)},
      {"  1850 \n", both("recorded year 1850", 1850, 1850)},
      {"0850", both("recorded year 850", 850, 850)},
      {"12345", std::nullopt},
      {"99999 1850", both("recorded year 1850", 1850, 1850)},
      {"0050", std::nullopt},
      {"2201", std::nullopt},
      {"99", std::nullopt},
      {"unknown", std::nullopt},
      {"UNKNOWN", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"BET AND 1850", std::nullopt},
      {"BET 1840 AND later", std::nullopt},
      {"MAR", std::nullopt},
      // Ranges inside ranges read part by part, as the reader always has.
      {"FROM BET 1800 AND 1810 TO 1850",
       both("range interpreted as range interpreted as recorded year 1800\u2013recorded year 1810\u2013recorded "
            "year 1850",
            1800, 1850)},
      {"BET 1800 AND BET 1810 AND 1820",
       both("range interpreted as recorded year 1800\u2013range interpreted as recorded year 1810\u2013recorded "
            "year 1820",
            1800, 1820)},
      {"BET BET 1800 AND FROM 1810 TO 1820",
       both("range interpreted as recorded year 1800\u2013range interpreted as recorded year 1810\u2013recorded "
            "year 1820",
            1800, 1820)},
      {"BET 1800 AND BET 1810", both("range interpreted as recorded year 1800\u2013recorded year 1810", 1800, 1810)},
      {"FROM 1800 TO FROM ABT 1810 TO BEF 1820",
       both("range interpreted as recorded year 1800\u2013range interpreted as estimated around 1810\u2013before "
            "1820",
            1800, 1819)},
      {"BET 1800 AND BET unknown AND 1820", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = bounds(c.text);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(got->label, c.expected->label);
      EXPECT_EQ(got->lower, c.expected->lower);
      EXPECT_EQ(got->upper, c.expected->upper);
    }
  }
}

// A date text that nests one range in the next thousands of times once took a call and a copy of the
// rest of the text per level: 20,000 levels overflowed the stack. Such a text gives no bounds now,
// at once; a handful of levels still reads.
TEST(DateBounds, DeeplyNestedRangesGiveNoBoundsWithoutExhaustingTheStack) {
  auto nested = [](int levels, std::string_view keyword, std::string_view separator) {
    std::string text;
    for (int i = 0; i < levels; ++i) {
      text += keyword;
      text += "1800";
      text += separator;
    }
    return text + "1900";
  };
  EXPECT_EQ(bounds(nested(20000, "BET ", " AND ")), std::nullopt);
  EXPECT_EQ(bounds(nested(60000, "FROM ", " TO ")), std::nullopt);
  EXPECT_EQ(bounds(nested(17, "BET ", " AND ")), std::nullopt);

  auto sixteen = bounds(nested(16, "BET ", " AND "));
  ASSERT_TRUE(sixteen);
  EXPECT_EQ(sixteen->lower, 1800);
  EXPECT_EQ(sixteen->upper, 1900);
  std::string label;
  for (int i = 0; i < 16; ++i) label += "range interpreted as recorded year 1800\u2013";
  EXPECT_EQ(sixteen->label, label + "recorded year 1900");
}

// A year before Christ is that many years before year 1, in the bounds and in the label: the rules
// once read "1996 BC" as 1996 and proposed removing correct deaths of the biblical lines.
TEST(DateBounds, YearsBeforeChristCountBackwards) {
  EXPECT_EQ(bounds("1996 BC"), (DateBounds{"recorded year 1996 BC", -1995, -1995}));
  EXPECT_EQ(bounds("ABT 1847 B.C."), (DateBounds{"estimated around 1847 BC", -1851, -1841}));
  using issues::FactRow;
  std::vector<FactRow> facts = {FactRow{"b", "birth", "1996 BC", "", std::nullopt}};
  EXPECT_EQ(issues::birth(facts), -1995);
}

TEST(DateBounds, BirthTakesTheFirstUsableBirthFactInListedOrder) {
  using issues::FactRow;
  auto fact = [](const char* kind, const char* date) { return FactRow{"id", kind, date, "", std::nullopt}; };
  // Listed order is by date text: "1849" sorts before "ABT 1850".
  std::vector<FactRow> facts = {fact("birth", "1849"), fact("birth", "ABT 1850")};
  EXPECT_EQ(issues::birth(facts), 1849);
  std::vector<FactRow> open_below = {fact("birth", "BEF 1850")};
  EXPECT_EQ(issues::birth(open_below), std::nullopt);
  std::vector<FactRow> skips = {fact("baptism", "1800"), fact("birth", "unknown"), fact("Birth", "1801"),
                                fact("birth", "AFT 1802")};
  EXPECT_EQ(issues::birth(skips), 1803);
}

TEST(Normalize, KeepsLettersAndDigitsInLowerCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"Anna  M\u00fcller", "annam\u00fcller"},
      {"O'Brien", "obrien"},
      {"St. Louis, MO", "stlouismo"},
      {" .,;- ", ""},
      {"\u00c9MILE", "\u00e9mile"},
      {"E\u0301mile", "emile"},                                  // a combining accent is not alphabetic and goes
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},  // final sigma
      {"\u0130stanbul", "istanbul"},                             // becomes i and a combining dot, which goes
      {"Louis XIV \u2167", "louisxiv\u2177"},
      {"\u00bd", "\u00bd"},  // other numbers stay
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(issues::normalize(in), out);
  }
}

}  // namespace
