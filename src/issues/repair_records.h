#pragma once
// The page's repair requests (a fact fix or a merge of one issue, a birthplace review) and the undo
// data of a birthplace review, with their JSON readers and writers.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "base/result.h"

namespace issues {

using Json = nlohmann::ordered_json;

// The user's choices for a merge: the survivor's name, its preferred birth fact, and one decision
// ("left", "right" or "both") per compared field.
struct MergePlanInput {
  std::string primary_name;
  std::optional<std::string> preferred_birth_fact_id;
  std::map<std::string, std::string> decisions;
  bool operator==(const MergePlanInput&) const = default;
};

// One repair of one issue: "update_fact", "remove_fact" or "merge_people" with what it needs.
struct ResolutionInput {
  std::string operation;
  std::optional<std::string> fact_id;
  std::optional<std::string> date_text;
  std::optional<std::string> place;
  std::optional<std::string> detail;
  std::optional<std::string> survivor_id;
  std::optional<std::string> duplicate_id;
  std::optional<MergePlanInput> merge_plan;
  bool operator==(const ResolutionInput&) const = default;
};

struct BirthplaceAlternativeInput {
  std::string fact_id;
  std::string relation;
  bool operator==(const BirthplaceAlternativeInput&) const = default;
};

// The preferred birth fact of a person and how every other recorded birthplace relates to it.
struct BirthplaceResolutionInput {
  std::string preferred_fact_id;
  std::vector<BirthplaceAlternativeInput> alternatives;
  bool operator==(const BirthplaceResolutionInput&) const = default;
};

// One stored birthplace review, without its person and time.
struct StoredBirthplaceResolution {
  std::string fingerprint;
  std::string preferred_fact_id;
  std::string alternatives_json;
  bool operator==(const StoredBirthplaceResolution&) const = default;
};

// A person's birthplace state before or after a review (undo data; snake_case keys).
struct BirthplaceResolutionSnapshot {
  std::string kind;
  std::string person_id;
  std::optional<std::string> preferred_birth_fact_id;
  std::optional<StoredBirthplaceResolution> resolution;
  bool operator==(const BirthplaceResolutionSnapshot&) const = default;
};

void to_json(Json& out, const MergePlanInput& v);
void to_json(Json& out, const ResolutionInput& v);
void to_json(Json& out, const BirthplaceAlternativeInput& v);
void to_json(Json& out, const StoredBirthplaceResolution& v);
void to_json(Json& out, const BirthplaceResolutionSnapshot& v);

// Compact JSON text: every key present, null for what is not given.
std::string to_text(const Json& value);

// Readers of parsed values. Unknown keys are ignored, null means not given for optional keys, texts
// are taken as sent; problems read "missing field `operation`", "invalid type: ..., expected ...".
base::json::Read<MergePlanInput> read_merge_plan(const base::json::Node& node);
base::json::Read<ResolutionInput> read_resolution(const base::json::Node& node);
base::json::Read<BirthplaceResolutionInput> read_birthplace_resolution(const base::json::Node& node);
base::json::Read<BirthplaceResolutionSnapshot> read_birthplace_snapshot(const base::json::Node& node);

// From JSON text (the suggestion cache, the undo data); problems are located in the text.
Result<ResolutionInput> parse_resolution(std::string_view text);
Result<BirthplaceResolutionSnapshot> parse_birthplace_snapshot(std::string_view text);

// From a command argument; problems are not located.
Result<ResolutionInput> resolution_from_json(const Json& value);
Result<BirthplaceResolutionInput> birthplace_resolution_from_json(const Json& value);

}  // namespace issues
