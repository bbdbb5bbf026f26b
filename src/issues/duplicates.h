#pragma once
// Finding people who may be recorded twice, and the graded evidence for each pair.

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "issues/issue.h"
#include "issues/tree_rows.h"

namespace issues {

// The node numbers (see TreeIndex) of the relatives of the person at `node` in one role: "parent",
// "child", "partner" or "sibling", ascending; any other role gives none.
std::vector<uint32_t> related_nodes(uint32_t node, const TreeIndex& index, std::string_view role);

// The ids of a person's relatives in one role, as `related_nodes` finds them.
std::set<std::string_view> related_ids(std::string_view person_id, const TreeIndex& index, std::string_view role);

// The labels of the people at these nodes sorted by bytes and joined with "; " ("Unknown person"
// for a node that is no person of the tree).
std::string relationship_evidence(const std::vector<uint32_t>& nodes, const TreeIndex& index);

// The name with the first birth and first death date when they are not blank: "Ann (b. 1850; d. 1900)".
std::string person_label(const PersonRow& person);

// The normalised places of the facts of exactly this kind, empty keys left out.
std::set<std::string> fact_places(const std::vector<FactRow>& facts, std::string_view kind);

// Every pair of people that makes a duplicate issue, as the earlier list position in the high half
// and the later in the low half, ascending. Pairs come only from people who share a normalised name
// or variant.
std::vector<uint64_t> duplicate_pairs(const TreeIndex& index);

// The issue of each duplicate pair, as a record or written straight to JSON text. What a person
// brings to the evidence (relatives, their labels, places, years) is worked out once per person and
// kept: in a common name one person is in dozens of pairs.
class DuplicateEvidence {
 public:
  explicit DuplicateEvidence(const TreeIndex& index);
  ~DuplicateEvidence();
  DuplicateEvidence(const DuplicateEvidence&) = delete;
  DuplicateEvidence& operator=(const DuplicateEvidence&) = delete;

  // Works out, on several threads at once, what each person of these pairs brings to them. After
  // it, `heading` and `write` of these pairs may be called from several threads at once.
  void prepare(std::span<const uint64_t> pairs);

  // The pair's issue, neither dismissed nor reviewed.
  Issue issue(uint64_t pair, int64_t revision);
  // What the list's order needs of the pair's issue: its title, its review flags by `marks`, and
  // the size of its text.
  struct Heading {
    std::string title;
    bool dismissed = false;
    bool reviewed = false;
    size_t size = 0;
  };
  void heading(uint64_t pair, int64_t revision, const ReviewMarks& marks, Heading& into);
  // Appends the text `write_json` gives for the pair's issue with these review flags.
  void write(std::string& out, uint64_t pair, int64_t revision, bool dismissed, bool reviewed);

  struct Side;
  struct Verdict;

 private:
  const Side& side(uint32_t position);
  std::unique_ptr<Side> make_side(uint32_t position) const;
  Verdict judge(const Side& a, const Side& b, uint32_t i) const;
  void fingerprint(std::string& out, uint32_t i, uint32_t j) const;
  // Writes the issue; with `counted`, the relatives' lines are only counted there, not written.
  void emit(std::string& out, const Side& a, const Side& b, const Verdict& v, uint32_t i, uint32_t j,
            int64_t revision, bool dismissed, bool reviewed, size_t* counted);

  const TreeIndex& index_;
  std::vector<std::unique_ptr<Side>> sides_;
};

// Every duplicate issue of the tree, in ascending pair order.
std::vector<Issue> duplicate_issues(const TreeIndex& index, int64_t revision);

}  // namespace issues
