#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shell/bridge_protocol.h"
#include "shell/policy.h"

namespace {

using shell::Json;

TEST(ShellBridgeProtocol, ReadsCalls) {
  auto call = shell::parse_call(R"({"command":"list_people","args":{"treeId":"t","search":null}})");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->command, "list_people");
  EXPECT_EQ(call->args.dump(), R"({"treeId":"t","search":null})");  // key order kept

  auto again =
      shell::parse_call(R"({"command":"load_tree_core","args":{},"reuse":{"answer":"abc","lists":["people"]}})");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->reuse, "abc");
  EXPECT_EQ(again->reuse_lists, std::vector<std::string>{"people"});
  EXPECT_EQ(call->reuse, "");

  // Arguments that are not an object name no keys, as absent ones do.
  for (const char* no_args : {R"({"command":"list_trees"})", R"({"command":"list_trees","args":null})",
                              R"({"command":"ollama_status","args":42})", R"({"command":"create_tree","args":"Smith"})",
                              R"({"command":"create_tree","args":[]})", R"({"command":"create_tree","args":true})"}) {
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
      {R"({"command":"list_people","reuse":"abc"})", "The call of list_people does not say rightly what it holds"},
      {R"({"command":"list_people","reuse":{"answer":"abc"}})",
       "The call of list_people does not say rightly what it holds"},
      {R"({"command":"list_people","reuse":{"answer":"abc","lists":[1]}})",
       "The call of list_people does not say rightly what it holds"},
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

// Every reply and every part reaches the page as a C string (the reply's message), and an empty
// one means "no part": no reply may hold a NUL (a part is JSON text, which holds none), and no part
// the page takes may be empty.
TEST(ShellBridgeProtocol, RepliesAndPartsCrossAsTextWithoutNul) {
  const std::string nul("a\0b", 3);
  std::vector<std::string> replies = {
      shell::reply_text(Json(nul)),
      shell::reply_text(Json{{nul, nul}}),
      shell::reply_text(Result<Json>(fail(nul))),
      shell::reply_text(Result<commands::Answer>(fail(nul))),
  };
  for (const auto& text : replies) EXPECT_EQ(text.find('\0'), std::string::npos) << text;
  EXPECT_EQ(shell::page_text({std::make_shared<const std::string>(""), 0, 0, true}), "[]");
  // The parts of a large answer, of lists and of one long text alike.
  std::string list = "[";
  for (int i = 0; i < 1'000'000; ++i) list += "12,";
  list += "12]";
  for (std::string answer : {list, "\"" + std::string(3'000'000, 'x') + "\""}) {
    auto packed = shell::pack_answer(std::move(answer));
    ASSERT_GT(packed.parts.size(), 1u);
    for (const auto& part : packed.parts) {
      std::string page = part.page ? *part.text : shell::page_text(part);
      EXPECT_FALSE(page.empty());
    }
  }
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

// What a request for a part gets, and how often it was answered.
struct Answered {
  int times = 0;
  std::optional<std::string> text;
};

// A request whose answers are counted into `into` (which outlives it).
shell::AnswerStash::Request request_into(Answered& into) {
  return [&into](std::optional<shell::AnswerPart>&& part) {
    ++into.times;
    into.text = text_of(part);
  };
}

// Takes a part that is there, or never can be: the request is answered before take returns.
std::optional<std::string> take_now(shell::AnswerStash& stash, std::string_view token, std::size_t index) {
  Answered answered;
  stash.take(token, index, request_into(answered));
  EXPECT_EQ(answered.times, 1) << "part " << index << " was not answered at once";
  return answered.text;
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
  EXPECT_EQ(take_now(stash, "0123456789abcdef0123456789abcdef", 0), std::nullopt);
  EXPECT_EQ(take_now(stash, kept->token.substr(1), 0), std::nullopt);
  EXPECT_EQ(take_now(stash, kept->token, 2), std::nullopt);
  EXPECT_EQ(take_now(stash, kept->token, 1), "second");
  EXPECT_EQ(take_now(stash, kept->token, 1), std::nullopt);
  EXPECT_EQ(stash.size(), 2u);
  EXPECT_EQ(take_now(stash, kept->token, 0), "first");
  EXPECT_EQ(take_now(stash, kept->token, 0), std::nullopt);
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

TEST(ShellBridgeProtocol, ARequestForAPartNotYetWrittenWaitsForIt) {
  using namespace std::chrono_literals;
  shell::AnswerStash stash(60s);
  auto token = stash.open();
  ASSERT_TRUE(token) << token.error();
  auto part = [](const char* text) { return shell::ready_part(text); };

  Answered first, second, beyond, far;
  stash.take(*token, 0, request_into(first));
  EXPECT_EQ(first.times, 0);
  EXPECT_EQ(take_now(stash, *token, 0), std::nullopt);  // one request per part
  EXPECT_EQ(take_now(stash, *token, shell::AnswerStash::kMaxParts), std::nullopt);
  EXPECT_TRUE(stash.supply(*token, 1, part("r1")));  // parts may come before their request, or out of order
  stash.take(*token, 1, request_into(second));
  EXPECT_EQ(second.times, 1);
  EXPECT_EQ(second.text, "r1");
  EXPECT_TRUE(stash.supply(*token, 0, part("r0")));
  EXPECT_EQ(first.times, 1);
  EXPECT_EQ(first.text, "r0");

  // Requests past the end wait until the end is known, then get nothing; so does one after it.
  stash.take(*token, 3, request_into(beyond));
  stash.take(*token, 40, request_into(far));
  stash.end(*token, 4);
  EXPECT_EQ(beyond.times, 0);  // part 3 is still to come
  EXPECT_EQ(far.times, 1);
  EXPECT_EQ(far.text, std::nullopt);
  EXPECT_TRUE(stash.supply(*token, 3, part("r3")));
  EXPECT_EQ(beyond.text, "r3");
  EXPECT_EQ(take_now(stash, *token, 4), std::nullopt);
  EXPECT_EQ(stash.size(), 1u);
  EXPECT_TRUE(stash.supply(*token, 2, part("r2")));
  EXPECT_EQ(take_now(stash, *token, 2), "r2");
  // Every part taken: the answer is gone, and a writer still at it is told so.
  EXPECT_EQ(stash.size(), 0u);
  EXPECT_FALSE(stash.supply(*token, 4, part("late")));
  EXPECT_EQ(first.times + second.times + beyond.times + far.times, 4);
}

TEST(ShellBridgeProtocol, ARequestWaitingForAnAnswerThatIsFreedGetsNothingOnce) {
  using namespace std::chrono_literals;
  auto start = shell::AnswerStash::Clock::time_point{} + 1h;
  struct Case {
    const char* how;
    std::function<void(shell::AnswerStash&, const std::string&)> free;
  } cases[] = {
      {"reload", [](shell::AnswerStash& stash, const std::string&) { stash.clear(); }},
      {"forget", [](shell::AnswerStash& stash, const std::string& token) { stash.forget(token); }},
      {"left alone", [&](shell::AnswerStash& stash, const std::string&) { stash.expire(start + 120s); }},
  };
  for (const auto& c : cases) {
    shell::AnswerStash stash(60s);
    auto token = stash.open(start);
    ASSERT_TRUE(token);
    // A writer still at work keeps its answer: only one left alone for the lifetime is freed.
    EXPECT_TRUE(stash.supply(*token, 0, shell::ready_part("r0"), start + 50s));
    stash.expire(start + 100s);
    EXPECT_EQ(stash.size(), 1u) << c.how;
    Answered waiting;
    stash.take(*token, 1, request_into(waiting), start + 60s);
    c.free(stash, *token);
    EXPECT_EQ(waiting.times, 1) << c.how;
    EXPECT_EQ(waiting.text, std::nullopt) << c.how;
    EXPECT_EQ(stash.size(), 0u) << c.how;
    EXPECT_FALSE(stash.supply(*token, 1, shell::ready_part("r1"))) << c.how;
    stash.clear();
    EXPECT_EQ(waiting.times, 1) << c.how;
  }
}

// One list member of an answer as a whole-tree listing writes it: its items are handed on in runs
// when there is a stream; a member with no items is `plain` JSON text.
struct Member {
  std::string name;
  std::vector<std::string> items;
  std::string plain;
};

// The answer of such a writer: a list when its only member has no name, else an object.
std::string write_listing(const std::vector<Member>& members, base::ListStream* stream) {
  auto list = [&](const Member& member) {
    std::string kept;
    for (const auto& item : member.items) {
      if (!kept.empty()) kept += ',';
      kept += item;
      if (stream && kept.size() >= stream->run_size()) stream->items(member.name, std::exchange(kept, {}));
    }
    return "[" + kept + "]";
  };
  if (members.size() == 1 && members[0].name.empty()) return list(members[0]);
  std::string out = "{";
  for (const auto& member : members) {
    if (out.size() > 1) out += ',';
    out += Json(member.name).dump() + ":" + (member.plain.empty() ? list(member) : member.plain);
  }
  return out + "}";
}

// Items a scanner or an escaper could trip on, each telling its place apart.
std::vector<std::string> listed_people(int count) {
  std::vector<std::string> items;
  for (int i = 0; i < count; ++i) {
    switch (i % 4) {
      case 0: items.push_back(R"({"id":"p)" + std::to_string(i) + R"(","name":"Zoë \"], [{\\"})"); break;
      case 1: items.push_back(R"({"id":"p)" + std::to_string(i) + R"(","name":"😀 \u2028,]","facts":[]})"); break;
      case 2: items.push_back(R"([)" + std::to_string(i) + R"(,"𝔄",[[]],{}])"); break;
      default: items.push_back(std::to_string(i));
    }
  }
  return items;
}

// The page script's way with a streamed answer: each run's items appended to its list, then each
// list's rest appended and the list set in its member's place. Fails with the sentence of a failed
// command.
Result<Json> page_value(const std::vector<std::string>& texts) {
  std::vector<std::pair<std::string, Json>> lists;
  for (const auto& text : texts) {
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; }));
    Json part = Json::parse(text);
    if (!part.is_array()) {
      if (!part.at("ok").get<bool>()) return fail(part.at("error").get<std::string>());
      Json value = part.at("value");
      for (auto& [member, list] : lists) {
        Json& rest = member.empty() ? value : value.at(member);
        for (auto& item : rest) list.push_back(std::move(item));
        rest = std::move(list);
      }
      return value;
    }
    auto member = part.at(0).get<std::string>();
    auto list = std::find_if(lists.begin(), lists.end(), [&](const auto& l) { return l.first == member; });
    if (list == lists.end()) list = lists.insert(lists.end(), {member, Json::array()});
    for (auto& item : part.at(1)) list->second.push_back(std::move(item));
  }
  ADD_FAILURE() << "no last part";
  return fail("no last part");
}

// The parts of a streamed answer as the page takes them, a few requests ahead.
struct PageSide {
  shell::AnswerStash& stash;
  std::string token;
  std::vector<std::unique_ptr<Answered>> answers;
  void ask(std::size_t count) {
    while (answers.size() < count) {
      answers.push_back(std::make_unique<Answered>());
      stash.take(token, answers.size() - 1, request_into(*answers.back()));
    }
  }
  std::size_t answered() const {
    return std::count_if(answers.begin(), answers.end(), [](const auto& a) { return a->times > 0; });
  }
  // Asks a few parts ahead at a time until the answer has ended (for a writer that is done).
  void ask_to_end() {
    auto ended = [&] {
      return std::any_of(answers.begin(), answers.end(),
                         [](const auto& a) { return a->times > 0 && (!a->text || !a->text->starts_with('[')); });
    };
    for (std::size_t n = answers.size() + 4; !ended() && n < 100000; n += 4) ask(n);
  }
  // The parts' texts up to the last, each answered once, and every request past it with nothing.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    bool ended = false;
    for (const auto& a : answers) {
      EXPECT_EQ(a->times, 1);
      if (ended) {
        EXPECT_EQ(a->text, std::nullopt);
        continue;
      }
      if (!a->text) {
        ADD_FAILURE() << "a part is missing";
        break;
      }
      out.push_back(*a->text);
      ended = !out.back().starts_with('[');
    }
    EXPECT_TRUE(ended);
    return out;
  }
};

TEST(ShellBridgeProtocol, AStreamedAnswerReachesThePageEqualToTheWholeAnswer) {
  using namespace std::chrono_literals;
  const auto people = listed_people(900);
  const auto relationships = listed_people(700);
  struct Case {
    const char* what;
    std::vector<Member> members;
  } cases[] = {
      {"a list", {{"", people, ""}}},
      {"an object whose lists come in the middle",
       {{"count", {}, "3"},
        {"people", people, ""},
        {"relationships", relationships, ""},
        {"homePersonId", {}, R"("p2")"}}},
      {"an object with an odd name and an unstreamed list",
       {{"__proto__", people, ""}, {"Zoë", relationships, ""}, {"small", {}, "[1,2]"}}},
  };
  for (const auto& c : cases) {
    const std::string whole = write_listing(c.members, nullptr);
    const Json expected = Json::parse(whole);
    for (std::size_t run_size : {std::size_t{1}, std::size_t{700}, std::size_t{5000}}) {
      shell::AnswerStash stash(60s);
      std::vector<std::string> started;
      PageSide page{stash, "", {}};
      // The page asks for the first parts as soon as it is told, before they are written.
      shell::StreamedAnswer stream(
          stash,
          [&](std::string_view token) {
            started.emplace_back(token);
            page.token = token;
            page.ask(4);
            EXPECT_EQ(page.answered(), 0u);
          },
          2000, run_size);
      std::string rest = write_listing(c.members, &stream);
      ASSERT_EQ(started.size(), 1u) << c.what;
      EXPECT_EQ(stream.token(), started[0]);
      EXPECT_EQ(shell::stream_reply_text(started[0]), R"({"ok":true,"stream":")" + started[0] + R"("})");
      EXPECT_GE(page.answered(), 1u);
      EXPECT_FALSE(stream.finish(commands::Answer{rest})) << "streamed answers are answered by their parts";
      page.ask_to_end();
      EXPECT_EQ(stash.size(), 0u) << c.what << ": every part taken frees the answer";
      auto value = page_value(page.texts());
      ASSERT_TRUE(value) << value.error();
      EXPECT_EQ(*value, expected) << c.what << " in runs of " << run_size;
      EXPECT_EQ(value->dump(), expected.dump()) << "keys in their order";
    }
  }
}

// Runs handed to a stream, as a writer hands them, and the parts the page then takes.
struct Streamed {
  std::vector<std::string> texts;
  std::string token;
  std::optional<std::vector<shell::RunKey>> completed;
};
Streamed stream_runs(const std::vector<std::pair<std::string, std::string>>& runs, std::string rest,
                     std::shared_ptr<const shell::HeldRuns::Index> held, bool fails = false) {
  using namespace std::chrono_literals;
  shell::AnswerStash stash(60s);
  Streamed out;
  PageSide page{stash, "", {}};
  shell::StreamedAnswer stream(
      stash, [&](std::string_view token) { page.token = out.token = token; }, 1, 1000, std::move(held),
      [&](std::string_view token, const std::vector<shell::RunKey>& keys) {
        EXPECT_EQ(token, out.token);
        EXPECT_FALSE(out.completed) << "told once";
        out.completed = keys;
      });
  for (const auto& [member, items] : runs) stream.items(member, std::string(items));
  if (fails)
    stream.finish(fail("Tree not found"));
  else
    stream.finish(commands::Answer{std::move(rest)});
  page.ask_to_end();
  out.texts = page.texts();
  return out;
}

TEST(ShellBridgeProtocol, SipHashAgreesWithKnownDigests) {
  struct Case {
    std::string data;
    std::uint64_t digest;  // under the key of sixteen zero bytes
  } cases[] = {
      {"a", 4644417185603328019ull},
      {"abcdefgh", 4574395652268504554ull},
      {"hello world, this is longer than sixteen", 7123844234399391083ull},
  };
  std::string fifteen, sixty_four;
  for (int i = 0; i < 64; ++i) (i < 15 ? fifteen : sixty_four) += static_cast<char>(i);
  for (const auto& c : cases) EXPECT_EQ(shell::siphash13(0, 0, c.data), c.digest) << c.data;
  EXPECT_EQ(shell::siphash13(0, 0, fifteen), 17514137373579004394ull);
  EXPECT_EQ(shell::siphash13(0, 0, fifteen + sixty_four), 8493894268803903686ull);
  EXPECT_NE(shell::siphash13(0, 1, "a"), shell::siphash13(0, 0, "a"));
}

// A listing asked for again, naming the answer the page holds, sends each run equal to one of that
// answer's (same list, same items) as its number there, and only the others as text; the page puts
// the answer together from both, equal to the answer as written.
TEST(ShellBridgeProtocol, RunsThePageHoldsGoAsTheirNumbers) {
  const std::vector<std::pair<std::string, std::string>> first = {
      {"people", R"({"id":"p1"},{"id":"p2"})"},
      {"people", R"({"id":"p3","name":"Zoë"})"},
      {"people", R"({"id":"p4"})"},
      {"relationships", R"({"id":"r1"})"},
  };
  const std::string rest = R"({"people":[{"id":"p9"}],"relationships":[],"homePersonId":null})";
  Streamed earlier = stream_runs(first, rest, nullptr);
  ASSERT_TRUE(earlier.completed);
  ASSERT_EQ(earlier.completed->size(), first.size());
  EXPECT_EQ(earlier.texts.size(), first.size() + 1);
  for (const auto& text : earlier.texts) EXPECT_FALSE(text.starts_with(R"(["people",0)")) << "nothing held yet";

  shell::HeldRuns held;
  held.remember("load_tree_core", earlier.token, *earlier.completed);
  const std::vector<std::string> both = {"people", "relationships"};
  EXPECT_EQ(held.find("load_tree_core", "another token", both), nullptr);
  EXPECT_EQ(held.find("list_people", earlier.token, both), nullptr) << "held by command";
  EXPECT_EQ(held.find("load_tree_core", earlier.token, {}), nullptr);
  // A page that no longer holds one of the lists is sent none of its runs as numbers.
  auto people_only = held.find("load_tree_core", earlier.token, {"people"});
  ASSERT_NE(people_only, nullptr);
  EXPECT_EQ(people_only->size(), 3u);
  EXPECT_EQ(stream_runs({{"relationships", R"({"id":"r1"})"}}, rest, people_only).texts.at(0),
            R"(["relationships",[{"id":"r1"}]])");
  auto index = held.find("load_tree_core", earlier.token, both);
  ASSERT_NE(index, nullptr);

  // p2 is gone; p4's run is now also a relationship's text, which is not the same run.
  const std::vector<std::pair<std::string, std::string>> again = {
      {"people", R"({"id":"p1"})"},        {"people", R"({"id":"p3","name":"Zoë"})"}, {"people", R"({"id":"p4"})"},
      {"relationships", R"({"id":"p4"})"}, {"relationships", R"({"id":"r1"})"},
  };
  Streamed later = stream_runs(again, rest, index);
  const std::vector<std::string> expected_parts = {R"(["people",[{"id":"p1"}]])", R"(["people",1])", R"(["people",2])",
                                                   R"(["relationships",[{"id":"p4"}]])", R"(["relationships",3])"};
  ASSERT_EQ(later.texts.size(), expected_parts.size() + 1);
  for (size_t i = 0; i < expected_parts.size(); ++i) EXPECT_EQ(later.texts[i], expected_parts[i]);

  // The page's side: a number stands for the items of that run of the answer it holds.
  std::vector<std::string> resolved;
  for (const auto& text : later.texts) {
    Json part = Json::parse(text);
    if (part.is_array() && part.at(1).is_number()) {
      const auto& [member, items] = first.at(part.at(1).get<size_t>());
      ASSERT_EQ(member, part.at(0).get<std::string>());
      part[1] = Json::parse("[" + items + "]");
    }
    resolved.push_back(part.dump(-1, ' ', true));
  }
  auto value = page_value(resolved);
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(*value, Json::parse(R"({"people":[{"id":"p1"},{"id":"p3","name":"Zoë"},{"id":"p4"},{"id":"p9"}],)"
                                R"("relationships":[{"id":"p4"},{"id":"r1"}],"homePersonId":null})"));

  // Only an answer that reached its end is held; a few a command, the latest.
  EXPECT_FALSE(stream_runs(first, rest, nullptr, /*fails=*/true).completed);
  held.remember("load_tree_core", later.token, *later.completed);
  held.remember("load_tree_core", "third", *later.completed);
  EXPECT_EQ(held.find("load_tree_core", earlier.token, both), nullptr);
  EXPECT_NE(held.find("load_tree_core", later.token, both), nullptr);
  held.clear();
  EXPECT_EQ(held.find("load_tree_core", later.token, both), nullptr);
}

TEST(ShellBridgeProtocol, AStreamThatNeverStartedIsAnsweredWhole) {
  using namespace std::chrono_literals;
  const std::vector<Member> members = {
      {"people", listed_people(30), ""}, {"relationships", listed_people(20), ""}, {"homePersonId", {}, "null"}};
  const std::string whole = write_listing(members, nullptr);
  for (std::size_t run_size : {std::size_t{1}, std::size_t{100}, whole.size()}) {
    shell::AnswerStash stash(60s);
    int started = 0;
    shell::StreamedAnswer stream(
        stash, [&](std::string_view) { ++started; }, whole.size() + 1, run_size);
    std::string rest = write_listing(members, &stream);
    auto answer = stream.finish(commands::Answer{rest});
    ASSERT_TRUE(answer);
    ASSERT_TRUE(*answer) << (*answer).error();
    EXPECT_EQ((*answer)->json, whole) << "in runs of " << run_size;
    EXPECT_EQ(started, 0);
    EXPECT_EQ(stash.size(), 0u);
  }
  // A command that fails before its stream starts fails as any other.
  shell::AnswerStash stash(60s);
  shell::StreamedAnswer stream(
      stash, [](std::string_view) { ADD_FAILURE(); }, 1000, 10);
  stream.items("people", "1,2,3");
  auto failed = stream.finish(Result<commands::Answer>(fail("Tree not found")));
  ASSERT_TRUE(failed);
  ASSERT_FALSE(*failed);
  EXPECT_EQ(failed->error(), "Tree not found");
}

TEST(ShellBridgeProtocol, RunsArePutBackInTheirListsInPlace) {
  struct Case {
    std::vector<shell::ListRun> runs;
    std::string rest;
    std::optional<std::string> whole;  // nothing: the rest has no such list
  } cases[] = {
      {{}, R"({"a":1})", R"({"a":1})"},
      {{{"", "1,2"}, {"", "3"}}, "[4,5]", "[1,2,3,4,5]"},
      {{{"", "1,2"}}, " [ ] ", "[1,2]"},
      {{{"people", R"({"n":"]"})"}, {"rels", "7"}, {"people", "[2]"}},
       R"({"count":2,"people":[3],"more":{"people":[9]},"rels":[]})",
       R"({"count":2,"people":[{"n":"]"},[2],3],"more":{"people":[9]},"rels":[7]})"},
      {{{"Zoë", "1"}}, R"({"Zo\u00eb":[2]})", R"({"Zo\u00eb":[1,2]})"},
      {{{"people", "1"}}, R"({"people":{}})", std::nullopt},
      {{{"people", "1"}}, R"({"persons":[]})", std::nullopt},
      {{{"", "1"}}, R"({"people":[]})", std::nullopt},
      {{{"people", "1"}}, "[2]", std::nullopt},
      {{{"people", "1"}}, R"({"people":[2)", std::nullopt},
  };
  for (const auto& c : cases) {
    auto whole = shell::rebuild_answer(c.runs, std::string(c.rest));
    if (c.whole) {
      ASSERT_TRUE(whole) << c.rest << ": " << whole.error();
      EXPECT_EQ(*whole, *c.whole);
    } else {
      EXPECT_FALSE(whole) << c.rest;
    }
  }
}

TEST(ShellBridgeProtocol, AStreamThatFailsMidwayEndsWithTheCommandsSentence) {
  using namespace std::chrono_literals;
  shell::AnswerStash stash(60s);
  std::string token;
  shell::StreamedAnswer stream(
      stash, [&](std::string_view t) { token = t; }, 10, 10);
  stream.items("people", R"("a","b","c","d")");
  ASSERT_FALSE(token.empty());
  PageSide page{stash, token, {}};
  page.ask(3);
  stream.items("people", R"("e")");
  EXPECT_FALSE(stream.finish(Result<commands::Answer>(fail("Personne «introuvable»"))));
  auto texts = page.texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], R"(["people",["a","b","c","d"]])");
  EXPECT_EQ(texts[2], R"({"ok":false,"error":"Personne \u00abintrouvable\u00bb"})");
  auto value = page_value(texts);
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(), "Personne «introuvable»");
  EXPECT_EQ(stash.size(), 0u);
}

TEST(ShellBridgeProtocol, APageThatReloadsMidStreamLeavesNothingWaiting) {
  using namespace std::chrono_literals;
  shell::AnswerStash stash(60s);
  std::string token;
  shell::StreamedAnswer stream(
      stash, [&](std::string_view t) { token = t; }, 10, 10);
  stream.items("", "1,2,3,4,5,6");
  PageSide page{stash, token, {}};
  page.ask(4);
  EXPECT_EQ(page.answered(), 1u);
  stash.clear();
  EXPECT_EQ(page.answered(), 4u);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(page.answers[i]->text, std::nullopt);
  // The writer's later runs and its end are dropped.
  stream.items("", "7,8,9,10,11,12");
  EXPECT_FALSE(stream.finish(commands::Answer{"[13]"}));
  EXPECT_EQ(stash.size(), 0u);
  for (const auto& a : page.answers) EXPECT_EQ(a->times, 1);
}

TEST(ShellBridgeProtocol, RunsHandedOnFromTwoThreadsKeepEachListsOrder) {
  using namespace std::chrono_literals;
  const std::vector<Member> members = {{"people", listed_people(3000), ""}, {"relationships", listed_people(3000), ""}};
  const Json expected = Json::parse(write_listing(members, nullptr));
  shell::AnswerStash stash(60s);
  std::string token;
  shell::StreamedAnswer stream(
      stash, [&](std::string_view t) { token = t; }, 1000, 500);
  // Each list written on a thread of its own; the rest, with both lists' last items, after both.
  std::string rests[2];
  {
    std::jthread a([&] { rests[0] = write_listing({members[0]}, &stream); });
    std::jthread b([&] { rests[1] = write_listing({members[1]}, &stream); });
  }
  std::string rest = R"({"people":)" + Json::parse(rests[0])["people"].dump() + R"(,"relationships":)" +
                     Json::parse(rests[1])["relationships"].dump() + "}";
  EXPECT_FALSE(stream.finish(commands::Answer{rest}));
  PageSide page{stash, token, {}};
  page.ask_to_end();
  auto value = page_value(page.texts());
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(*value, expected);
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
