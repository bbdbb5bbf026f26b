#pragma once
// The user's verdicts on the review queue: dismissed and reviewed marks, separate branches kept on
// purpose, and the cache of model suggestions per issue.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "db/records.h"
#include "db/sqlite.h"
#include "db/store.h"

namespace issues {

// Stores (or overwrites) the issue's mark with the given fingerprint and records the change.
Status dismiss_issue(const Store& store, std::string_view tree_id, std::string_view key, std::string_view fingerprint,
                     const std::vector<db::ChangeSubject>& subjects);
Status mark_issue_reviewed(const Store& store, std::string_view tree_id, std::string_view key,
                           std::string_view fingerprint, const std::vector<db::ChangeSubject>& subjects);

// The member ids sorted by bytes and joined with "|"; at least two distinct ids are needed.
Result<std::string> disconnected_group_fingerprint(const std::vector<std::string>& member_ids);

// Keeps a group as a separate branch; every member must be a person of the tree.
Status mark_disconnected_group_intentional(const Store& store, const std::string& tree_id,
                                           const std::vector<std::string>& member_ids);
// Forgets a kept group; a group never kept is no error.
Status reopen_disconnected_group(const Store& store, const std::string& tree_id,
                                 const std::vector<std::string>& member_ids);
// Fingerprints of the kept groups, oldest acknowledgement first.
Result<std::vector<std::string>> list_intentional_disconnected_groups(const Store& store, const std::string& tree_id);

// Stores a model's suggestion for one issue version, replacing any earlier one for that key and model.
Status cache_issue_suggestion(const db::Connection& conn, std::string_view key, std::string_view fingerprint,
                              std::string_view model, std::string_view suggestion_json);
// The stored suggestion for exactly this key, fingerprint and model, or none.
Result<std::optional<std::string>> cached_issue_suggestion(const db::Connection& conn, std::string_view key,
                                                           std::string_view fingerprint, std::string_view model);

}  // namespace issues

namespace issues::by_key {

// The page commands: find the issue in a fresh list, then store the mark with the fingerprint the
// page sent. "Issue is no longer present" when the key is gone.
Status dismiss_issue(Store store, std::string tree_id, std::string key, std::string fingerprint);
Status mark_issue_reviewed(Store store, std::string tree_id, std::string key, std::string fingerprint);

}  // namespace issues::by_key
