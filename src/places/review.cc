// The place review's records as JSON, its filter's tests, and the read-back of one fact's stored
// decision: the pieces the queue (review_queue.cc), its window and its counts (review_summary.cc) share.
#include "places/review.h"

#include <algorithm>

#include "base/json_fields.h"
#include "base/text.h"
#include "db/records.h"

namespace places {

// Reads the filter from a JSON object. Each field is taken from its camelCase key: event_type from
// "eventType" and include_skipped from "includeSkipped". The second argument is false for all five
// field readers.
Result<PlaceReviewFilter> review_filter_from_json(const nlohmann::ordered_json& value) {
  using namespace base::json::fields;
  return from_value<PlaceReviewFilter>(value, [](const Node& node, PlaceReviewFilter& v) {
    return base::json::read_struct(node, "struct PlaceReviewFilter",
                                   {text("confidence", false, v.confidence), text("country", false, v.country),
                                    text("eventType", false, v.event_type), text("reason", false, v.reason),
                                    flag("includeSkipped", false, v.include_skipped)});
  });
}

// Builds the same keys in the same order as write_json below. An item with no candidate list gets
// an empty array.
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
      {"candidates", item.candidates ? item.candidates->items : std::vector<PlaceCandidate>()},
  };
}

// Dumps the candidates to JSON before moving them into items, because the move leaves the
// parameter empty. The dumped text is kept so write_json can splice it in rather than re-serialize
// it. The list is shared as const, so several items can point to one list.
std::shared_ptr<const CandidateList> candidate_list(std::vector<PlaceCandidate> candidates, OpenChoice open) {
  auto list = std::make_shared<CandidateList>();
  list->json = db::dump(nlohmann::ordered_json(candidates));
  list->items = std::move(candidates);
  list->open = std::move(open);
  return list;
}

// Appends to out rather than replacing it. Each key string carries its own leading comma, and the
// first carries the opening brace, so these calls must stay in this order for the output to stay
// valid JSON.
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
  out += ",\"candidates\":";
  // Uses the list's JSON text from candidate_list; an item with no list gets an empty array.
  out += item.candidates ? std::string_view(item.candidates->json) : std::string_view("[]");
  out.push_back('}');
}

void to_json(nlohmann::ordered_json& out, const PlaceResolutionSummary& summary) {
  out = nlohmann::ordered_json{
      {"unresolved", summary.unresolved}, {"ambiguous", summary.ambiguous}, {"resolved", summary.resolved},
      {"reviewed", summary.reviewed},     {"skipped", summary.skipped},
  };
}

// Checked for every fact of a large tree: the trimmed view, not a trimmed copy.
bool is_blank_place(std::string_view place) { return base::trim_view(place).empty(); }

// Returns an empty optional when the fact has no row, and fails only when prepare or step fails.
// Columns 1, 4 and 5 are read as optionals, and status, label and country_code as plain text.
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

// Maps a count to a reason: zero gives "no_match", one gives "incomplete_context", and any larger
// count, for example three, gives "multiple_matches".
const char* reason_for(size_t candidate_count) {
  if (candidate_count == 0) return "no_match";
  if (candidate_count == 1) return "incomplete_context";
  return "multiple_matches";
}

// Approved and permanently unresolved facts are never listed. Skipped ones are listed only when
// include_skipped is set, and every other status is listed.
bool status_listed(const PlaceReviewFilter& filter, std::string_view status) {
  if (status == "approved" || status == "permanently_unresolved") return false;
  return status != "skipped" || filter.include_skipped;
}

// True when any of the three tests in candidates_pass is set; with none set, that function passes
// any list.
bool looks_at_candidates(const PlaceReviewFilter& filter) {
  return !filter.reason.empty() || !filter.confidence.empty() || !filter.country.empty();
}

// An empty filter field passes, and every set field must hold. For example, with confidence set,
// an empty list fails, since none_of over no candidates is true.
bool candidates_pass(const PlaceReviewFilter& filter, const std::vector<PlaceCandidate>& candidates) {
  if (!filter.reason.empty() && filter.reason != reason_for(candidates.size())) return false;
  if (!filter.confidence.empty() &&
      std::ranges::none_of(candidates, [&](const auto& c) { return c.confidence == filter.confidence; })) {
    return false;
  }
  return filter.country.empty() ||
         std::ranges::any_of(candidates, [&](const auto& c) { return c.country_code == filter.country; });
}

}  // namespace places
