/*
 * Stores and lists a tree's sources through that tree's own database connection. add_source checks
 * the title and the text limits before opening anything. It then inserts the row and the "Added
 * source" change record inside one write transaction. list_sources reads every row and clips each
 * text to its limit.
 */
#include "db/sources.h"

#include "base/ids.h"
#include "base/text.h"
#include "db/changes.h"
#include "db/text_limits.h"

namespace db {

Result<Source> add_source(const Store& store, std::string_view tree_id, std::string_view title, std::string_view url,
                          std::string_view citation, std::string_view notes) {
  std::string trimmed = base::trim(title);
  if (trimmed.empty()) return fail("Enter a source title");
  // The limit is checked against the trimmed title, but url, citation and notes are checked as
  // given; the first text over its limit supplies the refusal.
  if (auto refused = first_over_limit({{trimmed, kSourceTitleLimit},
                                       {url, kSourceUrlLimit},
                                       {citation, kSourceCitationLimit},
                                       {notes, kSourceNotesLimit}}))
    return fail(*refused);
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  // The transaction holds the write lock from here, and any return before commit drops it and
  // rolls back, so the source row and its change record are kept together or not at all.
  auto tx = Transaction::begin(*conn);
  if (!tx) return fail(tx.error());
  Source source{base::id(), trimmed, std::string(url), std::string(citation), std::string(notes)};
  auto inserted = execute(*conn, "INSERT INTO sources(id,title,url,citation,notes) VALUES(?1,?2,?3,?4,?5)", source.id,
                          source.title, source.url, source.citation, source.notes);
  if (!inserted) return fail(inserted.error());
  auto recorded = change(*conn, "Added source", "manual", {ChangeSubject::context("source", trimmed)});
  if (!recorded) return fail(recorded.error());
  if (auto st = tx->commit(); !st) return fail(st.error());
  return source;
}

Result<std::vector<Source>> list_sources(const Store& store, std::string_view tree_id) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  // Rows are sorted on the full stored titles, before clipping, so the order can follow text past
  // a title's limit.
  auto stmt = conn->prepare("SELECT id,title,url,citation,notes FROM sources ORDER BY title");
  if (!stmt) return fail(stmt.error());
  std::vector<Source> out;
  auto read = for_each_row(*stmt, [&](const Statement& row) {
    Source source{row.text(0), row.text(1), row.text(2), row.text(3), row.text(4)};
    // Texts stored longer by an earlier version (or brought back from its backup) are listed by
    // their head: a source is never saved back from the list, and every fact's editor lists them.
    clip_to_limit(source.title, kSourceTitleLimit);
    clip_to_limit(source.url, kSourceUrlLimit);
    clip_to_limit(source.citation, kSourceCitationLimit);
    clip_to_limit(source.notes, kSourceNotesLimit);
    out.push_back(std::move(source));
  });
  if (!read) return fail(read.error());
  return out;
}

}  // namespace db
