#pragma once
// The review queue read a window at a time: Review shows the first 200 of a queue that runs to
// hundreds of thousands of issues on a large tree, and to tens of millions in a one-name study.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "db/kept_lists.h"
#include "db/records.h"
#include "db/store.h"

namespace issues {

// Which issues the queue shows and in which order, as the Review view chooses them.
struct IssueQuery {
  std::string category = "all";  // "all", or an issue category: only its issues
  bool show_closed = false;      // dismissed and reviewed issues too
  // "severity" (severity, then fix effort), "effort" (fix effort, then severity) or "category"
  // (the view's category order, then severity); then the title in `locale`'s collation order, and
  // issues still equal in the list's order.
  std::string sort = "severity";
  std::string locale;  // a BCP 47 language tag, as the page's collator resolves it; empty: the root order
};

Result<IssueQuery> issue_query_from_json(const nlohmann::ordered_json& value);

// The issues of the queue `query` gives of the list `list_issues` answers, from position `start`
// (counted from 0) on, at most `count` of them (up to kIssueWindowMost), as the object
//   {"total": the queue's length, "start": start, "issues": [each as `list_issues` writes it],
//    "active": how many issues of the whole list are neither dismissed nor reviewed,
//    "counts": {each category with such issues: how many, in the view's order of categories (that
//               of the sort "category"), any other after them in byte order},
//    "first": the list's first issue that is not dismissed, or null,
//    "selected": the listed issue with key `key`, or null (also without a key)}.
// A start past the end gives no issues. The list is worked out once and kept for the next windows
// as long as nothing in the tree (its records, review marks or file) has changed; a window of one
// tree never waits for a list of another. Fails with
// "Invalid issue window" for a negative start, a count outside 0 to kIssueWindowMost, a sort not
// named above or a locale of more than 100 characters, with `db::kKeptReadStopped` when the page closed
// the tree while its list was worked out, and as `list_issues` does otherwise.
inline constexpr int64_t kIssueWindowMost = 1000;
Result<db::JsonText> issue_window(const Store& store, std::string_view tree_id, const IssueQuery& query, int64_t start,
                                  int64_t count, const std::optional<std::string>& key);

// The lists kept for the windows, one tree's at a time: the page's close of a tree lets go of its own
// (and stops its read under way), and tests count the reads.
db::KeptTrees& kept_issue_windows();

}  // namespace issues
