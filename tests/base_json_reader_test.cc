/*
 * Tests the strict JSON reader: parse turns text into a Node tree or a Problem, and locate renders
 * that Problem as its sentence plus "at line L column C" worked out from the same text. Above it,
 * read_struct walks an object's members against a list of named field readers, and read_text
 * chains parsing, reading and locating into one Result whose error is already a located sentence.
 * The tests pin exact sentences and columns for malformed text, nesting depth, value types, record
 * fields and lists.
 */
#include "base/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using base::json::Node;

// Gives "(parsed)" on success so each case compares a single string; a failure goes to locate
// along with the text, which it needs to turn the Problem into a line and column.
std::string problem_of(std::string_view text) {
  auto node = base::json::parse(text);
  if (node) return "(parsed)";
  return base::json::locate(text, node.error());
}

TEST(JsonReader, RefusesMalformedTextWithItsSentenceAndPlace) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Columns count from 1 and point at the last character read when the reader stopped: "{} x"
  // stops at x, the fourth character, and empty text gives column 0.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{a:1}", "key must be a string at line 1 column 2"},
      {"[", "EOF while parsing a value at line 1 column 1"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"@", "expected value at line 1 column 1"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "invalid number at line 1 column 2"},
      {"1e+", "invalid number at line 1 column 3"},
      {"1e999", "number out of range at line 1 column 5"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 7"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"[\n  1,\n  x]", "expected value at line 3 column 3"},
      // Well-formed UTF-8 only: a stray byte, an overlong form, an encoded surrogate, a code point
      // past U+10FFFF and a sequence cut short.
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"a\x80\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xE0\x80\xAF\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xE2\x82\"", "invalid unicode code point at line 1 column 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(problem_of(c.text), c.expected) << c.text;
}

TEST(JsonReader, RefusesNestingPastItsLimit) {
  // Two hundred unclosed brackets hit the depth limit before the end of text, which would
  // otherwise give an EOF sentence; only 24 characters are compared because the place follows the
  // sentence.
  std::string deep(200, '[');
  EXPECT_EQ(problem_of(deep).substr(0, 24), "recursion limit exceeded");
  // A hundred balanced levels parse, so the limit lies above 100 and below 200.
  std::string fine = std::string(100, '[') + std::string(100, ']');
  EXPECT_EQ(problem_of(fine), "(parsed)");
}

TEST(JsonReader, ReadsValuesWithTheirTypesAndOffsets) {
  auto node = base::json::parse(
      R"({"s":"caf\u00e9 \ud83d\ude00 Åland","i":-12,"u":18446744073709551615,"f":2.5,"b":true,"n":null,"a":[1,"x"],"s":"again"})");
  ASSERT_TRUE(node) << node.error().what;
  ASSERT_EQ(node->type, Node::Type::Object);
  // parse keeps a repeated key as two members; it is read_struct that refuses the repeat, as the
  // duplicate field case below shows.
  ASSERT_EQ(node->members.size(), 8u) << "a key given twice is kept";
  EXPECT_EQ(node->members[0].value.text, "café 😀 Åland");
  EXPECT_EQ(node->members[1].value.type, Node::Type::Integer);
  EXPECT_EQ(node->members[1].value.integer, -12);
  // 18446744073709551615 exceeds i64, so it is typed Unsigned.
  EXPECT_EQ(node->members[2].value.type, Node::Type::Unsigned);
  EXPECT_EQ(node->members[3].value.type, Node::Type::Float);
  EXPECT_DOUBLE_EQ(node->members[3].value.floating, 2.5);
  EXPECT_TRUE(node->members[4].value.boolean);
  EXPECT_EQ(node->members[5].value.type, Node::Type::Null);
  EXPECT_EQ(node->members[6].value.items.size(), 2u);
  EXPECT_EQ(node->members[7].key, "s");
  // begin is 0 for the root object, which starts the text.
  EXPECT_EQ(node->begin, 0u);
}

// count keeps 0 and note stays empty when their members are absent.
struct Pair {
  std::string name;
  std::optional<std::string> note;
  int64_t count = 0;
};

// read_text parses and then runs the lambda on the root. Each field entry is a name, whether it is
// required, and a callback that reads the member's Node into pair and returns a Problem on a wrong
// value; the callbacks capture pair by reference, so it is returned only after read_struct is
// done.
Result<Pair> read_pair(std::string_view text) {
  return base::json::read_text<Pair>(text, [](const Node& root) -> base::json::Read<Pair> {
    Pair pair;
    auto problem = base::json::read_struct(root, "struct Pair",
                                           {
                                               {"name", true,
                                                [&](const Node& n) -> std::optional<base::json::Problem> {
                                                  auto v = base::json::read_string(n);
                                                  // The Problem is passed on as it is, so read_text
                                                  // can add its place.
                                                  if (!v) return v.error();
                                                  pair.name = *v;
                                                  return std::nullopt;
                                                }},
                                               {"note", false,
                                                [&](const Node& n) -> std::optional<base::json::Problem> {
                                                  auto v = base::json::read_optional_string(n);
                                                  if (!v) return v.error();
                                                  pair.note = *v;
                                                  return std::nullopt;
                                                }},
                                               {"count", false,
                                                [&](const Node& n) -> std::optional<base::json::Problem> {
                                                  auto v = base::json::read_i64(n);
                                                  if (!v) return v.error();
                                                  pair.count = *v;
                                                  return std::nullopt;
                                                }},
                                           });
    if (problem) return std::unexpected(*problem);
    return pair;
  });
}

TEST(JsonReader, RecordReadersNameTheFieldAndTheWrongValue) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Columns follow the value at fault: a scalar's last character ("5" at 9, the closing quote of
  // "7" at 23), a map or sequence's opening bracket, the closing brace for a missing field, and
  // the end of the second key for a duplicate. The first case reads, ignoring "other".
  const Case cases[] = {
      {R"({"name":"A","note":null,"count":3,"other":[1]})", ""},
      {R"({"note":"x"})", "missing field `name` at line 1 column 12"},
      {R"({"name":"A","name":"B"})", "duplicate field `name` at line 1 column 18"},
      {R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"name":"A","note":false})", "invalid type: boolean `false`, expected a string at line 1 column 24"},
      {R"({"name":"A","count":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column 23"},
      {R"({"name":"A","count":18446744073709551615})",
       "invalid value: integer `18446744073709551615`, expected i64 at line 1 column 40"},
      {R"({"name":"A","count":"7"})", "invalid type: string \"7\", expected i64 at line 1 column 23"},
      {R"([1])", "invalid type: sequence, expected struct Pair at line 1 column 1"},
      {R"({"name":{}})", "invalid type: map, expected a string at line 1 column 9"},
  };
  for (const auto& c : cases) {
    auto pair = read_pair(c.text);
    // A successful read compares as the empty string, matching the first case.
    EXPECT_EQ(pair ? std::string() : pair.error(), c.expected) << c.text;
  }
  auto good = read_pair(R"({"name":"Ann","note":null,"count":3})");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->name, "Ann");
  EXPECT_FALSE(good->note);
  EXPECT_EQ(good->count, 3);
}

TEST(JsonReader, ReadsListsItemByItem) {
  auto strings = base::json::parse(R"(["a","b"])");
  ASSERT_TRUE(strings);
  // read_strings reads a sequence item by item; its Problem holds only the sentence, and locate
  // supplies the column of the offending item, 6 for the 2.
  auto read = base::json::read_strings(*strings);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (std::vector<std::string>{"a", "b"}));
  auto mixed = base::json::parse(R"(["a",2])");
  ASSERT_TRUE(mixed);
  EXPECT_EQ(base::json::locate(R"(["a",2])", base::json::read_strings(*mixed).error()),
            "invalid type: integer `2`, expected a string at line 1 column 6");
  auto object = base::json::parse(R"({"a":1})");
  ASSERT_TRUE(object);
  // An object is refused as a whole before any item is read, and what carries no place.
  EXPECT_EQ(base::json::read_strings(*object).error().what, "invalid type: map, expected a sequence");
}

}  // namespace
