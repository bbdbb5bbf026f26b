#pragma once
// The issue rules that look at one person or one relationship at a time.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "issues/issue.h"
#include "issues/tree_rows.h"

namespace issues {

// The lower year of the first fact of kind exactly "birth", in the given order, whose date has a
// lower year; none when no birth fact has one.
std::optional<int32_t> birth(std::span<const FactRow> facts);

// One issue per birth fact and death fact whose date ranges cannot both hold, birth by birth.
std::vector<Issue> chronology_issues(const PersonRow& person, int64_t revision);

// The issue of a person whose birth facts name two or more different places.
std::optional<Issue> birthplace_issue(const PersonRow& person, int64_t revision);

// The issue of a parent link whose recorded birth years are under 12 or over 80 years apart.
std::optional<Issue> parent_age_issue(const RelationshipRow& link, const TreeIndex& index, int64_t revision);

// The issue of a parent link matched by a parent link running the other way.
std::optional<Issue> cycle_issue(const RelationshipRow& link, const TreeIndex& index, int64_t revision);

// The issue of a person at neither end of any relationship.
std::optional<Issue> unlinked_issue(const PersonRow& person, const TreeIndex& index, int64_t revision);

}  // namespace issues
