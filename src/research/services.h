#pragma once
// The four public record services that a research search asks: the request each one gets, and how
// each reply becomes hits of one shape. Replies are untrusted: their size is bounded, and a field of
// the wrong type counts as absent instead of failing the other hits.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/result.h"
#include "net/outside.h"

namespace research {

// What the user asks for.
struct Query {
  std::string name;  // as typed, untrimmed
  std::optional<int32_t> birth_year;
  std::optional<int32_t> death_year;  // carried and stored; no request or rule uses it
  std::optional<std::string> place;
  std::optional<std::string> relatives;
  bool living_leads = false;                 // profiles marked living may be returned
  std::vector<std::string> sources;          // provider ids, as the page sent them
  std::optional<std::string> europeana_key;  // a secret: never logged, stored or put in an error text
};

// Reads a query sent by the page; unknown keys are ignored. Fails with the JSON reader's
// "missing field", "duplicate field" or type message.
Result<Query> query_from_json(const nlohmann::ordered_json& value);

// The compact JSON of a query as it is kept with a search session: every key in order, the Europeana
// key always written as null so that it never reaches the disk.
std::string stored_query_json(const Query& query);

// One hit of a record service.
struct ResultItem {
  std::string id;
  std::string source_id;  // wikitree, wikidata, chronicling_america or europeana
  std::string title;
  std::string url;
  std::string description;
  std::string date;
  std::string place;
  std::string record_type;     // tree_profile, knowledge_profile, newspaper or archive_item
  std::string evidence_class;  // tentative_match or search_lead
  std::string confidence;      // low or medium
  std::string accessed_at;
  std::string source_citation;
  std::vector<std::string> matching_evidence;
  std::vector<std::string> conflicting_evidence;
  std::vector<std::string> unknown_evidence;
  bool living_lead = false;
  bool operator==(const ResultItem&) const = default;
};

// {id, sourceId, title, url, description, date, place, recordType, evidenceClass, confidence,
// accessedAt, sourceCitation, matchingEvidence, conflictingEvidence, unknownEvidence, livingLead}.
void to_json(nlohmann::ordered_json& j, const ResultItem& item);

// Shortens a hit's texts to what a tree keeps of them (db/text_limits.h): its title becomes a
// person's name and a source's title, its date and place a fact's, its description the source's
// notes. A service's reply of megabytes is then neither shown whole nor stored.
void fit_hit_texts(ResultItem& hit);

// Reads a hit sent back by the page: all 16 keys required, unknown keys ignored.
Result<ResultItem> result_item_from_json(const nlohmann::ordered_json& value);

// The settings that every request of one search shares: a fixed user agent, and the run's addresses,
// limit on each whole request (12 seconds), https-only rule and clock (net::Outside).
struct Client {
  std::string user_agent;
  std::chrono::milliseconds timeout{};
  std::string wikitree_base;
  std::string wikidata_base;
  std::string chronicling_base;
  std::string europeana_base;
  bool https_only = true;
  base::Clock clock;  // stamps each hit's access time
};

// Builds the client; fails with the HTTP library's text when it cannot be set up.
Result<Client> client(const net::Outside& outside);

// Replies larger than this are refused rather than read into memory.
inline constexpr size_t kMaxReplyBytes = 8 * 1024 * 1024;

// Sends GET requests to `urls` at once and waits for all of them. Each answers the reply's JSON, or
// the HTTP library's text (no connection, time-out, a status of 400 to 599, a reply over the size
// limit) or the JSON reader's text. The texts never carry the address, so a key in a query string
// cannot leak into them. No thread is held while the replies are awaited.
asio::awaitable<std::vector<Result<nlohmann::json>>> fetch_all_async(const Client& client,
                                                                     std::vector<std::string> urls);
// The same, waiting on the calling thread.
std::vector<Result<nlohmann::json>> fetch_all(const Client& client, const std::vector<std::string>& urls);

// The four services. Each prepares its address, sends one request (Europeana none without a key) and
// maps the reply to hits in the reply's order.
enum class Service { wikitree, wikidata, chronicling, europeana };

// The request's address: the service's endpoint with its query pairs, form-encoded. Europeana
// without a key (absent or empty) fails with "Enter your Europeana API key".
Result<std::string> request_url(const Client& client, Service service, const Query& query);

// The hits of one reply, each accessed at `accessed_at`. Only WikiTree can fail, with "WikiTree
// returned no usable matches" when the reply is not an array whose first element holds a `matches` array.
Result<std::vector<ResultItem>> map_reply(Service service, const nlohmann::json& reply, const Query& query,
                                          std::string_view accessed_at);

Result<std::vector<ResultItem>> wikitree(const Client& client, const Query& query);
Result<std::vector<ResultItem>> wikidata(const Client& client, const Query& query);
Result<std::vector<ResultItem>> chronicling(const Client& client, const Query& query);
Result<std::vector<ResultItem>> europeana(const Client& client, const Query& query);

// The year in the first four bytes of a date text: four digits, or a sign and three digits. Nothing
// past the fourth byte is looked at.
std::optional<int32_t> leading_year(std::string_view date);

// "medium" when a birth year is given and the date's leading year is within two years of it, else
// "low".
std::string year_match(std::string_view date, std::optional<int32_t> birth_year);

}  // namespace research
