/*
 * Classifies issues, writes them as JSON, sets their review flags and puts them in order. `issue`
 * derives category, severity and fix effort from the kind through `classify`. `ReviewMarks::open`
 * reads the three mark tables once; `apply` and `flags` then compare each stored fingerprint with
 * the issue's, so a mark stops holding once the issue's fingerprint changes. `to_json` builds a
 * JSON tree and `write_json` appends text directly, both with the same keys in the same order, and
 * `sort_issues` ranks severities through `severity_rank`.
 */
#include "issues/issue.h"

#include "db/records.h"

#include <algorithm>

namespace issues {
namespace {

struct Classification {
  const char* category;
  const char* severity;
  const char* fix_effort;
};

// The kind is matched exactly; only a connection issue reads its title, and a title containing
// "Circular" raises it to high. An unknown kind falls into "other", low, manual.
Classification classify(const std::string& kind, const std::string& title) {
  if (kind == "chronology") return {"chronology", "high", "quick"};
  if (kind == "birthplace") return {"place_conflicts", "medium", "assisted"};
  if (kind == "duplicate") return {"duplicates", "medium", "manual"};
  if (kind == "connection") {
    return {"relationships", title.find("Circular") != std::string::npos ? "high" : "medium", "manual"};
  }
  if (kind == "unlinked") return {"disconnected", "low", "manual"};
  return {"other", "low", "manual"};
}

}  // namespace

// Every string other than "high" or "medium", "low" and an empty string included, gets rank 2, so
// unknown severities sort level with low.
int severity_rank(std::string_view severity) {
  if (severity == "high") return 0;
  if (severity == "medium") return 1;
  return 2;
}

void to_json(Json& out, const MergeCandidate& candidate) {
  out = Json::object();
  out["survivorId"] = candidate.survivor_id;
  out["duplicateId"] = candidate.duplicate_id;
}

void to_json(Json& out, const Issue& issue) {
  out = Json::object();
  out["key"] = issue.key;
  out["kind"] = issue.kind;
  out["category"] = issue.category;
  out["severity"] = issue.severity;
  out["fixEffort"] = issue.fix_effort;
  out["title"] = issue.title;
  out["explanation"] = issue.explanation;
  out["evidence"] = issue.evidence;
  out["confidence"] = issue.confidence;
  out["personIds"] = issue.person_ids;
  out["proposedFactId"] = issue.proposed_fact_id ? Json(*issue.proposed_fact_id) : Json(nullptr);
  out["mergeCandidate"] = issue.merge_candidate ? Json(*issue.merge_candidate) : Json(nullptr);
  out["revision"] = issue.revision;
  out["fingerprint"] = issue.fingerprint;
  out["dismissed"] = issue.dismissed;
  out["reviewed"] = issue.reviewed;
}

// Each key literal carries its own leading comma and colon, so the object is built by plain
// appends; only the first key opens the brace. The keys follow the same order as `to_json`.
void write_json(std::string& out, const Issue& issue) {
  auto text = [&](const char* key, std::string_view value) {
    out += key;
    db::write_json(out, value);
  };
  auto texts = [&](const char* key, const std::vector<std::string>& values) {
    out += key;
    out.push_back('[');
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) out.push_back(',');
      db::write_json(out, std::string_view(values[i]));
    }
    out.push_back(']');
  };
  text("{\"key\":", issue.key);
  text(",\"kind\":", issue.kind);
  text(",\"category\":", issue.category);
  text(",\"severity\":", issue.severity);
  text(",\"fixEffort\":", issue.fix_effort);
  text(",\"title\":", issue.title);
  text(",\"explanation\":", issue.explanation);
  texts(",\"evidence\":", issue.evidence);
  text(",\"confidence\":", issue.confidence);
  texts(",\"personIds\":", issue.person_ids);
  out += ",\"proposedFactId\":";
  db::write_json(out, issue.proposed_fact_id);
  out += ",\"mergeCandidate\":";
  // Written inline as a nested object, survivorId before duplicateId, matching the tree form.
  if (issue.merge_candidate) {
    text("{\"survivorId\":", issue.merge_candidate->survivor_id);
    text(",\"duplicateId\":", issue.merge_candidate->duplicate_id);
    out.push_back('}');
  } else {
    out += "null";
  }
  out += ",\"revision\":";
  db::write_json(out, issue.revision);
  text(",\"fingerprint\":", issue.fingerprint);
  out += ",\"dismissed\":";
  db::write_json(out, issue.dismissed);
  out += ",\"reviewed\":";
  db::write_json(out, issue.reviewed);
  out.push_back('}');
}

Issue issue(std::string key, std::string kind, std::string title, std::string explanation,
            std::vector<std::string> evidence, std::string confidence, std::vector<std::string> person_ids,
            std::optional<std::string> proposed_fact_id, int64_t revision, std::string fingerprint) {
  // Classified before `kind` and `title` are moved from, since `classify` reads both.
  const auto c = classify(kind, title);
  Issue out;
  out.key = std::move(key);
  out.kind = std::move(kind);
  out.category = c.category;
  out.severity = c.severity;
  out.fix_effort = c.fix_effort;
  out.title = std::move(title);
  out.explanation = std::move(explanation);
  out.evidence = std::move(evidence);
  out.confidence = std::move(confidence);
  out.person_ids = std::move(person_ids);
  out.proposed_fact_id = std::move(proposed_fact_id);
  out.revision = revision;
  out.fingerprint = std::move(fingerprint);
  return out;
}

// Each table is read in full into a map from key to fingerprint; the first failing prepare or row
// read ends the whole open with that error. A key repeated in a table keeps its first row, since
// `emplace` does not overwrite.
Result<ReviewMarks> ReviewMarks::open(const db::Connection& conn) {
  auto read = [&](const char* sql, Marks& into) -> Status {
    auto stmt = conn.prepare(sql);
    if (!stmt) return fail(stmt.error());
    return db::for_each_row(*stmt, [&](const db::Statement& row) { into.emplace(row.text(0), row.text(1)); });
  };
  ReviewMarks marks;
  if (auto st = read("SELECT issue_key,fingerprint FROM dismissed_issues", marks.dismissed_); !st)
    return fail(st.error());
  if (auto st = read("SELECT issue_key,fingerprint FROM reviewed_issues", marks.reviewed_); !st)
    return fail(st.error());
  if (auto st = read("SELECT person_id,fingerprint FROM birthplace_resolutions", marks.birthplace_); !st) {
    return fail(st.error());
  }
  return marks;
}

namespace {

template <class Marks>
bool matches(const Marks& marks, std::string_view key, std::string_view fingerprint) {
  auto it = marks.find(key);
  return it != marks.end() && it->second == fingerprint;
}

}  // namespace

std::pair<bool, bool> ReviewMarks::flags(std::string_view key, std::string_view fingerprint) const {
  return {matches(dismissed_, key, fingerprint), matches(reviewed_, key, fingerprint)};
}

Status ReviewMarks::apply(Issue& issue) {
  issue.dismissed = matches(dismissed_, issue.key, issue.fingerprint);
  issue.reviewed = matches(reviewed_, issue.key, issue.fingerprint);
  // A birthplace resolution is keyed by the first person id, not the issue key, and can only set
  // reviewed; it never clears a reviewed flag set above.
  if (issue.kind == "birthplace" && !issue.person_ids.empty() &&
      matches(birthplace_, issue.person_ids.front(), issue.fingerprint)) {
    issue.reviewed = true;
  }
  return {};
}

// Reads all three mark tables again on every call; the issue is appended only when reading and
// applying succeed, so a failure leaves the list unchanged.
Status push(std::vector<Issue>& list, const db::Connection& conn, Issue issue) {
  auto marks = ReviewMarks::open(conn);
  if (!marks) return fail(marks.error());
  if (auto st = marks->apply(issue); !st) return st;
  list.push_back(std::move(issue));
  return {};
}

void sort_issues(std::vector<Issue>& list) {
  // Dismissed issues go last whatever their severity; within each half, rank and then title bytes
  // decide. For example, an active low issue comes before a dismissed high one.
  std::stable_sort(list.begin(), list.end(), [](const Issue& a, const Issue& b) {
    if (a.dismissed != b.dismissed) return !a.dismissed;
    const int ra = severity_rank(a.severity);
    const int rb = severity_rank(b.severity);
    if (ra != rb) return ra < rb;
    return a.title < b.title;
  });
}

}  // namespace issues
