#pragma once
// A plain-language explanation of one review issue from the local model, without a repair and
// without storing anything.

#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "base/result.h"
#include "db/store.h"

namespace ai {

struct Explanation {
  std::string explanation;
  std::string limitations;
  bool used_ai = true;
  bool operator==(const Explanation&) const = default;
};
void to_json(nlohmann::ordered_json& j, const Explanation& explanation);

// Fails with "Issue is no longer present", the store's or the HTTP client's text, "Model returned no
// explanation", "Model returned invalid structured output", "Model explanation was invalid" or
// "Model limitations were invalid". No thread is held while the model server thinks.
asio::awaitable<Result<Explanation>> explain_issue_async(const Store& store, std::string tree_id, std::string key,
                                                         std::string model);
// The same, waiting on the calling thread.
Result<Explanation> explain_issue(const Store& store, const std::string& tree_id, const std::string& key,
                                  const std::string& model);

}  // namespace ai
