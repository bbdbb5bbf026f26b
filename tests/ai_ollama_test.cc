// The local model server's interface against a fake server on loopback: the model list, the chat
// request as it goes out, and how each kind of reply is read or refused.

#include <gtest/gtest.h>

#include <chrono>

#include "ai/ollama.h"
#include "ai_fake_ollama.h"
#include "net/await.h"

namespace {

using ai_test::FakeOllama;
using ai_test::NoServer;
using namespace std::chrono_literals;

// Tests of the local model server client, each request run to completion by net::wait_for against
// a FakeOllama that answers with one fixed status and body (or stays silent) and records what it
// received. Listing models reads names from a JSON body whatever the status. A chat turn is
// checked in a fixed order: status, then whether the body parses, then the message content, then
// whether that content is exactly one JSON document. Both calls share the kMaxModelReplyBytes cap,
// and each test builds its own server so the recorded requests belong to that test alone.
constexpr std::string_view kNoAnswer = "Model returned no suggestion";
// kNoAnswer is only the text these tests pass in as no_answer for a reply without string content,
// whereas kInvalid is the library's own text for content that is not exactly one JSON document.
constexpr std::string_view kInvalid = "Model returned invalid structured output";

// The requests waited for on the test's thread.
Result<std::vector<std::string>> list_models(const net::ModelServer& server) {
  // wait_for blocks the test's thread until the request settles, so the result and the server's
  // record are both complete when read.
  return net::wait_for(ai::list_ollama_models_async(server));
}
// The third argument is the text the call returns when the reply has no usable message content;
// passing kNoAnswer lets cases compare that error exactly.
Result<nlohmann::json> chat(const net::ModelServer& server, const ai::OllamaChat& turn, std::string_view no_answer) {
  return net::wait_for(ai::ollama_chat_async(server, turn, std::string(no_answer)));
}

// The status is not checked for the model list: a 404 with a JSON body gives an empty list rather
// than an error, and a 500 that still carries a models array yields its names.
TEST(OllamaModels, NamesAreReadWhateverTheStatus) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::vector<std::string> models;
  };
  // Only entries that are objects with a string "name" are kept, in order; in the second case five
  // entries give just "ok", and its extra "size" key is ignored. Any top-level shape other than an
  // object with a models array gives an empty list.
  const std::vector<Case> cases = {
      {"two models in order",
       200,
       R"({"models":[{"name":"qwen2.5:7b"},{"name":"llama3.1:8b"}]})",
       {"qwen2.5:7b", "llama3.1:8b"}},
      {"entries without a string name skipped",
       200,
       R"({"models":[{"name":7},{"model":"x"},"bare",null,{"name":"ok","size":1}]})",
       {"ok"}},
      {"no models key", 200, R"({"version":"0.5"})", {}},
      {"models not an array", 200, R"({"models":{"name":"x"}})", {}},
      {"top level an array", 200, R"([{"name":"x"}])", {}},
      {"top level a string", 200, R"("llama")", {}},
      {"error status with a JSON error", 404, R"({"error":"page not found"})", {}},
      {"server error with models still read", 500, R"({"models":[{"name":"m"}]})", {"m"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server per case makes received() hold exactly this case's request.
    FakeOllama server(c.status, c.body);
    auto models = list_models(server.model_server());
    ASSERT_TRUE(models) << models.error();
    EXPECT_EQ(*models, c.models);
    // Each listing is one GET of /api/tags, with no retry or second request.
    auto sent = server.received();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].target, "/api/tags");
  }
}

// A body that does not parse as JSON, the empty body included, fails with a fixed sentence, unlike
// parseable JSON of the wrong shape, which gives an empty list.
TEST(OllamaModels, NoJsonAnswerIsAnError) {
  {
    SCOPED_TRACE("body not JSON");
    FakeOllama server(200, "<html>hello</html>");
    auto models = list_models(server.model_server());
    ASSERT_FALSE(models);
    EXPECT_EQ(models.error(), "The model server's reply could not be read");
  }
  {
    SCOPED_TRACE("empty body");
    FakeOllama server(200, "");
    EXPECT_FALSE(list_models(server.model_server()));
  }
  {
    // The refusal text comes from the network client, so only its presence is checked.
    SCOPED_TRACE("connection refused");
    NoServer down;
    auto models = list_models(down.model_server());
    ASSERT_FALSE(models);
    EXPECT_FALSE(models.error().empty());
  }
}

TEST(OllamaModels, SilentServerTimesOutAfterThreeSeconds) {
  // silent=true leaves the request unanswered; the bounds of 2900ms and 6s allow for scheduling
  // slack around a time-out of about three seconds.
  FakeOllama server(200, "{}", /*silent=*/true);
  auto start = std::chrono::steady_clock::now();
  auto models = list_models(server.model_server());
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(models);
  EXPECT_GE(took, 2900ms);
  EXPECT_LT(took, 6s);
}

// The values exercise escaping: the model keeps its surrounding spaces, the system prompt has a
// newline, and the user prompt has quotes and non-ASCII letters.
ai::OllamaChat sample_chat() {
  return ai::OllamaChat{
      .model = " llama3.1:8b ",
      .format = nlohmann::json::parse(
          R"({"type":"object","required":["places"],"properties":{"places":{"type":"array","items":{"type":"string"}}}})"),
      .system_prompt = "You are careful.\nAnswer in JSON.",
      .user_prompt = "Where is \"Kirkby\"? ünïcödé",
  };
}

TEST(OllamaChatTurn, RequestGoesOutSortedCompactAndUnstreamed) {
  FakeOllama server(200, R"({"message":{"role":"assistant","content":"{}"}})");
  auto answer = chat(server.model_server(), sample_chat(), kNoAnswer);
  ASSERT_TRUE(answer) << answer.error();

  auto sent = server.received();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].target, "/api/chat");
  // The header is looked for as a whole line in the raw header text recorded by the fake, with a
  // lower-case name and its CRLF ending.
  EXPECT_NE(sent[0].headers.find("content-type: application/json\r\n"), std::string::npos) << sent[0].headers;
  EXPECT_EQ(sent[0].body, R"({"format":{"properties":{"places":{"items":{"type":"string"},"type":"array"}},)"
                          R"("required":["places"],"type":"object"},)"
                          R"("messages":[{"content":"You are careful.\nAnswer in JSON.","role":"system"},)"
                          R"({"content":"Where is \"Kirkby\"? ünïcödé","role":"user"}],)"
                          R"("model":" llama3.1:8b ","options":{"temperature":0},"stream":false})");
}

// ollama_chat_body builds the body without sending it; the lone byte is not valid UTF-8, so it
// becomes U+FFFD (bytes EF BF BD) instead of failing, and the body still parses.
TEST(OllamaChatTurn, PromptWithBrokenUtf8IsSentWithReplacementCharacters) {
  ai::OllamaChat chat = sample_chat();
  chat.user_prompt = "Born in K\xf6ln";  // a Latin-1 byte that slipped through
  std::string body = ai::ollama_chat_body(chat);
  EXPECT_NE(body.find("Born in K\xef\xbf\xbdln"), std::string::npos) << body;
  EXPECT_TRUE(nlohmann::json::accept(body));
}

// The order of checks decides each error: a 500 whose content is valid still fails on its status,
// a body that does not parse fails before any content check, a missing or non-string message
// content gives the caller's no_answer, and only then must the content be one JSON document, with
// surrounding whitespace allowed.
TEST(OllamaChatTurn, RepliesAreReadOrRefusedInOrder) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::optional<nlohmann::json> document;  // none: refused
    std::string error;                       // exact text; empty: any client or reader text
  };
  const std::vector<Case> cases = {
      {"one document", 200, R"({"message":{"content":"{\"places\":[\"York\"]}"}})",
       nlohmann::json{{"places", {"York"}}}, ""},
      {"whitespace around the document", 200, R"({"message":{"content":" \n\t[1,2] \r\n"}})",
       nlohmann::json::array({1, 2}), ""},
      {"a bare string document", 200, R"({"message":{"content":"\"York\""}})", nlohmann::json("York"), ""},
      {"no message", 200, R"({"done":true})", std::nullopt, std::string(kNoAnswer)},
      {"message not an object", 200, R"({"message":"hi"})", std::nullopt, std::string(kNoAnswer)},
      {"content missing", 200, R"({"message":{"role":"assistant"}})", std::nullopt, std::string(kNoAnswer)},
      {"content not a string", 200, R"({"message":{"content":{"places":[]}}})", std::nullopt, std::string(kNoAnswer)},
      {"reply an array", 200, R"([{"message":{"content":"{}"}}])", std::nullopt, std::string(kNoAnswer)},
      {"content empty", 200, R"({"message":{"content":""}})", std::nullopt, std::string(kInvalid)},
      {"content prose", 200, R"({"message":{"content":"Sure! Here it is"}})", std::nullopt, std::string(kInvalid)},
      {"trailing text", 200, R"({"message":{"content":"{} and more"}})", std::nullopt, std::string(kInvalid)},
      {"two documents", 200, R"({"message":{"content":"{}{}"}})", std::nullopt, std::string(kInvalid)},
      {"cut short", 200, R"({"message":{"content":"{\"places\":["}})", std::nullopt, std::string(kInvalid)},
      {"body not JSON", 200, "not json", std::nullopt, "The model server's reply could not be read"},
      {"error status before content", 500, R"({"message":{"content":"{}"}})", std::nullopt, "HTTP status 500 from "},
      {"client error status", 400, R"({"error":"model not found"})", std::nullopt, "HTTP status 400 from "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOllama server(c.status, c.body);
    auto answer = chat(server.model_server(), sample_chat(), kNoAnswer);
    if (c.document) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(*answer, *c.document);
      continue;
    }
    // dump() shows the document that came back when a case meant to be refused was accepted.
    ASSERT_FALSE(answer) << answer->dump();
    // Status errors end with the request URL, so the expected text is completed with this server's
    // base URL; for example a 500 gives "HTTP status 500 from " followed by the base URL and
    // "/api/chat".
    if (c.error.starts_with("HTTP status")) {
      EXPECT_EQ(answer.error(), c.error + server.base_url() + "/api/chat");
    } else if (!c.error.empty()) {
      EXPECT_EQ(answer.error(), c.error);
    } else {
      EXPECT_NE(answer.error(), kNoAnswer);
      EXPECT_NE(answer.error(), kInvalid);
      EXPECT_FALSE(answer.error().empty());
    }
  }
}

// Failures below the HTTP level pass on the client's own text rather than the caller's no_answer.
TEST(OllamaChatTurn, UnreachableOrSilentServerFailsWithTheClientsText) {
  {
    SCOPED_TRACE("connection refused");
    NoServer down;
    auto answer = chat(down.model_server(), sample_chat(), kNoAnswer);
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error(), kNoAnswer);
    EXPECT_FALSE(answer.error().empty());
  }
  {
    SCOPED_TRACE("no answer within the time-out");
    FakeOllama server(200, "{}", /*silent=*/true);
    net::ModelServer quick = server.model_server();
    // chat_timeout on the ModelServer sets the chat's limit; finishing in under 3s shows that the
    // chat uses this field and not the listing's three seconds.
    quick.chat_timeout = 400ms;
    auto start = std::chrono::steady_clock::now();
    auto answer = chat(quick, sample_chat(), kNoAnswer);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find("timed out"), std::string::npos) << answer.error();
    EXPECT_LT(took, 3s);
    // One recorded request shows that a timed-out chat is not sent again.
    EXPECT_EQ(server.received().size(), 1u);  // never retried
  }
}

// A reply of exactly kMaxModelReplyBytes is read and one byte more is refused with a fixed
// sentence; the model list has the same cap.
TEST(OllamaReplies, LargerThanEightMebibytesAreRefusedWithASentence) {
  constexpr std::string_view kTooLarge = "The model server's reply is larger than 8 MiB";
  // A chat reply of exactly `size` bytes whose content is one long JSON string.
  auto chat_reply = [](size_t size) {
    // head ends with an escaped quote and tail begins with one, so the content text is itself a
    // quoted JSON string and parses to a string. head is 25 bytes and tail 5, so the filler is
    // size minus 30 and the whole reply is exactly size bytes.
    const std::string head = R"({"message":{"content":"\")";
    const std::string tail = R"(\""}})";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  {
    SCOPED_TRACE("at the limit");
    FakeOllama server(200, chat_reply(ai::kMaxModelReplyBytes));
    auto answer = chat(server.model_server(), sample_chat(), kNoAnswer);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->is_string());
  }
  {
    SCOPED_TRACE("one byte over");
    FakeOllama server(200, chat_reply(ai::kMaxModelReplyBytes + 1));
    auto answer = chat(server.model_server(), sample_chat(), kNoAnswer);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), kTooLarge);
  }
  {
    SCOPED_TRACE("a model list far too large");
    std::string models = R"({"models":[)";
    while (models.size() < 2 * ai::kMaxModelReplyBytes) models += R"({"name":"model-with-a-long-name:latest"},)";
    models += R"({"name":"last"}]})";
    FakeOllama server(200, models);
    auto listed = list_models(server.model_server());
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), kTooLarge);
  }
}

}  // namespace
