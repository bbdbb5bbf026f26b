// The place queue, summary and map look each distinct place text up once per call and read the
// stored decisions in one pass; their answers must stay byte for byte those of the plain per-fact
// lookups, over repeated, differently spelled and blank places, every kind of decision and overrides.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "base/ids.h"
#include "db/records.h"
#include "places/lookups.h"
#include "places/map.h"
#include "places/matching.h"
#include "places/review.h"
#include "places_reference.h"
#include "places_tree_fixture.h"

using places_tree_fixture::Json;
using places_tree_fixture::PlacesTree;
using namespace std::string_literals;

namespace {

struct BusyTree : PlacesTree {
  std::vector<std::string> facts;

  BusyTree() {
    const char* texts[] = {"Springfield",          "springfield",        "SPRINGFIELD ,  illinois.",
                           "Springfield, Illinois", "Springfield, Australia", "Paris, France",
                           "Paris 1er",             "paris",              "Nowhere at all",
                           "New York",              "Georgia",            "Odd",
                           "Many 01",               "Many",               "École, France",
                           "",                      "   ",                "\t",
                           "\xE3\x80\x80",          "Springfeld",         "Selfish",
                           "Aville"};
    const char* kinds[] = {"birth", "death", "residence", "burial"};
    const char* dates[] = {"1850", "ABT 1790", "", "12 MAY 1900", "BET 1849 AND 1851", "1920"};
    const char* names[] = {"Ann Lee", "Bob Lee", "Ann Lee", "Cy Ray", "Di Ray"};
    std::vector<std::string> people;
    for (const char* name : names) people.push_back(person(name));
    link(people[0], people[1], "spouse");
    link(people[0], people[3]);
    link(people[1], people[3]);
    link(people[3], people[4], "partner");
    // More relatives than are named, in both directions, with a relationship of a person with
    // itself, one given twice and ones whose other end is no person.
    const std::string eve = person("Eve Many");
    const std::string fay = person("Fay Many");
    must(conn.exec("PRAGMA foreign_keys=OFF"));
    link(base::id(), fay);
    link(people[3], fay);
    link(eve, people[0]);
    link(people[1], eve, "spouse");
    link(fay, people[1]);
    link(eve, people[3]);
    link(eve, eve);
    link(people[4], eve);
    link(eve, people[1]);
    link(people[0], fay);
    link(people[4], fay);
    link(eve, base::id());
    must(conn.exec("PRAGMA foreign_keys=ON"));
    people.push_back(eve);
    people.push_back(fay);
    // Every text several times, over several people, kinds and dates.
    size_t n = 0;
    for (int round = 0; round < 3; ++round) {
      for (const char* text : texts) {
        facts.push_back(fact(people[n % people.size()], kinds[n % 4], dates[n % 6], text));
        ++n;
      }
    }
    const Json decisions[] = {
        decision(facts[0], "approved", 37.2, -93.3, "loc:springfield-mo"),
        decision(facts[1], "approved", 10.5, 20.5),
        decision(facts[2], "approved", 1.0, 2.0, "loc:gone"),
        decision(facts[5], "approved", 48.8, 2.3, "FR"),
        decision(facts[9], "skipped"),
        decision(facts[10], "permanently_unresolved"),
        decision(facts[22], "skipped"),
        decision(facts[30], "permanently_unresolved"),
        decision(facts[31], "approved", 3.0, 4.0, "loc:new-york"),
    };
    for (const Json& d : decisions) {
      auto saved = decide(d);
      EXPECT_TRUE(saved) << saved.error();
    }
    auto labelled = decision(facts[23], "approved", 5.0, 6.0);
    labelled["label"] = "Chosen by hand";
    labelled["countryCode"] = "GB";
    EXPECT_TRUE(decide(labelled));
    EXPECT_TRUE(call("save_place_override",
                     {{"treeId", tree_id}, {"rawPlace", "Springfield"}, {"gazetteerId", "loc:springfield-il"}}));
  }
};

template <class T>
std::string text_of(const Result<T>& value) {
  EXPECT_TRUE(value) << value.error();
  if (!value) return "";
  nlohmann::ordered_json j = *value;
  return j.dump();
}

TEST(PlaceCallLookups, QueueAnswersAsThePerFactLookups) {
  BusyTree t;
  const Json filters[] = {
      Json::object(),
      {{"includeSkipped", true}},
      {{"reason", "no_match"}},
      {{"reason", "multiple_matches"}, {"includeSkipped", true}},
      {{"reason", "incomplete_context"}},
      {{"confidence", "high"}},
      {{"confidence", "medium"}},
      {{"country", "US"}},
      {{"country", "FR"}, {"eventType", "death"}},
  };
  for (const Json& f : filters) {
    auto filter = places::review_filter_from_json(f);
    ASSERT_TRUE(filter) << filter.error();
    auto expected = places_reference::review_items(t.store(), t.gaz.gazetteer, t.tree_id, *filter);
    auto got = places::review_items(t.store(), t.gaz.gazetteer, t.tree_id, *filter);
    EXPECT_EQ(text_of(got), text_of(expected)) << f.dump();
    // The answer is written straight to text; it is the JSON tree's text.
    if (got) EXPECT_EQ(db::to_json_text(*got), text_of(got)) << f.dump();
  }
  auto all = places::review_items(t.store(), t.gaz.gazetteer, t.tree_id, places::PlaceReviewFilter{});
  ASSERT_TRUE(all);
  EXPECT_GT(all->size(), 20u);
  // The fixture reaches the limit of three names, from relationships in both directions.
  EXPECT_TRUE(std::ranges::any_of(*all, [](const auto& item) { return item.family_context == "Bob Lee, Cy Ray, Ann Lee"; }));
}

TEST(PlaceCallLookups, SummaryAnswersAsThePerFactLookups) {
  BusyTree t;
  auto expected = places_reference::review_summary(t.store(), t.gaz.gazetteer, t.tree_id);
  auto got = places::review_summary(t.store(), t.gaz.gazetteer, t.tree_id);
  EXPECT_EQ(text_of(got), text_of(expected));
}

TEST(PlaceCallLookups, MapAnswersAsThePerFactLookups) {
  BusyTree t;
  std::vector<Json> filters = {
      {{"eventKinds", Json::array()}},
      {{"eventKinds", {"birth"}}},
      {{"eventKinds", {"death", "burial"}}, {"yearStart", 1800}, {"yearEnd", 1900}},
      {{"locationQuery", "spring"}},
      {{"locationQuery", "Illinois"}},
      {{"locationQuery", "chosen"}},
      {{"locationQuery", "  "}},
      {{"yearEnd", 1800}},
  };
  auto people = t.call("list_people", {{"treeId", t.tree_id}, {"search", nullptr}});
  ASSERT_TRUE(people) << people.error();
  filters.push_back({{"eventKinds", {"birth"}}, {"personIds", {(*people)[0]["id"], (*people)[3]["id"]}}});
  for (const Json& f : filters) {
    auto filter = places::map_filter_from_json(f);
    ASSERT_TRUE(filter) << filter.error();
    auto expected = places_reference::map(t.store(), t.gaz.gazetteer, t.tree_id, *filter);
    auto got = places::map(t.store(), t.gaz.gazetteer, t.tree_id, *filter);
    EXPECT_EQ(text_of(got), text_of(expected)) << f.dump();
  }
}

// The texts matched on the matcher's threads get the lists the plain matching gives, numbered in the
// order they were first added, whatever order the threads took them in; texts that differ only in
// case, spacing or punctuation share one list.
TEST(PlaceCallLookups, MatcherListsAreThoseOfThePlainMatching) {
  places_fixture::FixtureGazetteer gaz;
  const std::vector<std::string> texts = {
      "Springfield", "springfield",   "SPRINGFIELD ,  illinois.", "Springfield, Illinois", "Springfield, Australia",
      "Paris, France", "Paris 1er",   "Nowhere at all",           "New York",              "Georgia",
      "École, France", "Springfeld", "Odd",                      "Many",                  "Aville"};
  // Odd rounds repeat the texts; even ones add numbered variants of them, in another order.
  auto text_at = [&](int round, size_t i) {
    return round % 2 ? texts[i] : texts[(i * 7 + round) % texts.size()] + " " + std::to_string(round % 5);
  };
  places::CandidateMatcher matcher(gaz.gazetteer);
  std::vector<uint32_t> numbers;
  // Many more texts than threads, each met several times.
  for (int round = 0; round < 40; ++round) {
    for (size_t i = 0; i < texts.size(); ++i) {
      numbers.push_back(matcher.add(text_at(round, i)));
    }
  }
  ASSERT_TRUE(matcher.finish());
  std::map<std::string, uint32_t> first;
  size_t k = 0;
  for (int round = 0; round < 40; ++round) {
    for (size_t i = 0; i < texts.size(); ++i, ++k) {
      const std::string text = text_at(round, i);
      auto [it, added] = first.emplace(text, static_cast<uint32_t>(first.size()));
      EXPECT_EQ(numbers[k], it->second) << text;
      if (!added) continue;
      auto plain = places::candidates(gaz.gazetteer, text);
      ASSERT_TRUE(plain) << plain.error();
      EXPECT_EQ(matcher.list(numbers[k])->json, places::candidate_list(std::move(*plain))->json) << text;
    }
  }
  EXPECT_EQ(matcher.list(first.at("Springfield")).get(), matcher.list(first.at("springfield")).get());
  EXPECT_NE(matcher.list(first.at("Springfield")).get(), matcher.list(first.at("Springfield, Illinois")).get());
}

// Thousands of texts, each added twice and some differing only in their last byte or in length,
// keep the numbers of their first adding across the table's growth, with or without room made first;
// a text never added is not found.
TEST(PlaceCallLookups, TextNumbersKeepTheOrderOfFirstAdding) {
  std::vector<std::string> texts = {"", " ", "a", "a\0b"s, "a\0c"s};
  for (int i = 0; i < 5000; ++i) texts.push_back("person-" + std::to_string(i) + (i % 3 ? "" : "x"));
  for (size_t room : {size_t{0}, size_t{6000}}) {
    places::TextNumbers numbers;
    numbers.reserve(room);
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(numbers.add(texts[i]), std::pair(static_cast<uint32_t>(i), true)) << texts[i];
    }
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(numbers.add(texts[i]), std::pair(static_cast<uint32_t>(i), false)) << texts[i];
      EXPECT_EQ(numbers.find(texts[i]), std::optional<uint32_t>(static_cast<uint32_t>(i))) << texts[i];
      EXPECT_EQ(numbers.text(static_cast<uint32_t>(i)), texts[i]);
    }
    for (const std::string& missing : {"person-"s, "person-1x"s, "person-5000"s, "a\0"s, "b"s}) {
      EXPECT_EQ(numbers.find(missing), std::nullopt) << missing;
    }
  }
}

// The lists kept from one call to the next are those a fresh match gives: a later matcher takes the
// very lists an earlier one made and matches only the texts it had not seen; a gazetteer file
// changed in place is matched afresh; and a cache stays within its bound while giving the same lists.
TEST(PlaceCallLookups, CachedListsAreThoseOfAFreshMatch) {
  places_fixture::FixtureGazetteer gaz;
  const std::vector<std::string> texts = {"Springfield",   "springfield", "Springfield, Illinois", "Springfield, Australia",
                                          "Paris, France", "Paris 1er",   "Nowhere at all",        "Georgia",
                                          "Odd",           "Many",        "Aville",                "Many 01"};
  // Matches the texts, checks every list against the plain matching, and gives the lists by text.
  using Lists = std::map<std::string, std::shared_ptr<const places::CandidateList>>;
  auto match_all = [&](places::CandidateCache& cache, const std::vector<std::string>& list) {
    places::CandidateMatcher matcher(gaz.gazetteer, cache);
    std::vector<uint32_t> numbers;
    for (const auto& text : list) numbers.push_back(matcher.add(text));
    EXPECT_TRUE(matcher.finish());
    Lists out;
    for (size_t i = 0; i < list.size(); ++i) {
      auto plain = places::candidates(gaz.gazetteer, list[i]);
      EXPECT_TRUE(plain) << plain.error();
      if (plain) EXPECT_EQ(matcher.list(numbers[i])->json, places::candidate_list(std::move(*plain))->json) << list[i];
      out[list[i]] = matcher.list(numbers[i]);
    }
    return out;
  };

  places::CandidateCache cache(size_t{1} << 20);
  const Lists made = match_all(cache, texts);
  const size_t kept = cache.bytes();
  EXPECT_GT(kept, 0u);
  std::vector<std::string> more = texts;
  more.push_back("New York");
  const Lists again = match_all(cache, more);
  for (const auto& text : texts) EXPECT_EQ(again.at(text), made.at(text)) << text;
  EXPECT_GT(cache.bytes(), kept);

  // The same path with other contents: Australia's Springfield is gone.
  auto rows = places_fixture::standard_rows();
  std::erase_if(rows, [](const auto& row) { return row.id == "loc:springfield-au"; });
  places_fixture::FixtureGazetteer other(rows);
  std::filesystem::copy_file(other.gazetteer.path, gaz.gazetteer.path,
                             std::filesystem::copy_options::overwrite_existing);
  const Lists changed = match_all(cache, texts);
  EXPECT_NE(changed.at("Springfield")->json, made.at("Springfield")->json);

  // A bound far below what the texts need.
  places::CandidateCache small(1000);
  for (int round = 0; round < 3; ++round) {
    match_all(small, texts);
    EXPECT_LE(small.bytes(), 1000u);
  }
}

// A gazetteer that cannot be read fails the call as the per-fact lookups did, not with a partial answer.
TEST(PlaceCallLookups, UnreadableGazetteerFailsAlike) {
  BusyTree t;
  Gazetteer broken{t.gaz.dir.path() / "missing.sqlite"};
  auto expected = places_reference::review_summary(t.store(), broken, t.tree_id);
  auto got = places::review_summary(t.store(), broken, t.tree_id);
  ASSERT_FALSE(expected);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), expected.error());
  auto items = places::review_items(t.store(), broken, t.tree_id, places::PlaceReviewFilter{});
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error(), expected.error());
  auto map = places::map(t.store(), broken, t.tree_id, places::PlaceMapFilter{});
  ASSERT_FALSE(map);
  EXPECT_EQ(map.error(), expected.error());
}

}  // namespace
