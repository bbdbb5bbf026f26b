#include "places/map.h"

// The map's data: the facts of a tree that pass the filter, gathered by place, country and unmapped text.
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "base/dates.h"
#include "base/json_fields.h"
#include "base/text.h"
#include "base/text_numbers.h"
#include "places/lookups.h"
#include "places/map_gathered.h"
#include "places/map_lookups.h"
#include "places/matching.h"
#include "places/review.h"
#include "places/tree_lands.h"

namespace places {

Result<PlaceMapFilter> map_filter_from_json(const nlohmann::ordered_json& value) {
  using namespace base::json::fields;
  return from_value<PlaceMapFilter>(value, [](const Node& node, PlaceMapFilter& v) {
    return base::json::read_struct(
        node, "struct PlaceMapFilter",
        {texts("eventKinds", false, v.event_kinds), text("locationQuery", false, v.location_query),
         optional_i32("yearStart", v.year_start), optional_i32("yearEnd", v.year_end),
         texts("personIds", false, v.person_ids)});
  });
}

std::vector<int32_t> date_years(std::string_view text) {
  auto reading = base::read_date(text);
  if (!reading) return {};
  if (reading->first == reading->last) return {reading->first};
  return {reading->first, reading->last};
}

PlaceBucket bucket(const ResolvedPlace& place, const std::set<std::string>& person_ids,
                   const std::set<std::string>& event_kinds) {
  return PlaceBucket{.id = place.id,
                     .name = place.name,
                     .level = place.level,
                     .country_code = place.country_code,
                     .region_code = place.admin1_code,
                     .longitude = place.longitude,
                     .latitude = place.latitude,
                     .people_count = person_ids.size(),
                     .person_ids = {person_ids.begin(), person_ids.end()},
                     .event_kinds = {event_kinds.begin(), event_kinds.end()}};
}

namespace {

using map_detail::Lookup;
using map_detail::Lookups;

bool within_years(std::string_view date_text, const PlaceMapFilter& filter) {
  if (!filter.year_start && !filter.year_end) return true;
  return std::ranges::any_of(date_years(date_text), [&](int32_t y) {
    return (!filter.year_start || *filter.year_start <= y) && (!filter.year_end || y <= *filter.year_end);
  });
}

// The fact kinds of the call, numbered; a set of them is a row of flags.
class KindNumbers {
 public:
  uint32_t number(std::string_view kind) {
    for (uint32_t k = 0; k < names_.size(); ++k) {
      if (names_[k] == kind) return k;
    }
    names_.emplace_back(kind);
    return static_cast<uint32_t>(names_.size() - 1);
  }
  static void add(std::vector<bool>& set, uint32_t kind) {
    if (set.size() <= kind) set.resize(kind + 1, false);
    set[kind] = true;
  }
  std::set<std::string> names(const std::vector<bool>& set) const {
    std::set<std::string> out;
    for (uint32_t k = 0; k < set.size(); ++k) {
      if (set[k]) out.insert(names_[k]);
    }
    return out;
  }

 private:
  std::vector<std::string> names_;
};

struct PlaceEntry {
  ResolvedPlace place;
  std::vector<uint32_t> people;  // numbered, repeats allowed
  std::vector<bool> kinds;
};

struct CountryEntry {
  std::vector<uint32_t> people;
  std::vector<bool> kinds;
};

// The numbers once each, ascending.
std::vector<uint32_t> distinct(std::vector<uint32_t> numbers) {
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

map_detail::GatheredBucket bucket_of(const ResolvedPlace& place, std::vector<uint32_t> people,
                                     const std::set<std::string>& event_kinds) {
  map_detail::GatheredBucket out{.bucket = bucket(place, {}, event_kinds), .people = distinct(std::move(people))};
  out.bucket.people_count = out.people.size();
  return out;
}

// Whether a text holds the normalized query, each distinct text normalized once.
class QueryMatch {
 public:
  explicit QueryMatch(std::string query) : query_(std::move(query)) {}
  bool empty() const { return query_.empty(); }
  bool operator()(std::string_view text) {
    auto it = known_.find(text);
    if (it == known_.end()) {
      it = known_.emplace(std::string(text), normalize(text).find(query_) != std::string::npos).first;
    }
    return it->second;
  }

 private:
  std::string query_;
  std::unordered_map<std::string, bool, base::TextHash, std::equal_to<>> known_;
};

// Most people first, then by name; equal entries keep the order they were made in.
void sort_buckets(std::vector<map_detail::GatheredBucket>& buckets) {
  std::ranges::stable_sort(buckets, [](const map_detail::GatheredBucket& x, const map_detail::GatheredBucket& y) {
    const PlaceBucket& a = x.bucket;
    const PlaceBucket& b = y.bucket;
    if (a.people_count != b.people_count) return a.people_count > b.people_count;
    return a.name < b.name;
  });
}

// A piece of the facts' text buffer.
struct Span {
  size_t begin = 0;
  size_t size = 0;
};

// The gazetteer's answers to the texts of the last map call, kept for the next: a filter changes
// which facts the map shows, not where a text lies, and the texts of a tree of thousands took
// seconds to read again at every filter (and at every letter typed into it). They hold for one
// gazetteer file as it stands and one reading of the tree's lands, which a change to the tree
// replaces; a call that finds them in use by another reads its texts itself.
struct KeptLookups {
  std::optional<CandidateCache::File> file;
  std::shared_ptr<const TreeLands> lands;
  // By the chosen gazetteer id (empty for none), a unit separator, and the text.
  std::unordered_map<std::string, std::optional<ResolvedPlace>> found;
};
constexpr size_t kMostKeptLookups = 200'000;
std::mutex kept_lookups_mutex;
KeptLookups kept_lookups;

std::string kept_key(std::string_view text, const std::optional<std::string>& gazetteer_id) {
  std::string key = gazetteer_id.value_or("");
  key += '\x1f';
  key += text;
  return key;
}

// A fact that passed the kind, person and year tests, and where its place comes from: a gazetteer
// lookup (`at` is its number among the call's distinct lookups, which holds its place text), or a
// stored decision that places it by hand or nowhere (`at` is its number among the decided facts).
// A large tree keeps hundreds of thousands of these, so they hold only numbers: at 64 bytes each,
// writing them to fresh memory took a third of the call.
struct KeptFact {
  uint32_t person = 0;
  uint32_t kind = 0;
  uint32_t at = 0;
  enum class From : uint8_t { lookup, manual, nowhere } from = From::nowhere;
};

// A fact placed by hand (its id and place text kept) or nowhere (its place text kept).
struct DecidedFact {
  Span id;
  Span place;
  const StoredResolution* decision = nullptr;
};

}  // namespace

namespace map_detail {

std::vector<std::string> Gathered::ids(const std::vector<uint32_t>& numbers) const {
  std::vector<std::string> out;
  out.reserve(numbers.size());
  for (uint32_t n : numbers) out.emplace_back(person_ids.text(n));
  std::sort(out.begin(), out.end());
  return out;
}

PlaceMap Gathered::place_map() const {
  PlaceMap out;
  auto with_ids = [&](const GatheredBucket& entry) {
    PlaceBucket b = entry.bucket;
    b.person_ids = ids(entry.people);
    return b;
  };
  for (const auto& entry : places) out.places.push_back(with_ids(entry));
  for (const auto& entry : countries) out.countries.push_back(with_ids(entry));
  for (const auto& entry : unresolved) {
    std::vector<std::string> list = ids(entry.people);
    out.unresolved.push_back(
        UnresolvedPlace{.place = entry.place, .people_count = list.size(), .person_ids = std::move(list)});
  }
  out.mapped_people_count = mapped_people_count;
  out.total_people_count = total_people_count;
  return out;
}

Result<std::unique_ptr<Gathered>> gather(const db::Connection& conn, const Gazetteer& gazetteer,
                                         const PlaceMapFilter& filter, std::shared_ptr<const TreeLands> lands) {
  auto result = std::make_unique<Gathered>();
  auto decisions = stored_resolutions(conn);
  if (!decisions) return fail(decisions.error());
  std::optional<std::unordered_set<std::string, base::TextHash, std::equal_to<>>> person_set;
  if (!filter.person_ids.empty()) person_set.emplace(filter.person_ids.begin(), filter.person_ids.end());
  QueryMatch holds_query(normalize(filter.location_query));

  // First the facts that pass the tests made in memory, and the distinct lookups they need.
  std::string facts_text;
  std::vector<KeptFact> kept;
  std::vector<DecidedFact> decided;
  // Everyone of a kept fact is numbered; those whose facts pass the location test too are seen.
  base::TextNumbers& people = result->person_ids;
  KindNumbers kinds;
  KeptLookups known{.file = CandidateCache::file_of(gazetteer), .lands = lands, .found = {}};
  if (known.file) {
    std::lock_guard lock(kept_lookups_mutex);
    if (kept_lookups.file == known.file && kept_lookups.lands == known.lands) known.found.swap(kept_lookups.found);
  }
  PlaceMemo memo(gazetteer, std::move(lands));
  Lookups asked(memo);
  size_t lookup_count = 0;
  std::unordered_map<std::string, size_t, base::TextHash, std::equal_to<>> lookup_of_text;
  std::map<std::pair<std::string, std::string>, size_t> lookup_of_chosen;  // by gazetteer id, text
  auto lookup_for = [&](std::string_view text, const std::optional<std::string>& gazetteer_id) {
    if (!gazetteer_id) {
      auto it = lookup_of_text.find(text);
      if (it != lookup_of_text.end()) return it->second;
      lookup_of_text.emplace(std::string(text), lookup_count);
    } else {
      auto [it, added] = lookup_of_chosen.try_emplace({*gazetteer_id, std::string(text)}, lookup_count);
      if (!added) return it->second;
    }
    ++lookup_count;
    if (!known.found.empty()) {
      if (auto it = known.found.find(kept_key(text, gazetteer_id)); it != known.found.end())
        return asked.add_answered(text, gazetteer_id, it->second);
    }
    return asked.add(text, gazetteer_id);
  };
  auto piece = [&](std::string_view text) {
    Span span{facts_text.size(), text.size()};
    facts_text += text;
    return span;
  };

  // Room for every fact and person at once: growing step by step, the lists were copied over and
  // over, each time into fresh memory.
  if (auto facts = db::query_int(conn, "SELECT count(*) FROM facts"); facts && *facts > 0) {
    kept.reserve(static_cast<size_t>(*facts));
  }
  if (auto persons = db::query_int(conn, "SELECT count(*) FROM people"); persons && *persons > 0) {
    people.reserve(static_cast<size_t>(*persons));
  }
  auto stmt = conn.prepare("SELECT id,person_id,kind,place,date_text FROM facts WHERE trim(place)<>''");
  if (!stmt) return fail(stmt.error());
  std::string fact_id;
  while (true) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    std::string_view place_text = stmt->text_view(3);
    if (is_blank_place(place_text)) continue;
    std::string_view kind = stmt->text_view(2);
    if (!filter.event_kinds.empty() && std::ranges::find(filter.event_kinds, kind) == filter.event_kinds.end()) {
      continue;
    }
    std::string_view person_id = stmt->text_view(1);
    if (person_set && !person_set->contains(person_id)) continue;
    if (!within_years(stmt->text_view(4), filter)) continue;

    // Where the fact lies: its stored decision first, the gazetteer after.
    KeptFact fact;
    fact.person = people.number(person_id);
    fact.kind = kinds.number(kind);
    const StoredResolution* stored = nullptr;
    if (!decisions->empty()) {
      fact_id = stmt->text_view(0);
      if (auto it = decisions->find(fact_id); it != decisions->end()) stored = &it->second;
    }
    auto by_lookup = [&](const std::optional<std::string>& gazetteer_id) {
      fact.from = KeptFact::From::lookup;
      fact.at = static_cast<uint32_t>(lookup_for(place_text, gazetteer_id));
    };
    auto by_decision = [&](KeptFact::From from, DecidedFact d) {
      fact.from = from;
      fact.at = static_cast<uint32_t>(decided.size());
      decided.push_back(d);
    };
    if (!stored) {
      by_lookup(std::nullopt);
    } else if (stored->status != "approved") {
      by_decision(KeptFact::From::nowhere, DecidedFact{.id = {}, .place = piece(place_text), .decision = nullptr});
    } else if (stored->gazetteer_id) {
      by_lookup(stored->gazetteer_id);
    } else if (stored->latitude && stored->longitude) {
      const Span id = piece(stmt->text_view(0));
      by_decision(KeptFact::From::manual, DecidedFact{.id = id, .place = piece(place_text), .decision = stored});
    } else {
      by_lookup(std::nullopt);
    }
    kept.push_back(fact);
  }
  const std::deque<Lookup>& lookups = asked.finish();
  // (After a lookup that failed the others are left unanswered: none is kept then.)
  if (known.file && std::none_of(lookups.begin(), lookups.end(), [](const Lookup& l) { return l.error; })) {
    for (const Lookup& lookup : lookups) {
      if (!lookup.error && !lookup.answered)
        known.found.emplace(kept_key(lookup.text, lookup.gazetteer_id), lookup.found);
    }
    if (known.found.size() <= kMostKeptLookups) {
      std::lock_guard lock(kept_lookups_mutex);
      kept_lookups = std::move(known);
    }
  }

  auto view = [&](Span span) { return std::string_view(facts_text).substr(span.begin, span.size); };
  std::map<std::string, PlaceEntry, std::less<>> place_table;
  std::map<std::string, CountryEntry, std::less<>> country_table;
  std::map<std::string, std::vector<uint32_t>, std::less<>> unresolved_table;
  // The entries of each lookup's place, found once.
  std::vector<std::pair<PlaceEntry*, CountryEntry*>> entries_of_lookup(lookups.size(), {nullptr, nullptr});
  std::vector<bool> seen(people.size(), false);
  std::optional<ResolvedPlace> manual;
  for (const KeptFact& fact : kept) {
    std::string_view place_text;
    const ResolvedPlace* found = nullptr;
    if (fact.from == KeptFact::From::lookup) {
      const Lookup& lookup = lookups[fact.at];
      if (lookup.error) return fail(*lookup.error);
      if (lookup.found) found = &*lookup.found;
      place_text = lookup.text;
    } else {
      place_text = view(decided[fact.at].place);
    }
    if (fact.from == KeptFact::From::manual) {
      const StoredResolution& stored = *decided[fact.at].decision;
      manual = ResolvedPlace{.id = "manual:" + std::string(view(decided[fact.at].id)),
                             .name = stored.label.empty() ? std::string(place_text) : stored.label,
                             .level = "locality",
                             .country_code = stored.country_code,
                             .label = "",
                             .admin1_code = std::nullopt,
                             .longitude = *stored.longitude,
                             .latitude = *stored.latitude};
      found = &*manual;
    }
    if (!holds_query.empty() && !holds_query(place_text)) {
      if (!found || !holds_query(found->label)) continue;
    }

    const uint32_t person = fact.person;
    seen[person] = true;
    if (!found) {
      auto entry = unresolved_table.find(place_text);
      if (entry == unresolved_table.end())
        entry = unresolved_table.emplace(std::string(place_text), std::vector<uint32_t>{}).first;
      entry->second.push_back(person);
      continue;
    }
    std::pair<PlaceEntry*, CountryEntry*> at{nullptr, nullptr};
    if (fact.from == KeptFact::From::lookup) at = entries_of_lookup[fact.at];
    if (!at.first) {
      auto entry = place_table.find(found->id);
      if (entry == place_table.end()) {
        entry = place_table.emplace(found->id, PlaceEntry{.place = *found, .people = {}, .kinds = {}}).first;
      }
      auto country = country_table.find(found->country_code);
      if (country == country_table.end()) country = country_table.emplace(found->country_code, CountryEntry{}).first;
      at = {&entry->second, &country->second};
      if (fact.from == KeptFact::From::lookup) entries_of_lookup[fact.at] = at;
    }
    at.first->people.push_back(person);
    KindNumbers::add(at.first->kinds, fact.kind);
    at.second->people.push_back(person);
    KindNumbers::add(at.second->kinds, fact.kind);
  }

  for (auto& [id, entry] : place_table) {
    result->places.push_back(bucket_of(entry.place, std::move(entry.people), kinds.names(entry.kinds)));
  }
  sort_buckets(result->places);

  std::vector<bool> mapped(people.size(), false);
  for (auto& [code, entry] : country_table) {
    auto country = memo.resolve(code, "country:" + code);
    if (!country) return fail(country.error());
    if (!**country) continue;
    for (uint32_t n : entry.people) mapped[n] = true;
    result->countries.push_back(bucket_of(***country, std::move(entry.people), kinds.names(entry.kinds)));
  }
  sort_buckets(result->countries);
  result->mapped_people_count = static_cast<uint64_t>(std::ranges::count(mapped, true));
  result->total_people_count = static_cast<uint64_t>(std::ranges::count(seen, true));

  for (auto& [place, numbers] : unresolved_table) {
    result->unresolved.push_back(GatheredUnresolved{.place = place, .people = distinct(std::move(numbers))});
  }
  return result;
}

}  // namespace map_detail

Result<PlaceMap> map(const Store& store, const Gazetteer& gazetteer, std::string_view tree_id,
                     const PlaceMapFilter& filter) {
  auto lands = tree_lands(store, gazetteer, tree_id);
  if (!lands) return fail(lands.error());
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto gathered = map_detail::gather(*conn, gazetteer, filter, std::move(*lands));
  if (!gathered) return fail(gathered.error());
  return (*gathered)->place_map();
}

}  // namespace places
