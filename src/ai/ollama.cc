/*
 * Talks to the local model server over HTTP through net::Request. request builds one GET or JSON
 * POST that is limited to this machine and to kMaxModelReplyBytes. It maps an oversized reply or a
 * curl failure to a failure text. The model list and the chat turn both parse the body with
 * parse_body, which replaces the JSON reader's message with a fixed one. The chat turn also
 * rejects statuses 400 to 599 and extracts message.content, and ollama_chat_async parses that
 * content as JSON once more.
 */
#include "ai/ollama.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "net/await.h"
#include "net/http.h"

namespace ai {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kTooLarge = "The model server's reply is larger than 8 MiB";
// The JSON reader's own message ("[json.exception.parse_error.101] ...") means nothing to the
// user who reads it in the model's line.
constexpr std::string_view kUnreadable = "The model server's reply could not be read";
// Ties kTooLarge's wording to the constant: changing the limit breaks the build until the text is
// changed too.
static_assert(kMaxModelReplyBytes == 8 * 1024 * 1024, "the refusal names the limit");

struct HttpReply {
  long status = 0;
  std::string body;
};

// One request: a GET, or a JSON POST when `json_body` is given.
asio::awaitable<Result<HttpReply>> request(std::string url, std::chrono::milliseconds timeout,
                                           std::optional<std::string> json_body) {
  auto prepared = net::Request::make({std::move(url), net::Reach::this_machine, timeout});
  if (!prepared) co_return fail("Could not create an HTTP client");
  // A failure to attach the JSON body reports the same text as a failure to create the client.
  if (json_body && !prepared->post_json(std::move(*json_body))) co_return fail("Could not create an HTTP client");
  prepared->limit_reply(kMaxModelReplyBytes);
  auto sent = net::perform(std::move(*prepared));
  net::Reply reply = co_await std::move(sent);
  // too_large is checked before the curl code, so an oversized reply reports the size refusal
  // rather than the transfer error.
  if (reply.too_large) co_return fail(std::string(kTooLarge));
  if (reply.code != CURLE_OK) co_return fail(std::move(reply.error));
  // Any HTTP status is passed on; each caller decides which statuses count as errors.
  co_return HttpReply{reply.status, std::move(reply.body)};
}

Result<nlohmann::json> parse_body(const std::string& body) {
  // With exceptions disabled, bad input yields a discarded value instead of throwing.
  auto document = nlohmann::json::parse(body, nullptr, false);
  if (document.is_discarded()) return fail(std::string(kUnreadable));
  return document;
}

}  // namespace

std::vector<std::string> ollama_model_names(const nlohmann::json& reply) {
  std::vector<std::string> names;
  if (!reply.is_object()) return names;
  auto models = reply.find("models");
  if (models == reply.end() || !models->is_array()) return names;
  for (const auto& model : *models) {
    if (!model.is_object()) continue;
    auto name = model.find("name");
    if (name != model.end() && name->is_string()) names.push_back(name->get<std::string>());
  }
  return names;
}

asio::awaitable<Result<std::vector<std::string>>> list_ollama_models_async(net::ModelServer server) {
  // No status check follows, so a JSON error body is still read for names and usually lists none.
  auto sent = request(server.base_url + "/api/tags", server.list_timeout, std::nullopt);
  auto reply = co_await std::move(sent);
  if (!reply) co_return fail(reply.error());
  auto body = parse_body(reply->body);
  if (!body) co_return fail(body.error());
  co_return ollama_model_names(*body);
}

std::string ollama_chat_body(const OllamaChat& chat) {
  // nlohmann::json keeps its keys sorted, which is the order the request goes out in.
  nlohmann::json body = {
      {"format", chat.format},
      {"messages", nlohmann::json::array({{{"content", chat.system_prompt}, {"role", "system"}},
                                          {{"content", chat.user_prompt}, {"role", "user"}}})},
      {"model", chat.model},
      {"options", {{"temperature", 0}}},
      {"stream", false},
  };
  // The replace handler substitutes invalid UTF-8 in the prompts instead of throwing.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

asio::awaitable<Result<std::string>> ollama_chat_content_async(net::ModelServer server, OllamaChat chat,
                                                               std::string no_answer_text) {
  std::string url = server.base_url + "/api/chat";
  auto sent = request(url, server.chat_timeout, ollama_chat_body(chat));
  auto reply = co_await std::move(sent);
  if (!reply) co_return fail(reply.error());
  // Statuses 400 to 599 fail with the status and the URL; the bodies of other statuses are read as
  // answers.
  if (reply->status >= 400 && reply->status <= 599) {
    co_return fail("HTTP status " + std::to_string(reply->status) + " from " + url);
  }
  auto parsed = parse_body(reply->body);
  if (!parsed) co_return fail(parsed.error());

  const nlohmann::json* content = nullptr;
  if (parsed->is_object()) {
    auto message = parsed->find("message");
    if (message != parsed->end() && message->is_object()) {
      auto found = message->find("content");
      if (found != message->end() && found->is_string()) content = &*found;
    }
  }
  // A missing message, a message that is not an object, or content that is not a string all give
  // the caller's no_answer_text.
  if (content == nullptr) co_return fail(std::move(no_answer_text));
  co_return content->get<std::string>();
}

asio::awaitable<Result<nlohmann::json>> ollama_chat_async(net::ModelServer server, OllamaChat chat,
                                                          std::string no_answer_text) {
  auto turn = ollama_chat_content_async(std::move(server), std::move(chat), std::move(no_answer_text));
  auto content = co_await std::move(turn);
  if (!content) co_return fail(content.error());
  auto document = nlohmann::json::parse(*content, nullptr, false);
  if (document.is_discarded()) co_return fail("Model returned invalid structured output");
  co_return document;
}

}  // namespace ai
