/*
 * Derives what the duplicate search compares for one person: normalised name keys and birth year,
 * chosen facts, and counts that measure how much a record holds. Every function here reads the
 * person's rows and keeps no state.
 */
#include "issues/duplicate_keys.h"

#include <algorithm>

#include "base/text.h"
#include "issues/normalize.h"
#include "issues/rules.h"

namespace issues {

const FactRow* first_fact(const PersonRow& person, std::string_view kind) {
  for (const auto& fact : person.facts) {
    if (fact.kind == kind) return &fact;
  }
  return nullptr;
}

std::optional<DateBounds> first_death_bounds(const PersonRow& person) {
  const FactRow* death = first_fact(person, "death");
  if (!death) return std::nullopt;
  return bounds(death->date_text);
}

// Earlier birth facts whose date gives no lower bound are skipped, so a later dated one can be
// chosen.
const FactRow* dated_birth(const PersonRow& person) {
  for (const auto& fact : person.facts) {
    if (fact.kind != "birth") continue;
    auto b = bounds(fact.date_text);
    if (b && b->lower) return &fact;
  }
  return nullptr;
}

// A blank sex on either side never counts as a difference, and case is ignored.
bool sex_differs(const PersonRow& a, const PersonRow& b) {
  return !base::is_blank(a.sex) && !base::is_blank(b.sex) && base::ascii_lower(a.sex) != base::ascii_lower(b.sex);
}

// Variants are only checked against the other side's name, never against its variants.
bool name_matches(const PersonKeys& a, const PersonKeys& b) {
  if (a.name == b.name) return true;
  for (const auto& v : a.variants) {
    if (v == b.name) return true;
  }
  for (const auto& v : b.variants) {
    if (v == a.name) return true;
  }
  return false;
}

PersonKeys keys_of(const PersonRow& p, const TreeIndex* index) {
  PersonKeys k;
  k.name = normalize(p.name);
  for (const auto& v : p.variants) k.variants.push_back(normalize(v));
  k.birth_year = index ? index->birth_year(p) : birth(p.facts);
  return k;
}

size_t cited(const PersonRow& p) {
  return static_cast<size_t>(
      std::count_if(p.facts.begin(), p.facts.end(), [](const FactRow& f) { return f.source_id.has_value(); }));
}

// For example, two variants, five facts and non-blank notes give 8.
size_t survivor_score(const PersonRow& p) {
  return p.variants.size() + p.facts.size() + (base::is_blank(p.notes) ? 0 : 1);
}

}  // namespace issues
