#pragma once
// The local model's reading of one review issue: an explanation, its limitations and, where the
// deterministic review allows one, a repair proposal. The proposal is only ever shown to the user;
// nothing here changes a tree except the one stored suggestion per issue and model.

#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "base/result.h"
#include "db/records.h"
#include "db/store.h"
#include "issues/issue.h"
#include "issues/repair_records.h"

namespace ai {

struct IssueSuggestion {
  std::string explanation;
  std::string limitations;
  std::optional<issues::ResolutionInput> proposal;
  bool cached = false;
  bool operator==(const IssueSuggestion&) const = default;
};
void to_json(nlohmann::ordered_json& j, const IssueSuggestion& suggestion);

// A stored suggestion: "explanation", "limitations" and "cached" required, "proposal" optional.
Result<IssueSuggestion> parse_issue_suggestion(std::string_view text);

// The fact that the issue proposes to repair, read afresh from its first person: none when the issue
// proposes none or the person or fact is gone; the store's text when the tree cannot be read.
Result<std::optional<db::Fact>> issue_target_fact(const Store& store, const std::string& tree_id,
                                                  const issues::Issue& issue);

// Answers the stored suggestion while the issue's fingerprint and the model still match (marked
// cached), otherwise asks the model, checks its answer against what the issue allows and stores it.
// Fails with "Issue is no longer present", the store's text (also when the target fact cannot be
// read: nothing is stored then), the HTTP client's text, or one of the
// model refusals ("Model returned no suggestion", "Model returned invalid structured output",
// "Model suggestion was invalid"). No thread is held while the model server thinks.
asio::awaitable<Result<IssueSuggestion>> get_or_create_issue_suggestion_async(const Store& store, std::string tree_id,
                                                                              std::string key, std::string model);
// The same, waiting on the calling thread.
Result<IssueSuggestion> get_or_create_issue_suggestion(const Store& store, const std::string& tree_id,
                                                       const std::string& key, const std::string& model);

}  // namespace ai
