// The shipped gazetteer against 340 real place texts of public GEDCOM files that the matching was
// not written for (tests/fixtures/place-texts): each text's answer was decided by hand before the
// matcher saw it, and the table was split at random into a half the matching was tuned on (A) and
// a half kept aside (B). The test reports both halves and holds the figures reached.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "place_text_scoring.h"
#include "places/gazetteer.h"
#include "places/matching.h"

namespace fs = std::filesystem;
using place_texts::Outcome;

namespace {

const fs::path kSourceDir = fs::path(WENDRAKE_FIXTURES_DIR).parent_path().parent_path();

TEST(PlacesRealTexts, HandDecidedAnswersHold) {
  auto gazetteer = Gazetteer::from_resource_dir(fs::path(WENDRAKE_BUILD_DIR), kSourceDir);
  ASSERT_TRUE(gazetteer) << gazetteer.error();
  auto conn = gazetteer->connection();
  ASSERT_TRUE(conn) << conn.error();
  places::GazetteerLookups lookups(*conn);
  place_texts::Facts facts(*conn);
  const auto rows =
      place_texts::read_table((fs::path(WENDRAKE_FIXTURES_DIR) / "place-texts" / "real_place_texts.tsv").string());
  ASSERT_EQ(rows.size(), 340u);

  std::map<std::string, place_texts::Tally> tallies;
  for (const auto& row : rows) {
    auto found = places::candidates(lookups, row.text);
    ASSERT_TRUE(found) << found.error();
    const auto scored = place_texts::score(facts, row, *found);
    tallies[row.half].add(row, scored.outcome);
    // No single answer may lie in another country than the text's.
    EXPECT_NE(scored.outcome, Outcome::kWrongCountry) << row.text << " -> " << scored.answer;
    if (scored.outcome != Outcome::kRight && scored.outcome != Outcome::kNone) {
      std::printf("  %s %-28s %s -> %s\n", row.half.c_str(),
                  place_texts::kOutcomeNames[static_cast<int>(scored.outcome)], row.text.c_str(),
                  scored.answer.empty() ? "(nothing)" : scored.answer.c_str());
    }
  }
  for (const auto& [half, tally] : tallies) {
    std::printf(
        "half %s, %d texts with a place: right %.1f%%, coarse %.1f%%, several %.1f%%, wrong place in the right "
        "country %.1f%%, wrong country %.1f%%, nothing %.1f%%; texts with no place: %d, of them with a single "
        "match %d\n",
        half.c_str(), tally.placed, tally.share(Outcome::kRight), tally.share(Outcome::kCoarse),
        tally.share(Outcome::kSeveral), tally.share(Outcome::kWrongPlace), tally.share(Outcome::kWrongCountry),
        tally.share(Outcome::kNothing), tally.count(Outcome::kNone) + tally.count(Outcome::kSingleForNone),
        tally.count(Outcome::kSingleForNone));
  }
  // Floors a little below the figures reached, so that a change that loses ground shows.
  EXPECT_GE(tallies["A"].share(Outcome::kRight), 91.0);
  EXPECT_GE(tallies["B"].share(Outcome::kRight), 91.0);
}

}  // namespace
