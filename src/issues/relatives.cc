/*
 * Finds a person's relatives by role from the tree index and builds the texts that name them in
 * evidence. related_nodes reads the person's relationships once for parents, children and
 * partners, then reads each parent's relationships for siblings; every list is then sorted and rid
 * of repeats. relationship_evidence labels each node with person_label and sorts the labels, and
 * fact_places gathers the normalised places of one kind of fact.
 */
#include "issues/relatives.h"

#include <algorithm>

#include "base/text.h"
#include "issues/duplicate_keys.h"
#include "issues/normalize.h"
#include "issues/rules.h"

namespace issues {

Relatives related_nodes(uint32_t node, const TreeIndex& index) {
  Relatives out;
  const auto& rels = index.rows().relationships;
  // One look at the person's relationships gives three of the lists: a one-name study asks this of
  // a million people.
  for (size_t i : index.relationships_at(node)) {
    const auto& r = rels[i];
    const auto [from, to] = index.ends(i);
    if (is_parent_kind(r.kind)) {
      // For a parent kind, `from` is the parent and `to` the child, so one relationship can put
      // its other end into parents or children.
      if (to == node) out.parents.push_back(from);
      if (from == node) out.children.push_back(to);
    } else if (r.kind == "spouse" || r.kind == "partner") {
      // A partner is whichever end is not this person, so the direction of the row does not
      // matter.
      out.partners.push_back(from == node ? to : from);
    }
  }
  // Sorting before unique removes every repeat: a "spouse" row and a "partner" row with the same
  // person give one entry.
  auto ascending = [](std::vector<uint32_t>& nodes) {
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  };
  ascending(out.parents);
  ascending(out.children);
  ascending(out.partners);
  for (uint32_t parent : out.parents) {
    for (size_t i : index.relationships_at(parent)) {
      const auto [from, to] = index.ends(i);
      // A full sibling is reached through both parents and is pushed twice, once per parent, until
      // the sort below keeps one.
      if (is_parent_kind(rels[i].kind) && from == parent && to != node) out.siblings.push_back(to);
    }
  }
  ascending(out.siblings);
  return out;
}

std::string person_label(const PersonRow& person) {
  const FactRow* b = first_fact(person, "birth");
  const FactRow* d = first_fact(person, "death");
  // A blank date counts as no date: birth "1850" with death "  " gives "Ann (b. 1850)".
  const bool has_b = b && !base::is_blank(b->date_text);
  const bool has_d = d && !base::is_blank(d->date_text);
  if (has_b && has_d) return concat({person.name, " (b. ", b->date_text, "; d. ", d->date_text, ")"});
  if (has_b) return concat({person.name, " (b. ", b->date_text, ")"});
  if (has_d) return concat({person.name, " (d. ", d->date_text, ")"});
  return std::string(person.name);
}

std::string relationship_evidence(const std::vector<uint32_t>& nodes, const TreeIndex& index) {
  std::vector<std::string> labels;
  labels.reserve(nodes.size());
  for (uint32_t n : nodes) {
    const PersonRow* p = index.person_at(n);
    labels.push_back(p ? person_label(*p) : "Unknown person");
  }
  // The labels are sorted, not the nodes, so the text is the same whatever order the nodes come
  // in.
  std::sort(labels.begin(), labels.end());
  std::string out;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out += "; ";
    out += labels[i];
  }
  return out;
}

std::set<std::string> fact_places(const std::vector<FactRow>& facts, std::string_view kind) {
  std::set<std::string> out;
  for (const auto& fact : facts) {
    if (fact.kind != kind) continue;
    auto key = normalize(fact.place);
    // Places that normalise to the same key count once in the set.
    if (!key.empty()) out.insert(std::move(key));
  }
  return out;
}

}  // namespace issues
