#pragma once
// The local model server (net::ModelServer: on the loopback address unless a run says otherwise), over
// plain HTTP: its model list and one chat turn
// with a JSON schema for the answer. Every call makes a request of its own; nothing is kept between
// calls, so several requests may be in flight at once. The asynchronous forms hold no thread while
// the server thinks; the plain forms wait on the calling thread (tests, tools).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "base/result.h"
#include "net/outside.h"

namespace ai {

// One question for the chat endpoint.
struct OllamaChat {
  std::string model;          // exactly as the page sent it, untrimmed
  nlohmann::json format;      // the JSON schema the answer must satisfy
  std::string system_prompt;  // sent with role "system"
  std::string user_prompt;    // sent with role "user"
};

// A reply of the server larger than this is refused rather than read into memory.
inline constexpr size_t kMaxModelReplyBytes = 8 * 1024 * 1024;

// Asks the server for its installed models (`server.list_timeout`, 3 seconds, for the whole request). Answers the model
// names in the server's order whatever the status code, as long as the body is JSON; fails with the
// HTTP client's text when the request cannot be made or times out, "The model server's reply is
// larger than 8 MiB", or the JSON reader's text when the body is not JSON.
asio::awaitable<Result<std::vector<std::string>>> list_ollama_models_async(net::ModelServer server);

// The models of a model-list reply: `name` of each element of the top-level object's array
// `models`, where that is a string; anything else lists nothing.
std::vector<std::string> ollama_model_names(const nlohmann::json& reply);

// The compact request body of a chat turn: keys in alphabetical order at every depth, temperature
// the integer 0, no streaming.
std::string ollama_chat_body(const OllamaChat& chat);

// Sends one chat turn (`server.chat_timeout`, 30 seconds, for the whole request; never retried) and answers the one
// JSON document that the reply's `message.content` holds. Fails, in this order, with the HTTP client's text (no
// connection, time-out, status 400 to 599), "The model server's reply is larger than 8 MiB", the JSON reader's text
// (body not JSON), `no_answer_text` (no string `content` in `message`), or "Model returned invalid structured output"
// (the content is not exactly one JSON document).
asio::awaitable<Result<nlohmann::json>> ollama_chat_async(net::ModelServer server, OllamaChat chat,
                                                          std::string no_answer_text);

// The same turn, answering the reply's `message.content` text unread, for callers that read it with a
// stricter reader of their own (one that refuses a key given twice). Fails as `ollama_chat` does up to
// and including `no_answer_text`.
asio::awaitable<Result<std::string>> ollama_chat_content_async(net::ModelServer server, OllamaChat chat,
                                                               std::string no_answer_text);

}  // namespace ai
