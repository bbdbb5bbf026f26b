#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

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

// The bytes of one gzip stream, inflated.
std::string gunzip(std::string_view packed) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  std::string out;
  char buffer[65536];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  EXPECT_EQ(status, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

TEST(ShellBridgeProtocol, LargeAnswersAreFetchedOnceUnderAnUnguessableToken) {
  using namespace std::chrono_literals;
  shell::AnswerStash stash(60s);
  auto start = shell::AnswerStash::Clock::time_point{} + 1h;
  auto kept = stash.put({"first", "second"}, start);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->parts, 2u);
  auto other = stash.put({"[]"}, start);
  ASSERT_TRUE(other);
  EXPECT_NE(kept->token, other->token);
  EXPECT_EQ(kept->token.size(), 32u);  // 128 random bits

  // The page is told where to fetch; the page script fetches from our own origin only.
  EXPECT_EQ(shell::fetch_reply_text(kept->token, 2), R"({"ok":true,"fetch":")" + kept->token + R"(","parts":2})");
  EXPECT_NE(std::string(shell::kPageScript).find(std::string(shell::kOrigin) + std::string(shell::kAnswerPath)),
            std::string::npos);
  const std::string path = std::string(shell::kAnswerPath) + kept->token + "/1";
  auto name = shell::answer_part_of(path);
  ASSERT_TRUE(name);
  EXPECT_EQ(name->token, kept->token);
  EXPECT_EQ(name->index, 1u);

  // Each part handed out once, in any order; the answer is gone after its last part.
  EXPECT_EQ(stash.take("0123456789abcdef0123456789abcdef", 0), std::nullopt);
  EXPECT_EQ(stash.take(kept->token, 2), std::nullopt);
  EXPECT_EQ(stash.take(kept->token, 1), "second");
  EXPECT_EQ(stash.take(kept->token, 1), std::nullopt);
  EXPECT_EQ(stash.size(), 2u);
  EXPECT_EQ(stash.take(kept->token, 0), "first");
  EXPECT_EQ(stash.take(kept->token, 0), std::nullopt);
  EXPECT_EQ(stash.size(), 1u);

  // One never fetched is freed after its lifetime, and all of them when the page goes.
  stash.expire(start + 59s);
  EXPECT_EQ(stash.size(), 1u);
  stash.expire(start + 60s);
  EXPECT_EQ(stash.size(), 0u);
  ASSERT_TRUE(stash.put({"[1]"}, start));
  stash.clear();
  EXPECT_EQ(stash.size(), 0u);

  // Only a well-formed token and part index under the answers' path name a part.
  const std::string token = "0123456789abcdef0123456789abcdef";
  for (const std::string& bad : std::vector<std::string>{"/__answer/" + token,
                           "/__answer/" + token + "/", "/__answer/" + token + "/01",
                           "/__answer/" + token + "/-1", "/__answer/" + token + "/123", "/__answer/" + token + "/0/x",
                           "/__answer/0123456789ABCDEF0123456789ABCDEF/0", "/__answer/" + token.substr(1) + "/0",
                           "/__answer/../index.html", "/index.html", "/x/__answer/" + token + "/0"}) {
    EXPECT_EQ(shell::answer_part_of(bad).has_value(), false) << bad;
  }
}

TEST(ShellBridgeProtocol, AnAnswerIsPackedInGzipPartsCutBetweenCharacters) {
  // Two-, three- and four-byte characters throughout, so that most even cuts fall inside one.
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "ë€😀,";
  for (std::size_t part_size : {std::size_t{1000}, text.size(), shell::kAnswerPartSize}) {
    auto parts = shell::pack_answer(std::string(text), part_size);
    ASSERT_TRUE(parts) << parts.error();
    EXPECT_EQ(parts->size(), std::min<std::size_t>((text.size() + part_size - 1) / part_size, shell::kMaxAnswerParts));
    std::string joined;
    for (const auto& packed : *parts) {
      auto bytes = gunzip(packed);
      ASSERT_FALSE(bytes.empty());
      EXPECT_NE(static_cast<unsigned char>(bytes.front()) & 0xC0, 0x80) << "a part starts inside a character";
      joined += bytes;
    }
    EXPECT_EQ(joined, text) << part_size;
  }
  auto empty = shell::pack_answer(std::string());
  ASSERT_TRUE(empty);
  ASSERT_EQ(empty->size(), 1u);
  EXPECT_EQ(gunzip(empty->front()), "");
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
