// Every command of the page: its name, its run shape, the function it calls and the keys of that
// function's arguments in binding order. The function's leading `Store` and `Gazetteer` parameters
// are injected and never read from the page.

#include "ai/explanations.h"
#include "ai/issue_suggestions.h"
#include "ai/place_suggestions.h"
#include "ai/status.h"
#include "analytics/analytics.h"
#include "base/json_fields.h"
#include "commands/binding.h"
#include "commands/tree_commands.h"
#include "db/attachments.h"
#include "db/changes.h"
#include "db/cleanup_suggestions.h"
#include "db/home_person.h"
#include "db/people.h"
#include "db/people_window.h"
#include "db/relationships.h"
#include "db/sources.h"
#include "db/tree_window.h"
#include "db/trees.h"
#include "gedcom/backup.h"
#include "gedcom/import.h"
#include "gedcom/preview.h"
#include "gedcom/restore.h"
#include "issues/issue_window.h"
#include "issues/list_issues.h"
#include "issues/repair_records.h"
#include "issues/repairs.h"
#include "issues/review_marks.h"
#include "issues/undo.h"
#include "places/decisions.h"
#include "places/gazetteer.h"
#include "places/map.h"
#include "places/map_compact.h"
#include "places/review.h"
#include "places/review_counts.h"
#include "places/review_first.h"
#include "places/review_window.h"
#include "research/external_links.h"
#include "research/promote.h"
#include "research/providers.h"
#include "research/search.h"
#include "research/services.h"

namespace commands {

// Record arguments, each read by its owner's reader.
template <>
struct RecordReader<db::PersonInput> {
  // The person record is read through the shared JSON field helper, with its owner's reader as the
  // per-record step. An error in any field comes back as the Result's error, so the call that
  // carried the record is answered with that error and never runs.
  static Result<db::PersonInput> read(const Json& value) {
    return base::json::fields::from_value<db::PersonInput>(value, db::read_person_input);
  }
};
// Like the readers below, this one only forwards to the owning module's parser. That parser
// decides which fields are required and what a wrong type reports.
template <>
struct RecordReader<analytics::AnalyticsEvent> {
  static Result<analytics::AnalyticsEvent> read(const Json& value) { return analytics::read_event(value); }
};

template <>
struct RecordReader<ai::PlaceAiRequest> {
  static Result<ai::PlaceAiRequest> read(const Json& value) { return ai::place_ai_request_from_json(value); }
};

// Issue resolutions and birthplace resolutions are separate records with separate readers. The
// template picks the reader by the parameter's C++ type, never by the argument's key, so both
// commands can share the "resolution" key.
template <>
struct RecordReader<issues::ResolutionInput> {
  static Result<issues::ResolutionInput> read(const Json& value) { return issues::resolution_from_json(value); }
};
template <>
struct RecordReader<issues::BirthplaceResolutionInput> {
  static Result<issues::BirthplaceResolutionInput> read(const Json& value) {
    return issues::birthplace_resolution_from_json(value);
  }
};

template <>
struct RecordReader<places::PlaceResolutionInput> {
  static Result<places::PlaceResolutionInput> read(const Json& value) {
    return places::resolution_input_from_json(value);
  }
};
// Review filters and map filters both arrive under the "filter" key. Which reader runs is decided
// by the bound function's parameter type alone.
template <>
struct RecordReader<places::PlaceReviewFilter> {
  static Result<places::PlaceReviewFilter> read(const Json& value) { return places::review_filter_from_json(value); }
};
template <>
struct RecordReader<issues::IssueQuery> {
  static Result<issues::IssueQuery> read(const Json& value) { return issues::issue_query_from_json(value); }
};
template <>
struct RecordReader<places::PlaceMapFilter> {
  static Result<places::PlaceMapFilter> read(const Json& value) { return places::map_filter_from_json(value); }
};

// A search query and a promoted result item are parsed by the research module's own readers. A
// malformed record fails the binding before any outside request is made.
template <>
struct RecordReader<research::Query> {
  static Result<research::Query> read(const Json& value) { return research::query_from_json(value); }
};
template <>
struct RecordReader<research::ResultItem> {
  static Result<research::ResultItem> read(const Json& value) { return research::result_item_from_json(value); }
};

namespace {

// The import's progress goes out on the page's channel; a message the page can no longer take is
// dropped and the import goes on.
Result<std::string> import_gedcom(Store store, std::string path, std::string name, Channel& on_progress) {
  // Channel::send fails once the channel is closed or the shell's send throws, and that failure is
  // discarded so the import keeps running. Each message is numbered by the channel's own counter.
  // The end marker goes out when the job, and with it the channel, is released after the import
  // returns.
  return gedcom::import_with_progress(
      store, path, name, [&](const gedcom::ImportProgress& progress) { (void)on_progress.send(Json(progress)); });
}

// The issue list is written as text by its owner and handed over as it is: the list of a one-name
// study runs to gigabytes, and a second copy of it would double the program's memory.
CommandRow list_issues_row(std::string_view name, Shape shape) {
  // This row is built by hand rather than through `command<>`. The function's answer is already
  // JSON text, and it is used as the answer without being parsed or re-serialised.
  return CommandRow{name,
                    shape,
                    [](const Services& services, const std::string& command_name, const Json& args) -> Result<Job> {
                      // The tree id is read when the call is bound, before anything reaches the
                      // pool. A missing key or a non-string value ends the call here with the
                      // binding error as its reply, and the listing is never started.
                      auto tree_id = detail::read_arg<std::string>(services, command_name, args, "treeId");
                      if (!tree_id) return fail(std::move(tree_id).error());
                      // The job keeps its own copies of the store handle and the tree id. It runs
                      // later on another pool thread, after the binding step that owned
                      // `command_name` and `args` has returned, so it must not refer to either.
                      return Job([store = services.store, tree_id = std::move(*tree_id)]() -> Result<Answer> {
                        auto text = issues::list_issues_json(store, tree_id);
                        if (!text) return fail(std::move(text).error());
                        // The issue text becomes the answer by move, so at no point do two copies
                        // of the listing exist side by side.
                        return Answer{std::move(*text)};
                      });
                    },
                    nullptr,
                    nullptr,
                    {{"treeId", "string"}}};
}

// A main-thread command is bound and run on the caller's thread inside `dispatch_command`. Its
// reply is sent before that call returns, so a long job here holds up the caller.
constexpr Shape kMain = Shape::main_thread;
// Blocking-pool commands are bound on the async runtime, then run on a pool of at least 16
// threads, or one per hardware thread if there are more. The answer is handed back through the
// runtime.
[[maybe_unused]] constexpr Shape kPool = Shape::blocking_pool;
// An async-runtime command without a task binding runs its job directly on a runtime worker. One
// with a task binding is spawned there as a coroutine, whatever its shape says.
[[maybe_unused]] constexpr Shape kAsync = Shape::async_runtime;
// The picture pool has exactly two threads, so portrait listings queue behind one another instead
// of taking the blocking pool's threads.
[[maybe_unused]] constexpr Shape kPictures = Shape::picture_pool;
}  // namespace

// The default `Dispatcher` constructor takes this table. The dispatcher keys its lookup map by
// each row's name, and the lookup is exact. With two rows of the same name, only the first row
// stays reachable, because emplace leaves an existing key in place.
const std::vector<CommandRow>& command_table() {
  // The table is a function-local static, built once on the first call, with initialisation that
  // C++ makes thread-safe. The dispatcher keeps raw pointers to these rows and `string_view` keys
  // into their names for its whole life. Its queued jobs also capture rows by reference, so the
  // vector must never be rebuilt or resized.
  static const std::vector<CommandRow> table = {
      // Tree catalogue
      command<create_tree>("create_tree", kMain, "name"),
      command<db::rename_tree>("rename_tree", kMain, "treeId", "name"),
      command<db::list_trees>("list_trees", kPool),
      command<db::last_opened_tree_id>("get_last_opened_tree", kPool),
      command<db::take_start_notice>("take_start_notice", kPool),
      command<db::set_last_opened_tree_id>("set_last_opened_tree", kPool, "treeId"),
      command<db::delete_tree>("delete_tree", kPool, "treeId"),
      command<close_tree>("close_tree", kPool, "treeId"),
      // People
      command<db::list_people_json>("list_people", kPool, "treeId", "search"),
      command<db::load_tree_core_json>("load_tree_core", kPool, "treeId"),
      command<db::list_people_window>("list_people_window", kPool, "treeId", "query", "personIds", "offset", "limit"),
      command<db::get_tree_outline>("get_tree_outline", kPool, "treeId", "personId"),
      command<db::load_tree_family>("load_tree_family", kPool, "treeId", "personIds"),
      command<db::find_tree_people>("find_tree_people", kPool, "treeId", "query"),
      command<db::get_tree_route>("get_tree_route", kPool, "treeId", "fromId", "toId"),
      command<db::get_person>("get_person", kPool, "treeId", "personId"),
      command<db::save_person>("save_person", kPool, "treeId", "input"),
      command<db::cleanup_suggestions>("list_cleanup_suggestions", kPool, "treeId", "locale"),
      command<db::preview_people_deletion>("preview_people_deletion", kMain, "treeId", "personIds"),
      command<db::delete_people>("delete_people", kMain, "treeId", "personIds"),
      // Home person
      command<db::set_home_person_id>("set_home_person", kMain, "treeId", "personId"),
      command<db::clear_home_person_id>("clear_home_person", kMain, "treeId"),
      command<get_home_person>("get_home_person", kPool, "treeId"),
      // Relationships
      command<db::add_relationship>("add_relationship", kMain, "treeId", "fromId", "toId", "kind", "sourceId"),
      command<db::update_relationship>("update_relationship", kMain, "treeId", "relationshipId", "fromId", "toId",
                                       "kind", "sourceId"),
      command<db::remove_relationship>("remove_relationship", kMain, "treeId", "relationshipId"),
      command<list_relationships>("list_relationships", kPool, "treeId"),
      // Sources
      command<db::add_source>("add_source", kMain, "treeId", "title", "url", "citation", "notes"),
      command<db::list_sources>("list_sources", kPool, "treeId"),
      // Attachments and portraits
      command<db::list_attachments>("list_attachments", kPool, "treeId", "personId"),
      command<db::list_portraits>("list_portraits", kPictures, "treeId", "personIds"),
      command<db::add_attachment>("add_attachment", kPool, "treeId", "personId", "path"),
      // Change log
      command<db::list_changes>("list_changes", kPool, "treeId"),
      // Usage analytics
      command<analytics_status>("analytics_status", kMain),
      command<set_analytics_consent>("set_analytics_consent", kMain, "consented"),
      command<track_analytics_event>("track_analytics_event", kMain, "event"),
      // Issue review
      list_issues_row("list_issues", kPool),
      command<issues::issue_window>("list_issue_window", kPool, "treeId", "query", "start", "count", "key"),
      command<issues::by_key::dismiss_issue>("dismiss_issue", kMain, "treeId", "key", "fingerprint"),
      command<issues::by_key::mark_issue_reviewed>("mark_issue_reviewed", kMain, "treeId", "key", "fingerprint"),
      command<issues::mark_disconnected_group_intentional>("mark_disconnected_group_intentional", kMain, "treeId",
                                                           "memberIds"),
      command<issues::reopen_disconnected_group>("reopen_disconnected_group", kMain, "treeId", "memberIds"),
      command<issues::list_intentional_disconnected_groups>("list_intentional_disconnected_groups", kPool, "treeId"),
      command<issues::by_key::approve_issue>("approve_issue", kMain, "treeId", "key", "expectedRevision"),
      command<issues::by_key::apply_issue_resolution_inner>("apply_issue_resolution", kPool, "treeId", "key",
                                                            "expectedRevision", "resolution"),
      command<issues::by_key::resolve_birthplace_conflict>("resolve_birthplace_conflict", kPool, "treeId", "key",
                                                           "expectedRevision", "resolution"),
      command<issues::undo_change>("undo_change", kMain, "treeId", "changeId"),
      // Places
      command<places::search>("search_gazetteer", kMain, "query"),
      command<places::map_answer>("get_place_map", kPool, "treeId", "filter"),
      command<places::map_compact_answer>("get_place_map_compact", kPool, "treeId", "filter"),
      command<places::map_people_answer>("get_place_map_people", kPool, "treeId", "filter", "placeId"),
      command<places::review_summary>("get_place_resolution_summary", kPool, "treeId"),
      command<places::review_items>("list_place_review_items", kPool, "treeId", "filter"),
      command<places::review_window>("list_place_review_window", kPool, "treeId", "filter", "start", "count"),
      command<places::review_first>("list_place_review_first", kPool, "treeId", "filter", "count"),
      command<places::save_resolution>("save_place_resolution", kMain, "treeId", "input"),
      command<places::revert_resolution>("revert_place_resolution", kMain, "treeId", "factId"),
      command<places::save_override>("save_place_override", kMain, "treeId", "rawPlace", "gazetteerId"),
      command<places::clear_override>("clear_place_override", kMain, "treeId", "rawPlace"),
      // GEDCOM import
      command<gedcom::preview>("preview_gedcom", kPool, "path"),
      command<import_gedcom>("import_gedcom", kPool, "path", "name", "onProgress"),
      // Backup and restore
      command<gedcom::backup_tree_inner>("backup_tree", kPool, "treeId", "path"),
      command<gedcom::restore_tree_inner>("restore_tree", kPool, "path"),
      // Research
      command<research::providers>("source_registry", kMain),
      command<research::search_async>("research_search", kAsync, "treeId", "query"),
      command<research::promote_candidate>("promote_candidate", kMain, "treeId", "result"),
      // The opener may take seconds to exit: its exit is awaited away from the main thread.
      command<::open_external_async>("open_external", kAsync, "url"),
      // Local-model assistance
      command<ai::ollama_status_async>("ollama_status", kAsync),
      command<ai::place_ai_status_async>("place_ai_status", kAsync),
      command<ai::set_place_ai_consent>("set_place_ai_consent", kMain, "consented"),
      command<ai::find_likely_places_with_ai_async>("find_likely_places_with_ai", kAsync, "request"),
      command<ai::get_or_create_issue_suggestion_async>("get_or_create_issue_suggestion", kAsync, "treeId", "key",
                                                        "model"),
      command<ai::explain_issue_async>("explain_issue", kAsync, "treeId", "key", "model"),
  };
  // Each caller gets a reference to the same vector, never a copy, which is what keeps the row
  // addresses stored by the dispatcher valid.
  return table;
}

}  // namespace commands
