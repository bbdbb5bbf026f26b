/*
 * Rules that inspect one person's facts, or one relationship through a TreeIndex, and build an
 * Issue for each finding. Each issue gets a key naming the rule and its rows, a severity and the
 * person ids to show. It also gets a fingerprint made from the values that decide the finding, so
 * the fingerprint changes when any of them does. Dates go through bounds(), whose range or either
 * end may be missing. Any rule passes over a fact that lacks the part it needs rather than
 * reporting it.
 */
#include "issues/rules.h"

#include <algorithm>
#include <set>
#include <string>

#include "base/dates.h"
#include "base/text.h"
#include "issues/date_bounds.h"
#include "issues/normalize.h"

namespace issues {

std::optional<int32_t> birth(std::span<const FactRow> facts) {
  for (const auto& fact : facts) {
    if (fact.kind != "birth") continue;
    auto b = bounds(fact.date_text);
    // A birth fact whose date has no lower year is skipped, and a later birth fact may still
    // supply the year.
    if (b && b->lower) return b->lower;
  }
  return std::nullopt;
}

std::vector<Issue> chronology_issues(const PersonRow& person, int64_t revision) {
  std::vector<const FactRow*> births;
  std::vector<const FactRow*> deaths;
  for (const auto& fact : person.facts) {
    if (fact.kind == "birth") births.push_back(&fact);
    if (fact.kind == "death") deaths.push_back(&fact);
  }
  std::vector<Issue> out;
  // Both a birth and a death are needed before any pair is compared.
  if (births.empty() || deaths.empty()) return out;
  for (const FactRow* b : births) {
    auto born = bounds(b->date_text);
    if (!born || !born->lower) continue;
    for (const FactRow* d : deaths) {
      auto died = bounds(d->date_text);
      // Strictly before: birth lower 1850 against death upper 1849 is reported, while upper 1850
      // is not, since the ranges can still meet.
      if (!died || !died->upper || !(*died->upper < *born->lower)) continue;
      // Every conflicting pair gives its own issue, keyed by both fact ids. Two births each later
      // than one death give two issues. The death fact's id is passed as the fact to act on. The
      // fingerprint holds the person's version and both date texts.
      out.push_back(
          issue(concat({"chronology:", b->id, ":", d->id}), "chronology", concat({person.name, ": death before birth"}),
                "The deterministic date ranges do not overlap: death is entirely before birth. Keep the original "
                "date text and compare the cited records before editing either fact.",
                {concat({"Birth: ", b->date_text, " (", born->label, ")"}),
                 concat({"Death: ", d->date_text, " (", died->label, ")"})},
                "high", {std::string(person.id)}, std::string(d->id), revision,
                concat({std::to_string(person.version), ":", b->date_text, ":", d->date_text})));
    }
  }
  return out;
}

std::optional<Issue> birthplace_issue(const PersonRow& person, int64_t revision) {
  std::set<std::string> places;
  for (const auto& fact : person.facts) {
    if (fact.kind != "birth") continue;
    // Places are compared after normalize(), and a place that normalizes to empty does not count
    // toward the two needed.
    auto key = normalize(fact.place);
    if (!key.empty()) places.insert(std::move(key));
  }
  if (places.size() < 2) return std::nullopt;

  std::vector<std::string> evidence;
  std::vector<std::string> items;
  for (const auto& fact : person.facts) {
    if (fact.kind != "birth") continue;
    // Evidence shows each raw non-empty place, including repeats. The fingerprint below takes only
    // places that are not blank, so a whitespace-only place appears in evidence but not in the
    // fingerprint.
    if (!fact.place.empty()) {
      evidence.push_back(base::is_blank(fact.date_text)
                             ? concat({"Birthplace: ", fact.place})
                             : concat({"Birthplace: ", fact.place, " \u00b7 ", fact.date_text}));
    }
    if (!base::is_blank(fact.place))
      items.push_back(concat({fact.id, ":", fact.date_text, ":", normalize(fact.place)}));
  }
  // Sorted so that the fingerprint does not depend on fact order. It changes when a birth fact's
  // id, date text or normalized place changes, but not with the person's version.
  std::sort(items.begin(), items.end());
  std::string fingerprint;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) fingerprint += "|";
    fingerprint += items[i];
  }
  return issue(concat({"birthplace:", person.id}), "birthplace",
               concat({person.name, ": possible birthplace variation"}),
               "Multiple birth facts name different places. Historical place names and changing boundaries may "
               "explain the variation; keep every source fact and record how the places relate.",
               std::move(evidence), "medium", {std::string(person.id)}, std::nullopt, revision, std::move(fingerprint));
}

std::optional<Issue> parent_age_issue(const RelationshipRow& link, const TreeIndex& index, int64_t revision) {
  const auto [from, to] = index.ends(link);
  const PersonRow* parent = index.person_at(from);
  const PersonRow* child = index.person_at(to);
  // A link whose either end does not resolve to a person gives no issue.
  if (!parent || !child) return std::nullopt;
  auto parent_year = index.birth_year(*parent);
  auto child_year = index.birth_year(*child);
  if (!parent_year || !child_year) return std::nullopt;
  // Subtracted as 64-bit values so that extreme years cannot overflow.
  const int64_t gap = static_cast<int64_t>(*child_year) - *parent_year;
  // Gaps of 12 to 80 inclusive pass. Parent 1900 with child 1910 gives 10 and is reported, child
  // 1920 gives 20 and passes, and child 1890 gives -10 and is reported.
  if (gap >= 12 && gap <= 80) return std::nullopt;
  return issue(
      concat({"parent_age:", link.id}), "connection", concat({"Check ", parent->name, " and ", child->name}),
      "The recorded parent-child dates imply an unusual or impossible age. Approximate dates and "
      "non-biological relationships need human review.",
      {concat({parent->name, " born ", base::year_text(*parent_year)}),
       concat({child->name, " born ", base::year_text(*child_year)}), concat({"Recorded relationship: ", link.kind})},
      "medium", {std::string(link.from_id), std::string(link.to_id)}, std::nullopt, revision,
      concat({std::to_string(parent->version), ":", std::to_string(child->version), ":", link.id}));
}

std::optional<Issue> cycle_issue(const RelationshipRow& link, const TreeIndex& index, int64_t revision) {
  const auto [from, to] = index.ends(link);
  // Looks for a parent-kind link from this link's child back to its parent. Each link of such a
  // pair reports its own issue under its own key. The fingerprint is the link id alone, so edits
  // to either person leave it unchanged.
  if (!index.has_parent_link(to, from)) return std::nullopt;
  return issue(concat({"cycle:", link.id}), "connection", "Circular parent relationship",
               "These people appear as parents of each other. Inspect the imported or entered links.",
               {concat({link.from_id, " \u2192 ", link.to_id})}, "high",
               {std::string(link.from_id), std::string(link.to_id)}, std::nullopt, revision, std::string(link.id));
}

// The fingerprint is the person's version, so any edit to the person changes it.
std::optional<Issue> unlinked_issue(const PersonRow& person, const TreeIndex& index, int64_t revision) {
  if (index.is_linked(person)) return std::nullopt;
  return issue(concat({"unlinked:", person.id}), "unlinked", concat({person.name, " is not connected"}),
               "This person has no recorded links to anyone in this tree. That may be intentional; review only "
               "if you expected a connection.",
               {concat({"Person: ", person.name})}, "low", {std::string(person.id)}, std::nullopt, revision,
               std::to_string(person.version));
}

}  // namespace issues
