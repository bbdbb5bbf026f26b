// A tree's place texts read together, on the shipped gazetteer, as the resolver and the map read
// them: a bare name of the family's own village is never pinned at a namesake abroad or in another
// province of its country, which the text alone would pick.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "places/gazetteer.h"
#include "places/lookups.h"
#include "places/tree_lands.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSourceDir = fs::path(WENDRAKE_FIXTURES_DIR).parent_path().parent_path();

// The fixture's texts with their facts.
std::vector<std::pair<std::string, int64_t>> tree_texts(const fs::path& path) {
  std::vector<std::pair<std::string, int64_t>> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto tab = line.find('\t');
    out.emplace_back(line.substr(tab + 1), std::stoll(line.substr(0, tab)));
  }
  return out;
}

// The shipped gazetteer and a fixture tree: its texts read alone, and as the tree reads them.
class PlacesTreeTexts : public ::testing::Test {
 protected:
  void read_tree(const char* name) {
    auto found = Gazetteer::from_resource_dir(fs::path(WENDRAKE_BUILD_DIR), kSourceDir);
    ASSERT_TRUE(found) << found.error();
    gazetteer_.emplace(std::move(*found));
    texts_ = tree_texts(fs::path(WENDRAKE_FIXTURES_DIR) / "place-trees" / name);
    std::vector<std::pair<std::string_view, int64_t>> viewed(texts_.begin(), texts_.end());
    auto read = places::lands_of_texts(*gazetteer_, viewed);
    ASSERT_TRUE(read) << read.error();
    lands_ = std::make_shared<const places::TreeLands>(std::move(*read));
    alone_.emplace(*gazetteer_);
    in_tree_.emplace(*gazetteer_, lands_);
  }

  std::optional<Gazetteer> gazetteer_;
  std::vector<std::pair<std::string, int64_t>> texts_;
  std::shared_ptr<const places::TreeLands> lands_;
  std::optional<places::PlaceMemo> alone_;
  std::optional<places::PlaceMemo> in_tree_;
};

TEST_F(PlacesTreeTexts, AFamilysBareNamesArePinnedOnlyWhereItsPlacesLie) {
  ASSERT_NO_FATAL_FAILURE(read_tree("holy-cross-family.tsv"));
  ASSERT_EQ(texts_.size(), 17u);
  auto& alone = *alone_;
  auto& in_tree = *in_tree_;

  struct Case {
    const char* text;
    const char* alone;    // the label the text alone pins, "" for none
    const char* in_tree;  // the label the tree pins, "" for none
  };
  const Case cases[] = {
      // A namesake in another province that the gazetteer happens to know, the family's own
      // village being too small for it.
      {"Brzezie", "Brzezie, Powiat krakowski, Lesser Poland, Poland", ""},
      {"Jawor", "Jawor, Powiat jaworski, Lower Silesia, Poland", ""},
      // A region abroad read from a bare name.
      {"Gat", "Ghat, Libya", ""},
      // A district abroad, however peopled, that is not known the world over.
      {"Kaski", "Kaski, Gandaki Pradesh, Nepal", ""},
      // The other name in brackets, read where the first is unknown: namesakes abroad, one of them
      // in the land of the family's one emigrant.
      {"Bór (Sylva)", "", ""},
      // Among namesakes, the one of the county where the family lives.
      {"Pawłów", "", "Pawłów, Powiat starachowicki, Świętokrzyskie, Poland"},
      {"Adamów", "", "Adamów, Powiat starachowicki, Świętokrzyskie, Poland"},
      // What the text settles, and a city known on its own name, stand.
      {"Siennica", "Siennica, Powiat miński, Mazovia, Poland", "Siennica, Powiat miński, Mazovia, Poland"},
      {"Cleveland, Ohio", "Cleveland, Cuyahoga County, Ohio, United States",
       "Cleveland, Cuyahoga County, Ohio, United States"},
      {"Kraków", "Kraków, Lesser Poland, Poland", "Kraków, Lesser Poland, Poland"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto own = alone.resolve(c.text);
    ASSERT_TRUE(own) << own.error();
    EXPECT_EQ(**own ? (**own)->label : "", c.alone);
    auto read = in_tree.resolve(c.text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(**read ? (**read)->label : "", c.in_tree);
    // Not pinned is still offered: the reviewer sees what the gazetteer knows.
    auto offered = in_tree.candidates(c.text);
    ASSERT_TRUE(offered) << offered.error();
    if (std::string(c.alone).size()) EXPECT_FALSE((*offered)->empty());
  }
}

TEST_F(PlacesTreeTexts, BareNamesOfLargeTownsTellWhereAFamilyLived) {
  ASSERT_NO_FATAL_FAILURE(read_tree("rhone-family.tsv"));
  EXPECT_EQ(lands_->countries.contains("FR") ? lands_->countries.at("FR") : 0, 15);
  // The cities say which country, not which province: a family of Lyon and Marseille may have
  // lived in any of them.
  EXPECT_TRUE(lands_->regions.empty());
  auto& alone = *alone_;
  auto& in_tree = *in_tree_;
  // The family's village the gazetteer lacks is no namesake in Java.
  auto own = alone.resolve("Samaran");
  ASSERT_TRUE(own) << own.error();
  ASSERT_TRUE(**own);
  EXPECT_EQ((**own)->country_code, "ID");
  auto read = in_tree.resolve("Samaran");
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(**read);
  auto offered = in_tree.candidates("Samaran");
  ASSERT_TRUE(offered) << offered.error();
  EXPECT_FALSE((*offered)->empty());
  // Its towns stay themselves.
  auto town = in_tree.resolve("Nérac");
  ASSERT_TRUE(town) << town.error();
  ASSERT_TRUE(**town);
  EXPECT_EQ((**town)->country_code, "FR");
}

TEST_F(PlacesTreeTexts, AParishBeforeAVillageTheGazetteerLacksIsTheTreesOwn) {
  ASSERT_NO_FATAL_FAILURE(read_tree("uusimaa-family.tsv"));
  auto& alone = *alone_;
  auto& in_tree = *in_tree_;
  struct Case {
    const char* text;
    const char* country;  // where the tree pins it, "" for nowhere
    bool offered;         // whether the reviewer is offered the place
  };
  const Case cases[] = {
      // A town of the family's country before a village the gazetteer does not know: its parish.
      {"Lohja, Kirkniemi", "FI", true},
      {"Karjaa, Mustio", "FI", true},
      // One of a province where none of the family's places lie is offered, not pinned.
      {"Kisko, Kirkkomaa", "", true},
      // A small town abroad before a piece that was not understood may lie anywhere, as the text
      // alone reads it: the unread piece may name its country.
      {"Enmore, Berbice Colony", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto own = alone.resolve(c.text);
    ASSERT_TRUE(own) << own.error();
    EXPECT_FALSE(**own);
    auto read = in_tree.resolve(c.text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(**read ? (**read)->country_code : "", c.country);
    auto offered = in_tree.candidates(c.text);
    ASSERT_TRUE(offered) << offered.error();
    EXPECT_EQ((*offered)->size(), c.offered ? 1u : 0u);
  }
}

// A hamlet written with its commune in brackets, where three communes bear the commune's name: the
// text alone takes the best known, the family's own places the one where they lived.
TEST_F(PlacesTreeTexts, ACommuneInBracketsIsTheFamilysOwnAmongItsNamesakes) {
  ASSERT_NO_FATAL_FAILURE(read_tree("orne-family.tsv"));
  auto& alone = *alone_;
  auto& in_tree = *in_tree_;
  const std::string text = "La Garde Saint Martin (Bailleul), , , , ";
  auto own = alone.resolve(text);
  ASSERT_TRUE(own) << own.error();
  ASSERT_TRUE(**own);
  EXPECT_NE((**own)->label.find("Nord"), std::string::npos) << (**own)->label;
  auto read = in_tree.resolve(text);
  ASSERT_TRUE(read) << read.error();
  ASSERT_TRUE(**read);
  EXPECT_NE((**read)->label.find("Orne"), std::string::npos) << (**read)->label;
}

}  // namespace
