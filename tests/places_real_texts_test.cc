// The shipped gazetteer against tables of real place texts of public GEDCOM files that the matching
// was not written for (tests/fixtures/place-texts): each text's answer was decided by hand before the
// matcher saw it. Every table of the folder is read; its rows say which half they belong to: A and B
// split the first table at random, T and T2 are tables of other repositories the matching was tuned on,
// and H, H2, H5, H6, H8 and H10 halves kept aside by whole repositories, measured once before the
// matching was looked at against them. The test reports every half, and each source repository of a half kept
// by repository, and holds the figures reached.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "place_text_scoring.h"
#include "places/gazetteer.h"
#include "places/matching.h"

namespace fs = std::filesystem;
using place_texts::Outcome;

namespace {

const fs::path kSourceDir = fs::path(WENDRAKE_FIXTURES_DIR).parent_path().parent_path();
const fs::path kTables = fs::path(WENDRAKE_FIXTURES_DIR) / "place-texts";

// Whether the answer (as the scoring writes it, "Russia [country]") is the country the text's
// last piece names, letter case aside.
bool ends_with_answer(const std::string& text, const std::string& answer) {
  const auto bracket = answer.find(" [country]");
  if (bracket == std::string::npos || bracket + 10 != answer.size()) return false;
  std::string last = text.substr(text.find_last_of(',') == std::string::npos ? 0 : text.find_last_of(',') + 1);
  const auto first = last.find_first_not_of(' ');
  last = first == std::string::npos ? "" : last.substr(first, last.find_last_not_of(' ') - first + 1);
  const std::string name = answer.substr(0, bracket);
  return last.size() == name.size() &&
         std::equal(last.begin(), last.end(), name.begin(),
                    [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
}

void report(const std::string& what, const place_texts::Tally& tally) {
  std::printf(
      "%s, %d texts with a place: right %.1f%%, coarse %.1f%%, several %.1f%%, wrong place in the right "
      "country %.1f%%, wrong country %.1f%%, nothing %.1f%%; texts with no place: %d, of them with a single "
      "match %d\n",
      what.c_str(), tally.placed, tally.share(Outcome::kRight), tally.share(Outcome::kCoarse),
      tally.share(Outcome::kSeveral), tally.share(Outcome::kWrongPlace), tally.share(Outcome::kWrongCountry),
      tally.share(Outcome::kNothing), tally.count(Outcome::kNone) + tally.count(Outcome::kSingleForNone),
      tally.count(Outcome::kSingleForNone));
}

TEST(PlacesRealTexts, HandDecidedAnswersHold) {
  auto gazetteer = Gazetteer::from_resource_dir(fs::path(WENDRAKE_BUILD_DIR), kSourceDir);
  ASSERT_TRUE(gazetteer) << gazetteer.error();
  auto conn = gazetteer->connection();
  ASSERT_TRUE(conn) << conn.error();
  places::GazetteerLookups lookups(*conn);
  place_texts::Facts facts(*conn);

  std::vector<fs::path> tables;
  for (const auto& entry : fs::directory_iterator(kTables)) {
    if (entry.path().extension() == ".tsv") tables.push_back(entry.path());
  }
  std::sort(tables.begin(), tables.end());
  ASSERT_TRUE(std::find(tables.begin(), tables.end(), kTables / "real_place_texts.tsv") != tables.end());
  ASSERT_TRUE(std::find(tables.begin(), tables.end(), kTables / "tuned_place_texts.tsv") != tables.end());
  for (const char* name : {"heldout_place_texts.tsv", "tuned_second_place_texts.tsv", "heldout_second_place_texts.tsv",
                           "heldout_fifth_place_texts.tsv", "heldout_sixth_place_texts.tsv",
                           "heldout_eighth_place_texts.tsv", "heldout_tenth_place_texts.tsv"})
    ASSERT_TRUE(std::find(tables.begin(), tables.end(), kTables / name) != tables.end()) << name;

  std::map<std::string, place_texts::Tally> tallies;
  std::map<std::string, std::map<std::string, place_texts::Tally>> by_source;
  for (const auto& table : tables) {
    const auto rows = place_texts::read_table(table.string());
    if (table.filename() == "real_place_texts.tsv") ASSERT_EQ(rows.size(), 340u);
    ASSERT_FALSE(rows.empty()) << table;
    for (const auto& row : rows) {
      auto found = places::candidates(lookups, row.text);
      ASSERT_TRUE(found) << found.error();
      const auto scored = place_texts::score(facts, row, *found);
      tallies[row.half].add(row, scored.outcome);
      by_source[row.half][row.repository].add(row, scored.outcome);
      // No single answer may lie in another country than the text's, unless it is the very country
      // the text ends with: then it is the text's own word, as when a village of the Russian Empire
      // is written "…, Russia" and now lies in Ukraine. The figures still count it.
      if (scored.outcome == Outcome::kWrongCountry && !ends_with_answer(row.text, scored.answer)) {
        ADD_FAILURE() << "wrong country: " << row.text << " -> " << scored.answer;
      }
      if (scored.outcome != Outcome::kRight && scored.outcome != Outcome::kNone) {
        std::printf("  %s %-28s %s -> %s\n", row.half.c_str(),
                    place_texts::kOutcomeNames[static_cast<int>(scored.outcome)], row.text.c_str(),
                    scored.answer.empty() ? "(nothing)" : scored.answer.c_str());
      }
    }
  }
  for (const auto& [half, tally] : tallies) {
    report("half " + half, tally);
    // The halves of the first table were split at random from the same files; the others are whole
    // repositories, reported one by one.
    if (half == "A" || half == "B") continue;
    for (const auto& [repository, source] : by_source[half]) report("  " + half + " " + repository, source);
  }
  // Floors a little below the figures reached, so that a change that loses ground shows.
  EXPECT_GE(tallies["A"].share(Outcome::kRight), 91.0);
  EXPECT_GE(tallies["B"].share(Outcome::kRight), 91.0);
  EXPECT_GE(tallies["T"].share(Outcome::kRight), 71.9);
  EXPECT_GE(tallies["H"].share(Outcome::kRight), 66.4);
  EXPECT_GE(tallies["T2"].share(Outcome::kRight), 62.1);
  EXPECT_GE(tallies["H2"].share(Outcome::kRight), 82.6);
  EXPECT_GE(tallies["H5"].share(Outcome::kRight), 68.6);
  EXPECT_GE(tallies["H6"].share(Outcome::kRight), 78.4);
  EXPECT_GE(tallies["H8"].share(Outcome::kRight), 87.3);
  EXPECT_GE(tallies["H10"].share(Outcome::kRight), 90.8);
}

}  // namespace
