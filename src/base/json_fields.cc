/*
 * Adapts the strict reader's per-kind readers into `Field`s that store into a record's variables.
 * It also turns the command layer's nlohmann values into the reader's `Node` tree, so both sources
 * are read under the same rules and fail with the same sentences. 32-bit and floating readers sit
 * on top of the strict reader's node types, and numbers outside range become value problems worded
 * like the strict reader's own.
 */
#include "base/json_fields.h"

#include <cstdio>
#include <limits>

#include "base/text.h"

namespace base::json::fields {

Read<std::optional<int32_t>> read_optional_i32(const Node& node) {
  if (node.type == Node::Type::Null) return std::optional<int32_t>();
  // An Integer inside int32 is taken. An Integer outside int32 or an Unsigned, such as 3000000000,
  // gets the value sentence at the node's end; any other kind gets the type sentence.
  if (node.type == Node::Type::Integer && node.integer >= std::numeric_limits<int32_t>::min() &&
      node.integer <= std::numeric_limits<int32_t>::max()) {
    return std::optional<int32_t>(static_cast<int32_t>(node.integer));
  }
  if (node.type == Node::Type::Integer || node.type == Node::Type::Unsigned) {
    return std::unexpected(Problem{"invalid value: integer `" + node.text + "`, expected i32", node.end});
  }
  return std::unexpected(invalid_type(node, "i32"));
}

Read<std::optional<double>> read_optional_number(const Node& node) {
  switch (node.type) {
    case Node::Type::Null: return std::optional<double>();
    // Integers are widened to double, so those beyond 2^53 may round.
    case Node::Type::Integer: return std::optional<double>(static_cast<double>(node.integer));
    case Node::Type::Unsigned: return std::optional<double>(static_cast<double>(node.unsigned_integer));
    case Node::Type::Float: return std::optional<double>(node.floating);
    default: return std::unexpected(invalid_type(node, "f64"));
  }
}

// Each builder captures `out` by reference, so the variable must outlive every use of the returned
// Field.
Field text(std::string_view key, bool required, std::string& out) { return field(key, required, out, read_string); }

Field optional_text(std::string_view key, std::optional<std::string>& out) {
  return field(key, false, out, read_optional_string);
}

Field texts(std::string_view key, bool required, std::vector<std::string>& out) {
  return field(key, required, out, read_strings);
}

Field flag(std::string_view key, bool required, bool& out) { return field(key, required, out, read_bool); }

Field optional_i32(std::string_view key, std::optional<int32_t>& out) {
  return field(key, false, out, read_optional_i32);
}

Field optional_number(std::string_view key, std::optional<double>& out) {
  return field(key, false, out, read_optional_number);
}

namespace {

// Valid text is returned as is. Otherwise each ASCII byte, and each sequence `decode_utf8`
// accepts, is copied whole. Every byte that begins no accepted sequence becomes one U+FFFD, and
// the scan then moves on by a single byte.
std::string well_formed(const std::string& text) {
  if (is_valid_utf8(text)) return text;
  std::string out;
  out.reserve(text.size() + 8);
  std::string_view rest = text;
  while (!rest.empty()) {
    // Stays 1 for an ASCII byte, because the short-circuit then skips `decode_utf8`, which would
    // set it.
    size_t length = 1;
    if (static_cast<unsigned char>(rest.front()) < 0x80 || decode_utf8(rest, length)) {
      out.append(rest.substr(0, length));
      rest.remove_prefix(length);
    } else {
      append_utf8(out, U'\uFFFD');
      rest.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace

Node node_of(const nlohmann::ordered_json& value) {
  using T = nlohmann::ordered_json::value_t;
  Node node;
  switch (value.type()) {
    case T::boolean:
      node.type = Node::Type::Bool;
      node.boolean = value.get<bool>();
      break;
    case T::number_integer:
      node.type = Node::Type::Integer;
      node.integer = value.get<int64_t>();
      node.text = std::to_string(node.integer);
      break;
    case T::number_unsigned: {
      // The strict reader keeps a non-negative literal signed while it fits.
      const uint64_t u = value.get<uint64_t>();
      // Values up to INT64_MAX become Integer, matching the strict parser's node type for the same
      // literal; 2^63 and above stay Unsigned.
      if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        node.type = Node::Type::Integer;
        node.integer = static_cast<int64_t>(u);
      } else {
        node.type = Node::Type::Unsigned;
        node.unsigned_integer = u;
      }
      // The digits are kept as text for value sentences such as "expected i32".
      node.text = std::to_string(u);
      break;
    }
    case T::number_float: {
      node.type = Node::Type::Float;
      node.floating = value.get<double>();
      char buf[32];
      // %.17g gives enough digits to read the same double back.
      std::snprintf(buf, sizeof buf, "%.17g", node.floating);
      node.text = buf;
      break;
    }
    case T::string:
      node.type = Node::Type::String;
      node.text = well_formed(value.get_ref<const std::string&>());
      break;
    case T::array:
      node.type = Node::Type::Array;
      node.items.reserve(value.size());
      for (const auto& item : value) node.items.push_back(node_of(item));
      break;
    case T::object:
      node.type = Node::Type::Object;
      node.members.reserve(value.size());
      for (const auto& member : value.items()) {
        // key_end is 0 because this tree carries no positions.
        node.members.push_back({well_formed(member.key()), 0, node_of(member.value())});
      }
      break;
    default: break;  // null, and kinds the page never sends
  }
  return node;
}

std::string invalid_type_text(const nlohmann::ordered_json& value, std::string_view expected) {
  // A list or a map is named by its kind alone: none of its items is copied to say so.
  Node found;
  if (value.is_array()) {
    found.type = Node::Type::Array;
  } else if (value.is_object()) {
    found.type = Node::Type::Object;
  } else {
    found = node_of(value);
  }
  return base::json::invalid_type_text(found, expected);
}

}  // namespace base::json::fields
