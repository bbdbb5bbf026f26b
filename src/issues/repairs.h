#pragma once
// Repairs approved from review: removing or editing the contradicting fact of an issue, merging a
// flagged pair, and reviewing a birthplace variation; each under the revision the page saw.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "db/sqlite.h"
#include "db/store.h"
#include "issues/repair_records.h"

namespace issues {

// Removes the fact and records the undoable change; answers the change's id.
Result<std::string> delete_fact_for_suggestion(const Store& store, std::string_view tree_id, std::string_view fact_id,
                                               int64_t expected_revision);

// Rewrites the fact's date text, place and detail and records the undoable change.
Result<std::string> update_fact_for_suggestion(const Store& store, std::string_view tree_id, std::string_view fact_id,
                                               int64_t expected_revision, const std::string& date_text,
                                               const std::string& place, const std::string& detail);

// Sets the person's preferred birth fact, stores how the other birthplaces relate to it with the
// issue's fingerprint, and records the undoable change.
Result<std::string> resolve_birthplace_conflict(const Store& store, std::string_view tree_id,
                                                std::string_view person_id, std::string_view fingerprint,
                                                int64_t expected_revision,
                                                const issues::BirthplaceResolutionInput& resolution);

}  // namespace issues

namespace issues::by_key {

// The page commands. Each lists the issues afresh and picks the issue by key.
Result<std::string> approve_issue(Store store, std::string tree_id, std::string key, int64_t expected_revision);
Result<std::string> apply_issue_resolution_inner(Store store, std::string tree_id, std::string key,
                                                 int64_t expected_revision, issues::ResolutionInput resolution);
Result<std::string> resolve_birthplace_conflict(Store store, std::string tree_id, std::string key,
                                                int64_t expected_revision,
                                                issues::BirthplaceResolutionInput resolution);

}  // namespace issues::by_key
