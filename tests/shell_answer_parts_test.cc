#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/answer_parts.h"

namespace {

using Json = nlohmann::ordered_json;

TEST(ShellAnswerParts, AnAnswerThatIsNoListIsPackedInPartsCutBetweenCharacters) {
  // Two-, three- and four-byte characters throughout, so that most even cuts fall inside one.
  std::string text = "\"";
  for (int i = 0; i < 5000; ++i) text += "ë€😀,";
  text += "\"";
  for (std::size_t part_size : {std::size_t{1000}, text.size(), shell::kAnswerPartSize}) {
    auto packed = shell::pack_answer(std::string(text), part_size);
    EXPECT_EQ(packed.parts.size(), (text.size() + part_size - 1) / part_size);
    EXPECT_FALSE(packed.root_list);
    EXPECT_TRUE(packed.lists.empty());
    EXPECT_EQ(packed.head, packed.parts.size());
    std::string joined;
    for (const auto& part : packed.parts) {
      std::string bytes(part.view());
      ASSERT_FALSE(bytes.empty());
      EXPECT_NE(static_cast<unsigned char>(bytes.front()) & 0xC0, 0x80) << "a part starts inside a character";
      joined += bytes;
    }
    EXPECT_EQ(joined, text) << part_size;
  }
  auto empty = shell::pack_answer(std::string());
  ASSERT_EQ(empty.parts.size(), 1u);
  EXPECT_EQ(empty.parts.front().view(), "");
}

// What the page script does with the parts: the skeleton joined and parsed, each list part parsed
// as a list on its own and its items appended where the reply says.
Json unpack(const shell::PackedAnswer& packed) {
  std::vector<std::string> texts;
  for (const auto& part : packed.parts) {
    texts.push_back(shell::page_text(part));
    EXPECT_TRUE(std::all_of(texts.back().begin(), texts.back().end(), [](char c) { return (c & 0x80) == 0; }));
  }
  auto items = [](const std::string& text) { return Json::parse(text); };
  if (packed.root_list) {
    Json value = Json::array();
    for (const auto& text : texts) {
      Json items_of_part = items(text);
      EXPECT_TRUE(items_of_part.is_array());
      for (auto& item : items_of_part) value.push_back(std::move(item));
    }
    return value;
  }
  std::string skeleton;
  for (std::size_t i = 0; i < packed.head; ++i) skeleton += texts[i];
  Json value = Json::parse(skeleton);
  std::size_t next = packed.head;
  for (const auto& list : packed.lists) {
    Json& target = value.at(Json::parse(list.key).get<std::string>());
    EXPECT_TRUE(target.is_array());
    EXPECT_TRUE(target.empty());
    for (std::size_t i = 0; i < list.parts; ++i) {
      for (auto& item : items(texts.at(next++))) target.push_back(std::move(item));
    }
  }
  EXPECT_EQ(next, texts.size());
  return value;
}

// A list of `count` items whose text holds what a scanner could trip on: brackets, commas and quotes
// inside strings, escapes (a string ending in a backslash), non-ASCII text and surrogate pairs, raw
// and escaped, empty and nested lists and objects.
std::string tricky_items(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    switch (i % 6) {
      case 0: text += R"({"name":"Zoë \"], [{\\","n":)" + std::to_string(i) + "}"; break;
      case 1: text += R"("\\")"; break;
      case 2: text += R"(["😀\ud83d\ude00",[],[[]],{"a":[1,{"b":"]"}]}])"; break;
      case 3: text += R"({})"; break;
      case 4: text += R"(-1.5e3)"; break;
      default: text += R"([null,true,false,"\u2028,\"\\\""])";
    }
  }
  return text;
}

TEST(ShellAnswerParts, ListsArePackedBetweenItemsAndUnpackToTheSameValue) {
  struct Case {
    std::string text;
    bool root_list;
    std::vector<std::string> lists;  // the members cut out of the skeleton
  };
  const std::string big = "[" + tricky_items(4000) + "]";  // larger than the smallest list cut out
  const std::vector<Case> cases = {
      {"[]", true, {}},
      {"[1]", true, {}},
      {"[[]]", true, {}},
      {" [ 1 , [2,[3]] , \"a,]\" ] ", true, {}},
      {"[" + tricky_items(7) + "]", true, {}},
      {big, true, {}},
      {R"({"people":)" + big + R"(,"relationships":[],"count":3,"more":)" + big + "}",
       false,
       {R"("people")", R"("more")"}},
      {R"({"empty":[],"small":[1,2],"deep":{"x":)" + big + R"(},"big":)" + big + "}", false, {R"("big")"}},
      // Uncut: no large list, or a name the page could not find the list under by itself.
      {R"({"small":[1,2]})", false, {}},
      {R"({"__proto__":)" + big + "}", false, {}},
      {R"({"a\u0062":)" + big + "}", false, {}},
      {R"({"a":)" + big + R"(,"a":[]})", false, {}},
      {"\"[1,2]\"", false, {}},
      {"{}", false, {}},
  };
  for (const auto& c : cases) {
    const Json expected = Json::parse(c.text);
    for (std::size_t part_size : {std::size_t{1}, std::size_t{100}, std::size_t{20000}, shell::kAnswerPartSize}) {
      auto packed = shell::pack_answer(std::string(c.text), part_size);
      std::vector<std::string> keys;
      for (const auto& list : packed.lists) keys.push_back(list.key);
      EXPECT_EQ(packed.root_list, c.root_list) << c.text.substr(0, 60);
      EXPECT_EQ(keys, c.lists) << c.text.substr(0, 60);
      EXPECT_EQ(unpack(packed), expected) << c.text.substr(0, 60) << " in parts of " << part_size;
      // Parts stay near their size, cut only between items.
      if (c.root_list && part_size == 20000) {
        EXPECT_GT(packed.parts.size(), c.text.size() / 40000);
        for (const auto& part : packed.parts) EXPECT_LT(part.size, 20000u + 200u);
      }
    }
  }
}

TEST(ShellAnswerParts, PartsReachThePageInAscii) {
  struct Case {
    std::string text;
    bool items;
    std::string page;
  } cases[] = {
      {R"("plain \"text\"")", false, R"("plain \"text\"")"},
      {"1,\"Zoë\"", true, R"([1,"Zo\u00eb"])"},
      {"\"€😀\"", false, R"("\u20ac\ud83d\ude00")"},
      {"", true, "[]"},
      // Bytes that are no UTF-8: a stray continuation byte, a cut sequence, an overlong form, a surrogate.
      {"\"a\x80"
       "b\xe2\x82\"\"",
       false, R"("a\ufffdb\ufffd\ufffd"")"},
      {"\"\xc0\xaf\xed\xa0\x80\"", false, R"("\ufffd\ufffd\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    auto whole = std::make_shared<const std::string>("xx" + c.text + "yy");
    shell::AnswerPart part{whole, 2, c.text.size(), c.items};
    EXPECT_EQ(shell::page_text(part), c.page) << c.text;
  }
  // Long runs of ASCII with characters among them, at every alignment.
  std::string text;
  for (int i = 0; i < 100; ++i) text += std::string(i % 11, 'a') + "ë";
  std::string page = shell::page_text({std::make_shared<const std::string>(text), 0, text.size()});
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += std::string(i % 11, 'a') + "\\u00eb";
  EXPECT_EQ(page, expected);
}

TEST(ShellAnswerParts, TheReplySaysHowTheAnswerIsLaidOut) {
  shell::PackedAnswer plain;
  EXPECT_EQ(shell::fetch_reply_text("ab", 3, plain), R"({"ok":true,"fetch":"ab","parts":3})");
  shell::PackedAnswer list;
  list.root_list = true;
  EXPECT_EQ(shell::fetch_reply_text("ab", 3, list), R"({"ok":true,"fetch":"ab","parts":3,"list":true})");
  shell::PackedAnswer object;
  object.head = 1;
  object.lists = {{R"("people")", 2}, {R"("relationships")", 1}};
  EXPECT_EQ(shell::fetch_reply_text("ab", 4, object),
            R"({"ok":true,"fetch":"ab","parts":4,"head":1,"lists":[["people",2],["relationships",1]]})");
}

TEST(ShellAnswerParts, AHugeAnswerComesInABoundedNumberOfParts) {
  std::string text = "[" + tricky_items(200000) + "]";
  auto packed = shell::pack_answer(std::string(text), 16);
  EXPECT_LE(packed.parts.size(), shell::kMaxAnswerParts);
  EXPECT_GT(packed.parts.size(), shell::kMaxAnswerParts / 4);
  EXPECT_EQ(unpack(packed), Json::parse(text));
}

}  // namespace
