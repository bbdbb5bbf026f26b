#include "places/review.h"

#include <algorithm>
#include <unordered_map>

#include "db/records.h"
#include "db/text.h"
#include "places/json_fields.h"
#include "places/lookups.h"

namespace places {

Result<PlaceReviewFilter> review_filter_from_json(const nlohmann::ordered_json& value) {
  using namespace fields;
  return from_value<PlaceReviewFilter>(value, [](const Node& node, PlaceReviewFilter& v) {
    return db::json::read_struct(node, "struct PlaceReviewFilter",
                                 {text("confidence", false, v.confidence), text("country", false, v.country),
                                  text("eventType", false, v.event_type), text("reason", false, v.reason),
                                  flag("includeSkipped", v.include_skipped)});
  });
}

void to_json(nlohmann::ordered_json& out, const PlaceReviewItem& item) {
  out = nlohmann::ordered_json{
      {"factId", item.fact_id},
      {"personId", item.person_id},
      {"personName", item.person_name},
      {"eventType", item.event_type},
      {"eventDate", item.event_date},
      {"rawPlace", item.raw_place},
      {"familyContext", item.family_context},
      {"reason", item.reason},
      {"status", item.status},
      {"candidates", item.candidates},
  };
}

void write_json(std::string& out, const PlaceReviewItem& item) {
  auto text = [&](const char* key, std::string_view value) {
    out += key;
    db::write_json(out, value);
  };
  text("{\"factId\":", item.fact_id);
  text(",\"personId\":", item.person_id);
  text(",\"personName\":", item.person_name);
  text(",\"eventType\":", item.event_type);
  text(",\"eventDate\":", item.event_date);
  text(",\"rawPlace\":", item.raw_place);
  text(",\"familyContext\":", item.family_context);
  text(",\"reason\":", item.reason);
  text(",\"status\":", item.status);
  // Candidates keep their own JSON form; there are few per item.
  out += ",\"candidates\":";
  out += db::dump(nlohmann::ordered_json(item.candidates));
  out.push_back('}');
}

void to_json(nlohmann::ordered_json& out, const PlaceResolutionSummary& summary) {
  out = nlohmann::ordered_json{
      {"unresolved", summary.unresolved}, {"ambiguous", summary.ambiguous}, {"resolved", summary.resolved},
      {"reviewed", summary.reviewed},     {"skipped", summary.skipped},
  };
}

bool is_blank_place(std::string_view place) { return db::is_blank(place); }

Result<std::optional<StoredResolution>> stored_resolution(const db::Connection& conn, std::string_view fact_id) {
  auto stmt = conn.prepare(
      "SELECT status,gazetteer_id,label,country_code,latitude,longitude FROM place_resolutions WHERE fact_id=?1");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, fact_id);
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<StoredResolution>();
  return std::optional<StoredResolution>(StoredResolution{stmt->text(0), stmt->optional_text(1), stmt->text(2),
                                                          stmt->text(3), stmt->optional_real(4),
                                                          stmt->optional_real(5)});
}

namespace {

std::string reason_for(size_t candidate_count) {
  if (candidate_count == 0) return "no_match";
  if (candidate_count == 1) return "incomplete_context";
  return "multiple_matches";
}

// Up to three names of people at the other end of a person's relationships, in no set order; one
// statement for the whole queue, each person asked once.
class FamilyContext {
 public:
  static Result<FamilyContext> open(const db::Connection& conn) {
    auto stmt = conn.prepare(
        "SELECT group_concat(name, ', ') FROM (SELECT p2.name AS name FROM relationships r JOIN people p2 ON "
        "p2.id=CASE WHEN r.from_id=?1 THEN r.to_id ELSE r.from_id END WHERE r.from_id=?1 OR r.to_id=?1 LIMIT 3)");
    if (!stmt) return fail(stmt.error());
    return FamilyContext(std::move(*stmt));
  }

  Result<std::string> of(const std::string& person_id) {
    if (auto it = known_.find(person_id); it != known_.end()) return it->second;
    stmt_.reset();
    stmt_.bind(1, person_id);
    auto row = stmt_.step();
    if (!row) return fail(row.error());
    std::string names = *row ? stmt_.optional_text(0).value_or("") : std::string();
    known_.emplace(person_id, names);
    return names;
  }

 private:
  explicit FamilyContext(db::Statement stmt) : stmt_(std::move(stmt)) {}
  db::Statement stmt_;
  std::unordered_map<std::string, std::string> known_;
};

}  // namespace

Result<std::vector<PlaceReviewItem>> review_items(const Store& store, const Gazetteer& gazetteer,
                                                  std::string_view tree_id, const PlaceReviewFilter& filter) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto decisions = stored_resolutions(*conn);
  if (!decisions) return fail(decisions.error());
  auto context = FamilyContext::open(*conn);
  if (!context) return fail(context.error());
  PlaceMemo memo(gazetteer);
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
    item.raw_place = stmt->text(5);
    if (is_blank_place(item.raw_place)) continue;
    item.event_type = stmt->text(3);
    if (!filter.event_type.empty() && item.event_type != filter.event_type) continue;
    item.fact_id = stmt->text(0);

    auto decision = decisions->find(item.fact_id);
    item.status = decision != decisions->end() ? decision->second.status : "pending";
    if (item.status == "approved" || item.status == "permanently_unresolved") continue;
    if (item.status == "skipped" && !filter.include_skipped) continue;

    auto found = memo.candidates(item.raw_place);
    if (!found) return fail(found.error());
    const std::vector<PlaceCandidate>& candidates = **found;
    item.reason = reason_for(candidates.size());
    if (!filter.reason.empty() && item.reason != filter.reason) continue;
    if (!filter.confidence.empty() &&
        std::ranges::none_of(candidates, [&](const auto& c) { return c.confidence == filter.confidence; })) {
      continue;
    }
    if (!filter.country.empty() &&
        std::ranges::none_of(candidates, [&](const auto& c) { return c.country_code == filter.country; })) {
      continue;
    }
    item.candidates = candidates;
    item.person_id = stmt->text(1);
    item.person_name = stmt->text(2);
    item.event_date = stmt->text(4);
    auto family = context->of(item.person_id);
    if (!family) return fail(family.error());
    item.family_context = std::move(*family);
    items.push_back(std::move(item));
  }
  return items;
}

Result<PlaceResolutionSummary> review_summary(const Store& store, const Gazetteer& gazetteer,
                                              std::string_view tree_id) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto decisions = stored_resolutions(*conn);
  if (!decisions) return fail(decisions.error());
  PlaceMemo memo(gazetteer);
  auto stmt = conn->prepare("SELECT id,place FROM facts WHERE trim(place)<>''");
  if (!stmt) return fail(stmt.error());
  PlaceResolutionSummary summary;
  while (true) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    const std::string place = stmt->text(1);
    if (is_blank_place(place)) continue;
    auto decision = decisions->find(stmt->text(0));
    const std::string_view status = decision != decisions->end() ? std::string_view(decision->second.status) : "";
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
    if (status == "skipped") ++summary.skipped;
    auto found = memo.candidates(place);
    if (!found) return fail(found.error());
    if ((*found)->empty()) {
      ++summary.unresolved;
    } else if ((*found)->size() == 1) {
      ++summary.resolved;
    } else {
      ++summary.ambiguous;
    }
  }
  return summary;
}

}  // namespace places
