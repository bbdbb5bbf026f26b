// The gazetteer's file lookup, place text normalization, labels and prefix search, on a small
// gazetteer made by the tests.

#include "places/gazetteer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/dispatch.h"
#include "places_fixture.h"
#include "support/support.h"

namespace fs = std::filesystem;
using places_fixture::FixtureGazetteer;
using places_fixture::Row;

namespace {

TEST(PlacesNormalize, Table) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"", ""},
      {" , ,, ", ""},
      {"Ab_Cd%Ef", "ab cd ef"},
      {"Zürich", "zürich"},
      {"Saint-Étienne", "saint étienne"},
      {"München (Bayern)", "münchen bayern"},
      {"  St. John's  ", "st john s"},
      // A combining accent is not a letter: it splits the word.
      {"e\u0301cole", "e cole"},
      // The capital I with dot lowers to two characters, both kept.
      {"\u0130stanbul", "i\u0307stanbul"},
      // Per character, without context: no final sigma.
      {"ΣΑΣ", "σασ"},
      {"Paris 1er", "paris 1er"},
      {"½ Moon", "½ moon"},
      {"a\u00a0b\tc\nd", "a b c d"},
      {"Tokyo，Japan", "tokyo japan"},
      {"\xff\xfe"
       "Bad",
       "bad"},
  };
  for (const auto& c : cases) EXPECT_EQ(places::normalize(c.text), c.expected) << c.text;
}

// ---------------------------------------------------------------------------------------------------
// Locating the file.

// A program's folder with the candidate places around it: the program in <dir>/usr/bin, the
// installed data in <dir>/usr/share/wendrake, and a build tree elsewhere.
struct Layout {
  testing_support::TempDir dir;
  fs::path resources() const { return dir.path() / "usr" / "bin"; }
  fs::path installed() const { return dir.path() / "usr" / "share" / "wendrake"; }
  fs::path build() const { return dir.path() / "build"; }
  void touch(const fs::path& file) const {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
  }
};

TEST(PlacesGazetteerLocate, PrefersTheResourceFolderThenBesideThenTheInstalledDataThenTheBuildTree) {
  {
    Layout l;
    l.touch(l.resources() / "resources" / "gazetteer.sqlite");
    l.touch(l.resources() / "gazetteer.sqlite");
    l.touch(l.installed() / "gazetteer.sqlite");
    l.touch(l.build() / "resources" / "gazetteer.sqlite");
    auto g = Gazetteer::from_resource_dir(l.resources(), l.build());
    ASSERT_TRUE(g) << g.error();
    EXPECT_EQ(g->path, l.resources() / "resources" / "gazetteer.sqlite");
  }
  {
    Layout l;
    fs::create_directories(l.resources() / "resources" / "gazetteer.sqlite");  // a folder is passed over
    l.touch(l.resources() / "gazetteer.sqlite");
    l.touch(l.installed() / "gazetteer.sqlite");
    auto g = Gazetteer::from_resource_dir(l.resources(), l.build());
    ASSERT_TRUE(g) << g.error();
    EXPECT_EQ(g->path, l.resources() / "gazetteer.sqlite");
  }
  {
    Layout l;
    l.touch(l.installed() / "gazetteer.sqlite");
    l.touch(l.build() / "resources" / "gazetteer.sqlite");
    auto g = Gazetteer::from_resource_dir(l.resources(), l.build());
    ASSERT_TRUE(g) << g.error();
    EXPECT_EQ(g->path, l.installed() / "gazetteer.sqlite");
  }
  {
    Layout l;
    l.touch(l.build() / "resources" / "gazetteer.sqlite");
    auto g = Gazetteer::from_resource_dir(l.resources(), l.build());
    ASSERT_TRUE(g) << g.error();
    EXPECT_EQ(g->path, l.build() / "resources" / "gazetteer.sqlite");
  }
  {
    Layout l;
    l.touch(l.dir.path() / "elsewhere.sqlite");
    fs::create_directories(l.resources());
    fs::create_symlink(l.dir.path() / "elsewhere.sqlite", l.resources() / "gazetteer.sqlite");
    auto g = Gazetteer::from_resource_dir(l.resources(), l.build());
    ASSERT_TRUE(g) << g.error();
    EXPECT_EQ(g->path, l.resources() / "gazetteer.sqlite");
  }
}

TEST(PlacesGazetteerLocate, MissingEverywhere) {
  Layout l;
  fs::create_directories(l.resources());
  fs::create_symlink(l.dir.path() / "dangling", l.resources() / "gazetteer.sqlite");
  auto g = Gazetteer::from_resource_dir(l.resources(), l.build());
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error(), "Wendrake's offline place index is missing. Prepare the gazetteer before starting this build.");
  // A relative build folder would depend on where the program was started (the tests start in
  // the build tree, which has the file): never looked at. Nor is an empty one, a program's outside
  // its build tree.
  EXPECT_FALSE(Gazetteer::from_resource_dir(l.resources(), "."));
  EXPECT_FALSE(Gazetteer::from_resource_dir(l.resources(), ""));
}

TEST(PlacesGazetteerLocate, ConnectionIsReadOnlyAndReportsAVanishedFile) {
  FixtureGazetteer f;
  auto conn = f.gazetteer.connection();
  ASSERT_TRUE(conn) << conn.error();
  EXPECT_FALSE(conn->exec("DELETE FROM places"));
  fs::remove(f.gazetteer.path);
  auto gone = f.gazetteer.connection();
  ASSERT_FALSE(gone);
  EXPECT_FALSE(gone.error().empty());
  EXPECT_FALSE(fs::exists(f.gazetteer.path)) << "opening must not create the file";
}

// ---------------------------------------------------------------------------------------------------
// Rows, labels.

TEST(PlacesRows, WrongStorageClassFailsTheRead) {
  struct Case {
    const char* what;
    const char* update;
    bool ok;
  };
  const Case cases[] = {
      {"integer coordinates", "UPDATE places SET longitude=3, latitude=4 WHERE id='loc:paris'", true},
      {"null admin code", "UPDATE places SET admin1_code=NULL WHERE id='loc:paris'", true},
      {"null name", "UPDATE places SET name=NULL WHERE id='loc:paris'", false},
      {"text longitude", "UPDATE places SET longitude='east' WHERE id='loc:paris'", false},
      {"number as name", "UPDATE places SET name=33 WHERE id='loc:paris'", false},
  };
  for (const auto& c : cases) {
    FixtureGazetteer f;
    {
      auto rw = db::open_connection(f.gazetteer.path);
      ASSERT_TRUE(rw && rw->exec(c.update)) << c.what;
    }
    auto conn = f.gazetteer.connection();
    ASSERT_TRUE(conn);
    auto found = places::named_places(*conn, "paris");
    EXPECT_EQ(found.has_value(), c.ok) << c.what;
    auto searched = places::search(f.gazetteer, "Paris");
    EXPECT_EQ(searched.has_value(), c.ok) << c.what;
  }
}

TEST(PlacesNamedPlaces, ExactFormOnlyAndEveryPlaceOfIt) {
  FixtureGazetteer f;
  auto conn = f.gazetteer.connection();
  ASSERT_TRUE(conn);
  auto springfields = places::named_places(*conn, "springfield");
  ASSERT_TRUE(springfields) << springfields.error();
  EXPECT_EQ(springfields->size(), 3u);
  for (const auto& p : *springfields) EXPECT_TRUE(p.label.empty());
  auto prefix = places::named_places(*conn, "springf");
  ASSERT_TRUE(prefix);
  EXPECT_TRUE(prefix->empty());
  auto il = places::named_places(*conn, "illinois");
  ASSERT_TRUE(il && il->size() == 1);
  EXPECT_EQ(il->front().admin1_code, "IL");
  EXPECT_EQ(il->front().longitude, -89.2);
  EXPECT_EQ(il->front().latitude, 40.0);
}

TEST(PlacesHierarchy, Labels) {
  FixtureGazetteer f;
  auto conn = f.gazetteer.connection();
  ASSERT_TRUE(conn);
  struct Case {
    const char* id;
    const char* name;
    const char* label;
  };
  const Case cases[] = {
      {"loc:springfield-il", "Springfield", "Springfield, Sangamon, Illinois, United States"},
      {"loc:new-york", "New York", "New York, United States"},  // a repeated name is skipped
      {"loc:lonely", "Lonely", "Lonely"},
      {"loc:self", "Selfish", "Selfish"},
      {"loc:cycle-a", "Aville", "Aville, Bville"},
      {"loc:orphan", "Orphan", "Orphan"},
      {"loc:unknown", "Unlisted", "Unlisted"},  // a place with no row has no parent
  };
  for (const auto& c : cases) {
    places::ResolvedPlace place;
    place.id = c.id;
    place.name = c.name;
    auto label = places::hierarchy(*conn, place);
    ASSERT_TRUE(label) << label.error();
    EXPECT_EQ(*label, c.label);
  }
}

// ---------------------------------------------------------------------------------------------------
// Prefix search.

std::vector<std::string> ids(const std::vector<places::GazetteerPlace>& found) {
  std::vector<std::string> out;
  for (const auto& p : found) out.push_back(p.id);
  return out;
}

TEST(PlacesSearch, OrderAndLimit) {
  FixtureGazetteer f;
  // The county whose form is the query itself comes first, then the localities by name; 12 at most.
  auto many = places::search(f.gazetteer, "Many");
  ASSERT_TRUE(many) << many.error();
  ASSERT_EQ(many->size(), 12u);
  EXPECT_EQ(many->front().id, "county:many");
  EXPECT_EQ((*many)[1].id, "loc:many-01");
  EXPECT_EQ(many->back().id, "loc:many-11");

  // Two forms of Paris both start with the query: listed once.
  auto paris = places::search(f.gazetteer, "  PARIS ");
  ASSERT_TRUE(paris);
  EXPECT_EQ(ids(*paris), std::vector<std::string>{"loc:paris"});
  EXPECT_EQ(paris->front().label, "Paris, France");

  auto spring = places::search(f.gazetteer, "spring");
  ASSERT_TRUE(spring);
  EXPECT_EQ(spring->size(), 3u);
  for (const auto& p : *spring) EXPECT_EQ(p.level, "locality");
}

TEST(PlacesSearch, ShortQueriesDoNotOpenTheFile) {
  FixtureGazetteer f;
  fs::remove(f.gazetteer.path);
  for (const char* query : {"", "a", " ,", "-B-"}) {
    auto found = places::search(f.gazetteer, query);
    ASSERT_TRUE(found) << query;
    EXPECT_TRUE(found->empty());
  }
  // One letter of two bytes is searched, so the vanished file is noticed.
  EXPECT_FALSE(places::search(f.gazetteer, "é"));
}

TEST(PlacesSearch, AVeryLongQueryIsRefusedWithASentence) {
  FixtureGazetteer f;
  // 100 KB would reach the database's own limit on a name pattern and its raw message.
  auto huge = places::search(f.gazetteer, std::string(100'000, 'x'));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "Search for a place name of at most 200 characters.");
  // The length is that of the normalized query: spacing and punctuation do not count.
  auto padded = places::search(f.gazetteer, std::string(100'000, ' ') + "Paris" + std::string(500, ','));
  ASSERT_TRUE(padded) << padded.error();
  EXPECT_EQ(ids(*padded), std::vector<std::string>{"loc:paris"});
  EXPECT_TRUE(places::search(f.gazetteer, std::string(200, 'x')));
  EXPECT_FALSE(places::search(f.gazetteer, std::string(201, 'x')));
  // Characters, not bytes: 200 two-byte letters are within the limit, 201 are not.
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "é";
  EXPECT_TRUE(places::search(f.gazetteer, accents));
  EXPECT_FALSE(places::search(f.gazetteer, accents + "é"));
}

TEST(PlacesSearch, OneTwoByteLetterFindsItsPlaces) {
  FixtureGazetteer f;
  auto found = places::search(f.gazetteer, "É");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(ids(*found), std::vector<std::string>{"loc:ecole"});
}

TEST(PlacesSearch, CommandAnswersPlacesWithTheirKeysInOrder) {
  FixtureGazetteer f;
  testing_support::TestStore store;
  commands::Dispatcher dispatcher(
      commands::Services{store.store, f.gazetteer, [](const std::string&, commands::Json) {}});
  auto answer = commands::call_and_wait(dispatcher, "search_gazetteer", {{"query", "Springfield"}});
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(answer->is_array());
  ASSERT_EQ(answer->size(), 3u);
  commands::Json australian;
  for (const auto& place : *answer) {
    if (place["id"] == "loc:springfield-au") australian = place;
  }
  std::vector<std::string> keys;
  for (const auto& [key, value] : australian.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "label", "level", "countryCode", "longitude", "latitude"}));
  EXPECT_EQ(australian["label"], "Springfield, Australia");
  EXPECT_EQ(australian["countryCode"], "AU");
  EXPECT_EQ(australian["longitude"], 152.9);
  EXPECT_EQ(australian["latitude"], -27.7);

  auto none = commands::call_and_wait(dispatcher, "search_gazetteer", {{"query", "x"}});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, commands::Json::array());

  EXPECT_FALSE(commands::call_and_wait(dispatcher, "search_gazetteer", commands::Json::object()));
  EXPECT_FALSE(commands::call_and_wait(dispatcher, "search_gazetteer", {{"query", 5}}));

  fs::remove(f.gazetteer.path);
  EXPECT_FALSE(commands::call_and_wait(dispatcher, "search_gazetteer", {{"query", "Springfield"}}));
}

}  // namespace
