#include "places/map.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "places/json_fields.h"
#include "places/lookups.h"
#include "places/matching.h"
#include "places/review.h"

namespace places {

Result<PlaceMapFilter> map_filter_from_json(const nlohmann::ordered_json& value) {
  using namespace fields;
  return from_value<PlaceMapFilter>(value, [](const Node& node, PlaceMapFilter& v) {
    return db::json::read_struct(node, "struct PlaceMapFilter",
                                 {texts("eventKinds", v.event_kinds), text("locationQuery", false, v.location_query),
                                  optional_i32("yearStart", v.year_start), optional_i32("yearEnd", v.year_end),
                                  texts("personIds", v.person_ids)});
  });
}

void to_json(nlohmann::ordered_json& out, const PlaceBucket& bucket) {
  out = nlohmann::ordered_json{
      {"id", bucket.id},
      {"name", bucket.name},
      {"level", bucket.level},
      {"countryCode", bucket.country_code},
      {"regionCode", bucket.region_code ? nlohmann::ordered_json(*bucket.region_code) : nlohmann::ordered_json()},
      {"longitude", bucket.longitude},
      {"latitude", bucket.latitude},
      {"peopleCount", bucket.people_count},
      {"personIds", bucket.person_ids},
      {"eventKinds", bucket.event_kinds},
  };
}

void to_json(nlohmann::ordered_json& out, const UnresolvedPlace& place) {
  out = nlohmann::ordered_json{
      {"place", place.place}, {"peopleCount", place.people_count}, {"personIds", place.person_ids}};
}

void to_json(nlohmann::ordered_json& out, const PlaceMap& map) {
  out = nlohmann::ordered_json{
      {"places", map.places},
      {"countries", map.countries},
      {"unresolved", map.unresolved},
      {"mappedPeopleCount", map.mapped_people_count},
      {"totalPeopleCount", map.total_people_count},
  };
}

std::vector<int32_t> date_years(std::string_view text) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::vector<int32_t> years;
  size_t i = 0;
  while (i < text.size()) {
    if (!digit(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && digit(text[end])) ++end;
    if (end - i == 4) {
      int32_t year = 0;
      for (size_t k = i; k < end; ++k) year = year * 10 + (text[k] - '0');
      years.push_back(year);
    }
    i = end;
  }
  return years;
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

struct PlaceEntry {
  ResolvedPlace place;
  std::vector<uint32_t> people;  // numbered, repeats allowed
  std::set<std::string> kinds;
};

bool within_years(std::string_view date_text, const PlaceMapFilter& filter) {
  if (!filter.year_start && !filter.year_end) return true;
  return std::ranges::any_of(date_years(date_text), [&](int32_t y) {
    return (!filter.year_start || *filter.year_start <= y) && (!filter.year_end || y <= *filter.year_end);
  });
}

// Where a fact lies on the map, from its stored decision first and the gazetteer after; null when it
// lies nowhere. A place set by hand is built into `manual`.
Result<const ResolvedPlace*> placement(const std::unordered_map<std::string, StoredResolution>& decisions,
                                       PlaceMemo& memo, const std::string& fact_id, const std::string& place_text,
                                       std::optional<ResolvedPlace>& manual) {
  auto looked_up = [](Result<const std::optional<ResolvedPlace>*> found) -> Result<const ResolvedPlace*> {
    if (!found) return fail(found.error());
    return **found ? &***found : nullptr;
  };
  auto decision = decisions.find(fact_id);
  if (decision == decisions.end()) return looked_up(memo.resolve(place_text));
  const StoredResolution& stored = decision->second;
  if (stored.status != "approved") return nullptr;
  if (stored.gazetteer_id) return looked_up(memo.resolve(place_text, stored.gazetteer_id));
  if (stored.latitude && stored.longitude) {
    manual = ResolvedPlace{.id = "manual:" + fact_id,
                           .name = stored.label.empty() ? place_text : stored.label,
                           .level = "locality",
                           .country_code = stored.country_code,
                           .label = "",
                           .admin1_code = std::nullopt,
                           .longitude = *stored.longitude,
                           .latitude = *stored.latitude};
    return &*manual;
  }
  return looked_up(memo.resolve(place_text));
}

// The call's person ids, each held once: the sets of people are gathered as numbers and turned back
// into ids, in byte order, only for the answer.
class PersonNumbers {
 public:
  uint32_t number(const std::string& id) {
    auto [it, added] = numbers_.try_emplace(id, static_cast<uint32_t>(ids_.size()));
    if (added) ids_.push_back(&it->first);
    return it->second;
  }
  size_t size() const { return ids_.size(); }

  // The distinct ids of the numbers, ascending.
  std::vector<std::string> ids(std::vector<uint32_t> numbers) const {
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    std::vector<std::string> out;
    out.reserve(numbers.size());
    for (uint32_t n : numbers) out.push_back(*ids_[n]);
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::unordered_map<std::string, uint32_t> numbers_;
  std::vector<const std::string*> ids_;
};

PlaceBucket bucket_of(const ResolvedPlace& place, std::vector<std::string> person_ids,
                      const std::set<std::string>& event_kinds) {
  PlaceBucket out = bucket(place, {}, event_kinds);
  out.people_count = person_ids.size();
  out.person_ids = std::move(person_ids);
  return out;
}

// Whether a text holds the normalized query, each distinct text normalized once.
class QueryMatch {
 public:
  explicit QueryMatch(std::string query) : query_(std::move(query)) {}
  bool empty() const { return query_.empty(); }
  bool operator()(const std::string& text) {
    auto it = known_.find(text);
    if (it == known_.end()) it = known_.emplace(text, normalize(text).find(query_) != std::string::npos).first;
    return it->second;
  }

 private:
  std::string query_;
  std::unordered_map<std::string, bool> known_;
};

// Most people first, then by name; equal entries keep the order they were made in.
void sort_buckets(std::vector<PlaceBucket>& buckets) {
  std::ranges::stable_sort(buckets, [](const PlaceBucket& a, const PlaceBucket& b) {
    if (a.people_count != b.people_count) return a.people_count > b.people_count;
    return a.name < b.name;
  });
}

}  // namespace

Result<PlaceMap> map(const Store& store, const Gazetteer& gazetteer, std::string_view tree_id,
                     const PlaceMapFilter& filter) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto decisions = stored_resolutions(*conn);
  if (!decisions) return fail(decisions.error());
  PlaceMemo memo(gazetteer);
  std::optional<std::unordered_set<std::string>> person_set;
  if (!filter.person_ids.empty()) person_set.emplace(filter.person_ids.begin(), filter.person_ids.end());
  QueryMatch holds_query(normalize(filter.location_query));

  std::map<std::string, PlaceEntry> place_table;
  std::map<std::string, std::vector<uint32_t>> country_people;
  std::map<std::string, std::set<std::string>> country_kinds;
  std::map<std::string, std::vector<uint32_t>> unresolved_table;
  PersonNumbers people;

  auto stmt = conn->prepare("SELECT id,person_id,kind,place,date_text FROM facts WHERE trim(place)<>''");
  if (!stmt) return fail(stmt.error());
  std::string fact_id;
  std::string person_id;
  std::string kind;
  std::string place_text;
  std::optional<ResolvedPlace> manual;
  while (true) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    fact_id = stmt->text_view(0);
    person_id = stmt->text_view(1);
    kind = stmt->text_view(2);
    place_text = stmt->text_view(3);
    if (is_blank_place(place_text)) continue;
    if (!filter.event_kinds.empty() && std::ranges::find(filter.event_kinds, kind) == filter.event_kinds.end()) {
      continue;
    }
    if (person_set && !person_set->contains(person_id)) continue;
    if (!within_years(stmt->text_view(4), filter)) continue;

    auto placed = placement(*decisions, memo, fact_id, place_text, manual);
    if (!placed) return fail(placed.error());
    const ResolvedPlace* found = *placed;
    if (!holds_query.empty() && !holds_query(place_text)) {
      if (!found || !holds_query(found->label)) continue;
    }

    const uint32_t person = people.number(person_id);
    if (!found) {
      unresolved_table[place_text].push_back(person);
      continue;
    }
    auto entry = place_table.find(found->id);
    if (entry == place_table.end()) {
      entry = place_table.emplace(found->id, PlaceEntry{.place = *found, .people = {}, .kinds = {}}).first;
    }
    entry->second.people.push_back(person);
    entry->second.kinds.insert(kind);
    country_people[found->country_code].push_back(person);
    country_kinds[found->country_code].insert(kind);
  }

  PlaceMap result;
  for (auto& [id, entry] : place_table) {
    result.places.push_back(bucket_of(entry.place, people.ids(std::move(entry.people)), entry.kinds));
  }
  sort_buckets(result.places);

  std::vector<bool> mapped(people.size(), false);
  for (auto& [code, numbers] : country_people) {
    auto country = memo.resolve(code, "country:" + code);
    if (!country) return fail(country.error());
    if (!**country) continue;
    for (uint32_t n : numbers) mapped[n] = true;
    auto kinds = country_kinds.find(code);
    result.countries.push_back(bucket_of(***country, people.ids(std::move(numbers)),
                                         kinds == country_kinds.end() ? std::set<std::string>{} : kinds->second));
  }
  sort_buckets(result.countries);
  result.mapped_people_count = static_cast<uint64_t>(std::ranges::count(mapped, true));
  result.total_people_count = people.size();

  for (auto& [place, numbers] : unresolved_table) {
    std::vector<std::string> ids = people.ids(std::move(numbers));
    result.unresolved.push_back(UnresolvedPlace{.place = place, .people_count = ids.size(), .person_ids = std::move(ids)});
  }
  return result;
}

}  // namespace places
