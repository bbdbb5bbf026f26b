// Every command of the page: its name, its run shape, the function it calls and the keys of that
// function's arguments in binding order. The function's leading `Store` and `Gazetteer` parameters
// are injected and never read from the page.

#include "commands/binding.h"
#include "issues/list_issues.h"
#include "issues/review_marks.h"

namespace commands {

namespace {
constexpr Shape kMain = Shape::main_thread;
constexpr Shape kPool = Shape::blocking_pool;
[[maybe_unused]] constexpr Shape kAsync = Shape::async_runtime;
}  // namespace

const std::vector<CommandRow>& command_table() {
  static const std::vector<CommandRow> table = {
      // Issue review
      command<issues::list_issues>("list_issues", kPool, "treeId"),
      command<::dismiss_issue>("dismiss_issue", kMain, "treeId", "key", "fingerprint"),
      command<::mark_issue_reviewed>("mark_issue_reviewed", kMain, "treeId", "key", "fingerprint"),
      command<db::mark_disconnected_group_intentional>("mark_disconnected_group_intentional", kMain, "treeId",
                                                       "memberIds"),
      command<db::reopen_disconnected_group>("reopen_disconnected_group", kMain, "treeId", "memberIds"),
      command<db::list_intentional_disconnected_groups>("list_intentional_disconnected_groups", kPool, "treeId"),
  };
  return table;
}

}  // namespace commands
