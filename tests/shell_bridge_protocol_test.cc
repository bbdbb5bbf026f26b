#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/bridge_protocol.h"
#include "app/shell/policy.h"

namespace {

using shell::Json;

TEST(ShellBridgeProtocol, ReadsCalls) {
  auto call = shell::parse_call(R"({"command":"list_people","args":{"treeId":"t","search":null}})");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->command, "list_people");
  EXPECT_EQ(call->args.dump(), R"({"treeId":"t","search":null})");  // key order kept

  for (const char* no_args : {R"({"command":"list_trees"})", R"({"command":"list_trees","args":null})"}) {
    auto bare = shell::parse_call(no_args);
    ASSERT_TRUE(bare) << no_args;
    EXPECT_TRUE(bare->args.is_object());
    EXPECT_TRUE(bare->args.empty());
  }

  struct Case {
    const char* message;
    const char* error;
  } refused[] = {
      {"[1,2]", "A call must be an object"},
      {"not json", "A call must be an object"},
      {R"({"args":{}})", "A call must name its command"},
      {R"({"command":7})", "A call must name its command"},
      {R"({"command":"create_tree","args":"Smith"})", "The arguments of create_tree must be an object"},
      {R"({"command":"create_tree","args":[]})", "The arguments of create_tree must be an object"},
  };
  for (const auto& c : refused) {
    auto r = shell::parse_call(c.message);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error(), c.error) << c.message;
  }
}

TEST(ShellBridgeProtocol, RepliesCarryTheValueOrTheBareSentence) {
  EXPECT_EQ(shell::reply_text(Json{{"id", "a"}}), R"({"ok":true,"value":{"id":"a"}})");
  EXPECT_EQ(shell::reply_text(Json(nullptr)), R"({"ok":true,"value":null})");
  EXPECT_EQ(shell::reply_text(Result<Json>(fail("Tree not found"))), R"({"ok":false,"error":"Tree not found"})");
  // Non-ASCII text travels escaped, so it is safe inside script source; bad UTF-8 cannot break it.
  EXPECT_EQ(shell::reply_text(Json("Brontë\u2028")), R"({"ok":true,"value":"Bront\u00eb\u2028"})");
  EXPECT_EQ(shell::reply_text(Json(std::string("a\xff"))), R"({"ok":true,"value":"a\ufffd"})");
  // A command's answer arrives as text already and goes out as it is.
  EXPECT_EQ(shell::reply_text(Result<commands::Answer>(commands::Answer{R"([{"name":"Brontë"}])"})),
            R"({"ok":true,"value":[{"name":"Brontë"}]})");
  EXPECT_EQ(shell::reply_text(Result<commands::Answer>(fail("Tree not found"))),
            R"({"ok":false,"error":"Tree not found"})");
}

// Parts of their own text, as the stash takes them.
std::vector<shell::AnswerPart> parts_of(std::initializer_list<const char*> texts) {
  std::vector<shell::AnswerPart> parts;
  for (const char* text : texts) {
    auto whole = std::make_shared<const std::string>(text);
    parts.push_back({whole, 0, whole->size()});
  }
  return parts;
}

std::optional<std::string> text_of(const std::optional<shell::AnswerPart>& part) {
  if (!part) return std::nullopt;
  return std::string(part->view());
}

TEST(ShellBridgeProtocol, LargeAnswersAreFetchedOnceUnderAnUnguessableToken) {
  using namespace std::chrono_literals;
  shell::AnswerStash stash(60s);
  auto start = shell::AnswerStash::Clock::time_point{} + 1h;
  auto kept = stash.put(parts_of({"first", "second"}), start);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->parts, 2u);
  auto other = stash.put(parts_of({"[]"}), start);
  ASSERT_TRUE(other);
  EXPECT_NE(kept->token, other->token);
  EXPECT_EQ(kept->token.size(), 32u);  // 128 random bits

  // Each part handed out once, in any order; the answer is gone after its last part.
  EXPECT_EQ(text_of(stash.take("0123456789abcdef0123456789abcdef", 0)), std::nullopt);
  EXPECT_EQ(text_of(stash.take(kept->token.substr(1), 0)), std::nullopt);
  EXPECT_EQ(text_of(stash.take(kept->token, 2)), std::nullopt);
  EXPECT_EQ(text_of(stash.take(kept->token, 1)), "second");
  EXPECT_EQ(text_of(stash.take(kept->token, 1)), std::nullopt);
  EXPECT_EQ(stash.size(), 2u);
  EXPECT_EQ(text_of(stash.take(kept->token, 0)), "first");
  EXPECT_EQ(text_of(stash.take(kept->token, 0)), std::nullopt);
  EXPECT_EQ(stash.size(), 1u);

  // One never fetched is freed after its lifetime, and all of them when the page goes.
  stash.expire(start + 59s);
  EXPECT_EQ(stash.size(), 1u);
  stash.expire(start + 60s);
  EXPECT_EQ(stash.size(), 0u);
  ASSERT_TRUE(stash.put(parts_of({"[1]"}), start));
  stash.clear();
  EXPECT_EQ(stash.size(), 0u);

}

TEST(ShellBridgeProtocol, AnAnswerThatIsNoListIsPackedInPartsCutBetweenCharacters) {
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

TEST(ShellBridgeProtocol, ListsArePackedBetweenItemsAndUnpackToTheSameValue) {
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
      {R"({"people":)" + big + R"(,"relationships":[],"count":3,"more":)" + big + "}", false,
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

TEST(ShellBridgeProtocol, PartsReachThePageInAscii) {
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
      {"\"a\x80" "b\xe2\x82\"\"", false, R"("a\ufffdb\ufffd\ufffd"")"},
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

TEST(ShellBridgeProtocol, TheReplySaysHowTheAnswerIsLaidOut) {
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

TEST(ShellBridgeProtocol, AHugeAnswerComesInABoundedNumberOfParts) {
  std::string text = "[" + tricky_items(200000) + "]";
  auto packed = shell::pack_answer(std::string(text), 16);
  EXPECT_LE(packed.parts.size(), shell::kMaxAnswerParts);
  EXPECT_GT(packed.parts.size(), shell::kMaxAnswerParts / 4);
  EXPECT_EQ(unpack(packed), Json::parse(text));
}

TEST(ShellBridgeProtocol, ChannelScriptsTakeOnlyNumericIds) {
  auto script = shell::channel_delivery_script("17", Json{{"message", {{"phase", "people"}}}, {"index", 0}});
  ASSERT_TRUE(script) << script.error();
  EXPECT_EQ(*script, R"(window.__wendrakeChannelMessage(17, {"message":{"phase":"people"},"index":0});)");
  for (const char* id : {"", "1); alert(1", "__CHANNEL__:3", "-1", "1e3", "12345678901234567890"}) {
    EXPECT_FALSE(shell::channel_delivery_script(id, Json::object())) << id;
  }
}

TEST(ShellBridgeProtocol, DialogOptions) {
  auto none = shell::parse_dialog_options(Json::object());
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->multiple);
  EXPECT_TRUE(none->filters.empty());

  auto full = shell::parse_dialog_options(Json::parse(R"({"options":{
      "title":"Import GEDCOM","multiple":false,"directory":null,"defaultPath":"/home/me/family.ged",
      "filters":[{"name":"GEDCOM","extensions":["ged",".zip",""]},{"extensions":["*"]}]}})"));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->title, "Import GEDCOM");
  EXPECT_EQ(full->default_path, "/home/me/family.ged");
  ASSERT_EQ(full->filters.size(), 2u);
  EXPECT_EQ(full->filters[0].name, "GEDCOM");
  EXPECT_EQ(full->filters[0].extensions, (std::vector<std::string>{"ged", "zip"}));
  EXPECT_EQ(full->filters[1].extensions, (std::vector<std::string>{"*"}));

  struct Case {
    const char* args;
    const char* error;
  } refused[] = {
      {R"({"options":"x"})", "The dialog options must be an object"},
      {R"({"options":{"title":3}})", "The dialog option title must be text"},
      {R"({"options":{"multiple":"yes"}})", "The dialog option multiple must be true or false"},
      {R"({"options":{"filters":{"name":"a"}}})", "The dialog filters must be a list of names with extensions"},
      {R"({"options":{"filters":[{"name":"a"}]}})", "The dialog filters must be a list of names with extensions"},
      {R"({"options":{"filters":[{"extensions":[1]}]}})", "The dialog filters must be a list of names with extensions"},
  };
  for (const auto& c : refused) {
    auto r = shell::parse_dialog_options(Json::parse(c.args));
    ASSERT_FALSE(r) << c.args;
    EXPECT_EQ(r.error(), c.error) << c.args;
  }
}

TEST(ShellBridgeProtocol, OpenDialogAnswers) {
  shell::DialogOptions single;
  shell::DialogOptions many;
  many.multiple = true;
  EXPECT_TRUE(shell::open_dialog_answer(single, {}).is_null());
  EXPECT_TRUE(shell::open_dialog_answer(many, {}).is_null());
  EXPECT_EQ(shell::open_dialog_answer(single, {"/a.ged"}), Json("/a.ged"));
  EXPECT_EQ(shell::open_dialog_answer(many, {"/a.ged", "/b.ged"}), Json::parse(R"(["/a.ged","/b.ged"])"));
}

TEST(ShellPolicy, OwnOriginOnly) {
  struct Case {
    const char* uri;
    bool own;
  } cases[] = {
      {"wendrake://app/index.html", true},
      {"wendrake://app", true},
      {"wendrake://app/", true},
      {"wendrake://app?x", true},
      {"wendrake://apple/index.html", false},
      {"wendrake://app.example.com/", false},
      {"wendrake://app@evil/", false},
      {"wendrake://other/index.html", false},
      {"http://app/index.html", false},
      {"https://wendrake://app/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::is_own_uri(c.uri), c.own) << c.uri;
}

TEST(ShellPolicy, TheConfiguredDirectivesThenScripts) {
  EXPECT_EQ(shell::content_security_policy(),
            "default-src 'self'; img-src 'self' wendrake://app data:; style-src 'self' 'unsafe-inline'; "
            "font-src 'self'; connect-src 'self' wendrake://app; script-src 'self'");
}

}  // namespace
