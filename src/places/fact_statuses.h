#pragma once
// The stored status of every fact with a place decision, read alone: the review's queue and its
// counts look at nothing else of a decision, and a reviewed tree holds one for most of its facts.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "base/text.h"
#include "base/text_numbers.h"
#include "db/sqlite.h"

namespace places {

class FactStatuses {
 public:
  // Reads every row of `place_resolutions`; a fact with two rows keeps its last one.
  static Result<FactStatuses> read(const db::Connection& conn);

  bool empty() const { return facts_.empty(); }
  // The fact's stored status; null when it has no decision.
  const std::string* find(std::string_view fact_id) const {
    auto fact = facts_.find(fact_id);
    return fact ? status_of_[*fact] : nullptr;
  }

 private:
  base::TextNumbers facts_;
  std::vector<const std::string*> status_of_;                                  // by the fact's number
  std::unordered_set<std::string, base::TextHash, std::equal_to<>> statuses_;  // the few there are
};

}  // namespace places
