#include "places/fact_statuses.h"

namespace places {

Result<FactStatuses> FactStatuses::read(const db::Connection& conn) {
  FactStatuses out;
  auto stmt = conn.prepare("SELECT fact_id,status FROM place_resolutions");
  if (!stmt) return fail(stmt.error());
  while (true) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    const std::string_view status = stmt->text_view(1);
    auto known = out.statuses_.find(status);
    if (known == out.statuses_.end()) known = out.statuses_.emplace(status).first;
    auto [fact, added] = out.facts_.add(stmt->text_view(0));
    // A fact met twice keeps its last row, as a map filled row by row does.
    if (added) {
      out.status_of_.push_back(&*known);
    } else {
      out.status_of_[fact] = &*known;
    }
  }
  return out;
}

}  // namespace places
