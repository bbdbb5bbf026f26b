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
      {"1850/1860", both("historical dual year 1850/18", 1850, 1918)},
      {"1700 or 1750/51", both("historical dual year 1750/51", 1750, 1751)},
      {"BET 1840 AND 1850", both("range interpreted as recorded year 1840\u2013recorded year 1850", 1840, 1850)},
      {"bet 1840 and 1850", both("range interpreted as recorded year 1840\u2013recorded year 1850", 1840, 1850)},
      {"BETWEEN 1840 AND 1850", both("range interpreted as recorded year 1840\u2013recorded year 1850", 1840, 1850)},
      {"FROM ABT 1840 TO 1850",
       both("range interpreted as estimated around 1840\u2013recorded year 1850", 1835, 1850)},
      {"BET 1840 AND 1830", both("range interpreted as recorded year 1840\u2013recorded year 1830", 1840, 1830)},
      {"BET 1840", both("recorded year 1840", 1840, 1840)},
      {"FROM 1840", both("recorded year 1840", 1840, 1840)},
      {"BETWEEN 1840 1850", both("recorded year 1840", 1840, 1840)},
      {"c. 1850", both("recorded year 1850", 1850, 1850)},
      {"1850 ABT", both("recorded year 1850", 1850, 1850)},
      {"  1850 \n", both("recorded year 1850", 1850, 1850)},
      {"0850", both("recorded year 850", 850, 850)},
      {"12345", both("recorded year 1234", 1234, 1234)},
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

TEST(DateBounds, BirthTakesTheFirstUsableBirthFactInListedOrder) {
  using issues::FactRow;
  auto fact = [](const char* kind, const char* date) { return FactRow{"id", kind, date, "", "", std::nullopt}; };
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
      {"E\u0301mile", "emile"},         // a combining accent is not alphabetic and goes
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},  // final sigma
      {"\u0130stanbul", "istanbul"},  // becomes i and a combining dot, which goes
      {"Louis XIV \u2167", "louisxiv\u2177"},
      {"\u00bd", "\u00bd"},  // other numbers stay
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(issues::normalize(in), out);
  }
}

}  // namespace
