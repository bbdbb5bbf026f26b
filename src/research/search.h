#pragma once
// A research search: asks the chosen record services at once, keeps each provider's failure as one
// line instead of failing the search, notes how each hit compares with the query, settles its coarse
// confidence and records the search as a session of the tree. Nothing the services return is written
// to the tree here.

#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "base/result.h"
#include "db/store.h"
#include "research/services.h"

namespace research {

struct SearchResult {
  std::string session_id;
  std::vector<ResultItem> results;            // WikiTree's first, then Wikidata's, Chronicling America's, Europeana's
  std::vector<std::string> provider_errors;   // "{display name}: {error}", in the same order
  std::vector<std::string> searched_sources;  // the query's sources exactly as received
};

// {sessionId, results, providerErrors, searchedSources}.
void to_json(nlohmann::ordered_json& j, const SearchResult& result);

// Adds the comparison notes of one hit against the query.
void add_notes(ResultItem& hit, const Query& query);

// The hit's confidence after its notes: record leads and hits with a conflict are "low", two or more
// agreeing notes give "medium", otherwise the mapping's value stays.
void settle_confidence(ResultItem& hit);

// The whole search. Fails with "Enter an ancestor's name" (trimmed name under 2 bytes), "Source is
// unavailable or not approved for search" (a source outside the four), the client's text, the store's
// text or the database's text; a failing provider only adds its line. No thread is held while the
// services' replies are awaited.
asio::awaitable<Result<SearchResult>> search_async(const Store& store, const net::Outside& outside, std::string tree_id,
                                                   Query query);
// The same, waiting on the calling thread.
Result<SearchResult> search(const Store& store, const net::Outside& outside, std::string_view tree_id,
                            const Query& query);

}  // namespace research
