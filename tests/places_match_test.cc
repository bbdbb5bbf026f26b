// Matching recorded place texts to the gazetteer, on a small gazetteer made by the tests.

#include "places/matching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <tuple>

#include "places/tree_reading.h"
#include "places_fixture.h"

namespace fs = std::filesystem;
using places_fixture::FixtureGazetteer;

namespace {

std::vector<std::string> ids(const std::vector<places::PlaceCandidate>& found) {
  std::vector<std::string> out;
  for (const auto& c : found) out.push_back(c.id);
  return out;
}

TEST(PlacesMatch, CandidatesAndResolveTable) {
  FixtureGazetteer f;
  struct Case {
    const char* text;
    std::vector<std::string> candidates;  // in answer order
    const char* resolved;                 // "" for none
  };
  const Case cases[] = {
      {"", {}, ""},
      {" , ,, ", {}, ""},
      {"Nowhere at all", {}, ""},
      {"Paris, Paris, France", {"loc:paris"}, "loc:paris"},
      {"paris 1er", {"loc:paris"}, "loc:paris"},
      // A region ranks above a country of the same name.
      {"Georgia", {"admin1:US.GA"}, "admin1:US.GA"},
      // Levels outside the four known ones all rank 0 and add no context.
      {"Odd", {"odd:hamlet", "odd:parish"}, ""},
      {"Springfield", {"loc:springfield-au", "loc:springfield-il", "loc:springfield-mo"}, ""},
      // A region narrows to the places inside it; a country to its own.
      {"Springfield, Illinois, United States", {"loc:springfield-il"}, "loc:springfield-il"},
      {"Springfield, United States", {"loc:springfield-il", "loc:springfield-mo"}, ""},
      {"Springfield, Australia", {"loc:springfield-au"}, "loc:springfield-au"},
      // A later piece that names a region is that region, not a town of its name; a region that
      // holds none of the towns leaves the region itself.
      {"Springfield, New York", {"admin1:US.NY"}, "admin1:US.NY"},
      {"New York, United States", {"loc:new-york"}, "loc:new-york"},
      // A county narrows to its country, and among several towns to the ones inside it.
      {"Springfield, Sangamon", {"loc:springfield-il"}, "loc:springfield-il"},
      {"Sangamon, Illinois", {"admin2:US.IL.167"}, "admin2:US.IL.167"},
      // A locality outside the context countries neither decides the level nor empties the answer.
      {"Paris, United States", {"country:US"}, "country:US"},
      // A county abroad does not bring its country in against a region or country piece.
      {"Shire, France", {"country:FR"}, "country:FR"},
      {"Shire", {"county:shire-au"}, "county:shire-au"},
      {"Springfield, Shire", {"loc:springfield-au"}, "loc:springfield-au"},
      // A piece does not narrow its own matches: alone, a name shared by a town and a county abroad
      // is either, as nothing in the text tells them apart.
      {"Twin", {"county:twin-au", "loc:twin-fr"}, ""},
      {"Twin, Australia", {"county:twin-au"}, "county:twin-au"},
      // A joining word names no place, and "near" gives only where the text lies.
      {"Of", {"loc:of"}, "loc:of"},
      {"Springfield, of, Australia", {"loc:springfield-au"}, "loc:springfield-au"},
      {"Lonely, of", {"loc:lonely"}, "loc:lonely"},
      {"IN, United States", {"admin1:US.IN"}, "admin1:US.IN"},
      {"Somewhere, Near Paris, France", {"country:FR"}, "country:FR"},
      {"Springfield, Near Sangamon", {"loc:springfield-il"}, "loc:springfield-il"},
      // A town that gave its bare name away is found under its name and the named region.
      {"Hidden, Illinois", {"loc:hidden-il"}, "loc:hidden-il"},
      {"Hidden", {}, ""},
      {"USA", {"country:US"}, "country:US"},
      {"New York", {"loc:new-york"}, "loc:new-york"},
      // A semicolon and a spaced dash part the pieces as a comma does; a hyphen inside a name does not.
      {"Springfield; Australia", {"loc:springfield-au"}, "loc:springfield-au"},
      {"Springfield - Australia", {"loc:springfield-au"}, "loc:springfield-au"},
  };
  for (const auto& c : cases) {
    auto found = places::candidates(f.gazetteer, c.text);
    ASSERT_TRUE(found) << c.text << ": " << found.error();
    EXPECT_EQ(ids(*found), c.candidates) << c.text;
    auto resolved = places::resolve(f.gazetteer, c.text);
    ASSERT_TRUE(resolved) << c.text << ": " << resolved.error();
    EXPECT_EQ(*resolved ? (*resolved)->id : "", c.resolved) << c.text;
  }
}

TEST(PlacesMatch, ConfidenceIsOneForTheWholeAnswer) {
  FixtureGazetteer f;
  auto several = places::candidates(f.gazetteer, "Springfield");
  ASSERT_TRUE(several);
  ASSERT_EQ(several->size(), 3u);
  for (const auto& c : *several) {
    EXPECT_EQ(c.confidence, "medium");
    EXPECT_EQ(c.rationale, "Multiple offline gazetteer matches need context");
    EXPECT_TRUE(c.requires_confirmation);
    EXPECT_EQ(c.source, "offline");
  }
  auto one = places::candidates(f.gazetteer, "Springfield, Australia");
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ(one->front().confidence, "high");
  EXPECT_EQ(one->front().rationale, "Exact offline gazetteer match");
  EXPECT_FALSE(one->front().requires_confirmation);

  // One place, but a piece of the text went unexplained: not exact, and worth a look.
  for (const char* text : {"Nowhere at all, Illinois", "Paris, United States"}) {
    auto partial = places::candidates(f.gazetteer, text);
    ASSERT_TRUE(partial) << text;
    ASSERT_EQ(partial->size(), 1u) << text;
    EXPECT_EQ(partial->front().confidence, "medium") << text;
    EXPECT_EQ(partial->front().rationale, "Offline gazetteer match for part of the place text") << text;
    EXPECT_TRUE(partial->front().requires_confirmation) << text;
    auto resolved = places::resolve(f.gazetteer, text);
    ASSERT_TRUE(resolved && *resolved) << text;
  }
}

// A text that leaves its choice among namesakes open is read by where the tree's other places lie,
// and only then: too few of them, a tree of two lands, a settled text or a world city of its own
// name outside the tree's division leave the text's own answer; a bare name that lies only where
// none of them do is offered but not pinned.
TEST(PlacesTreeReading, NamesakesAreWeighedByTheTreesLands) {
  struct Town {
    const char* id;
    const char* country;
    const char* region;
    int64_t population;
    const char* level = "locality";
    const char* county = "";
  };
  const Town towns[] = {{"windsor-gb", "GB", "ENG", 30'000},
                        {"windsor-ca", "CA", "08", 230'000},
                        {"windsor-au", "AU", "02", 1'500},
                        {"paris-fr", "FR", "11", 2'100'000},
                        {"paris-tx", "US", "TX", 25'000},
                        {"holyrood-ca", "CA", "05", 2'000},
                        {"perth-gb", "GB", "SCT", 47'000},
                        {"perth-au", "AU", "08", 2'000'000},
                        {"svarta-se", "SE", "22", 600},
                        {"svarta-fi", "FI", "18", 800},
                        {"sylva-us", "US", "NC", 2'600},
                        {"sylva-ru", "RU", "90", 4'000},
                        {"ghat-ly", "LY", "71", 23'000, "region"},
                        {"brzezie-77", "PL", "77", 1'200, "locality", "admin2:PL.77.1206"},
                        {"brzezie-84", "PL", "84", 400, "locality", "admin2:PL.84.2611"},
                        {"pawlow-78", "PL", "78", 900, "locality", "admin2:PL.78.1428"},
                        {"pawlow-84", "PL", "84", 700, "locality", "admin2:PL.84.2611"},
                        {"krakow-77", "PL", "77", 800'000, "locality", "admin2:PL.77.1261"},
                        {"england-gb", "GB", "ENG", 56'000'000, "region"},
                        {"england-ar", "US", "AR", 2'800, "locality", "admin2:US.AR.085"}};
  auto open_of = [&](std::vector<std::string> ids, bool bare) {
    places::OpenChoice open;
    open.bare = bare;
    for (const auto& t : towns) {
      if (std::find(ids.begin(), ids.end(), t.id) == ids.end()) continue;
      places::ResolvedPlace place{.id = t.id,
                                  .name = t.id,
                                  .level = t.level,
                                  .country_code = t.country,
                                  .label = t.id,
                                  .admin1_code = std::string(t.region)};
      open.places.push_back({place, t.population, t.county});
      const bool town = std::string_view(t.level) == "locality";
      open.candidates.push_back(places::PlaceCandidate{.id = t.id,
                                                       .label = t.id,
                                                       .locality = town ? t.id : "",
                                                       .region = town ? "" : t.id,
                                                       .country_code = t.country,
                                                       .source = "offline",
                                                       .confidence = "medium",
                                                       .rationale = places::kSeveralMatches});
    }
    return open;
  };
  auto answered_of = [](const places::OpenChoice& open, const std::string& id, const char* confidence = "medium") {
    for (auto c : open.candidates) {
      if (c.id != id) continue;
      c.confidence = confidence;
      return std::vector<places::PlaceCandidate>{c};
    }
    return std::vector<places::PlaceCandidate>{};
  };
  // Facts by country, first-level division and (where given) county.
  auto lands_of = [](std::vector<std::tuple<std::string, std::string, int64_t, std::string>> where) {
    places::TreeLands lands;
    for (const auto& [country, region, facts, county] : where) {
      lands.countries[country] += facts;
      lands.regions[{country, region}] += facts;
      if (!county.empty()) lands.counties[county] += facts;
      lands.total += facts;
    }
    return lands;
  };
  struct Case {
    const char* what;
    std::vector<std::string> open;
    bool bare;
    std::string answered;  // the text's own single answer; "" for all of the open places
    const char* confidence;
    places::TreeLands lands;
    std::vector<std::string> chosen;  // empty: the text's own answer stands
    bool pinned = true;
    // Where the tree's texts that write the bare name with more after it find their answer.
    std::set<std::string> named_in = {};
    std::set<std::pair<std::string, std::string>> named_regions = {};
  };
  const Case cases[] = {
      {"a family of England reads Windsor as the English town",
       {"windsor-gb", "windsor-ca"},
       true,
       "windsor-ca",
       "medium",
       lands_of({{"GB", "ENG", 40, ""}, {"CA", "08", 3, ""}}),
       {"windsor-gb"}},
      {"namesakes left open go to the tree's land",
       {"windsor-gb", "windsor-ca", "windsor-au"},
       false,
       "",
       "medium",
       lands_of({{"AU", "02", 12, ""}}),
       {"windsor-au"}},
      {"a family of two lands settles nothing",
       {"windsor-gb", "windsor-ca"},
       true,
       "windsor-ca",
       "medium",
       lands_of({{"GB", "ENG", 10, ""}, {"CA", "08", 8, ""}}),
       {}},
      {"but a town taken for its size where none of the tree lies gives way to its namesakes in the tree's lands",
       {"windsor-gb", "windsor-ca", "windsor-au"},
       true,
       "windsor-ca",
       "medium",
       lands_of({{"GB", "ENG", 30, ""}, {"AU", "02", 20, ""}}),
       {"windsor-gb"}},
      {"which it keeps where it has none there",
       {"windsor-ca", "paris-tx"},
       true,
       "windsor-ca",
       "medium",
       lands_of({{"GB", "ENG", 30, ""}, {"AU", "02", 20, ""}}),
       {}},
      {"too few settled places say nothing",
       {"windsor-gb", "windsor-ca"},
       true,
       "windsor-ca",
       "medium",
       lands_of({{"GB", "ENG", 4, ""}}),
       {}},
      {"a settled text stands",
       {"windsor-gb", "windsor-ca"},
       false,
       "windsor-ca",
       "high",
       lands_of({{"GB", "ENG", 40, ""}}),
       {}},
      {"the tree bears out the text's own answer",
       {"windsor-gb", "windsor-ca"},
       true,
       "windsor-ca",
       "medium",
       lands_of({{"CA", "08", 40, ""}}),
       {}},
      {"a world city stands outside the tree's division",
       {"paris-fr", "paris-tx"},
       true,
       "paris-fr",
       "medium",
       lands_of({{"US", "OH", 40, ""}}),
       {}},
      {"a world city gives way to a namesake in the tree's division",
       {"paris-fr", "paris-tx"},
       true,
       "paris-fr",
       "medium",
       lands_of({{"US", "TX", 40, ""}}),
       {"paris-tx"}},
      {"a land as well peopled stands beside a namesake in the tree's state, not its county",
       {"england-gb", "england-ar"},
       true,
       "england-gb",
       "medium",
       lands_of({{"US", "AR", 40, ""}}),
       {}},
      {"a family of Perthshire reads Perth as the Scottish town",
       {"perth-gb", "perth-au"},
       true,
       "perth-au",
       "medium",
       lands_of({{"GB", "SCT", 30, ""}, {"GB", "ENG", 10, ""}}),
       {"perth-gb"}},
      {"a bare small name where none of the tree lies is offered, not pinned",
       {"holyrood-ca"},
       true,
       "holyrood-ca",
       "medium",
       lands_of({{"GB", "ENG", 40, ""}}),
       {"holyrood-ca"},
       false},
      {"so is one the gazetteer knows only once",
       {"holyrood-ca"},
       true,
       "holyrood-ca",
       "high",
       lands_of({{"GB", "ENG", 40, ""}}),
       {"holyrood-ca"},
       false},
      {"which stands where the tree lies",
       {"holyrood-ca"},
       true,
       "holyrood-ca",
       "high",
       lands_of({{"CA", "05", 40, ""}}),
       {}},
      {"but not in a division of its country where none of the tree lies",
       {"holyrood-ca"},
       true,
       "holyrood-ca",
       "high",
       lands_of({{"CA", "08", 60, ""}}),
       {"holyrood-ca"},
       false},
      {"which a few dozen settled places are needed to tell",
       {"holyrood-ca"},
       true,
       "holyrood-ca",
       "high",
       lands_of({{"CA", "08", 40, ""}}),
       {}},
      {"nor, where the tree's places of the country lie all over it",
       {"holyrood-ca"},
       true,
       "holyrood-ca",
       "high",
       lands_of({{"CA", "08", 20, ""}, {"CA", "01", 20, ""}, {"CA", "02", 20, ""}, {"CA", "03", 20, ""},
                 {"CA", "04", 20, ""}, {"CA", "06", 20, ""}, {"CA", "07", 20, ""}, {"CA", "09", 20, ""},
                 {"CA", "10", 20, ""}, {"CA", "11", 20, ""}, {"CA", "12", 20, ""}, {"CA", "13", 20, ""},
                 {"CA", "14", 20, ""}, {"CA", "15", 20, ""}, {"CA", "16", 20, ""}, {"CA", "17", 20, ""},
                 {"CA", "18", 20, ""}, {"CA", "19", 20, ""}, {"CA", "20", 20, ""}, {"CA", "21", 20, ""},
                 {"CA", "22", 20, ""}, {"CA", "23", 20, ""}}),
       {}},
      {"one emigrant's land does not choose among namesakes abroad",
       {"sylva-us", "sylva-ru"},
       true,
       "",
       "medium",
       lands_of({{"PL", "84", 40, ""}, {"US", "OH", 1, ""}}),
       {}},
      {"nor pin the one namesake there",
       {"sylva-us"},
       true,
       "sylva-us",
       "medium",
       lands_of({{"PL", "84", 40, ""}, {"US", "OH", 1, ""}}),
       {"sylva-us"},
       false},
      {"a bare name of a region abroad is offered, not pinned",
       {"ghat-ly"},
       true,
       "ghat-ly",
       "medium",
       lands_of({{"PL", "84", 40, ""}}),
       {"ghat-ly"},
       false},
      {"a bare name in the tree's country but outside its divisions is offered, not pinned",
       {"brzezie-77"},
       true,
       "brzezie-77",
       "high",
       lands_of({{"PL", "84", 40, ""}, {"PL", "78", 30, ""}}),
       {"brzezie-77"},
       false},
      {"the namesake in the tree's division is chosen",
       {"brzezie-77", "brzezie-84"},
       true,
       "brzezie-77",
       "medium",
       lands_of({{"PL", "84", 40, ""}, {"PL", "78", 30, ""}}),
       {"brzezie-84"}},
      {"so is the one of the division the tree writes the name with",
       {"brzezie-77", "brzezie-84"},
       true,
       "brzezie-77",
       "medium",
       lands_of({{"PL", "84", 10, ""}, {"PL", "77", 30, ""}}),
       {"brzezie-84"},
       true,
       {"PL"},
       {{"PL", "84"}}},
      {"and the one of the county where the tree lies, its divisions alike",
       {"pawlow-78", "pawlow-84"},
       true,
       "",
       "medium",
       lands_of({{"PL", "84", 15, "admin2:PL.84.2611"}, {"PL", "78", 18, "admin2:PL.78.1436"}}),
       {"pawlow-84"}},
      {"namesakes none of which lies where the tree does are not pinned",
       {"brzezie-77", "pawlow-78"},
       false,
       "",
       "medium",
       lands_of({{"PL", "84", 40, ""}, {"PL", "80", 30, ""}}),
       {"brzezie-77", "pawlow-78"},
       false},
      {"a handful of settled places among a tree's many bare names says nothing",
       {"brzezie-77"},
       true,
       "brzezie-77",
       "high",
       [&] {
         auto lands = lands_of({{"PL", "84", 40, ""}});
         lands.facts = 1'000;
         return lands;
       }(),
       {}},
      {"a city stands on its own name in its country",
       {"krakow-77"},
       true,
       "krakow-77",
       "high",
       lands_of({{"PL", "84", 40, ""}}),
       {}},
      {"a bare name the tree writes elsewhere in another land is its namesake there",
       {"svarta-se", "svarta-fi"},
       true,
       "svarta-se",
       "medium",
       lands_of({{"SE", "22", 40, ""}}),
       {"svarta-fi"},
       true,
       {"FI"}},
      {"or, where the gazetteer knows none there, is offered but not pinned, settled or not",
       {"svarta-se"},
       true,
       "svarta-se",
       "high",
       lands_of({{"SE", "22", 40, ""}}),
       {"svarta-se"},
       false,
       {"FI"}},
      {"the tree writing it in the answer's own land changes nothing",
       {"svarta-se"},
       true,
       "svarta-se",
       "high",
       lands_of({{"SE", "22", 40, ""}}),
       {},
       true,
       {"SE", "FI"}},
      {"a large town stands on its own name",
       {"windsor-gb", "windsor-ca"},
       true,
       "windsor-ca",
       "medium",
       lands_of({{"CA", "08", 40, ""}}),
       {},
       true,
       {"GB"}},
      {"a bare name left open is the namesake the tree writes with its land elsewhere",
       {"windsor-gb", "windsor-ca", "windsor-au"},
       true,
       "",
       "medium",
       lands_of({{"CA", "08", 40, ""}}),
       {"windsor-gb"},
       true,
       {"GB"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto open = open_of(c.open, c.bare);
    auto lands = c.lands;
    if (!c.named_in.empty()) {
      open.name = c.open.front();
      lands.named[open.name] = c.named_in;
      if (!c.named_regions.empty()) lands.named_regions[open.name] = c.named_regions;
    }
    const auto answered = c.answered.empty() ? open.candidates : answered_of(open, c.answered, c.confidence);
    auto reading = places::weigh_in_tree(answered, open, lands);
    if (c.chosen.empty()) {
      EXPECT_FALSE(reading);
      continue;
    }
    ASSERT_TRUE(reading);
    std::vector<std::string> chosen;
    for (const auto& candidate : reading->candidates) {
      chosen.push_back(candidate.id);
      EXPECT_EQ(candidate.confidence, "medium");
      EXPECT_TRUE(candidate.requires_confirmation);
    }
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(reading->pinned, c.pinned);
    if (c.pinned) EXPECT_EQ(reading->candidates.front().rationale, places::kTreeMatch);
  }
}

TEST(PlacesMatch, WrittenFormsOfAPiece) {
  // A present name after the old one comes first; a bracketed or slashed qualifier is also dropped;
  // a town read out of a longer piece is marked as needing confirmation.
  EXPECT_EQ(places::piece_forms("Kotzenau (heute Chocianów)"), (std::vector<std::string>{"chocianów|kotzenau"}));
  EXPECT_EQ(places::piece_forms("Lingen (Ems), Bad Tölz/Obb."),
            (std::vector<std::string>{"lingen ems|lingen", "bad tölz obb|bad tölz|~obb"}));
  EXPECT_EQ(places::piece_forms("of Duisburg-Hamborn"),
            (std::vector<std::string>{"of duisburg hamborn|duisburg hamborn|~duisburg"}));
  EXPECT_EQ(places::piece_forms("Putnam Cemetery, , Springfield"),
            (std::vector<std::string>{"putnam cemetery|~putnam", "springfield"}));
  // A place named in brackets after the name is also a piece of its own, marked as such.
  EXPECT_EQ(places::piece_forms("Oostwold (Leek) [Groningen]"),
            (std::vector<std::string>{"oostwold leek|oostwold|^leek", "(leek", "groningen"}));
}

TEST(PlacesMatch, CandidateFieldsAndJson) {
  FixtureGazetteer f;
  auto county = places::candidates(f.gazetteer, "Sangamon");
  ASSERT_TRUE(county && county->size() == 1);
  EXPECT_EQ(county->front().county, "Sangamon");
  EXPECT_EQ(county->front().locality, "");
  EXPECT_EQ(county->front().country, "United States");

  auto lonely = places::candidates(f.gazetteer, "Lonely");
  ASSERT_TRUE(lonely && lonely->size() == 1);
  EXPECT_EQ(lonely->front().country, "Lonely");  // no enclosing place: its own name
  EXPECT_EQ(lonely->front().locality, "Lonely");

  auto france = places::candidates(f.gazetteer, "France");
  ASSERT_TRUE(france && france->size() == 1);
  EXPECT_EQ(france->front().locality + france->front().county + france->front().region, "");
  EXPECT_EQ(france->front().country, "France");

  auto georgia = places::candidates(f.gazetteer, "Georgia");
  ASSERT_TRUE(georgia && georgia->size() == 1);
  nlohmann::ordered_json json = georgia->front();
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "label", "locality", "county", "region", "country", "countryCode",
                                            "latitude", "longitude", "source", "confidence", "rationale",
                                            "alternatives", "requiresConfirmation"}));
  EXPECT_EQ(json["label"], "Georgia, United States");
  EXPECT_EQ(json["region"], "Georgia");
  EXPECT_EQ(json["countryCode"], "US");
  EXPECT_EQ(json["latitude"], 32.7);
  EXPECT_EQ(json["longitude"], -83.5);
  EXPECT_EQ(json["alternatives"], nlohmann::ordered_json::array());
  EXPECT_EQ(json["requiresConfirmation"], false);
}

TEST(PlacesMatch, ResolveWithAGazetteerId) {
  FixtureGazetteer f;
  struct Case {
    const char* text;
    std::optional<std::string> id;
    const char* resolved;
  };
  const Case cases[] = {
      // A known id wins over the text, whatever it says.
      {"Springfield, Australia", "loc:paris", "loc:paris"},
      {"", "loc:springfield-mo", "loc:springfield-mo"},
      // An unknown id falls back to the text.
      {"Springfield, Australia", "loc:gone", "loc:springfield-au"},
      {"", "loc:gone", ""},
      // Two bytes are a country code, looked up without changing case.
      {"", "FR", "country:FR"},
      {"", "fr", ""},
      {"Paris", "fr", "loc:paris"},
  };
  for (const auto& c : cases) {
    auto resolved = places::resolve(f.gazetteer, c.text, c.id);
    ASSERT_TRUE(resolved) << c.text << ": " << resolved.error();
    EXPECT_EQ(*resolved ? (*resolved)->id : "", c.resolved) << c.text << " / " << c.id.value_or("");
  }
  auto mo = places::resolve(f.gazetteer, "", std::string("loc:springfield-mo"));
  ASSERT_TRUE(mo && *mo);
  EXPECT_EQ((*mo)->label, "Springfield, Missouri, United States");
  EXPECT_EQ((*mo)->admin1_code, "MO");
}

TEST(PlacesMatch, AnUnreadableGazetteerFailsEvenForAnEmptyText) {
  FixtureGazetteer f;
  fs::remove(f.gazetteer.path);
  for (const char* text : {"", " , ", "Paris"}) {
    EXPECT_FALSE(places::candidates(f.gazetteer, text)) << text;
    EXPECT_FALSE(places::resolve(f.gazetteer, text)) << text;
  }
}

TEST(PlacesMatch, ABadRowFailsTheWholeAnswer) {
  FixtureGazetteer f;
  {
    auto rw = db::open_connection(f.gazetteer.path);
    ASSERT_TRUE(rw && rw->exec("UPDATE places SET latitude='north' WHERE id='loc:springfield-mo'"));
  }
  EXPECT_FALSE(places::candidates(f.gazetteer, "Springfield"));
  EXPECT_FALSE(places::resolve(f.gazetteer, "Springfield"));
  EXPECT_FALSE(places::resolve(f.gazetteer, "", std::string("loc:springfield-mo")));
  // Every place a piece names is read, so the bad row spoils this text too.
  EXPECT_FALSE(places::resolve(f.gazetteer, "Springfield, Australia"));
  auto au = places::resolve(f.gazetteer, "Australia");
  EXPECT_TRUE(au && *au);
}

}  // namespace
