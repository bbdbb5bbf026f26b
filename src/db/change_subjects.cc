// Fills the subjects of change rows written before changes carried them: from a merge's or a fact
// repair's undo data when there is some, otherwise from the wordings older summaries used.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/changes.h"
#include "db/records.h"
#include "db/store.h"

namespace db {
namespace {

// One change row as read for filling: undo is empty when inverse_json is NULL, and subjects is the
// stored JSON text, parsed later.
struct Row {
  std::string id;
  std::string summary;
  std::optional<std::string> undo;
  std::string subjects;
};

// A merge's undo data gives two subjects, the survivor as "Kept" and the duplicate as "Merged"; a
// fact's undo data gives its person under the current name, or nothing when that person is gone.
// Undo data of any other kind gives nothing.
std::vector<ChangeSubject> from_undo_data(const Connection& conn, const std::string& undo) {
  if (auto merge = parse_merge_undo(undo); merge && merge->kind == "merge_people") {
    return {ChangeSubject::person_with_role(merge->snapshot.survivor.id, merge->snapshot.survivor.name, "Kept"),
            ChangeSubject::person_with_role(merge->snapshot.duplicate.id, merge->snapshot.duplicate.name, "Merged")};
  }
  if (auto fact = parse_fact(undo)) {
    if (auto subject = person_subject(conn, fact->person_id)) return {std::move(*subject)};
  }
  return {};
}

// A subject with a label only and no id, since older summaries carry names, not ids.
std::vector<ChangeSubject> named(std::string_view label) {
  return {ChangeSubject{"person", std::nullopt, std::string(label), std::nullopt}};
}

std::vector<ChangeSubject> from_summary(std::string_view summary) {
  static constexpr std::string_view kSingle[] = {"Added person: ", "Edited person: ", "Set home person: "};
  for (auto prefix : kSingle) {
    // For example, "Edited person: Ann" gives one subject labelled "Ann", while "Edited person: "
    // with no name gives none.
    if (summary.starts_with(prefix)) {
      auto rest = summary.substr(prefix.size());
      return rest.empty() ? std::vector<ChangeSubject>{} : named(rest);
    }
  }
  for (std::string_view prefix :
       {std::string_view("Added relationship: "), std::string_view("Removed relationship: ")}) {
    if (!summary.starts_with(prefix)) continue;
    auto rest = summary.substr(prefix.size());
    // The summary's remainder is split on every kDash, so "Added relationship: A" kDash "spouse"
    // kDash "B" gives the pieces A, spouse and B; the first and last become the subjects.
    static constexpr std::string_view kDash = " \xE2\x80\x94 ";
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
      size_t at = rest.find(kDash, start);
      if (at == std::string_view::npos) {
        pieces.push_back(rest.substr(start));
        break;
      }
      pieces.push_back(rest.substr(start, at - start));
      start = at + kDash.size();
    }
    // Any other number of pieces, or an empty end, gives nothing rather than a guess.
    if (pieces.size() != 3 || pieces[0].empty() || pieces[2].empty()) return {};
    auto out = named(pieces[0]);
    out.push_back(named(pieces[2]).front());
    return out;
  }
  constexpr std::string_view kMedia = "Attached media: ";
  if (summary.starts_with(kMedia)) {
    auto rest = summary.substr(kMedia.size());
    // The last " to " is taken, so "Attached media: a to b.jpg to Ann" gives "Ann".
    size_t at = rest.rfind(" to ");
    if (at == std::string_view::npos || at + 4 == rest.size()) return {};
    return named(rest.substr(at + 4));
  }
  return {};
}

}  // namespace

// All rows are read and the statement is finished before any row of the same table is updated; no
// transaction is opened here.
Status enrich_change_subjects(const Connection& conn) {
  std::vector<Row> rows;
  {
    auto stmt = conn.prepare("SELECT id,summary,inverse_json,subjects_json FROM changes");
    if (!stmt) return fail(stmt.error());
    auto read = for_each_row(*stmt, [&](const Statement& row) {
      rows.push_back(Row{row.text(0), row.text(1), row.optional_text(2), row.text(3)});
    });
    if (!read) return fail(read.error());
  }
  for (const Row& row : rows) {
    auto stored = parse_change_subjects(row.subjects);
    // Only rows whose stored subjects parse to a non-empty list are kept as they are; unreadable
    // or empty ones are filled again.
    if (stored && !stored->empty()) continue;
    std::vector<ChangeSubject> derived;
    if (row.undo) derived = from_undo_data(conn, *row.undo);
    if (derived.empty()) derived = from_summary(row.summary);
    // Rows from which nothing can be derived are left unchanged.
    if (derived.empty()) continue;
    auto updated =
        execute(conn, "UPDATE changes SET subjects_json=?1 WHERE id=?2", dump(ordered_json(derived)), row.id);
    if (!updated) return fail(updated.error());
  }
  return {};
}

}  // namespace db
