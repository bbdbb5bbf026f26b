#pragma once
// A strict JSON reader for stored records and page input. Unlike a general JSON library it keeps
// every object member in order (duplicates included) and the byte position of every value, so a
// record reader can refuse a key given twice and say where a problem sits, in the form
// "{problem} at line {line} column {column}".

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace base::json {

// One parsed JSON value with the byte offsets of its first and last character in the text read.
struct Node {
  enum class Type { Null, Bool, Integer, Unsigned, Float, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  int64_t integer = 0;            // Type::Integer
  uint64_t unsigned_integer = 0;  // Type::Unsigned: above the signed 64-bit range
  double floating = 0;            // Type::Float
  std::string text;               // Type::String: decoded; numbers: their literal text
  std::vector<Node> items;        // Type::Array
  struct Member;
  std::vector<Member> members;  // Type::Object, in text order, duplicates kept
  size_t begin = 0;
  size_t end = 0;
};

struct Node::Member {
  std::string key;
  size_t key_end = 0;  // offset of the key's closing quotation mark
  Node value;
};

// A problem found while reading, with the offset it refers to; turned into the final sentence
// against the text it came from.
struct Problem {
  std::string what;
  size_t offset = 0;
};

template <class T>
using Read = std::expected<T, Problem>;

// Parses the whole text: one value, then only white space.
Read<Node> parse(std::string_view text);

// "{what} at line {line} column {column}" for a byte offset of the text (both counted from 1).
std::string locate(std::string_view text, const Problem& problem);

// How a value of the wrong type is named in the type sentence: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`" (the shortest form that reads back as the same number, a
// whole number with ".0"), `string "x"` (quoted and escaped as in JSON), "sequence" or "map". Made
// from the value, not from its text, so that a value parsed here and one handed over by the
// command layer read alike.
std::string describe(const Node& node);

// "invalid type: {describe(node)}, expected {expected}": the one writer of that sentence, for the
// strict reader, the command layer's arguments and every record reader.
std::string invalid_type_text(const Node& node, std::string_view expected);

// The type sentence as a problem at the value.
Problem invalid_type(const Node& node, std::string_view expected);

// Field readers for the record readers below.
Read<std::string> read_string(const Node& node);
Read<std::optional<std::string>> read_optional_string(const Node& node);
Read<int64_t> read_i64(const Node& node);
Read<bool> read_bool(const Node& node);
Read<std::vector<std::string>> read_strings(const Node& node);

// Reads the items of an array with one reader each; "a sequence" is expected otherwise.
template <class T, class F>
Read<std::vector<T>> read_list(const Node& node, F&& read_one) {
  if (node.type != Node::Type::Array) return std::unexpected(invalid_type(node, "a sequence"));
  std::vector<T> out;
  out.reserve(node.items.size());
  for (const Node& item : node.items) {
    auto value = read_one(item);
    if (!value) return std::unexpected(value.error());
    out.push_back(std::move(*value));
  }
  return out;
}

// One key of a record: whether it must be present, and what to do with its value.
struct Field {
  std::string_view key;
  bool required;
  std::function<std::optional<Problem>(const Node&)> read;
};

// Walks an object's members in text order: unknown keys are skipped, a known key given twice fails
// with "duplicate field `{}`", a field's own problem ends the walk; at the end the first required
// field that was not seen (in the order given) fails with "missing field `{}`". A value that is no
// object fails with the invalid-type problem naming `expected` (for example "struct Fact").
std::optional<Problem> read_struct(const Node& node, std::string_view expected, std::initializer_list<Field> fields);

// Parses the text and hands the root to a reader; every problem comes back located in the text.
template <class T, class F>
Result<T> read_text(std::string_view text, F&& reader) {
  auto root = parse(text);
  if (!root) return fail(locate(text, root.error()));
  Read<T> value = reader(*root);
  if (!value) return fail(locate(text, value.error()));
  return std::move(*value);
}

}  // namespace base::json
