/*
 * Reports whether the local model server answers and lists models, and reads or writes the consent
 * for place suggestions, which is kept as one catalogue row. Each probe is a coroutine over the
 * server's model list, and each blocking form runs its coroutine to the end with net::wait_for on
 * the calling thread. place_ai_status joins a read of the consent row with a fresh probe, and
 * set_place_ai_consent is the only writer of that row here.
 */
#include "ai/status.h"

#include "ai/ollama.h"
#include "db/sqlite.h"
#include "net/await.h"

namespace ai {

void to_json(nlohmann::ordered_json& j, const OllamaStatus& status) {
  j = nlohmann::ordered_json{{"available", status.available}, {"models", status.models}, {"message", status.message}};
}

void to_json(nlohmann::ordered_json& j, const PlaceAiStatus& status) {
  j = nlohmann::ordered_json{
      {"available", status.available}, {"consented", status.consented}, {"message", status.message}};
}

asio::awaitable<OllamaStatus> ollama_status_async(const net::Outside& outside) {
  auto listed = list_ollama_models_async(outside.model_server);
  // A failed listing, whatever its cause, becomes an unavailable status with a fixed message
  // rather than an error, so callers never see the server's failure text.
  auto models = co_await std::move(listed);
  if (!models) co_return OllamaStatus{false, {}, "Ollama is unavailable. Tree editing and issue checks still work."};
  if (models->empty()) co_return OllamaStatus{true, {}, "Ollama is running. Install a model to enable explanations."};
  co_return OllamaStatus{true, std::move(*models), "Ollama is ready."};
}

OllamaStatus ollama_status(const net::Outside& outside) { return net::wait_for(ollama_status_async(outside)); }

bool place_ai_consented(const Store& store) {
  auto conn = store.catalog();
  if (!conn) return false;
  auto value = db::query_text(*conn, "SELECT value FROM catalog_meta WHERE key='place_ai_consent:ollama'");
  return value && *value == "yes";
}

asio::awaitable<PlaceAiStatus> place_ai_status_async(const Store& store, const net::Outside& outside) {
  // The consent is read before the probe starts and does not depend on it, so a server that is
  // down still reports the stored consent.
  bool consented = place_ai_consented(store);
  auto probed = ollama_status_async(outside);
  OllamaStatus probe = co_await std::move(probed);
  if (!probe.available) {
    co_return PlaceAiStatus{false, consented,
                            "AI suggestions are unavailable. Offline and manual resolution remain available."};
  }
  // A server that answers but lists no models is not available for suggestions, although the
  // message is the same as when it lists some.
  co_return PlaceAiStatus{!probe.models.empty(), consented,
                          "Local Ollama suggestions are available. No external AI provider is configured."};
}

PlaceAiStatus place_ai_status(const Store& store, const net::Outside& outside) {
  return net::wait_for(place_ai_status_async(store, outside));
}

Status set_place_ai_consent(const Store& store, bool consented) {
  auto conn = store.catalog();
  if (!conn) return fail(conn.error());
  // The upsert keeps one row for the key: calling again replaces the value instead of failing on
  // the key's uniqueness.
  return db::execute(*conn,
                     "INSERT INTO catalog_meta(key,value) VALUES('place_ai_consent:ollama',?1) "
                     "ON CONFLICT(key) DO UPDATE SET value=excluded.value",
                     consented ? "yes" : "");
}

}  // namespace ai
