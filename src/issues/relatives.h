#pragma once
// A person's relatives by role, and the texts that name them in a duplicate pair's evidence.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "issues/tree_rows.h"

namespace issues {

// The node numbers (see TreeIndex) of the relatives of the person at `node` by role, each list
// ascending: parents, children, spouses or partners, and siblings (the other children of the parents).
struct Relatives {
  std::vector<uint32_t> parents, children, partners, siblings;
};
Relatives related_nodes(uint32_t node, const TreeIndex& index);

// The labels of the people at these nodes sorted by bytes and joined with "; " ("Unknown person"
// for a node that is no person of the tree).
std::string relationship_evidence(const std::vector<uint32_t>& nodes, const TreeIndex& index);

// The name with the first birth and first death date when they are not blank: "Ann (b. 1850; d. 1900)".
std::string person_label(const PersonRow& person);

// The normalised places of the facts of exactly this kind, empty keys left out.
std::set<std::string> fact_places(const std::vector<FactRow>& facts, std::string_view kind);

}  // namespace issues
