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
  std::set<std::string> people;
  std::set<std::string> kinds;
};

bool within_years(std::string_view date_text, const PlaceMapFilter& filter) {
  if (!filter.year_start && !filter.year_end) return true;
  return std::ranges::any_of(date_years(date_text), [&](int32_t y) {
    return (!filter.year_start || *filter.year_start <= y) && (!filter.year_end || y <= *filter.year_end);
  });
}

// Where a fact lies on the map, from its stored decision first and the gazetteer after.
Result<std::optional<ResolvedPlace>> placement(const std::unordered_map<std::string, StoredResolution>& decisions,
                                               PlaceMemo& memo, const std::string& fact_id,
                                               const std::string& place_text) {
  auto copy = [](Result<const std::optional<ResolvedPlace>*> found) -> Result<std::optional<ResolvedPlace>> {
    if (!found) return fail(found.error());
    return **found;
  };
  auto decision = decisions.find(fact_id);
  if (decision == decisions.end()) return copy(memo.resolve(place_text));
  const StoredResolution& stored = decision->second;
  if (stored.status != "approved") return std::optional<ResolvedPlace>();
  if (stored.gazetteer_id) return copy(memo.resolve(place_text, stored.gazetteer_id));
  if (stored.latitude && stored.longitude) {
    return std::optional<ResolvedPlace>(ResolvedPlace{.id = "manual:" + fact_id,
                                                      .name = stored.label.empty() ? place_text : stored.label,
                                                      .level = "locality",
                                                      .country_code = stored.country_code,
                                                      .label = "",
                                                      .admin1_code = std::nullopt,
                                                      .longitude = *stored.longitude,
                                                      .latitude = *stored.latitude});
  }
  return copy(memo.resolve(place_text));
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
  std::map<std::string, std::set<std::string>> country_people;
  std::map<std::string, std::set<std::string>> country_kinds;
  std::map<std::string, std::set<std::string>> unresolved_table;
  std::set<std::string> people_seen;

  auto stmt = conn->prepare("SELECT id,person_id,kind,place,date_text FROM facts WHERE trim(place)<>''");
  if (!stmt) return fail(stmt.error());
  while (true) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    std::string fact_id = stmt->text(0);
    std::string person_id = stmt->text(1);
    std::string kind = stmt->text(2);
    std::string place_text = stmt->text(3);
    if (is_blank_place(place_text)) continue;
    if (!filter.event_kinds.empty() && std::ranges::find(filter.event_kinds, kind) == filter.event_kinds.end()) {
      continue;
    }
    if (person_set && !person_set->contains(person_id)) continue;
    if (!within_years(stmt->text_view(4), filter)) continue;

    auto placed = placement(*decisions, memo, fact_id, place_text);
    if (!placed) return fail(placed.error());
    if (!holds_query.empty() && !holds_query(place_text)) {
      if (!*placed || !holds_query((*placed)->label)) continue;
    }

    people_seen.insert(person_id);
    if (!*placed) {
      unresolved_table[place_text].insert(person_id);
      continue;
    }
    ResolvedPlace& found = **placed;
    const std::string code = found.country_code;
    std::string id = found.id;
    auto [entry, _] = place_table.try_emplace(std::move(id), PlaceEntry{.place = std::move(found), .people = {}, .kinds = {}});
    entry->second.people.insert(person_id);
    entry->second.kinds.insert(kind);
    country_people[code].insert(person_id);
    country_kinds[code].insert(std::move(kind));
  }

  PlaceMap result;
  for (const auto& [id, entry] : place_table) result.places.push_back(bucket(entry.place, entry.people, entry.kinds));
  sort_buckets(result.places);

  std::set<std::string> mapped;
  for (const auto& [code, people] : country_people) {
    auto country = memo.resolve(code, "country:" + code);
    if (!country) return fail(country.error());
    if (!**country) continue;
    auto kinds = country_kinds.find(code);
    result.countries.push_back(
        bucket(***country, people, kinds == country_kinds.end() ? std::set<std::string>{} : kinds->second));
    mapped.insert(people.begin(), people.end());
  }
  sort_buckets(result.countries);
  result.mapped_people_count = mapped.size();
  result.total_people_count = people_seen.size();

  for (auto& [place, people] : unresolved_table) {
    result.unresolved.push_back(
        UnresolvedPlace{.place = place, .people_count = people.size(), .person_ids = {people.begin(), people.end()}});
  }
  return result;
}

}  // namespace places
