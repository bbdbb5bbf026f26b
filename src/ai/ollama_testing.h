#pragma once
// For tests only: points the local model requests at a fake server and shortens the chat turn's
// time-out. The program's commands and options never reach these.

#include <chrono>
#include <string>

namespace ai {

namespace ollama_testing {

// Every request goes to `base_url` (such as "http://127.0.0.1:40123") instead of the server's
// standard address until cleared.
void override_base_url(std::string base_url);

// The chat turn gives up after `timeout` instead of its usual 30 seconds until cleared.
void override_chat_timeout(std::chrono::milliseconds timeout);

void clear_overrides();

}  // namespace ollama_testing

}  // namespace ai
