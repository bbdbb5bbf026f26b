/*
 * Tests the text that crosses between the page and the shell. Calls are read into a command, its
 * arguments and an optional reuse of an earlier answer. Replies and answer parts go out as JSON
 * without NUL, with non-ASCII escaped. The file also covers scripts that deliver channel messages,
 * the open dialog's options and answers, which URIs are the program's own, and the content
 * security policy the page gets.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/answer_parts.h"
#include "shell/bridge_protocol.h"
#include "shell/dialog_options.h"
#include "shell/policy.h"

namespace {

using shell::Json;

TEST(ShellBridgeProtocol, ReadsCalls) {
  auto call = shell::parse_call(R"({"command":"list_people","args":{"treeId":"t","search":null}})");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->command, "list_people");
  EXPECT_EQ(call->args.dump(), R"({"treeId":"t","search":null})");  // key order kept

  // reuse must be an object with an answer token and a list of list names; a call without it
  // leaves reuse empty, as the last check shows.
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

  // Text that is no JSON at all is refused with the same sentence as JSON that is not an object. A
  // reuse that is not text, that lacks its lists, or whose lists hold anything but text is refused
  // under the command's name.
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
  // A success carries "ok":true with "value", and a failure carries "ok":false with the bare
  // sentence under "error".
  EXPECT_EQ(shell::reply_text(Json{{"id", "a"}}), R"({"ok":true,"value":{"id":"a"}})");
  EXPECT_EQ(shell::reply_text(Json(nullptr)), R"({"ok":true,"value":null})");
  EXPECT_EQ(shell::reply_text(Result<Json>(fail("Tree not found"))), R"({"ok":false,"error":"Tree not found"})");
  // Non-ASCII text travels escaped, so it is safe inside script source; bad UTF-8 cannot break it.
  EXPECT_EQ(shell::reply_text(Json("Brontë\u2028")), R"({"ok":true,"value":"Bront\u00eb\u2028"})");
  // The byte 0xFF is no UTF-8 and becomes U+FFFD rather than failing the reply.
  EXPECT_EQ(shell::reply_text(Json(std::string("a\xff"))), R"({"ok":true,"value":"a\ufffd"})");
  // A command's answer arrives as text already and goes out as it is.
  EXPECT_EQ(shell::reply_text(Result<commands::Answer>(commands::Answer{R"([{"name":"Brontë"}])"})),
            R"({"ok":true,"value":[{"name":"Brontë"}]})");
  // Unlike a Json value, the Answer's raw "Brontë" above is not escaped. A failed Answer gives the
  // same error shape as a failed Json.
  EXPECT_EQ(shell::reply_text(Result<commands::Answer>(fail("Tree not found"))),
            R"({"ok":false,"error":"Tree not found"})");
}

// Every reply and every part reaches the page as a C string (the reply's message), and an empty
// one means "no part": no reply may hold a NUL (a part is JSON text, which holds none), and no part
// the page takes may be empty.
TEST(ShellBridgeProtocol, RepliesAndPartsCrossAsTextWithoutNul) {
  // The NUL sits in a value, in a key and in an error sentence; each reply must carry it escaped.
  const std::string nul("a\0b", 3);
  std::vector<std::string> replies = {
      shell::reply_text(Json(nul)),
      shell::reply_text(Json{{nul, nul}}),
      shell::reply_text(Result<Json>(fail(nul))),
      shell::reply_text(Result<commands::Answer>(fail(nul))),
  };
  for (const auto& text : replies) EXPECT_EQ(text.find('\0'), std::string::npos) << text;
  // An empty part of list items reaches the page as the empty list "[]", never as empty text,
  // which would read as "no part".
  EXPECT_EQ(shell::page_text({std::make_shared<const std::string>(""), 0, 0, true}), "[]");
  // The parts of a large answer, of lists and of one long text alike.
  std::string list = "[";
  // About 3 MB of small items, and below a 3 MB string: both are larger than one part, so each
  // packs into several.
  for (int i = 0; i < 1'000'000; ++i) list += "12,";
  list += "12]";
  for (std::string answer : {list, "\"" + std::string(3'000'000, 'x') + "\""}) {
    auto packed = shell::pack_answer(std::move(answer));
    ASSERT_GT(packed.parts.size(), 1u);
    for (const auto& part : packed.parts) {
      // A part with page set already holds its page text; any other one is turned into it by
      // page_text.
      std::string page = part.page ? *part.text : shell::page_text(part);
      EXPECT_FALSE(page.empty());
    }
  }
}

TEST(ShellBridgeProtocol, ChannelScriptsTakeOnlyNumericIds) {
  // The id goes into the script as a bare number and the message as dumped JSON, in its key order.
  auto script = shell::channel_delivery_script("17", Json{{"message", {{"phase", "people"}}}, {"index", 0}});
  ASSERT_TRUE(script) << script.error();
  EXPECT_EQ(*script, R"(window.__wendrakeChannelMessage(17, {"message":{"phase":"people"},"index":0});)");
  // Only plain digits of bounded length pass: the empty id, injected code, the prefixed form, a
  // sign, an exponent and a twenty-digit number are all refused.
  for (const char* id : {"", "1); alert(1", "__CHANNEL__:3", "-1", "1e3", "12345678901234567890"}) {
    EXPECT_FALSE(shell::channel_delivery_script(id, Json::object())) << id;
  }
}

TEST(ShellBridgeProtocol, DialogOptions) {
  // Absent options mean one file and no filters.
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
  // A leading dot is taken off an extension and an empty one is dropped: "ged", ".zip", "" become
  // ged and zip. A filter without a name is kept.
  EXPECT_EQ(full->filters[0].extensions, (std::vector<std::string>{"ged", "zip"}));
  EXPECT_EQ(full->filters[1].extensions, (std::vector<std::string>{"*"}));

  // A filter must be an object with a list of text extensions; a name alone does not do.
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
  // Nothing chosen is null whether or not many were allowed. One chosen is a single string, and
  // with multiple set the paths come as a list.
  EXPECT_TRUE(shell::open_dialog_answer(single, {}).is_null());
  EXPECT_TRUE(shell::open_dialog_answer(many, {}).is_null());
  EXPECT_EQ(shell::open_dialog_answer(single, {"/a.ged"}), Json("/a.ged"));
  EXPECT_EQ(shell::open_dialog_answer(many, {"/a.ged", "/b.ged"}), Json::parse(R"(["/a.ged","/b.ged"])"));
}

// Only scheme wendrake with host exactly app, followed by the end, a slash or a query, is the
// program's own. A longer host, a subdomain, a user part or another scheme is not.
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
  // The whole policy is compared as one string, so any change to a directive or to their order
  // shows here.
  EXPECT_EQ(shell::content_security_policy(),
            "default-src 'self'; img-src 'self' wendrake://app data:; style-src 'self' 'unsafe-inline'; "
            "font-src 'self'; connect-src 'self' wendrake://app; script-src 'self'");
}

}  // namespace
