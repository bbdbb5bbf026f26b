#include "issues/relatives.h"

#include <algorithm>

#include "base/text.h"
#include "issues/duplicate_keys.h"
#include "issues/normalize.h"
#include "issues/rules.h"

namespace issues {

std::vector<uint32_t> related_nodes(uint32_t node, const TreeIndex& index, std::string_view role) {
  std::vector<uint32_t> out;
  const auto& rels = index.rows().relationships;
  if (role == "parent" || role == "child") {
    const bool parents = role == "parent";
    for (size_t i : index.relationships_at(node)) {
      if (!is_parent_kind(rels[i].kind)) continue;
      const auto [from, to] = index.ends(i);
      if (parents && to == node) out.push_back(from);
      if (!parents && from == node) out.push_back(to);
    }
  } else if (role == "partner") {
    for (size_t i : index.relationships_at(node)) {
      const auto& r = rels[i];
      if (r.kind != "spouse" && r.kind != "partner") continue;
      const auto [from, to] = index.ends(i);
      out.push_back(from == node ? to : from);
    }
  } else if (role == "sibling") {
    for (uint32_t parent : related_nodes(node, index, "parent")) {
      for (size_t i : index.relationships_at(parent)) {
        const auto [from, to] = index.ends(i);
        if (is_parent_kind(rels[i].kind) && from == parent && to != node) out.push_back(to);
      }
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string person_label(const PersonRow& person) {
  const FactRow* b = first_fact(person, "birth");
  const FactRow* d = first_fact(person, "death");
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
    if (!key.empty()) out.insert(std::move(key));
  }
  return out;
}

}  // namespace issues
