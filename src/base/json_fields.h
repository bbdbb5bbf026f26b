#pragma once
// The field kit of the record readers: one builder per kind of member (text, optional text, list of
// texts, flag, 32-bit integer, number, nested record), each storing into a variable of the record
// being read and failing with the strict reader's sentences. Also the step from the command layer's
// JSON value to a record, which reads the value as it is instead of writing it out and parsing it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "base/result.h"

namespace base::json::fields {

using base::json::Field;
using base::json::Node;
using base::json::Problem;
using base::json::Read;

// A member read by `reader` (a `Read<T>(const Node&)`) into `out`.
template <class T, class Reader>
Field field(std::string_view key, bool required, T& out, Reader reader) {
  return {key, required, [&out, reader](const Node& n) -> std::optional<Problem> {
            auto value = reader(n);
            if (!value) return value.error();
            out = std::move(*value);
            return std::nullopt;
          }};
}

// A nested record that may be null: null leaves `out` empty, anything else is read by `reader`.
template <class T, class Reader>
Field optional_record(std::string_view key, std::optional<T>& out, Reader reader) {
  return {key, false, [&out, reader](const Node& n) -> std::optional<Problem> {
            if (n.type == Node::Type::Null) {
              out.reset();
              return std::nullopt;
            }
            auto value = reader(n);
            if (!value) return value.error();
            out = std::move(*value);
            return std::nullopt;
          }};
}

// A 32-bit signed integer or null; "invalid value: integer `{}`, expected i32" past its range.
Read<std::optional<int32_t>> read_optional_i32(const Node& node);

// A number or null; integers and fractions are both taken ("f64" is expected otherwise).
Read<std::optional<double>> read_optional_number(const Node& node);

Field text(std::string_view key, bool required, std::string& out);
Field optional_text(std::string_view key, std::optional<std::string>& out);
Field texts(std::string_view key, bool required, std::vector<std::string>& out);
Field flag(std::string_view key, bool required, bool& out);
Field optional_i32(std::string_view key, std::optional<int32_t>& out);
Field optional_number(std::string_view key, std::optional<double>& out);

// The command layer's JSON value as the strict reader's tree (members in order; no positions, so
// problems read from it are reported without a place). Text that is not UTF-8 has U+FFFD in place
// of each bad byte, as the value's own writer would give it.
Node node_of(const nlohmann::ordered_json& value);

// The type sentence (`base::json::invalid_type_text`) for the command layer's JSON value.
std::string invalid_type_text(const nlohmann::ordered_json& value, std::string_view expected);

// Reads a record from the command layer's JSON value; a problem's sentence is the failure. The
// reader either answers `Read<T>` for a node or fills a `T` and answers `std::optional<Problem>`.
template <class T, class F>
Result<T> from_value(const nlohmann::ordered_json& value, F&& reader) {
  const Node root = node_of(value);
  if constexpr (std::is_invocable_v<F&, const Node&, T&>) {
    T out;
    if (std::optional<Problem> problem = reader(root, out)) return fail(std::move(problem->what));
    return out;
  } else {
    Read<T> read = reader(root);
    if (!read) return fail(std::move(read.error().what));
    return std::move(*read);
  }
}

}  // namespace base::json::fields
