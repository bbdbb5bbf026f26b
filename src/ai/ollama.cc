#include "ai/ollama.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "ai/ollama_testing.h"

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kBaseUrl = "http://127.0.0.1:11434";
constexpr std::chrono::milliseconds kListTimeout = 3s;
constexpr std::chrono::milliseconds kChatTimeout = 30s;

std::mutex override_mutex;
std::optional<std::string> base_url_override;
std::optional<std::chrono::milliseconds> chat_timeout_override;

std::string base_url() {
  std::lock_guard lock(override_mutex);
  return base_url_override ? *base_url_override : std::string(kBaseUrl);
}

std::chrono::milliseconds chat_timeout() {
  std::lock_guard lock(override_mutex);
  return chat_timeout_override.value_or(kChatTimeout);
}

struct HttpReply {
  long status = 0;
  std::string body;
};

size_t collect(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// One request with a fresh client: a GET, or a JSON POST when `json_body` is given.
Result<HttpReply> request(const std::string& url, std::chrono::milliseconds timeout,
                          const std::string* json_body) {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("Could not create an HTTP client");
  // An empty Expect header keeps curl from waiting for a "100 Continue" before a large body.
  curl_slist* list = nullptr;
  if (json_body != nullptr) {
    list = curl_slist_append(list, "Content-Type: application/json");
    if (list != nullptr) list = curl_slist_append(list, "Expect:");
    if (list == nullptr) return fail("Could not create an HTTP client");
  }
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, curl_slist_free_all);

  HttpReply reply;
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  // The server is on this machine: a proxy from the environment must not see the places asked about.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
  if (json_body != nullptr) {
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, json_body->c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json_body->size()));
  }
  CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) return fail(error[0] != '\0' ? std::string(error) : curl_easy_strerror(code));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

Result<nlohmann::json> parse_body(const std::string& body) {
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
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

Result<std::vector<std::string>> list_ollama_models() {
  auto reply = request(base_url() + "/api/tags", kListTimeout, nullptr);
  if (!reply) return fail(reply.error());
  auto body = parse_body(reply->body);
  if (!body) return fail(body.error());
  return ollama_model_names(*body);
}

std::string ollama_chat_body(const OllamaChat& chat) {
  // nlohmann::json keeps its keys sorted, which is the order the request goes out in.
  nlohmann::json body = {
      {"format", chat.format},
      {"messages",
       nlohmann::json::array({{{"content", chat.system_prompt}, {"role", "system"}},
                              {{"content", chat.user_prompt}, {"role", "user"}}})},
      {"model", chat.model},
      {"options", {{"temperature", 0}}},
      {"stream", false},
  };
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<std::string> ollama_chat_content(const OllamaChat& chat, std::string_view no_answer_text) {
  std::string body = ollama_chat_body(chat);
  std::string url = base_url() + "/api/chat";
  auto reply = request(url, chat_timeout(), &body);
  if (!reply) return fail(reply.error());
  if (reply->status >= 400 && reply->status <= 599) {
    return fail("HTTP status " + std::to_string(reply->status) + " from " + url);
  }
  auto parsed = parse_body(reply->body);
  if (!parsed) return fail(parsed.error());

  const nlohmann::json* content = nullptr;
  if (parsed->is_object()) {
    auto message = parsed->find("message");
    if (message != parsed->end() && message->is_object()) {
      auto found = message->find("content");
      if (found != message->end() && found->is_string()) content = &*found;
    }
  }
  if (content == nullptr) return fail(std::string(no_answer_text));
  return content->get<std::string>();
}

Result<nlohmann::json> ollama_chat(const OllamaChat& chat, std::string_view no_answer_text) {
  auto content = ollama_chat_content(chat, no_answer_text);
  if (!content) return fail(content.error());
  auto document = nlohmann::json::parse(*content, nullptr, false);
  if (document.is_discarded()) return fail("Model returned invalid structured output");
  return document;
}

namespace ollama_testing {

void override_base_url(std::string url) {
  std::lock_guard lock(override_mutex);
  base_url_override = std::move(url);
}

void override_chat_timeout(std::chrono::milliseconds timeout) {
  std::lock_guard lock(override_mutex);
  chat_timeout_override = timeout;
}

void clear_overrides() {
  std::lock_guard lock(override_mutex);
  base_url_override.reset();
  chat_timeout_override.reset();
}

}  // namespace ollama_testing
