#pragma once
// Finding people who may be recorded twice, and the graded evidence for each pair.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "issues/issue.h"
#include "issues/tree_rows.h"

namespace issues {

// The ids of a person's relatives in one role: "parent", "child", "partner" or "sibling"; any other
// role gives none.
std::set<std::string> related_ids(std::string_view person_id, const TreeIndex& index, std::string_view role);

// The labels of these people sorted by bytes and joined with "; " ("Unknown person" for an id that
// names nobody in the tree).
std::string relationship_evidence(const std::set<std::string>& ids, const TreeIndex& index);

// The name with the first birth and first death date when they are not blank: "Ann (b. 1850; d. 1900)".
std::string person_label(const PersonRow& person);

// The normalised places of the facts of exactly this kind, empty keys left out.
std::set<std::string> fact_places(const std::vector<FactRow>& facts, std::string_view kind);

// The stricter test a strong candidate must pass before a merge is proposed.
bool strong_duplicate(const PersonRow& a, const PersonRow& b, const TreeIndex& index);

// The id of the person to keep: more variants, facts and notes win; A on a tie.
std::string suggested_survivor(const PersonRow& a, const PersonRow& b);

// Every duplicate issue of the tree, in ascending pair order. Pairs come only from people who share a
// normalised name or variant.
std::vector<Issue> duplicate_issues(const TreeIndex& index, int64_t revision);

}  // namespace issues
