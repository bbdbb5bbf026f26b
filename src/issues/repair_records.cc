/*
 * Writes the repair requests and birthplace undo data as JSON, and reads them back from parsed
 * nodes, from JSON text or from a Json value. Each reader fills a default struct through
 * base::json::read_struct with one descriptor per key, then finish returns either the struct or
 * the problem read_struct gave. Nested records (a merge plan, a stored review, the alternatives)
 * are read by their own readers passed in as descriptors, so a problem inside them comes back from
 * the outer reader. Every writer sets every key, with null for an unset optional.
 */
#include "issues/repair_records.h"

#include "base/json_fields.h"

namespace issues {
namespace {

using namespace base::json::fields;

// An unset optional is written as null rather than left out, so a reader sees the key and takes
// null as not given.
Json text_or_null(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

template <class T>
Read<T> finish(std::optional<Problem> problem, T value) {
  // When there is a problem, the partly filled value is dropped and only the problem is returned.
  if (problem) return std::unexpected(std::move(*problem));
  return value;
}

Read<std::map<std::string, std::string>> read_decisions(const Node& n) {
  // The decisions must form a JSON object; an array or text fails before any member is read.
  if (n.type != Node::Type::Object) return std::unexpected(base::json::invalid_type(n, "a map"));
  std::map<std::string, std::string> out;
  for (const auto& m : n.members) {
    auto v = base::json::read_string(m.value);
    // The first member whose value is not text fails the whole map.
    if (!v) return std::unexpected(v.error());
    // The map keeps keys sorted whatever order the JSON gave them, and a key that comes twice
    // keeps its later value.
    out[m.key] = std::move(*v);
  }
  return out;
}

Read<BirthplaceAlternativeInput> read_alternative(const Node& node) {
  BirthplaceAlternativeInput v;
  auto problem = base::json::read_struct(node, "struct BirthplaceAlternativeInput",
                                         {text("factId", true, v.fact_id), text("relation", true, v.relation)});
  return finish(std::move(problem), std::move(v));
}

Read<StoredBirthplaceResolution> read_stored(const Node& node) {
  StoredBirthplaceResolution v;
  // The stored review is read with the same snake_case keys its writer below uses, unlike the
  // camelCase keys of the page's requests.
  auto problem = base::json::read_struct(
      node, "struct StoredBirthplaceResolution",
      {text("fingerprint", true, v.fingerprint), text("preferred_fact_id", true, v.preferred_fact_id),
       text("alternatives_json", true, v.alternatives_json)});
  return finish(std::move(problem), std::move(v));
}

}  // namespace

void to_json(Json& out, const MergePlanInput& v) {
  out = Json::object();
  out["primaryName"] = v.primary_name;
  out["preferredBirthFactId"] = text_or_null(v.preferred_birth_fact_id);
  Json decisions = Json::object();
  // The decisions are written in the map's sorted key order, so equal plans give the same text.
  for (const auto& [k, d] : v.decisions) decisions[k] = d;
  out["decisions"] = std::move(decisions);
}

void to_json(Json& out, const ResolutionInput& v) {
  out = Json::object();
  out["operation"] = v.operation;
  out["factId"] = text_or_null(v.fact_id);
  out["dateText"] = text_or_null(v.date_text);
  out["place"] = text_or_null(v.place);
  out["detail"] = text_or_null(v.detail);
  out["survivorId"] = text_or_null(v.survivor_id);
  out["duplicateId"] = text_or_null(v.duplicate_id);
  // The nested plan is built through the MergePlanInput to_json above.
  out["mergePlan"] = v.merge_plan ? Json(*v.merge_plan) : Json(nullptr);
}

void to_json(Json& out, const BirthplaceAlternativeInput& v) {
  out = Json::object();
  out["factId"] = v.fact_id;
  out["relation"] = v.relation;
}

void to_json(Json& out, const StoredBirthplaceResolution& v) {
  out = Json::object();
  out["fingerprint"] = v.fingerprint;
  out["preferred_fact_id"] = v.preferred_fact_id;
  // alternatives_json is written as a text holding JSON, not as a nested array.
  out["alternatives_json"] = v.alternatives_json;
}

void to_json(Json& out, const BirthplaceResolutionSnapshot& v) {
  out = Json::object();
  out["kind"] = v.kind;
  out["person_id"] = v.person_id;
  out["preferred_birth_fact_id"] = text_or_null(v.preferred_birth_fact_id);
  // The nested stored review goes through its own to_json, with the same snake_case keys
  // read_stored reads.
  out["resolution"] = v.resolution ? Json(*v.resolution) : Json(nullptr);
}

// No indentation and non-ASCII kept as is; invalid UTF-8 in a text is replaced rather than making
// dump throw.
std::string to_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Read<MergePlanInput> read_merge_plan(const Node& node) {
  MergePlanInput v;
  auto problem = base::json::read_struct(
      node, "struct MergePlanInput",
      {text("primaryName", true, v.primary_name), optional_text("preferredBirthFactId", v.preferred_birth_fact_id),
       field("decisions", true, v.decisions, read_decisions)});
  return finish(std::move(problem), std::move(v));
}

Read<ResolutionInput> read_resolution(const Node& node) {
  ResolutionInput v;
  auto problem = base::json::read_struct(
      node, "struct ResolutionInput",
      {text("operation", true, v.operation), optional_text("factId", v.fact_id), optional_text("dateText", v.date_text),
       optional_text("place", v.place), optional_text("detail", v.detail), optional_text("survivorId", v.survivor_id),
       optional_text("duplicateId", v.duplicate_id), optional_record("mergePlan", v.merge_plan, read_merge_plan)});
  return finish(std::move(problem), std::move(v));
}

Read<BirthplaceResolutionInput> read_birthplace_resolution(const Node& node) {
  BirthplaceResolutionInput v;
  auto problem = base::json::read_struct(
      node, "struct BirthplaceResolutionInput",
      {text("preferredFactId", true, v.preferred_fact_id),
       field("alternatives", true, v.alternatives,
             [](const Node& n) { return base::json::read_list<BirthplaceAlternativeInput>(n, read_alternative); })});
  return finish(std::move(problem), std::move(v));
}

Read<BirthplaceResolutionSnapshot> read_birthplace_snapshot(const Node& node) {
  BirthplaceResolutionSnapshot v;
  auto problem = base::json::read_struct(node, "struct BirthplaceResolutionSnapshot",
                                         {text("kind", true, v.kind), text("person_id", true, v.person_id),
                                          optional_text("preferred_birth_fact_id", v.preferred_birth_fact_id),
                                          optional_record("resolution", v.resolution, read_stored)});
  return finish(std::move(problem), std::move(v));
}

Result<ResolutionInput> parse_resolution(std::string_view text) {
  // The text is parsed and then read with read_resolution.
  return base::json::read_text<ResolutionInput>(text, read_resolution);
}

Result<BirthplaceResolutionSnapshot> parse_birthplace_snapshot(std::string_view text) {
  return base::json::read_text<BirthplaceResolutionSnapshot>(text, read_birthplace_snapshot);
}

Result<ResolutionInput> resolution_from_json(const Json& value) {
  // The value is read with read_resolution, the same reader the text form uses.
  return from_value<ResolutionInput>(value, read_resolution);
}

Result<BirthplaceResolutionInput> birthplace_resolution_from_json(const Json& value) {
  return from_value<BirthplaceResolutionInput>(value, read_birthplace_resolution);
}

}  // namespace issues
