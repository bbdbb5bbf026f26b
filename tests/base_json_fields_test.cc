/*
 * Checks that the field helpers read one record, a Sample holding an optional nested Inner, the
 * same way along two paths: the command layer's nlohmann value through from_value, and text
 * through the strict parse followed by read_sample. Each test feeds one text to both paths and
 * demands the same error sentence or the same stored values, so a change to either path that
 * alters a word or a value shows up as a failure. The last test looks at node_of, which turns a
 * nlohmann value into the Node tree the field readers walk.
 */
#include "base/json_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace base::json::fields;

struct Inner {
  std::string id;
};

// Holds one member of each kind the helpers read; read_sample marks name and tags as required and
// leaves the rest optional or defaulted.
struct Sample {
  std::string name;
  // The default "unset" stays when the member is absent, while an explicit null empties it;
  // StoreWhatTheyRead depends on telling those two apart.
  std::optional<std::string> note = "unset";
  std::vector<std::string> tags;
  // Left false when the member is absent; a null here is refused, not read as false.
  bool living = false;
  std::optional<int32_t> year;
  std::optional<double> latitude;
  std::optional<Inner> inner;
};

// Reads the nested record for optional_record: a failed read_struct hands its Problem back as the
// unexpected value, so the outer read reports the inner sentence as it stands, e.g. "missing field
// `id`".
Read<Inner> read_inner(const Node& node) {
  Inner inner;
  if (auto problem = base::json::read_struct(node, "struct Inner", {text("id", true, inner.id)})) {
    return std::unexpected(std::move(*problem));
  }
  return inner;
}

// Binds each member name to the Sample field it fills, the bool after a name marking it required;
// returns a Problem when a member is missing or of the wrong kind, and nullopt when all read.
std::optional<Problem> read_sample(const Node& node, Sample& s) {
  return base::json::read_struct(
      node, "struct Sample",
      {text("name", true, s.name), optional_text("note", s.note), texts("tags", true, s.tags),
       flag("living", false, s.living), optional_i32("year", s.year), optional_number("latitude", s.latitude),
       optional_record("inner", s.inner, read_inner)});
}

// The command layer's value read directly, as every command reads its records.
Result<Sample> from_page(std::string_view text) {
  // nlohmann's parse throws on malformed text; every case in these tests is well-formed JSON, so
  // only the field reading can fail here.
  return from_value<Sample>(nlohmann::ordered_json::parse(text), read_sample);
}

// The same text read by the strict reader, the way stored records are read.
Result<Sample> from_text(std::string_view text) {
  // Only the Problem's sentence is kept, with no line and column, so its errors compare equal to
  // the command layer's path.
  auto root = base::json::parse(text);
  if (!root) return fail(root.error().what);
  Sample s;
  if (auto problem = read_sample(*root, s)) return fail(problem->what);
  return s;
}

// The type sentence names what it found one way, whether the value came as text through the strict
// reader (stored records) or as the command layer's value (the page's arguments and records).
TEST(TypeSentence, NamesAWrongValueAlikeWhereverItWasRead) {
  struct Case {
    std::string text;
    std::string found;
  };
  // Five thousand characters, to show that the sentence quotes a long string whole rather than
  // cutting it short.
  const std::string long_text(5000, 'x');
  // Integers that fit i64 or u64 print as integers, -0 as 0; one past u64's top becomes floating
  // point and gains ".0"; strings are re-escaped as JSON writes them, while non-ASCII letters stay
  // as they are.
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"0", "integer `0`"},
      {"-0", "integer `0`"},
      {"-42", "integer `-42`"},
      {"9223372036854775807", "integer `9223372036854775807`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"9223372036854775808", "integer `9223372036854775808`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"18446744073709551616", "floating point `18446744073709551616.0`"},
      {"1.5", "floating point `1.5`"},
      {"-1.5", "floating point `-1.5`"},
      {"1234567.0", "floating point `1234567.0`"},
      {"1.0", "floating point `1.0`"},
      {"-0.0", "floating point `-0.0`"},
      {"0.1", "floating point `0.1`"},
      {"3.14159", "floating point `3.14159`"},
      {"1E-7", "floating point `1e-07`"},
      {"1e300", "floating point `1e+300`"},
      {"100000000000000000000", "floating point `1e+20`"},
      {R"("")", R"(string "")"},
      {R"("Ann")", R"(string "Ann")"},
      {R"("say \"hi\"")", R"(string "say \"hi\"")"},
      {R"("back\\slash")", R"(string "back\\slash")"},
      {R"("tab\there")", R"(string "tab\there")"},
      {R"("two\nlines")", R"(string "two\nlines")"},
      {R"("bell\u0007 and \u001f")", R"(string "bell\u0007 and \u001f")"},
      {R"("\u00e9t\u00e9 \u6c5f")", "string \"\u00e9t\u00e9 \u6c5f\""},
      {"\"" + long_text + "\"", "string \"" + long_text + "\""},
      {"[]", "sequence"},
      {R"([1,["a"]])", "sequence"},
      {"{}", "map"},
      {R"({"a":{"b":1}})", "map"},
  };
  for (const auto& c : cases) {
    // Only the first 60 characters go into the trace, since one case is over 5000 long.
    SCOPED_TRACE(c.text.substr(0, 60));
    const std::string expected = "invalid type: " + c.found + ", expected a string";
    auto parsed = base::json::parse(c.text);
    ASSERT_TRUE(parsed) << parsed.error().what;
    // The first call takes the strict reader's Node and the unqualified second call the nlohmann
    // value; both must give the same sentence.
    EXPECT_EQ(base::json::invalid_type_text(*parsed, "a string"), expected);
    EXPECT_EQ(invalid_type_text(nlohmann::ordered_json::parse(c.text), "a string"), expected);
  }
  // Only the command layer's value can hold text that is not UTF-8: each bad byte is named as U+FFFD.
  EXPECT_EQ(invalid_type_text(nlohmann::ordered_json(std::string("a\xff")), "i64"),
            "invalid type: string \"a\xEF\xBF\xBD\", expected i64");
}

TEST(JsonFields, RefuseAWrongMemberWithTheStrictReadersSentence) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Each case breaks one member. An i32 outside its range is an invalid value, while any float,
  // even 1.0 or an integer too large for u64, is an invalid type.
  const Case cases[] = {
      {R"({"tags":[]})", "missing field `name`"},
      {R"({"name":"A"})", "missing field `tags`"},
      {R"({"name":null,"tags":[]})", "invalid type: null, expected a string"},
      {R"({"name":"A","note":5,"tags":[]})", "invalid type: integer `5`, expected a string"},
      {R"({"name":"A","tags":"x"})", "invalid type: string \"x\", expected a sequence"},
      {R"({"name":"A","tags":["a",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"name":"A","tags":[],"living":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"name":"A","tags":[],"living":null})", "invalid type: null, expected a boolean"},
      {R"({"name":"A","tags":[],"year":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"name":"A","tags":[],"year":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"name":"A","tags":[],"year":18446744073709551615})",
       "invalid value: integer `18446744073709551615`, expected i32"},
      {R"({"name":"A","tags":[],"year":1.5})", "invalid type: floating point `1.5`, expected i32"},
      {R"({"name":"A","tags":[],"year":1.0})", "invalid type: floating point `1.0`, expected i32"},
      {R"({"name":"A","tags":[],"year":100000000000000000000})", "invalid type: floating point `1e+20`, expected i32"},
      {R"({"name":"A","tags":[],"year":"1900"})", "invalid type: string \"1900\", expected i32"},
      {R"({"name":"A","tags":[],"latitude":"x"})", "invalid type: string \"x\", expected f64"},
      {R"({"name":"A","tags":[],"latitude":true})", "invalid type: boolean `true`, expected f64"},
      {R"({"name":"A","tags":[],"latitude":[]})", "invalid type: sequence, expected f64"},
      {R"({"name":"A","tags":[],"inner":{}})", "missing field `id`"},
      {R"({"name":"A","tags":[],"inner":[]})", "invalid type: sequence, expected struct Inner"},
      {R"({"name":"A","tags":[],"inner":{"id":{}}})", "invalid type: map, expected a string"},
      {R"([])", "invalid type: sequence, expected struct Sample"},
      {R"("x")", "invalid type: string \"x\", expected struct Sample"},
  };
  for (const auto& c : cases) {
    auto page = from_page(c.text);
    auto stored = from_text(c.text);
    // A read that succeeds shows as "(read)", so a case expected to fail prints that instead of an
    // empty sentence.
    EXPECT_EQ(page ? std::string("(read)") : page.error(), c.expected) << c.text;
    EXPECT_EQ(stored ? std::string("(read)") : stored.error(), c.expected) << c.text;
  }
}

TEST(JsonFields, StoreWhatTheyRead) {
  struct Case {
    std::string text;
    std::optional<std::string> note;
    std::vector<std::string> tags;
    bool living;
    std::optional<int32_t> year;
    std::optional<double> latitude;
    std::optional<std::string> inner_id;
  };
  // Members no reader asks for ("more", "unknown") are passed over; latitude -33 fills a double
  // though written as an integer, and the u64 maximum converts to the double
  // 18446744073709551615.0.
  const Case cases[] = {
      {R"({"name":"A","tags":[]})", "unset", {}, false, std::nullopt, std::nullopt, std::nullopt},
      {R"({"name":"A","note":null,"tags":["x","y"],"living":true,"year":null,"latitude":null,"inner":null})",
       std::nullopt,
       {"x", "y"},
       true,
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {R"({"name":"A","note":"n","tags":[],"year":2147483647,"latitude":-33,"inner":{"id":"I1","more":1}})",
       "n",
       {},
       false,
       2147483647,
       -33.0,
       "I1"},
      {R"({"name":"A","tags":[],"year":-2147483648,"latitude":51.5,"unknown":{"a":[1]}})",
       "unset",
       {},
       false,
       INT32_MIN,
       51.5,
       std::nullopt},
      {R"({"name":"A","tags":[],"latitude":18446744073709551615})",
       "unset",
       {},
       false,
       std::nullopt,
       18446744073709551615.0,
       std::nullopt},
  };
  for (const auto& c : cases) {
    // The braced list holds both results, so every expectation below runs once for each path.
    for (const auto& read : {from_page(c.text), from_text(c.text)}) {
      ASSERT_TRUE(read) << c.text << ": " << read.error();
      EXPECT_EQ(read->name, "A");
      EXPECT_EQ(read->note, c.note) << c.text;
      EXPECT_EQ(read->tags, c.tags) << c.text;
      EXPECT_EQ(read->living, c.living) << c.text;
      EXPECT_EQ(read->year, c.year) << c.text;
      EXPECT_EQ(read->latitude, c.latitude) << c.text;
      // Compares the inner id, or nullopt when inner was absent or null.
      EXPECT_EQ(read->inner ? std::optional<std::string>(read->inner->id) : std::nullopt, c.inner_id) << c.text;
    }
  }
}

TEST(JsonFields, ReadTheCommandValueAsItIs) {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  // Valid UTF-8 for é, followed by three bytes that are not UTF-8; each is replaced separately.
  value["z"] = std::string("caf\xC3\xA9 \xFF\xC0\xAF!");
  value["a"] = -1;
  value["m"] = 7u;
  value["u"] = UINT64_MAX;
  value["f"] = 0.25;
  value["l"] = nlohmann::ordered_json::array({true, nullptr});
  // node_of builds the Node tree from the nlohmann value; ordered_json keeps members in insertion
  // order, so "z" stays first.
  const Node node = node_of(value);
  ASSERT_EQ(node.type, Node::Type::Object);
  ASSERT_EQ(node.members.size(), 6u);
  EXPECT_EQ(node.members[0].key, "z") << "members keep their order";
  EXPECT_EQ(node.members[0].value.text, "caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!")
      << "each byte that is not UTF-8 becomes U+FFFD";
  EXPECT_EQ(node.members[1].value.type, Node::Type::Integer);
  EXPECT_EQ(node.members[1].value.integer, -1);
  EXPECT_EQ(node.members[2].value.type, Node::Type::Integer) << "a small unsigned value reads as the text would";
  EXPECT_EQ(node.members[2].value.integer, 7);
  // A value above i64's range keeps the Unsigned type, with its digits held in text rather than in
  // integer.
  EXPECT_EQ(node.members[3].value.type, Node::Type::Unsigned);
  EXPECT_EQ(node.members[3].value.text, "18446744073709551615");
  EXPECT_EQ(node.members[4].value.type, Node::Type::Float);
  EXPECT_EQ(node.members[4].value.floating, 0.25);
  ASSERT_EQ(node.members[5].value.items.size(), 2u);
  EXPECT_TRUE(node.members[5].value.items[0].boolean);
  EXPECT_EQ(node.members[5].value.items[1].type, Node::Type::Null);
}

}  // namespace
