#pragma once
// Field readers shared by the place records the page sends: numbers that may be null, years held in
// 32 bits, and the step from the command layer's JSON value to the strict reader.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "base/result.h"

namespace places::fields {

using base::json::Field;
using base::json::Node;
using base::json::Problem;

inline Field text(std::string_view key, bool required, std::string& out) {
  return {key, required, [&out](const Node& n) -> std::optional<Problem> {
            auto v = base::json::read_string(n);
            if (!v) return v.error();
            out = std::move(*v);
            return std::nullopt;
          }};
}

inline Field optional_text(std::string_view key, std::optional<std::string>& out) {
  return {key, false, [&out](const Node& n) -> std::optional<Problem> {
            auto v = base::json::read_optional_string(n);
            if (!v) return v.error();
            out = std::move(*v);
            return std::nullopt;
          }};
}

inline Field flag(std::string_view key, bool& out) {
  return {key, false, [&out](const Node& n) -> std::optional<Problem> {
            auto v = base::json::read_bool(n);
            if (!v) return v.error();
            out = *v;
            return std::nullopt;
          }};
}

inline Field texts(std::string_view key, std::vector<std::string>& out) {
  return {key, false, [&out](const Node& n) -> std::optional<Problem> {
            auto v = base::json::read_strings(n);
            if (!v) return v.error();
            out = std::move(*v);
            return std::nullopt;
          }};
}

// A number or null; integers and fractions are both taken.
inline Field optional_number(std::string_view key, std::optional<double>& out) {
  return {key, false, [&out](const Node& n) -> std::optional<Problem> {
            switch (n.type) {
              case Node::Type::Null: out.reset(); return std::nullopt;
              case Node::Type::Integer: out = static_cast<double>(n.integer); return std::nullopt;
              case Node::Type::Unsigned: out = static_cast<double>(n.unsigned_integer); return std::nullopt;
              case Node::Type::Float: out = n.floating; return std::nullopt;
              default: return base::json::invalid_type(n, "f64");
            }
          }};
}

// A 32-bit signed integer or null.
inline Field optional_i32(std::string_view key, std::optional<int32_t>& out) {
  return {key, false, [&out](const Node& n) -> std::optional<Problem> {
            if (n.type == Node::Type::Null) {
              out.reset();
              return std::nullopt;
            }
            if (n.type == Node::Type::Integer && n.integer >= INT32_MIN && n.integer <= INT32_MAX) {
              out = static_cast<int32_t>(n.integer);
              return std::nullopt;
            }
            if (n.type == Node::Type::Integer || n.type == Node::Type::Unsigned) {
              return Problem{"invalid value: integer `" + n.text + "`, expected i32", n.end};
            }
            return base::json::invalid_type(n, "i32");
          }};
}

// Reads a record from the command layer's JSON value with one of the strict readers above.
template <class T, class F>
Result<T> from_value(const nlohmann::ordered_json& value, F reader) {
  auto root = base::json::parse(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  if (!root) return fail(root.error().what);
  T out;
  if (auto problem = reader(*root, out)) return fail(problem->what);
  return out;
}

}  // namespace places::fields
