// The place queue, summary and map look each distinct place text up once per call and read the
// stored decisions and relationships in one pass. Their answers are held to a model of the rules
// worked out from what the test put into the tree (not read back through SQL), asking the gazetteer
// about one fact's text at a time, over trees made from seeds: repeated, differently spelled and
// blank places, every kind of decision, more relatives than are named, and overrides.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "base/ids.h"
#include "db/records.h"
#include "places/lookups.h"
#include "places/map.h"
#include "places/matching.h"
#include "places/review.h"
#include "places/tree_reading.h"
#include "places_tree_fixture.h"

using places_tree_fixture::Json;
using places_tree_fixture::PlacesTree;
using namespace std::string_literals;

namespace {

// The place texts, with whether each names nothing.
struct PlaceText {
  const char* text;
  bool blank;
};
const PlaceText kTexts[] = {
    {"Springfield", false},
    {"springfield", false},
    {"SPRINGFIELD ,  illinois.", false},
    {"Springfield, Illinois", false},
    {"Springfield, Australia", false},
    {"Paris, France", false},
    {"Paris 1er", false},
    {"paris", false},
    {"Nowhere at all", false},
    {"New York", false},
    {"Georgia", false},
    {"Odd", false},
    {"Many 01", false},
    {"Many", false},
    {"École, France", false},
    {"", true},
    {"   ", true},
    {"\t", true},
    {"\xE3\x80\x80", true},
    {"Springfeld", false},
    {"Selfish", false},
    {"Aville", false},
};
const char* const kKinds[] = {"birth", "death", "residence", "burial"};
// The dates with the years a map filter sees in them.
struct DateText {
  const char* text;
  std::vector<int32_t> years;
};
const DateText kDates[] = {
    {"1850", {1850}}, {"ABT 1790", {1790}}, {"", {}}, {"12 MAY 1900", {1900}}, {"BET 1849 AND 1851", {1849, 1851}},
    {"1920", {1920}}};

struct Decision {
  std::string status;
  std::optional<std::string> gazetteer_id;
  std::optional<double> latitude, longitude;
  std::string label, country_code;
};

// A tree as the test made it: the people and relationships in the order they were added, and every
// fact with its decision.
struct BusyTree : PlacesTree {
  struct Person {
    std::string id, name;
  };
  struct Link {
    std::string from, to;
  };
  struct Fact {
    std::string id, person_id, kind;
    size_t date, text;  // in kDates and kTexts
  };
  std::vector<Person> people;
  std::vector<Link> links;
  std::vector<Fact> facts;
  std::map<std::string, Decision> decisions;

  // Seed 0 is laid out by hand; other seeds draw people, relationships, facts and decisions.
  explicit BusyTree(unsigned seed = 0) {
    std::mt19937 random(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    for (const char* name : {"Ann Lee", "Bob Lee", "Ann Lee", "Cy Ray", "Di Ray", "Eve Many", "Fay Many"}) {
      people.push_back({person(name), name});
    }
    const std::string& eve = people[5].id;
    const std::string& fay = people[6].id;
    must(conn.exec("PRAGMA foreign_keys=OFF"));
    if (seed == 0) {
      // More relatives than are named, in both directions, with a relationship of a person with
      // itself, one given twice and ones whose other end is no person.
      const std::string nobody = base::id();
      for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{{people[0].id, people[1].id},
                                                                                     {people[0].id, people[3].id},
                                                                                     {people[1].id, people[3].id},
                                                                                     {people[3].id, people[4].id},
                                                                                     {nobody, fay},
                                                                                     {people[3].id, fay},
                                                                                     {eve, people[0].id},
                                                                                     {people[1].id, eve},
                                                                                     {fay, people[1].id},
                                                                                     {eve, people[3].id},
                                                                                     {eve, eve},
                                                                                     {people[4].id, eve},
                                                                                     {eve, people[1].id},
                                                                                     {people[0].id, fay},
                                                                                     {people[4].id, fay},
                                                                                     {eve, base::id()},
                                                                                     {eve, people[0].id}}) {
        relate(from, to);
      }
    } else {
      for (int i = 0; i < 25; ++i) {
        const bool dangling = pick(10) == 0;
        relate(dangling ? base::id() : people[pick(people.size())].id, people[pick(people.size())].id);
      }
    }
    must(conn.exec("PRAGMA foreign_keys=ON"));
    // Every text several times, over several people, kinds and dates.
    size_t n = 0;
    for (int round = 0; round < 3; ++round) {
      for (size_t text = 0; text < std::size(kTexts); ++text, ++n) {
        const size_t who = seed == 0 ? n % people.size() : pick(people.size());
        const size_t kind = seed == 0 ? n % 4 : pick(4);
        const size_t date = seed == 0 ? n % 6 : pick(6);
        facts.push_back(Fact{fact(people[who].id, kKinds[kind], kDates[date].text, kTexts[text].text), people[who].id,
                             kKinds[kind], date, text});
      }
    }
    std::vector<std::pair<size_t, Decision>> chosen;
    if (seed == 0) {
      chosen = {{0, {"approved", "loc:springfield-mo", 37.2, -93.3}},
                {1, {"approved", std::nullopt, 10.5, 20.5}},
                {2, {"approved", "loc:gone", 1.0, 2.0}},
                {5, {"approved", "FR", 48.8, 2.3}},
                {9, {"skipped"}},
                {10, {"permanently_unresolved"}},
                {22, {"skipped"}},
                {23, {"approved", std::nullopt, 5.0, 6.0, "Chosen by hand", "GB"}},
                {30, {"permanently_unresolved"}},
                {31, {"approved", "loc:new-york", 3.0, 4.0}}};
    } else {
      const Decision kinds[] = {{"approved", "loc:springfield-mo", 37.2, -93.3},
                                {"approved", std::nullopt, 10.5, 20.5},
                                {"approved", "loc:gone", 1.0, 2.0},
                                {"approved", std::nullopt, 5.0, 6.0, "Chosen by hand", "GB"},
                                {"skipped"},
                                {"permanently_unresolved"}};
      for (size_t i = 0; i < facts.size(); ++i) {
        if (pick(3) == 0) chosen.push_back({i, kinds[pick(std::size(kinds))]});
      }
    }
    for (const auto& [index, d] : chosen) {
      Json input = decision(facts[index].id, d.status, d.latitude ? Json(*d.latitude) : Json(),
                            d.longitude ? Json(*d.longitude) : Json(), d.gazetteer_id ? Json(*d.gazetteer_id) : Json());
      input["label"] = d.label;
      input["countryCode"] = d.country_code;
      auto saved = decide(input);
      EXPECT_TRUE(saved) << saved.error();
      decisions[facts[index].id] = d;
    }
    EXPECT_TRUE(call("save_place_override",
                     {{"treeId", tree_id}, {"rawPlace", "Springfield"}, {"gazetteerId", "loc:springfield-il"}}));
  }

  void relate(const std::string& from, const std::string& to) {
    link(from, to);
    links.push_back({from, to});
  }

  const Person* find_person(const std::string& id) const {
    auto it = std::ranges::find(people, id, &Person::id);
    return it == people.end() ? nullptr : &*it;
  }

  const Decision* decision_of(const Fact& f) const {
    auto it = decisions.find(f.id);
    return it == decisions.end() ? nullptr : &it->second;
  }

  // Up to three names of the people at the other end of the person's relationships: those that start
  // at the person first, then those that only end there, each in the order they were added.
  std::string family_context(const std::string& id) const {
    std::vector<std::string> names;
    for (const Link& l : links) {
      if (l.from == id && find_person(l.to)) names.push_back(find_person(l.to)->name);
    }
    for (const Link& l : links) {
      if (l.to == id && l.from != id && find_person(l.from)) names.push_back(find_person(l.from)->name);
    }
    std::string out;
    for (size_t i = 0; i < std::min<size_t>(names.size(), 3); ++i) out += (i ? ", " : "") + names[i];
    return out;
  }
};

std::string reason_for(size_t candidate_count) {
  if (candidate_count == 0) return "no_match";
  if (candidate_count == 1) return "incomplete_context";
  return "multiple_matches";
}

template <class T>
T must_have(Result<T> value) {
  EXPECT_TRUE(value) << value.error();
  return value ? std::move(*value) : T{};
}

// Where the tree's places lie: the facts of each country, first-level division and county whose text
// gives one "high" candidate and leaves nothing open, or one area (a country whatever it leaves open),
// decided or not; and for a name written with more after it, the countries and divisions of such
// texts' one candidate.
places::TreeLands model_lands(const BusyTree& t) {
  places::TreeLands lands;
  auto conn = must_have(t.gaz.gazetteer.connection());
  places::GazetteerLookups lookups(conn);
  for (const auto& f : t.facts) {
    if (kTexts[f.text].blank) continue;
    places::OpenChoice open;
    auto found = must_have(places::candidates(lookups, kTexts[f.text].text, &open));
    if (found.size() != 1) continue;
    const auto& answer = found.front();
    auto place = must_have(lookups.place(answer.id));
    const auto pieces = places::piece_forms(kTexts[f.text].text);
    if (pieces.size() >= 2 && !pieces.front().starts_with('~')) {
      const std::string name = pieces.front().substr(0, pieces.front().find('|'));
      lands.named[name].insert(answer.country_code);
      if (place && place->admin1_code) lands.named_regions[name].emplace(answer.country_code, *place->admin1_code);
    }
    const bool area = answer.locality.empty();
    const bool country = area && answer.county.empty() && answer.region.empty();
    const bool alone = open.places.empty() || (open.places.size() == 1 && open.places.front().place.id == answer.id);
    if (!((open.places.empty() && answer.confidence == "high") || country || (area && alone))) continue;
    ++lands.countries[answer.country_code];
    ++lands.total;
    if (place && place->admin1_code) ++lands.regions[{answer.country_code, *place->admin1_code}];
    if (place && place->level != "region" && place->level != "country") {
      const auto county = places::county_of(place->id, place->level, must_have(lookups.extra(place->id)).parent_id);
      if (!county.empty()) ++lands.counties[county];
    }
  }
  return lands;
}

// A text as the tree reads it: its own candidates, or those the tree's lands give where it leaves
// its choice open, and the place it is pinned at.
struct TreeRead {
  std::vector<places::PlaceCandidate> candidates;
  std::optional<places::ResolvedPlace> placed;
};
TreeRead model_read(const BusyTree& t, const std::string& text) {
  auto conn = must_have(t.gaz.gazetteer.connection());
  places::GazetteerLookups lookups(conn);
  places::OpenChoice open;
  TreeRead read{must_have(places::candidates(lookups, text, &open)), must_have(places::resolve(t.gaz.gazetteer, text))};
  if (auto weighed = places::weigh_in_tree(read.candidates, open, model_lands(t))) {
    read.candidates = weighed->candidates;
    read.placed.reset();
    if (weighed->pinned && weighed->chosen.size() == 1) read.placed = open.places[weighed->chosen.front()].place;
  }
  return read;
}

// The queue: the undecided and (when asked) skipped facts with a place, that pass the filter, by
// person name, date text and fact id.
std::vector<places::PlaceReviewItem> model_queue(const BusyTree& t, const places::PlaceReviewFilter& filter) {
  std::vector<places::PlaceReviewItem> items;
  for (const auto& f : t.facts) {
    if (kTexts[f.text].blank) continue;
    if (!filter.event_type.empty() && f.kind != filter.event_type) continue;
    const Decision* d = t.decision_of(f);
    const std::string status = d ? d->status : "pending";
    if (status == "approved" || status == "permanently_unresolved") continue;
    if (status == "skipped" && !filter.include_skipped) continue;
    auto found = model_read(t, kTexts[f.text].text).candidates;
    const std::string reason = reason_for(found.size());
    if (!filter.reason.empty() && reason != filter.reason) continue;
    if (!filter.confidence.empty() &&
        std::ranges::none_of(found, [&](const auto& c) { return c.confidence == filter.confidence; })) {
      continue;
    }
    if (!filter.country.empty() &&
        std::ranges::none_of(found, [&](const auto& c) { return c.country_code == filter.country; })) {
      continue;
    }
    items.push_back(places::PlaceReviewItem{.fact_id = f.id,
                                            .person_id = f.person_id,
                                            .person_name = t.find_person(f.person_id)->name,
                                            .event_type = f.kind,
                                            .event_date = kDates[f.date].text,
                                            .raw_place = kTexts[f.text].text,
                                            .family_context = t.family_context(f.person_id),
                                            .reason = reason,
                                            .status = status,
                                            .candidates = places::candidate_list(std::move(found))});
  }
  std::ranges::sort(items, [](const auto& a, const auto& b) {
    return std::tie(a.person_name, a.event_date, a.fact_id) < std::tie(b.person_name, b.event_date, b.fact_id);
  });
  return items;
}

// The summary: decided facts count as reviewed (kept unresolved or resolved); the rest by how many
// candidates their text has; skipped ones are counted besides.
places::PlaceResolutionSummary model_summary(const BusyTree& t) {
  places::PlaceResolutionSummary s;
  for (const auto& f : t.facts) {
    if (kTexts[f.text].blank) continue;
    const Decision* d = t.decision_of(f);
    if (d && d->status != "skipped") {
      ++(d->status == "approved" ? s.resolved : s.unresolved);
      ++s.reviewed;
      continue;
    }
    if (d) ++s.skipped;
    const size_t count = model_read(t, kTexts[f.text].text).candidates.size();
    ++(count == 0 ? s.unresolved : count == 1 ? s.resolved : s.ambiguous);
  }
  return s;
}

// Where a fact lies on the map: an approved decision's gazetteer place, or its own position, or
// without either the text's place; another decision keeps it off the map; no decision, the text's.
std::optional<places::ResolvedPlace> model_placement(const BusyTree& t, const BusyTree::Fact& f) {
  const std::string text = kTexts[f.text].text;
  const Decision* d = t.decision_of(f);
  if (d && d->status != "approved") return std::nullopt;
  if (d && d->gazetteer_id) {
    // The place chosen, where the gazetteer has it; else the text's.
    if (auto chosen = must_have(places::resolve(t.gaz.gazetteer, "", d->gazetteer_id))) return chosen;
    return model_read(t, text).placed;
  }
  if (d && d->latitude && d->longitude) {
    return places::ResolvedPlace{.id = "manual:" + f.id,
                                 .name = d->label.empty() ? text : d->label,
                                 .level = "locality",
                                 .country_code = d->country_code,
                                 .label = "",
                                 .admin1_code = std::nullopt,
                                 .longitude = *d->longitude,
                                 .latitude = *d->latitude};
  }
  return model_read(t, text).placed;
}

places::PlaceMap model_map(const BusyTree& t, const places::PlaceMapFilter& filter) {
  struct Entry {
    places::ResolvedPlace place;
    std::set<std::string> people, kinds;
  };
  std::map<std::string, Entry> placed;                                                       // by place id
  std::map<std::string, std::pair<std::set<std::string>, std::set<std::string>>> countries;  // people, kinds
  std::map<std::string, std::set<std::string>> unresolved;
  std::set<std::string> seen;
  const std::string query = places::normalize(filter.location_query);
  auto contains = [&](const std::string& text) { return places::normalize(text).find(query) != std::string::npos; };
  for (const auto& f : t.facts) {
    if (kTexts[f.text].blank) continue;
    if (!filter.event_kinds.empty() && std::ranges::find(filter.event_kinds, f.kind) == filter.event_kinds.end()) {
      continue;
    }
    if (!filter.person_ids.empty() && std::ranges::find(filter.person_ids, f.person_id) == filter.person_ids.end()) {
      continue;
    }
    if ((filter.year_start || filter.year_end) && std::ranges::none_of(kDates[f.date].years, [&](int32_t y) {
          return (!filter.year_start || *filter.year_start <= y) && (!filter.year_end || y <= *filter.year_end);
        })) {
      continue;
    }
    auto place = model_placement(t, f);
    if (!query.empty() && !contains(kTexts[f.text].text) && !(place && contains(place->label))) continue;
    seen.insert(f.person_id);
    if (!place) {
      unresolved[kTexts[f.text].text].insert(f.person_id);
      continue;
    }
    auto& entry = placed.try_emplace(place->id, Entry{*place, {}, {}}).first->second;
    entry.people.insert(f.person_id);
    entry.kinds.insert(f.kind);
    countries[place->country_code].first.insert(f.person_id);
    countries[place->country_code].second.insert(f.kind);
  }
  // Most people first, then by name; equal ones in id order.
  auto by_size = [](std::vector<places::PlaceBucket>& buckets) {
    std::ranges::stable_sort(buckets, [](const auto& a, const auto& b) {
      return a.people_count != b.people_count ? a.people_count > b.people_count : a.name < b.name;
    });
  };
  places::PlaceMap out;
  for (const auto& [id, e] : placed) out.places.push_back(places::bucket(e.place, e.people, e.kinds));
  by_size(out.places);
  std::set<std::string> mapped;
  for (const auto& [code, pk] : countries) {
    auto country = must_have(places::resolve(t.gaz.gazetteer, code, "country:" + code));
    if (!country) continue;
    out.countries.push_back(places::bucket(*country, pk.first, pk.second));
    mapped.insert(pk.first.begin(), pk.first.end());
  }
  by_size(out.countries);
  out.mapped_people_count = mapped.size();
  out.total_people_count = seen.size();
  for (const auto& [text, who] : unresolved) {
    out.unresolved.push_back({.place = text, .people_count = who.size(), .person_ids = {who.begin(), who.end()}});
  }
  return out;
}

template <class T>
std::string text_of(const T& value) {
  return nlohmann::ordered_json(value).dump();
}

template <class T>
std::string text_of(const Result<T>& value) {
  EXPECT_TRUE(value) << value.error();
  return value ? text_of(*value) : "";
}

constexpr unsigned kSeeds[] = {0, 1, 2};

TEST(PlaceCallLookups, QueueAnswersAsTheModel) {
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
  for (unsigned seed : kSeeds) {
    BusyTree t(seed);
    for (const Json& f : filters) {
      auto filter = places::review_filter_from_json(f);
      ASSERT_TRUE(filter) << filter.error();
      auto got = places::review_items(t.store(), t.gaz.gazetteer, t.tree_id, *filter);
      EXPECT_EQ(text_of(got), text_of(model_queue(t, *filter))) << "seed " << seed << " " << f.dump();
      // The answer is written straight to text; it is the JSON tree's text.
      if (got) EXPECT_EQ(db::to_json_text(*got), text_of(got)) << f.dump();
    }
    if (seed != 0) continue;
    auto all = places::review_items(t.store(), t.gaz.gazetteer, t.tree_id, places::PlaceReviewFilter{});
    ASSERT_TRUE(all);
    EXPECT_GT(all->size(), 20u);
    // The fixture reaches the limit of three names, from relationships in both directions.
    EXPECT_TRUE(
        std::ranges::any_of(*all, [](const auto& item) { return item.family_context == "Bob Lee, Cy Ray, Ann Lee"; }));
  }
}

TEST(PlaceCallLookups, SummaryAnswersAsTheModel) {
  for (unsigned seed : kSeeds) {
    BusyTree t(seed);
    auto got = places::read_review_summary(t.store(), t.gaz.gazetteer, t.tree_id);
    EXPECT_EQ(text_of(got), text_of(model_summary(t))) << "seed " << seed;
  }
}

TEST(PlaceCallLookups, MapAnswersAsTheModel) {
  for (unsigned seed : kSeeds) {
    BusyTree t(seed);
    std::vector<Json> filters = {
        {{"eventKinds", Json::array()}},
        {{"eventKinds", {"birth"}}},
        {{"eventKinds", {"death", "burial"}}, {"yearStart", 1800}, {"yearEnd", 1900}},
        {{"locationQuery", "spring"}},
        {{"locationQuery", "Illinois"}},
        {{"locationQuery", "chosen"}},
        {{"locationQuery", "  "}},
        {{"yearEnd", 1800}},
        {{"eventKinds", {"birth"}}, {"personIds", {t.people[0].id, t.people[3].id}}},
    };
    for (const Json& f : filters) {
      auto filter = places::map_filter_from_json(f);
      ASSERT_TRUE(filter) << filter.error();
      auto got = places::map(t.store(), t.gaz.gazetteer, t.tree_id, *filter);
      EXPECT_EQ(text_of(got), text_of(model_map(t, *filter))) << "seed " << seed << " " << f.dump();
    }
  }
}

// The texts matched on the matcher's threads get the lists the plain matching gives, numbered in the
// order they were first added, whatever order the threads took them in; texts that differ only in
// case, spacing or punctuation share one list.
TEST(PlaceCallLookups, MatcherListsAreThoseOfThePlainMatching) {
  places_fixture::FixtureGazetteer gaz;
  const std::vector<std::string> texts = {"Springfield",
                                          "springfield",
                                          "SPRINGFIELD ,  illinois.",
                                          "Springfield, Illinois",
                                          "Springfield, Australia",
                                          "Paris, France",
                                          "Paris 1er",
                                          "Nowhere at all",
                                          "New York",
                                          "Georgia",
                                          "École, France",
                                          "Springfeld",
                                          "Odd",
                                          "Many",
                                          "Aville"};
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

// The lists kept from one call to the next are those a fresh match gives: a later matcher takes the
// very lists an earlier one made and matches only the texts it had not seen; a gazetteer file
// changed in place is matched afresh; and a cache stays within its bound while giving the same lists.
TEST(PlaceCallLookups, CachedListsAreThoseOfAFreshMatch) {
  places_fixture::FixtureGazetteer gaz;
  const std::vector<std::string> texts = {"Springfield",
                                          "springfield",
                                          "Springfield, Illinois",
                                          "Springfield, Australia",
                                          "Paris, France",
                                          "Paris 1er",
                                          "Nowhere at all",
                                          "Georgia",
                                          "Odd",
                                          "Many",
                                          "Aville",
                                          "Many 01"};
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

// A gazetteer that cannot be read fails the call with the sentence of a lookup of one text, not with
// a partial answer.
TEST(PlaceCallLookups, UnreadableGazetteerFailsAlike) {
  BusyTree t;
  Gazetteer broken{t.gaz.dir.path() / "missing.sqlite"};
  auto lookup = places::candidates(broken, "Springfield");
  ASSERT_FALSE(lookup);
  auto summary = places::read_review_summary(t.store(), broken, t.tree_id);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error(), lookup.error());
  auto items = places::review_items(t.store(), broken, t.tree_id, places::PlaceReviewFilter{});
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error(), lookup.error());
  auto map = places::map(t.store(), broken, t.tree_id, places::PlaceMapFilter{});
  ASSERT_FALSE(map);
  EXPECT_EQ(map.error(), lookup.error());
}

}  // namespace
