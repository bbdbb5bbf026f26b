#pragma once
// Whether the local model server can be used, and the user's consent to send recorded places to it.
// The server is probed afresh on every call; the consent is one value of the catalogue, global to the
// installation. Nothing here touches a tree.

#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "base/result.h"
#include "db/store.h"

namespace ai {

struct OllamaStatus {
  bool available = false;           // the server answered with JSON
  std::vector<std::string> models;  // in the server's order; empty when unavailable
  std::string message;
  bool operator==(const OllamaStatus&) const = default;
};
void to_json(nlohmann::ordered_json& j, const OllamaStatus& status);

struct PlaceAiStatus {
  bool available = false;  // the server answered and lists at least one model
  bool consented = false;
  std::string message;
  bool operator==(const PlaceAiStatus&) const = default;
};
void to_json(nlohmann::ordered_json& j, const PlaceAiStatus& status);

// Probes the server's model list. Never fails: no JSON answer reads as unavailable.
asio::awaitable<OllamaStatus> ollama_status_async();
OllamaStatus ollama_status();

// True only when the stored consent is exactly "yes"; a missing row or an unreadable catalogue is no
// consent.
bool place_ai_consented(const Store& store);

// The consent together with a fresh probe, for the place suggestions. Never fails.
asio::awaitable<PlaceAiStatus> place_ai_status_async(const Store& store);
PlaceAiStatus place_ai_status(const Store& store);

// Stores the consent as "yes", or withdraws it as "", creating the row when there is none. Fails
// with the catalogue's or the database's text.
Status set_place_ai_consent(const Store& store, bool consented);

}  // namespace ai
