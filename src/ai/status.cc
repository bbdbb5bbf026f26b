#include "ai/status.h"

#include "ai/ollama.h"
#include "db/sqlite.h"

void to_json(nlohmann::ordered_json& j, const OllamaStatus& status) {
  j = nlohmann::ordered_json{
      {"available", status.available}, {"models", status.models}, {"message", status.message}};
}

void to_json(nlohmann::ordered_json& j, const PlaceAiStatus& status) {
  j = nlohmann::ordered_json{
      {"available", status.available}, {"consented", status.consented}, {"message", status.message}};
}

OllamaStatus ollama_status() {
  auto models = list_ollama_models();
  if (!models) return {false, {}, "Ollama is unavailable. Tree editing and issue checks still work."};
  if (models->empty()) return {true, {}, "Ollama is running. Install a model to enable explanations."};
  return {true, std::move(*models), "Ollama is ready."};
}

bool place_ai_consented(const Store& store) {
  auto conn = store.catalog();
  if (!conn) return false;
  auto value = db::query_text(*conn, "SELECT value FROM catalog_meta WHERE key='place_ai_consent:ollama'");
  return value && *value == "yes";
}

PlaceAiStatus place_ai_status(const Store& store) {
  bool consented = place_ai_consented(store);
  OllamaStatus probe = ollama_status();
  if (!probe.available) {
    return {false, consented, "AI suggestions are unavailable. Offline and manual resolution remain available."};
  }
  return {!probe.models.empty(), consented,
          "Local Ollama suggestions are available. No external AI provider is configured."};
}

Status set_place_ai_consent(const Store& store, bool consented) {
  auto conn = store.catalog();
  if (!conn) return fail(conn.error());
  return db::execute(*conn,
                     "INSERT INTO catalog_meta(key,value) VALUES('place_ai_consent:ollama',?1) "
                     "ON CONFLICT(key) DO UPDATE SET value=excluded.value",
                     consented ? "yes" : "");
}
