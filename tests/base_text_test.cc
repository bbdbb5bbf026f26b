/*
 * Checks two text helpers: clip_text shortens a string in place to at most a given number of
 * characters, cutting only between whole UTF-8 sequences, and reports whether it cut; lower_case
 * maps full Unicode text to lower case and turns bytes that are not UTF-8 into U+FFFD.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

TEST(ClipText, CutsBetweenCharactersAtTheBound) {
  struct Case {
    std::string text;
    size_t max;
    std::string clipped;
    bool cut;
  };
  const std::string e = "\xC3\xA9";             // two bytes
  // The bound counts characters, not bytes: "a" + clef + "b" clipped to 2 keeps "a" and all four
  // bytes of the clef, five bytes in all, and drops "b".
  const std::string clef = "\xF0\x9D\x84\x9E";  // four bytes
  const Case cases[] = {
      {"", 0, "", false},
      {"abc", 3, "abc", false},
      {"abcd", 3, "abc", true},
      {e + e + e, 3, e + e + e, false},
      {e + e + e + e, 3, e + e + e, true},
      {"a" + clef + "b", 2, "a" + clef, true},
      {"a" + clef, 1, "a", true},
      {"abc", 0, "", true},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(base::clip_text(text, c.max), c.cut) << c.text;
    EXPECT_EQ(text, c.clipped) << c.text;
    // Whatever was clipped, the result holds the smaller of the original character count and the
    // bound; for example, four two-byte characters with a bound of 3 leave exactly 3.
    EXPECT_EQ(base::char_count(c.clipped), std::min(base::char_count(c.text), c.max)) << c.text;
  }
}

TEST(LowerCase, FullUnicodeMappingInTheRootLocale) {
  struct Case {
    std::string text, lowered;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"Ann LEE 1850", "ann lee 1850"},
      {"ÉMILE Ørsted", "émile ørsted"},
      // Final sigma, and a capital whose lower case is two code points (as the page's toLowerCase).
      {"ΟΔΟΣ", "οδος"},
      {"İstanbul", "i\xCC\x87stanbul"},
      {"ПЕТРОВ", "петров"},
      // Bytes that are not UTF-8 become U+FFFD.
      {"A\xFF"
       "B",
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::lower_case(c.text), c.lowered) << c.text;
}
