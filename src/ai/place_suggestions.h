#pragma once
// Likely places for one recorded place, proposed by the local model after the user's consent. The
// answer is only shown for the user to adopt or ignore; nothing is written anywhere.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "base/result.h"
#include "db/store.h"
#include "net/outside.h"
#include "places/matching.h"

namespace ai {

struct PlaceAiRequest {
  std::string raw_place;
  std::string event_type;
  std::optional<int32_t> event_year;
  std::string geographic_context;
  std::string family_context;
  std::string model;
  bool operator==(const PlaceAiRequest&) const = default;
};

// From a command argument: every key but "eventYear" (a 32-bit integer, null or absent) required.
Result<PlaceAiRequest> place_ai_request_from_json(const nlohmann::ordered_json& value);

// The most candidates answered, and the most alternative names each keeps: a model can answer
// thousands, and the user weighs a few.
inline constexpr size_t kMaxAiPlaceCandidates = 10;
inline constexpr size_t kMaxPlaceAlternatives = 10;

// The first kMaxAiPlaceCandidates of the model's candidates that pass the checks (a label and each
// part of the address at most 300 bytes, a rationale at most 1000, a known confidence, a position on
// the globe), in its order, each with source "ai" and a fresh id, and with at most
// kMaxPlaceAlternatives alternative names of at most 300 bytes.
// Fails with the catalogue's or database's text, "Confirm local AI place-resolution consent before
// requesting suggestions", "Choose an Ollama model in Settings first", the HTTP client's text, or one
// of the model refusals ("Model returned no suggestions", "Model returned invalid structured output",
// "Model returned invalid suggestions", "Model returned invalid place candidate"). No thread is held
// while the model server thinks.
asio::awaitable<Result<std::vector<places::PlaceCandidate>>> find_likely_places_with_ai_async(
    const Store& store, const net::Outside& outside, PlaceAiRequest request);
// The same, waiting on the calling thread.
Result<std::vector<places::PlaceCandidate>> find_likely_places_with_ai(const Store& store, const net::Outside& outside,
                                                                       PlaceAiRequest request);

}  // namespace ai
