/*
 * Recomputes the place review queue, the review summary and the place map straight from a tree's
 * facts, so that the tests can compare the real commands' output with them. Each function walks
 * the facts with one query and looks up each fact's stored decision on its own. It then asks the
 * gazetteer for candidates or a resolution for that one fact. placement merges stored decisions
 * with gazetteer resolution for the map, and map gathers places, countries and unresolved texts
 * into ordered maps before turning them into sorted buckets.
 */
#pragma once
// The place queue, summary and map worked out the plain way: one decision query, one gazetteer
// connection and lookup per fact. The tests hold the commands' answers to these, byte for byte.

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

#include "places/map.h"
#include "places/matching.h"
#include "places/review.h"

namespace places_reference {

using namespace places;

// A single candidate still counts as incomplete context here, because review_items only gets this
// far for facts that have no approved decision.
inline std::string reason_for(size_t candidate_count) {
  if (candidate_count == 0) return "no_match";
  if (candidate_count == 1) return "incomplete_context";
  return "multiple_matches";
}

// Up to three names of people at the other end of the person's relationships, in no set order.
inline Result<std::string> family_context(const db::Connection& conn, const std::string& person_id) {
  // The inner query takes, for each relationship touching the person, whichever end is not the
  // person. LIMIT 3 applies before group_concat joins the names with ", ". With no relationships
  // the aggregate is NULL, and value_or turns that into an empty string.
  auto stmt = conn.prepare(
      "SELECT group_concat(name, ', ') FROM (SELECT p2.name AS name FROM relationships r JOIN people p2 ON "
      "p2.id=CASE WHEN r.from_id=?1 THEN r.to_id ELSE r.from_id END WHERE r.from_id=?1 OR r.to_id=?1 LIMIT 3)");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, person_id);
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::string();
  return stmt->optional_text(0).value_or("");
}


// Collects the distinct people and fact kinds for one resolved place id. The sets drop duplicates,
// so a person with three facts at one place counts once.
struct PlaceEntry {
  ResolvedPlace place;
  std::set<std::string> people;
  std::set<std::string> kinds;
};

// When no bound is set, every fact passes, undated ones included. Once either bound is set, a date
// text that yields no years fails, and a text passes if any one of its years lies within the
// inclusive bounds.
inline bool within_years(std::string_view date_text, const PlaceMapFilter& filter) {
  if (!filter.year_start && !filter.year_end) return true;
  return std::ranges::any_of(date_years(date_text), [&](int32_t y) {
    return (!filter.year_start || *filter.year_start <= y) && (!filter.year_end || y <= *filter.year_end);
  });
}

// Where a fact lies on the map, from its stored decision first and the gazetteer after.
inline Result<std::optional<ResolvedPlace>> placement(const db::Connection& conn, const Gazetteer& gazetteer,
                                               const std::string& fact_id, const std::string& place_text) {
  // With no stored decision, the gazetteer's own reading of the text is used. Any status other
  // than approved keeps the fact off the map.
  auto decision = stored_resolution(conn, fact_id);
  if (!decision) return fail(decision.error());
  if (!*decision) return resolve(gazetteer, place_text);
  const StoredResolution& stored = **decision;
  if (stored.status != "approved") return std::optional<ResolvedPlace>();
  if (stored.gazetteer_id) return resolve(gazetteer, place_text, stored.gazetteer_id);
  // Manual coordinates need both latitude and longitude. The id "manual:<fact_id>" gives each such
  // fact a bucket of its own, and the stored label, when not empty, replaces the raw text as the
  // name.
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
  // An approved decision with neither a gazetteer id nor both coordinates falls back to reading
  // the text.
  return resolve(gazetteer, place_text);
}

// Most people first, then by name; equal entries keep the order they were made in.
inline void sort_buckets(std::vector<PlaceBucket>& buckets) {
  // For the map, ties on both count and name keep the id order that place_table was iterated in.
  std::ranges::stable_sort(buckets, [](const PlaceBucket& a, const PlaceBucket& b) {
    if (a.people_count != b.people_count) return a.people_count > b.people_count;
    return a.name < b.name;
  });
}


// The filters run in this order: event type, status, reason, confidence, country. The gazetteer
// and family queries therefore run only for facts that pass the cheaper checks. Rows come ordered
// by person name, then date text, then fact id.
inline Result<std::vector<PlaceReviewItem>> review_items(const Store& store, const Gazetteer& gazetteer,
                                                  std::string_view tree_id, const PlaceReviewFilter& filter) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto stmt = conn->prepare(
      "SELECT f.id,f.person_id,p.name,f.kind,f.date_text,f.place FROM facts f JOIN people p ON p.id=f.person_id "
      "WHERE trim(f.place)<>'' ORDER BY p.name,f.date_text,f.id");
  if (!stmt) return fail(stmt.error());
  std::vector<PlaceReviewItem> items;
  while (true) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    PlaceReviewItem item;
    item.fact_id = stmt->text(0);
    item.person_id = stmt->text(1);
    item.person_name = stmt->text(2);
    item.event_type = stmt->text(3);
    item.event_date = stmt->text(4);
    item.raw_place = stmt->text(5);
    // The SQL trim is only a first cut; is_blank_place checks each text again.
    if (is_blank_place(item.raw_place)) continue;
    if (!filter.event_type.empty() && item.event_type != filter.event_type) continue;

    auto decision = stored_resolution(*conn, item.fact_id);
    if (!decision) return fail(decision.error());
    // A fact with no decision shows as "pending". Skipped facts enter the queue only when
    // include_skipped is set.
    item.status = *decision ? (*decision)->status : "pending";
    if (item.status == "approved" || item.status == "permanently_unresolved") continue;
    if (item.status == "skipped" && !filter.include_skipped) continue;

    auto found = candidates(gazetteer, item.raw_place);
    if (!found) return fail(found.error());
    item.candidates = candidate_list(std::move(*found));
    const auto& candidates = item.candidates->items;
    // The reason is taken from the list after candidate_list, not from the raw gazetteer result.
    item.reason = reason_for(candidates.size());
    if (!filter.reason.empty() && item.reason != filter.reason) continue;
    // The confidence and country filters keep an item when any one of its candidates matches. An
    // item with no candidates fails either filter whenever it is set.
    if (!filter.confidence.empty() &&
        std::ranges::none_of(candidates, [&](const auto& c) { return c.confidence == filter.confidence; })) {
      continue;
    }
    if (!filter.country.empty() &&
        std::ranges::none_of(candidates, [&](const auto& c) { return c.country_code == filter.country; })) {
      continue;
    }
    auto context = family_context(*conn, item.person_id);
    if (!context) return fail(context.error());
    item.family_context = std::move(*context);
    items.push_back(std::move(item));
  }
  return items;
}

// Puts each fact with a non-blank place into exactly one of resolved, ambiguous or unresolved.
// Approved and permanently unresolved decisions also count as reviewed and skip the gazetteer.
inline Result<PlaceResolutionSummary> review_summary(const Store& store, const Gazetteer& gazetteer,
                                              std::string_view tree_id) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto stmt = conn->prepare("SELECT id,place FROM facts WHERE trim(place)<>''");
  if (!stmt) return fail(stmt.error());
  PlaceResolutionSummary summary;
  while (true) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    const std::string place = stmt->text(1);
    if (is_blank_place(place)) continue;
    auto decision = stored_resolution(*conn, stmt->text_view(0));
    if (!decision) return fail(decision.error());
    const std::string status = *decision ? (*decision)->status : "";
    if (status == "permanently_unresolved") {
      ++summary.unresolved;
      ++summary.reviewed;
      continue;
    }
    if (status == "approved") {
      ++summary.resolved;
      ++summary.reviewed;
      continue;
    }
    // A skipped fact is still classified by its candidate count, so skipped overlaps the other
    // three; a skipped fact with two candidates adds one to skipped and one to ambiguous.
    if (status == "skipped") ++summary.skipped;
    auto found = candidates(gazetteer, place);
    if (!found) return fail(found.error());
    if (found->empty()) {
      ++summary.unresolved;
    } else if (found->size() == 1) {
      ++summary.resolved;
    } else {
      ++summary.ambiguous;
    }
  }
  return summary;
}

inline Result<PlaceMap> map(const Store& store, const Gazetteer& gazetteer, std::string_view tree_id,
                     const PlaceMapFilter& filter) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  // An empty person list means everyone, hence the optional set.
  std::optional<std::unordered_set<std::string>> person_set;
  if (!filter.person_ids.empty()) person_set.emplace(filter.person_ids.begin(), filter.person_ids.end());
  const std::string query = normalize(filter.location_query);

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

    // Placement runs before the location query check, because the query may match the resolved
    // label rather than the text.
    auto placed = placement(*conn, gazetteer, fact_id, place_text);
    if (!placed) return fail(placed.error());
    // A fact matches when the normalized raw text or the normalized label contains the query. An
    // unplaced fact can match only through its text.
    if (!query.empty() && normalize(place_text).find(query) == std::string::npos) {
      if (!*placed || normalize((*placed)->label).find(query) == std::string::npos) continue;
    }

    // People count toward the total once they pass every filter, even when unplaced, so
    // total_people_count can exceed mapped_people_count.
    people_seen.insert(person_id);
    if (!*placed) {
      // Unresolved facts are grouped by their exact raw text, so texts written differently stay
      // separate.
      unresolved_table[place_text].insert(person_id);
      continue;
    }
    ResolvedPlace& found = **placed;
    const std::string code = found.country_code;
    std::string id = found.id;
    // try_emplace keeps the first ResolvedPlace seen for an id; later facts at that id add only
    // people and kinds. The id is copied out before found is moved.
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
    // Each country is resolved through the id "country:<code>". A code with no such entry is
    // dropped, and its people are not counted as mapped unless they also appear under another
    // country that did resolve.
    auto country = resolve(gazetteer, code, "country:" + code);
    if (!country) return fail(country.error());
    if (!*country) continue;
    auto kinds = country_kinds.find(code);
    result.countries.push_back(
        bucket(**country, people, kinds == country_kinds.end() ? std::set<std::string>{} : kinds->second));
    mapped.insert(people.begin(), people.end());
  }
  sort_buckets(result.countries);
  result.mapped_people_count = mapped.size();
  result.total_people_count = people_seen.size();

  // The std::map lists unresolved texts in text order, and the person ids come out sorted from the
  // set.
  for (auto& [place, people] : unresolved_table) {
    result.unresolved.push_back(
        UnresolvedPlace{.place = place, .people_count = people.size(), .person_ids = {people.begin(), people.end()}});
  }
  return result;
}

}  // namespace places_reference
