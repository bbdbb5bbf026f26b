// Every command of the page: its name, its run shape, the function it calls and the keys of that
// function's arguments in binding order. The function's leading `Store` and `Gazetteer` parameters
// are injected and never read from the page.

#include "app/analytics.h"
#include "commands/binding.h"
#include "gedcom/import.h"
#include "gedcom/preview.h"
#include "issues/list_issues.h"
#include "issues/review_marks.h"

namespace commands {

// Record arguments, each read by its owner's reader.
template <>
struct RecordReader<analytics::AnalyticsEvent> {
  static Result<analytics::AnalyticsEvent> read(const Json& value) { return analytics::read_event(value); }
};

namespace {

// The import's progress goes out on the page's channel; a message the page can no longer take is
// dropped and the import goes on.
Result<std::string> import_gedcom(Store store, std::string path, std::string name, Channel& on_progress) {
  return gedcom::import_with_progress(store, path, name, [&](const gedcom::ImportProgress& progress) {
    (void)on_progress.send(Json(progress));
  });
}

constexpr Shape kMain = Shape::main_thread;
[[maybe_unused]] constexpr Shape kPool = Shape::blocking_pool;
[[maybe_unused]] constexpr Shape kAsync = Shape::async_runtime;
}  // namespace

const std::vector<CommandRow>& command_table() {
  static const std::vector<CommandRow> table = {
      // Usage analytics
      command<analytics_status>("analytics_status", kMain),
      command<set_analytics_consent>("set_analytics_consent", kMain, "consented"),
      command<track_analytics_event>("track_analytics_event", kMain, "event"),
      // Issue review
      command<issues::list_issues>("list_issues", kPool, "treeId"),
      command<::dismiss_issue>("dismiss_issue", kMain, "treeId", "key", "fingerprint"),
      command<::mark_issue_reviewed>("mark_issue_reviewed", kMain, "treeId", "key", "fingerprint"),
      command<db::mark_disconnected_group_intentional>("mark_disconnected_group_intentional", kMain, "treeId",
                                                       "memberIds"),
      command<db::reopen_disconnected_group>("reopen_disconnected_group", kMain, "treeId", "memberIds"),
      command<db::list_intentional_disconnected_groups>("list_intentional_disconnected_groups", kPool, "treeId"),
      // GEDCOM import
      command<gedcom::preview>("preview_gedcom", kPool, "path"),
      command<import_gedcom>("import_gedcom", kPool, "path", "name", "onProgress"),
  };
  return table;
}

}  // namespace commands
