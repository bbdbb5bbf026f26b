#include "issues/repair_records.h"

namespace issues {
namespace {

using base::json::Field;
using base::json::Node;
using base::json::Problem;
using base::json::Read;

Json optional_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

Field text(std::string_view key, std::string& out) {
  return {key, true, [&out](const Node& n) -> std::optional<Problem> {
            auto v = base::json::read_string(n);
            if (!v) return v.error();
            out = std::move(*v);
            return std::nullopt;
          }};
}

Field optional(std::string_view key, std::optional<std::string>& out) {
  return {key, false, [&out](const Node& n) -> std::optional<Problem> {
            auto v = base::json::read_optional_string(n);
            if (!v) return v.error();
            out = std::move(*v);
            return std::nullopt;
          }};
}

template <class T>
Read<T> finish(std::optional<Problem> problem, T value) {
  if (problem) return std::unexpected(std::move(*problem));
  return value;
}

Read<std::map<std::string, std::string>> read_decisions(const Node& n) {
  if (n.type != Node::Type::Object) return std::unexpected(base::json::invalid_type(n, "a map"));
  std::map<std::string, std::string> out;
  for (const auto& m : n.members) {
    auto v = base::json::read_string(m.value);
    if (!v) return std::unexpected(v.error());
    out[m.key] = std::move(*v);
  }
  return out;
}

Read<BirthplaceAlternativeInput> read_alternative(const Node& node) {
  BirthplaceAlternativeInput v;
  auto problem = base::json::read_struct(node, "struct BirthplaceAlternativeInput",
                                       {text("factId", v.fact_id), text("relation", v.relation)});
  return finish(std::move(problem), std::move(v));
}

Read<StoredBirthplaceResolution> read_stored(const Node& node) {
  StoredBirthplaceResolution v;
  auto problem = base::json::read_struct(node, "struct StoredBirthplaceResolution",
                                       {text("fingerprint", v.fingerprint), text("preferred_fact_id", v.preferred_fact_id),
                                        text("alternatives_json", v.alternatives_json)});
  return finish(std::move(problem), std::move(v));
}

template <class T, class F>
Result<T> from_value(const Json& value, F reader) {
  auto root = base::json::parse(value.dump(-1, ' ', false, Json::error_handler_t::replace));
  if (!root) return fail(root.error().what);
  auto read = reader(*root);
  if (!read) return fail(read.error().what);
  return std::move(*read);
}

}  // namespace

void to_json(Json& out, const MergePlanInput& v) {
  out = Json::object();
  out["primaryName"] = v.primary_name;
  out["preferredBirthFactId"] = optional_text(v.preferred_birth_fact_id);
  Json decisions = Json::object();
  for (const auto& [k, d] : v.decisions) decisions[k] = d;
  out["decisions"] = std::move(decisions);
}

void to_json(Json& out, const ResolutionInput& v) {
  out = Json::object();
  out["operation"] = v.operation;
  out["factId"] = optional_text(v.fact_id);
  out["dateText"] = optional_text(v.date_text);
  out["place"] = optional_text(v.place);
  out["detail"] = optional_text(v.detail);
  out["survivorId"] = optional_text(v.survivor_id);
  out["duplicateId"] = optional_text(v.duplicate_id);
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
  out["alternatives_json"] = v.alternatives_json;
}

void to_json(Json& out, const BirthplaceResolutionSnapshot& v) {
  out = Json::object();
  out["kind"] = v.kind;
  out["person_id"] = v.person_id;
  out["preferred_birth_fact_id"] = optional_text(v.preferred_birth_fact_id);
  out["resolution"] = v.resolution ? Json(*v.resolution) : Json(nullptr);
}

std::string to_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Read<MergePlanInput> read_merge_plan(const Node& node) {
  MergePlanInput v;
  auto problem = base::json::read_struct(
      node, "struct MergePlanInput",
      {text("primaryName", v.primary_name), optional("preferredBirthFactId", v.preferred_birth_fact_id),
       Field{"decisions", true, [&v](const Node& n) -> std::optional<Problem> {
               auto d = read_decisions(n);
               if (!d) return d.error();
               v.decisions = std::move(*d);
               return std::nullopt;
             }}});
  return finish(std::move(problem), std::move(v));
}

Read<ResolutionInput> read_resolution(const Node& node) {
  ResolutionInput v;
  auto problem = base::json::read_struct(
      node, "struct ResolutionInput",
      {text("operation", v.operation), optional("factId", v.fact_id), optional("dateText", v.date_text),
       optional("place", v.place), optional("detail", v.detail), optional("survivorId", v.survivor_id),
       optional("duplicateId", v.duplicate_id),
       Field{"mergePlan", false, [&v](const Node& n) -> std::optional<Problem> {
               if (n.type == Node::Type::Null) {
                 v.merge_plan.reset();
                 return std::nullopt;
               }
               auto plan = read_merge_plan(n);
               if (!plan) return plan.error();
               v.merge_plan = std::move(*plan);
               return std::nullopt;
             }}});
  return finish(std::move(problem), std::move(v));
}

Read<BirthplaceResolutionInput> read_birthplace_resolution(const Node& node) {
  BirthplaceResolutionInput v;
  auto problem = base::json::read_struct(
      node, "struct BirthplaceResolutionInput",
      {text("preferredFactId", v.preferred_fact_id),
       Field{"alternatives", true, [&v](const Node& n) -> std::optional<Problem> {
               auto list = base::json::read_list<BirthplaceAlternativeInput>(n, read_alternative);
               if (!list) return list.error();
               v.alternatives = std::move(*list);
               return std::nullopt;
             }}});
  return finish(std::move(problem), std::move(v));
}

Read<BirthplaceResolutionSnapshot> read_birthplace_snapshot(const Node& node) {
  BirthplaceResolutionSnapshot v;
  auto problem = base::json::read_struct(
      node, "struct BirthplaceResolutionSnapshot",
      {text("kind", v.kind), text("person_id", v.person_id),
       optional("preferred_birth_fact_id", v.preferred_birth_fact_id),
       Field{"resolution", false, [&v](const Node& n) -> std::optional<Problem> {
               if (n.type == Node::Type::Null) {
                 v.resolution.reset();
                 return std::nullopt;
               }
               auto r = read_stored(n);
               if (!r) return r.error();
               v.resolution = std::move(*r);
               return std::nullopt;
             }}});
  return finish(std::move(problem), std::move(v));
}

Result<ResolutionInput> parse_resolution(std::string_view text) {
  return base::json::read_text<ResolutionInput>(text, read_resolution);
}

Result<BirthplaceResolutionSnapshot> parse_birthplace_snapshot(std::string_view text) {
  return base::json::read_text<BirthplaceResolutionSnapshot>(text, read_birthplace_snapshot);
}

Result<ResolutionInput> resolution_from_json(const Json& value) {
  return from_value<ResolutionInput>(value, read_resolution);
}

Result<BirthplaceResolutionInput> birthplace_resolution_from_json(const Json& value) {
  return from_value<BirthplaceResolutionInput>(value, read_birthplace_resolution);
}

}  // namespace issues
