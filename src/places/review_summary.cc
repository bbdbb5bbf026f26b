// The counts of the resolver's header: the tree's place facts by their stored decision and, while
// undecided, by how many offline candidates their text has.
#include <cstdint>
#include <vector>

#include "places/fact_statuses.h"
#include "places/lookups.h"
#include "places/review.h"
#include "places/tree_lands.h"

namespace places {

bool count_by_decision(PlaceResolutionSummary& summary, std::string_view status, int64_t times) {
  const auto add = [times](uint64_t& count) { count += static_cast<uint64_t>(times); };
  if (status == "permanently_unresolved") {
    add(summary.unresolved);
    add(summary.reviewed);
    return true;
  }
  if (status == "approved") {
    add(summary.resolved);
    add(summary.reviewed);
    return true;
  }
  if (status == "skipped") add(summary.skipped);
  return false;
}

void count_by_candidates(PlaceResolutionSummary& summary, size_t candidate_count, int64_t times) {
  uint64_t& count = candidate_count == 0   ? summary.unresolved
                    : candidate_count == 1 ? summary.resolved
                                           : summary.ambiguous;
  count += static_cast<uint64_t>(times);
}

Result<PlaceResolutionSummary> read_review_summary(const Store& store, const Gazetteer& gazetteer,
                                                   std::string_view tree_id, std::shared_ptr<const TreeLands> given) {
  auto lands =
      given ? Result<std::shared_ptr<const TreeLands>>(std::move(given)) : tree_lands(store, gazetteer, tree_id);
  if (!lands) return fail(lands.error());
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto decisions = FactStatuses::read(*conn);
  if (!decisions) return fail(decisions.error());
  // The facts' texts are matched on threads of their own while the facts are read, and counted once
  // all are matched.
  CandidateMatcher matcher(gazetteer, CandidateCache::shared(), std::move(*lands));
  std::vector<uint64_t> undecided;  // how many undecided facts have each text, by the text's number
  // The blank places are left out below, as in the queue.
  auto stmt = conn->prepare("SELECT id,place FROM facts");
  if (!stmt) return fail(stmt.error());
  PlaceResolutionSummary summary;
  while (true) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    const std::string_view place = stmt->text_view(1);
    if (is_blank_place(place)) continue;
    const std::string* decided = decisions->empty() ? nullptr : decisions->find(stmt->text_view(0));
    const std::string_view status = decided ? std::string_view(*decided) : "";
    if (count_by_decision(summary, status, 1)) continue;
    const uint32_t text = matcher.add(place);
    if (text >= undecided.size()) undecided.resize(text + 1);
    ++undecided[text];
  }
  if (auto st = matcher.finish(); !st) return fail(st.error());
  for (uint32_t text = 0; text < undecided.size(); ++text) {
    count_by_candidates(summary, matcher.list(text)->items.size(), static_cast<int64_t>(undecided[text]));
  }
  return summary;
}

}  // namespace places
