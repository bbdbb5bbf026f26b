// Research search: the refusals before anything is sent, the provider slots asked at once and
// gathered in their fixed order, provider failures as lines, comparison notes and confidence, and
// the session row. Every service is a fake on loopback.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/ids.h"
#include "commands/dispatch.h"
#include "db/sqlite.h"
#include "research/search.h"
#include "research_fake_services.h"
#include "support/support.h"

namespace {

using research::Query;
using research::ResultItem;
using research_test::FakeServices;
using testing_support::TestStore;

// Drives research::search against fake loopback services and a TestStore. Each search test adds
// one raw tree to the store and serves canned replies. It then runs a query and checks four
// things: the returned hits, the provider error lines, the searched sources and the
// research_sessions row. Each canned reply below holds one hit, so the gathered order can be read
// off the hits' source ids. The notes tests skip the network and call add_notes and then
// settle_confidence on hand-built hits, always in that order. The last test goes through the
// command dispatcher, which checks the answer's JSON key order and the query reader's refusal.
constexpr const char* kWikitreeReply =
    R"([{"matches":[{"Name":"Lee-1","FirstName":"Ann","LastNameAtBirth":"Lee","BirthDate":"1880-01-01","BirthLocation":"Cork"}]}])";
constexpr const char* kWikidataReply = R"({"search":[{"id":"Q1","label":"Ann Lee"}]})";
constexpr const char* kChroniclingReply = R"({"results":[{"id":"https://www.loc.gov/item/x/","title":"Ann Lee"}]})";
constexpr const char* kEuropeanaReply = R"({"items":[{"id":"/1/a","title":["Ann Lee"]}]})";

// Every route answers 200 with its one-hit reply. The Europeana route is served too, so a test can
// show that no request reached it when the query carries no key.
std::vector<research_test::Route> all_services() {
  return {{research_test::kWikitreePath, 200, kWikitreeReply},
          {research_test::kWikidataPath, 200, kWikidataReply},
          {research_test::kChroniclingPath, 200, kChroniclingReply},
          {research_test::kEuropeanaPath, 200, kEuropeanaReply}};
}

// Only name and sources are set; every optional field of the query stays empty.
Query query(std::string name, std::vector<std::string> sources) {
  Query q;
  q.name = std::move(name);
  q.sources = std::move(sources);
  return q;
}

// Reads the count through the tree's own connection, and dereferences the result on the assumption
// that the count query succeeds.
int64_t session_count(const TestStore& t, const std::string& tree) {
  auto conn = t.store.tree(tree);
  return *db::query_int(*conn, "SELECT count(*) FROM research_sessions");
}

TEST(ResearchSearch, RefusalsComeBeforeAnythingIsSentOrStored) {
  TestStore t;
  std::string tree = testing_support::add_raw_tree(t.store);
  FakeServices fake(all_services());
  // In the cases below, " a " is refused because it trims to one byte, and two ideographic spaces
  // are refused as blank. Any source outside the approved set refuses the whole query, even when a
  // valid source is listed beside it. A case variant or a trailing space counts as outside the
  // set.
  struct Case {
    Query query;
    const char* error;
  };
  for (const auto& c : std::vector<Case>{
           {query(" a ", {"wikitree"}), "Enter an ancestor's name"},
           {query("\u3000\u3000", {"wikitree"}), "Enter an ancestor's name"},
           {query("Ann", {"wikitree", "findagrave"}), "Source is unavailable or not approved for search"},
           {query("Ann", {"WikiTree"}), "Source is unavailable or not approved for search"},
           {query("Ann", {"wikitree "}), "Source is unavailable or not approved for search"},
       }) {
    auto result = research::search(t.store, fake.outside(), tree, c.query);
    ASSERT_FALSE(result) << c.query.name;
    EXPECT_EQ(result.error(), c.error);
  }
  // Checked after all five cases: no refusal reached a service or wrote a session, so refusing
  // happens before both the network and the store.
  EXPECT_TRUE(fake.received().empty());
  EXPECT_EQ(session_count(t, tree), 0);

  // One two-byte character is name enough.
  EXPECT_TRUE(research::search(t.store, fake.outside(), tree, query("é", {})));
}

TEST(ResearchSearch, GathersProvidersInFixedOrderAskingEachOnce) {
  TestStore t;
  std::string tree = testing_support::add_raw_tree(t.store);
  FakeServices fake(all_services());
  // The sources are listed out of provider order, wikitree appears twice, and Europeana is asked
  // for without a key.
  Query q = query("Ann Lee", {"europeana", "chronicling_america", "wikitree", "wikidata", "wikitree"});

  auto result = research::search(t.store, fake.outside(), tree, q);
  ASSERT_TRUE(result) << result.error();
  std::vector<std::string> order;
  for (const auto& hit : result->results) order.push_back(hit.source_id);
  // Hits come back in the fixed order wikitree, wikidata, chronicling_america, whatever order the
  // query lists. The duplicate wikitree still gives only one hit.
  EXPECT_EQ(order, (std::vector<std::string>{"wikitree", "wikidata", "chronicling_america"}));
  // A missing Europeana key becomes an error line under the provider's display name; it does not
  // refuse the search.
  EXPECT_EQ(result->provider_errors, (std::vector<std::string>{"Europeana: Enter your Europeana API key"}));
  // searched_sources echoes the query's list exactly as given, duplicate and order included.
  EXPECT_EQ(result->searched_sources, q.sources);
  // WikiTree is asked once despite being listed twice, and Europeana is never contacted.
  EXPECT_EQ(fake.targets(research_test::kWikitreePath).size(), 1u);
  EXPECT_TRUE(fake.targets(research_test::kEuropeanaPath).empty());
  EXPECT_TRUE(base::is_uuid(result->session_id));

  // Notes and confidence are settled on every hit.
  EXPECT_EQ(result->results[0].matching_evidence, (std::vector<std::string>{"Name matches the search exactly"}));
  // results[2] is the newspaper hit. It gets the inspection note rather than a name comparison.
  EXPECT_EQ(result->results[2].unknown_evidence,
            (std::vector<std::string>{"Search hit requires inspection; the title does not establish a person match"}));

  auto conn = t.store.tree(tree);
  // The session row holds exactly the text that stored_query_json makes for this query.
  auto stored = db::query_text(*conn, "SELECT query_json FROM research_sessions WHERE id=?1", result->session_id);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, research::stored_query_json(q));
}

TEST(ResearchSearch, HitsAndTheSessionAreStampedByTheRunsClock) {
  TestStore t;
  std::string tree = testing_support::add_raw_tree(t.store);
  FakeServices fake(all_services());
  net::Outside outside = fake.outside();
  const auto instant = std::chrono::sys_days{std::chrono::March / 1 / 2026} + std::chrono::hours(9);
  // The outside clock and the store clock both read one fixed instant, so hit times and the
  // session time compare against the same formatted UTC text.
  outside.clock.read = [instant] { return instant; };
  t.store.clock = outside.clock;

  auto result = research::search(t.store, outside, tree, query("Ann Lee", {"wikitree", "wikidata"}));
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->results.size(), 2u);
  for (const auto& hit : result->results) EXPECT_EQ(hit.accessed_at, "2026-03-01T09:00:00+00:00") << hit.source_id;
  auto conn = t.store.tree(tree);
  EXPECT_EQ(db::query_text(*conn, "SELECT created_at FROM research_sessions WHERE id=?1", result->session_id),
            "2026-03-01T09:00:00+00:00");
}

TEST(ResearchSearch, ProviderFailuresBecomeLinesAndTheKeyNeverShows) {
  TestStore t;
  std::string tree = testing_support::add_raw_tree(t.store);
  // Here WikiTree answers an empty array, Wikidata answers 500, and Chronicling America answers
  // well. Europeana answers text that does not parse as JSON.
  FakeServices fake({{research_test::kWikitreePath, 200, "[]"},
                     {research_test::kWikidataPath, 500, "{}"},
                     {research_test::kChroniclingPath, 200, kChroniclingReply},
                     // A reply that quotes the key back, unreadably: the line says so in its own words
                     // and quotes nothing of it.
                     {research_test::kEuropeanaPath, 200, "\"key-0123456789"}});
  Query q = query("Ann Lee", {"wikitree", "wikidata", "chronicling_america", "europeana"});
  q.europeana_key = "key-0123456789";

  auto result = research::search(t.store, fake.outside(), tree, q);
  ASSERT_TRUE(result) << result.error();
  // Only the newspaper hit survives. The three failures follow the fixed provider order, each
  // prefixed by its provider's display name.
  ASSERT_EQ(result->results.size(), 1u);
  ASSERT_EQ(result->provider_errors.size(), 3u);
  EXPECT_EQ(result->provider_errors[0], "WikiTree: WikiTree returned no usable matches");
  EXPECT_EQ(result->provider_errors[1], "Wikidata: The service answered with HTTP status 500");
  EXPECT_EQ(result->provider_errors[2], "Europeana: The service's reply could not be read");
  ASSERT_EQ(fake.targets(research_test::kEuropeanaPath).size(), 1u);
  // The key does travel, as the wskey parameter of the one Europeana request.
  EXPECT_NE(fake.targets(research_test::kEuropeanaPath)[0].find("wskey=key-0123456789"), std::string::npos);

  auto conn = t.store.tree(tree);
  auto stored = db::query_text(*conn, "SELECT query_json FROM research_sessions");
  // In the stored session the key is written as null, and its value appears nowhere.
  EXPECT_EQ(stored->find("key-0123456789"), std::string::npos);
  EXPECT_NE(stored->find(R"("europeanaKey":null)"), std::string::npos);
}

TEST(ResearchSearch, EmptySourcesStillRecordASessionAndAMissingTreeKeepsNothing) {
  TestStore t;
  std::string tree = testing_support::add_raw_tree(t.store);
  // Every service is pointed at a loopback address. With no sources listed, no provider error
  // arises, and the search still records a session.
  const net::Outside nowhere = research_test::services_at("http://127.0.0.1:9");
  auto result = research::search(t.store, nowhere, tree, query("Ann", {}));
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->results.empty() && result->provider_errors.empty() && result->searched_sources.empty());
  EXPECT_EQ(session_count(t, tree), 1);

  // base::id() gives a fresh id that no tree in this store has.
  auto missing = research::search(t.store, nowhere, base::id(), query("Ann", {}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Tree not found");
}

// Builds a tree_profile hit with the given title, date, place and starting confidence; its
// evidence lists start empty.
ResultItem profile(std::string title, std::string date, std::string place, std::string confidence = "low") {
  ResultItem hit;
  hit.title = std::move(title);
  hit.date = std::move(date);
  hit.place = std::move(place);
  hit.record_type = "tree_profile";
  hit.confidence = std::move(confidence);
  return hit;
}

TEST(ResearchNotes, ProfilesAreComparedByNameYearAndPlace) {
  struct Case {
    ResultItem hit;
    Query query;
    std::vector<std::string> matching, conflicting, unknown;
    std::string confidence;
  };
  // Builds a query with no sources plus the optional birth year, place and relatives the case
  // needs.
  auto q = [](std::string name, std::optional<int32_t> year, std::optional<std::string> place,
              std::optional<std::string> relatives = std::nullopt) {
    Query out = query(std::move(name), {});
    out.birth_year = year;
    out.place = std::move(place);
    out.relatives = std::move(relatives);
    return out;
  };
  // Names compare without regard to case, accented capitals included. A query with a leading space
  // only overlaps, and names that share nothing ask for review. For years, 1882 against 1880 lies
  // within two and raises a low hit to medium. 1883 against 1880 conflicts and drops a medium hit
  // to low. A hit without a date gets an unknown note. A blank place adds no place note. Place
  // overlap also ignores case. Relatives are always unknown for a profile.
  std::vector<Case> cases = {
      {profile("ÉMILE Zola", "", ""), q("émile zola", {}, {}), {"Name matches the search exactly"}, {}, {}, "low"},
      {profile("Ann Lee", "", ""), q(" Ann Lee", {}, {}), {"Name overlaps the search"}, {}, {}, "low"},
      {profile("Bo Chan", "", ""), q("Ann Lee", {}, {}), {}, {}, {"Name variant requires review"}, "low"},
      {profile("Ann Lee", "1882", ""),
       q("Ann Lee", 1880, {}),
       {"Name matches the search exactly", "Birth year within two years of 1880"},
       {},
       {},
       "medium"},
      {profile("Ann Lee", "1883-02-01", "", "medium"),
       q("Ann Lee", 1880, {}),
       {"Name matches the search exactly"},
       {"Recorded year 1883 differs from expected birth year 1880"},
       {},
       "low"},
      {profile("Ann Lee", "", ""),
       q("Ann Lee", 1880, "  "),
       {"Name matches the search exactly"},
       {},
       {"Birth year unavailable from this search result"},
       "low"},
      {profile("Ann Lee", "", ""),
       q("Ann Lee", {}, "Cork"),
       {"Name matches the search exactly"},
       {},
       {"Place unavailable from this search result"},
       "low"},
      {profile("Ann Lee", "", "Cork City, County Cork, Ireland"),
       q("Ann Lee", {}, "county CORK"),
       {"Name matches the search exactly", "Place overlaps county CORK"},
       {},
       {},
       "medium"},
      {profile("Ann Lee", "", "Dublin"),
       q("Ann Lee", {}, "Cork"),
       {"Name matches the search exactly"},
       {"Listed place Dublin differs from Cork"},
       {},
       "low"},
      {profile("Ann Lee", "", ""),
       q("Ann Lee", {}, {}, "John Lee"),
       {"Name matches the search exactly"},
       {},
       {"Known relatives are not available in this result; compare the original profile or record"},
       "low"},
  };
  for (auto& c : cases) {
    research::add_notes(c.hit, c.query);
    research::settle_confidence(c.hit);
    EXPECT_EQ(c.hit.matching_evidence, c.matching) << c.hit.title << " / " << c.query.name;
    EXPECT_EQ(c.hit.conflicting_evidence, c.conflicting) << c.hit.title;
    EXPECT_EQ(c.hit.unknown_evidence, c.unknown) << c.hit.title;
    EXPECT_EQ(c.hit.confidence, c.confidence) << c.hit.title;
  }
}

// Newspaper and archive hits skip the name, year and place comparisons even when all three match.
// They get only the inspection note and the relatives note, and a medium start is settled down to
// low.
TEST(ResearchNotes, RecordLeadsGetOnlyTheInspectionNoteAndStayLow) {
  for (const char* type : {"newspaper", "archive_item"}) {
    ResultItem hit = profile("Ann Lee", "1880", "Cork", "medium");
    hit.record_type = type;
    Query q = query("Ann Lee", {});
    q.birth_year = 1880;
    q.place = "Cork";
    q.relatives = "John";
    research::add_notes(hit, q);
    research::settle_confidence(hit);
    EXPECT_TRUE(hit.matching_evidence.empty() && hit.conflicting_evidence.empty());
    EXPECT_EQ(hit.unknown_evidence,
              (std::vector<std::string>{
                  "Search hit requires inspection; the title does not establish a person match",
                  "Known relatives are not available in this result; compare the original profile or record"}));
    EXPECT_EQ(hit.confidence, "low");
  }
}

TEST(ResearchSearchCommand, RunsThroughTheTableAndRefusesABadQuery) {
  TestStore t;
  std::string tree = testing_support::add_raw_tree(t.store);
  FakeServices fake(all_services());
  // The dispatcher uses the test store and the fake services' outside.
  commands::Dispatcher dispatcher{commands::Services{t.store, Gazetteer{}, nullptr, fake.outside()}};
  auto answer = commands::call_and_wait(
      dispatcher, "research_search",
      {{"treeId", tree},
       {"query", {{"name", "Ann Lee"}, {"birthYear", 1880}, {"livingLeads", false}, {"sources", {"wikidata"}}}}});
  ASSERT_TRUE(answer) << answer.error();
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer->items()) keys.push_back(key);
  // The answer's keys come in this fixed order.
  EXPECT_EQ(keys, (std::vector<std::string>{"sessionId", "results", "providerErrors", "searchedSources"}));
  ASSERT_EQ((*answer)["results"].size(), 1u);
  // The query gives a birth year, but the Wikidata hit has no date, so its first unknown note says
  // the year is unavailable.
  EXPECT_EQ((*answer)["results"][0]["unknownEvidence"][0], "Birth year unavailable from this search result");

  auto refused =
      commands::call_and_wait(dispatcher, "research_search",
                              {{"treeId", tree}, {"query", {{"name", "Ann"}, {"sources", commands::Json::array()}}}});
  ASSERT_FALSE(refused);
  // Leaving out livingLeads fails the query reader, and the error text names the missing field.
  EXPECT_NE(refused.error().find("missing field `livingLeads`"), std::string::npos) << refused.error();
}

}  // namespace
