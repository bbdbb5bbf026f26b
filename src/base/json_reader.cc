/*
 * A strict recursive-descent JSON parser that builds a `Node` tree, recording each value's first
 * and last byte offsets. Alongside it are reading helpers that turn nodes into typed values or
 * `Problem`s with fixed sentences and positions. `parse` runs `Parser` over a whole text, `locate`
 * turns a problem's offset into a line and column, and `read_struct` matches an object's members
 * to a list of `Field`s. Nesting depth is capped, strings must be well-formed UTF-8, and numbers
 * keep their literal text beside their value.
 */
#include "base/json_reader.h"

#include "base/text.h"

#include <charconv>
#include <system_error>

#include <nlohmann/json.hpp>

namespace base::json {
namespace {

// At most 128 containers may nest: the 129th is opened at depth 128 and fails with a recursion
// problem.
constexpr int kMaxDepth = 128;

// Each parse method starts with pos_ on its value's first character and leaves pos_ just past the
// value. Callers skip the whitespace around values before and after each call.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Read<Node> document() {
    skip_space();
    auto value = parse_value(0);
    if (!value) return value;
    skip_space();
    // A complete value followed by anything but whitespace fails here: "1 2" reports trailing
    // characters at the 2.
    if (pos_ < text_.size()) return problem("trailing characters", pos_);
    return value;
  }

 private:
  std::unexpected<Problem> problem(std::string what, size_t offset) const {
    return std::unexpected(Problem{std::move(what), offset});
  }
  // Errors at the end of the text point at its last character, as a streaming reader would.
  std::unexpected<Problem> eof(std::string what) const {
    return problem(std::move(what), text_.empty() ? 0 : text_.size() - 1);
  }

  // Only JSON's four whitespace characters are skipped.
  void skip_space() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  Read<Node> parse_value(int depth) {
    if (pos_ >= text_.size()) return eof("EOF while parsing a value");
    char c = text_[pos_];
    switch (c) {
      case '{': return parse_object(depth);
      case '[': return parse_array(depth);
      case '"': {
        Node node;
        node.type = Node::Type::String;
        node.begin = pos_;
        auto s = parse_string();
        if (!s) return std::unexpected(s.error());
        node.text = std::move(*s);
        // end is the closing quote, one before where parse_string left pos_.
        node.end = pos_ - 1;
        return node;
      }
      case 't': return parse_literal("true", Node::Type::Bool, true);
      case 'f': return parse_literal("false", Node::Type::Bool, false);
      case 'n': return parse_literal("null", Node::Type::Null, false);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return parse_number();
        return problem("expected value", pos_);
    }
  }

  // Compares letter by letter, so "tru" at the end of the text reports EOF, and "trve" fails at
  // the v. A letter that follows, as in "truex", is left for the caller to reject.
  Read<Node> parse_literal(std::string_view word, Node::Type type, bool value) {
    Node node;
    node.type = type;
    node.boolean = value;
    node.begin = pos_;
    for (char expected : word) {
      if (pos_ >= text_.size()) return eof("EOF while parsing a value");
      if (text_[pos_] != expected) return problem("expected ident", pos_);
      ++pos_;
    }
    node.end = pos_ - 1;
    return node;
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  Read<Node> parse_number() {
    Node node;
    node.begin = pos_;
    size_t start = pos_;
    bool is_float = false;
    if (text_[pos_] == '-') ++pos_;
    if (pos_ >= text_.size()) return eof("EOF while parsing a value");
    // A leading zero may not be followed by a digit: "01" fails at the 1, while "0.5" and "0e3"
    // are read.
    if (text_[pos_] == '0') {
      ++pos_;
      if (pos_ < text_.size() && digit(text_[pos_])) return problem("invalid number", pos_);
    } else if (digit(text_[pos_])) {
      while (pos_ < text_.size() && digit(text_[pos_])) ++pos_;
    } else {
      return problem("invalid number", pos_);
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      is_float = true;
      ++pos_;
      // A dot or an exponent needs a digit after it. At the end of the text, the problem points at
      // the last character rather than past it.
      if (pos_ >= text_.size() || !digit(text_[pos_]))
        return problem("invalid number", pos_ < text_.size() ? pos_ : pos_ - 1);
      while (pos_ < text_.size() && digit(text_[pos_])) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      is_float = true;
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (pos_ >= text_.size() || !digit(text_[pos_]))
        return problem("invalid number", pos_ < text_.size() ? pos_ : pos_ - 1);
      while (pos_ < text_.size() && digit(text_[pos_])) ++pos_;
    }
    node.end = pos_ - 1;
    std::string_view literal = text_.substr(start, pos_ - start);
    node.text = std::string(literal);
    const char* first = literal.data();
    const char* last = literal.data() + literal.size();
    // Literals without a dot or exponent try int64 first, then uint64 if they are non-negative,
    // and only then double. So 18446744073709551616 and -9223372036854775809 both become Float.
    if (!is_float) {
      int64_t i = 0;
      if (std::from_chars(first, last, i).ec == std::errc()) {
        node.type = Node::Type::Integer;
        node.integer = i;
        return node;
      }
      uint64_t u = 0;
      if (literal.front() != '-' && std::from_chars(first, last, u).ec == std::errc()) {
        node.type = Node::Type::Unsigned;
        node.unsigned_integer = u;
        return node;
      }
    }
    double d = 0;
    auto [ptr, ec] = std::from_chars(first, last, d);
    // A double beyond range, such as 1e400, makes from_chars fail, and the problem points at the
    // number's last character.
    if (ec != std::errc() || ptr != last) return problem("number out of range", node.end);
    node.type = Node::Type::Float;
    node.floating = d;
    return node;
  }

  // Reads exactly four hex digits of either case; any other character fails at itself.
  Read<uint32_t> hex4() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= text_.size()) return eof("EOF while parsing a string");
      char c = text_[pos_];
      uint32_t v;
      if (c >= '0' && c <= '9')
        v = c - '0';
      else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
      else
        return problem("invalid escape", pos_);
      value = value * 16 + v;
      ++pos_;
    }
    return value;
  }

  // Reads a string starting at its opening quotation mark; leaves pos_ after the closing one.
  Read<std::string> parse_string() {
    ++pos_;
    std::string out;
    while (true) {
      // An unclosed string reports EOF at the text's last character.
      if (pos_ >= text_.size()) return eof("EOF while parsing a string");
      char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return out;
      }
      // Raw bytes below 0x20, newline and tab included, must be escaped.
      if (static_cast<unsigned char>(c) < 0x20) {
        return problem("control character (\\u0000-\\u001F) found while parsing a string", pos_);
      }
      if (static_cast<unsigned char>(c) >= 0x80) {
        // Strict means well-formed UTF-8 too: no stray continuation bytes, overlong forms or
        // encoded surrogates reach a stored record.
        size_t length = 0;
        // Multi-byte sequences are checked and copied as they stand; `decode_utf8` gives their
        // length.
        if (!decode_utf8(text_.substr(pos_), length)) return problem("invalid unicode code point", pos_);
        out.append(text_.substr(pos_, length));
        pos_ += length;
        continue;
      }
      if (c != '\\') {
        out.push_back(c);
        ++pos_;
        continue;
      }
      ++pos_;
      if (pos_ >= text_.size()) return eof("EOF while parsing a string");
      char e = text_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          auto cp = hex4();
          if (!cp) return std::unexpected(cp.error());
          uint32_t code = *cp;
          // A low surrogate that arrives first, with no high surrogate before it, fails.
          if (code >= 0xDC00 && code <= 0xDFFF) return problem("lone leading surrogate in hex escape", pos_ - 1);
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
              return problem("unexpected end of hex escape", pos_ - 1);
            }
            pos_ += 2;
            auto low = hex4();
            if (!low) return std::unexpected(low.error());
            if (*low < 0xDC00 || *low > 0xDFFF) return problem("lone leading surrogate in hex escape", pos_ - 1);
            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
          }
          append_utf8(out, code);
          break;
        }
        // Any other escape letter fails at that letter.
        default: return problem("invalid escape", pos_ - 1);
      }
    }
  }

  Read<Node> parse_array(int depth) {
    if (depth >= kMaxDepth) return problem("recursion limit exceeded", pos_);
    Node node;
    node.type = Node::Type::Array;
    node.begin = pos_++;
    skip_space();
    // An empty list returns at once. After an item, a comma followed by ] fails as a trailing
    // comma.
    if (pos_ < text_.size() && text_[pos_] == ']') {
      node.end = pos_++;
      return node;
    }
    while (true) {
      skip_space();
      auto item = parse_value(depth + 1);
      if (!item) return item;
      node.items.push_back(std::move(*item));
      skip_space();
      // Running out of text after an item reports EOF rather than a missing bracket.
      if (pos_ >= text_.size()) return eof("EOF while parsing a list");
      char c = text_[pos_];
      if (c == ',') {
        ++pos_;
        skip_space();
        if (pos_ < text_.size() && text_[pos_] == ']') return problem("trailing comma", pos_);
        continue;
      }
      if (c == ']') {
        node.end = pos_++;
        return node;
      }
      return problem("expected `,` or `]`", pos_);
    }
  }

  Read<Node> parse_object(int depth) {
    if (depth >= kMaxDepth) return problem("recursion limit exceeded", pos_);
    Node node;
    node.type = Node::Type::Object;
    node.begin = pos_++;
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      node.end = pos_++;
      return node;
    }
    while (true) {
      skip_space();
      if (pos_ >= text_.size()) return eof("EOF while parsing an object");
      // Keys must be quoted strings: {a:1} fails at the a.
      if (text_[pos_] != '"') return problem("key must be a string", pos_);
      Node::Member member;
      auto key = parse_string();
      if (!key) return std::unexpected(key.error());
      member.key = std::move(*key);
      // key_end is the key's closing quote, which is where a duplicate-field problem points.
      member.key_end = pos_ - 1;
      skip_space();
      if (pos_ >= text_.size()) return eof("EOF while parsing an object");
      if (text_[pos_] != ':') return problem("expected `:`", pos_);
      ++pos_;
      skip_space();
      auto value = parse_value(depth + 1);
      if (!value) return value;
      member.value = std::move(*value);
      node.members.push_back(std::move(member));
      skip_space();
      if (pos_ >= text_.size()) return eof("EOF while parsing an object");
      char c = text_[pos_];
      if (c == ',') {
        ++pos_;
        skip_space();
        if (pos_ < text_.size() && text_[pos_] == '}') return problem("trailing comma", pos_);
        continue;
      }
      if (c == '}') {
        node.end = pos_++;
        return node;
      }
      return problem("expected `,` or `}`", pos_);
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

// The returned tree owns copies of its keys and strings, so it does not refer back to text.
Read<Node> parse(std::string_view text) { return Parser(text).document(); }

std::string locate(std::string_view text, const Problem& problem) {
  size_t offset = std::min(problem.offset, text.empty() ? size_t{0} : text.size() - 1);
  size_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  size_t column = text.empty() ? 0 : offset - line_start + 1;
  return problem.what + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

std::string number_text(double number) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
  std::string text(buffer, error == std::errc() ? end : buffer);
  // A whole number still reads as a fraction ("1.0", not "1"): it was sent as one.
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string describe(const Node& node) {
  switch (node.type) {
    case Node::Type::Null: return "null";
    case Node::Type::Bool: return node.boolean ? "boolean `true`" : "boolean `false`";
    case Node::Type::Integer: return "integer `" + std::to_string(node.integer) + "`";
    case Node::Type::Unsigned: return "integer `" + std::to_string(node.unsigned_integer) + "`";
    case Node::Type::Float: return "floating point `" + number_text(node.floating) + "`";
    case Node::Type::String:
      // Strings are shown quoted and escaped as JSON, with invalid UTF-8 replaced instead of
      // raising an exception.
      return "string " + nlohmann::json(node.text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case Node::Type::Array: return "sequence";
    case Node::Type::Object: return "map";
  }
  return "value";
}

std::string invalid_type_text(const Node& node, std::string_view expected) {
  return "invalid type: " + describe(node) + ", expected " + std::string(expected);
}

Problem invalid_type(const Node& node, std::string_view expected) {
  // Type problems point at a container's opening bracket, but at a scalar's last character.
  bool container = node.type == Node::Type::Array || node.type == Node::Type::Object;
  return Problem{invalid_type_text(node, expected), container ? node.begin : node.end};
}

Read<std::string> read_string(const Node& node) {
  if (node.type != Node::Type::String) return std::unexpected(invalid_type(node, "a string"));
  return node.text;
}

// Null gives an empty optional, and only a string fills it.
Read<std::optional<std::string>> read_optional_string(const Node& node) {
  if (node.type == Node::Type::Null) return std::optional<std::string>();
  if (node.type != Node::Type::String) return std::unexpected(invalid_type(node, "a string"));
  return std::optional<std::string>(node.text);
}

Read<int64_t> read_i64(const Node& node) {
  if (node.type == Node::Type::Integer) return node.integer;
  if (node.type == Node::Type::Unsigned) {
    // An Unsigned node is a number beyond int64, so it gets the value sentence, not the type
    // sentence.
    return std::unexpected(Problem{"invalid value: integer `" + node.text + "`, expected i64", node.end});
  }
  return std::unexpected(invalid_type(node, "i64"));
}

Read<bool> read_bool(const Node& node) {
  if (node.type != Node::Type::Bool) return std::unexpected(invalid_type(node, "a boolean"));
  return node.boolean;
}

Read<std::vector<std::string>> read_strings(const Node& node) {
  return read_list<std::string>(node, [](const Node& item) { return read_string(item); });
}

// Matches each member to its field by key with a linear scan. Unknown keys are skipped, and a
// repeated known key fails at its second key. Each field's reader runs in document order as its
// member is met. Missing required fields are checked only after every member has been read, so a
// reading problem is reported before a missing field. The first missing field in list order is
// reported at the closing brace.
std::optional<Problem> read_struct(const Node& node, std::string_view expected, std::initializer_list<Field> fields) {
  if (node.type != Node::Type::Object) return invalid_type(node, expected);
  std::vector<bool> seen(fields.size(), false);
  for (const auto& member : node.members) {
    size_t index = 0;
    for (const Field& field : fields) {
      if (field.key == member.key) break;
      ++index;
    }
    if (index == fields.size()) continue;
    if (seen[index]) return Problem{"duplicate field `" + member.key + "`", member.key_end};
    seen[index] = true;
    if (auto problem = (fields.begin() + index)->read(member.value)) return problem;
  }
  size_t index = 0;
  for (const Field& field : fields) {
    if (field.required && !seen[index]) {
      return Problem{"missing field `" + std::string(field.key) + "`", node.end};
    }
    ++index;
  }
  return std::nullopt;
}

}  // namespace base::json
