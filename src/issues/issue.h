#pragma once
// One detected research issue, its classification, review flags and JSON form, and the final order
// of an issue list.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/text.h"
#include "db/sqlite.h"

namespace issues {

using Json = nlohmann::ordered_json;

// The pair a merge would join: the person to keep, then the person merged into it.
struct MergeCandidate {
  std::string survivor_id;
  std::string duplicate_id;
  bool operator==(const MergeCandidate&) const = default;
};

struct Issue {
  std::string key;
  std::string kind;
  std::string category;
  std::string severity;
  std::string fix_effort;
  std::string title;
  std::string explanation;
  std::vector<std::string> evidence;
  std::string confidence;
  std::vector<std::string> person_ids;
  std::optional<std::string> proposed_fact_id;
  std::optional<MergeCandidate> merge_candidate;
  int64_t revision = 0;
  std::string fingerprint;
  bool dismissed = false;
  bool reviewed = false;
};

void to_json(Json& out, const MergeCandidate& candidate);
// Every key is written, in the page's order, null where a value is absent.
void to_json(Json& out, const Issue& issue);

// The same compact text written directly, without building a JSON tree: the list of a large tree
// runs to hundreds of megabytes. Invalid UTF-8 becomes U+FFFD, as in the tree store's listings.
void write_json(std::string& out, const Issue& issue);

// Builds an issue, deriving category, severity and fix effort from the kind; no merge candidate,
// neither dismissed nor reviewed.
Issue issue(std::string key, std::string kind, std::string title, std::string explanation,
            std::vector<std::string> evidence, std::string confidence, std::vector<std::string> person_ids,
            std::optional<std::string> proposed_fact_id, int64_t revision, std::string fingerprint);

// Looks up the stored review marks of issues on one tree connection. A mark holds only while its
// stored fingerprint equals the issue's; a birthplace review counts as a reviewed mark.
class ReviewMarks {
 public:
  static Result<ReviewMarks> open(const db::Connection& conn);
  // Sets the issue's dismissed and reviewed flags; fails with the database's text.
  Status apply(Issue& issue);
  // The dismissed and reviewed flags of an issue of another kind than "birthplace" with this key and
  // fingerprint.
  std::pair<bool, bool> flags(std::string_view key, std::string_view fingerprint) const;
  // True when the tree holds no dismissed or reviewed mark at all.
  bool none() const { return dismissed_.empty() && reviewed_.empty(); }

 private:
  // The marks are few and the issues many: each table is read once, by key.
  using Marks = std::unordered_map<std::string, std::string, base::TextHash, std::equal_to<>>;
  Marks dismissed_;
  Marks reviewed_;
  Marks birthplace_;
};

// Sets the review flags of the issue from the tree's stored marks and appends it to the list.
Status push(std::vector<Issue>& list, const db::Connection& conn, Issue issue);

// A severity's place in the final order: "high" first, then "medium", then any other.
int severity_rank(std::string_view severity);

// The final order: active before dismissed, then high, medium, other severity, then title by bytes;
// stable, so equal issues keep the order in which the rules made them.
void sort_issues(std::vector<Issue>& list);

}  // namespace issues
