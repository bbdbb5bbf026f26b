/*
 * Builds the requests for the four record services, sends them through net, and turns each JSON
 * reply into ResultItem hits. request_url assembles a form-encoded GET URL from the client's base
 * URLs and the query. fetch_all_async makes one net::Request per URL with the client's user agent
 * and reply limit, awaits them together, and passes each reply through finish, which turns
 * transport, HTTP and parse failures into short texts. map_reply dispatches to one mapper per
 * service, then bounds every hit's texts. The synchronous per-service calls run that whole path
 * for one service.
 */
#include "research/services.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "base/ids.h"
#include "base/json_fields.h"
#include "base/text.h"
#include "db/text_limits.h"
#include "net/await.h"
#include "net/http.h"

namespace research {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// Sent as the User-Agent header of every request that request_for builds.
constexpr std::string_view kUserAgent = "Wendrake/0.1 (local genealogy research app)";
// Only the hits' Wikidata page links use this; the API base comes from the client.
constexpr std::string_view kWikidata = "https://www.wikidata.org";
// Where the hits' own pages live (not the API hosts).
constexpr std::string_view kWikitreeSite = "https://www.wikitree.com";
constexpr std::string_view kEuropeanaSite = "https://www.europeana.eu";

// These exact texts become provider error lines. kNoEuropeanaKey is returned before any request is
// built.
constexpr std::string_view kNoEuropeanaKey = "Enter your Europeana API key";
constexpr std::string_view kNoWikitreeMatches = "WikiTree returned no usable matches";

// ---- requests -------------------------------------------------------------------------------------

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a space becomes "+".
void append_form_pair(std::string& out, std::string_view key, std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Encodes byte by byte, so multi-byte UTF-8 is percent-encoded per byte. "Mary Ann O'Neil"
  // becomes "Mary+Ann+O%27Neil", and "é" (bytes C3 A9) becomes "%C3%A9".
  auto encode = [&out](std::string_view text) {
    for (unsigned char c : text) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
          c == '.' || c == '_') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        // Writes the high nibble then the low nibble as upper-case hex; for the apostrophe 0x27
        // that is kHex[2] then kHex[7].
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  };
  // out must be non-empty. The first pair follows the trailing "?" that request_url writes, and
  // every later pair gets an "&" first.
  if (out.back() != '?') out += '&';
  encode(key);
  out += '=';
  encode(value);
}

std::string too_large_text() {
  // Integer division, so the figure is whole MiB rounded down.
  return "The reply is larger than " + std::to_string(kMaxReplyBytes / (1024 * 1024)) + " MiB";
}

// Checked in this order: oversize reply, then libcurl failure, then an HTTP 4xx or 5xx status
// (whose body is never parsed), then JSON parsing. Any other status, such as 200 or 304, reaches
// the parser.
Result<Json> finish(net::Reply& reply) {
  if (reply.too_large) return fail(too_large_text());
  if (reply.code != CURLE_OK) return fail(std::move(reply.error));
  if (reply.status >= 400 && reply.status <= 599) {
    return fail("The service answered with HTTP status " + std::to_string(reply.status));
  }
  // The JSON reader's own message ("[json.exception.parse_error.101] ...") would reach the
  // provider's line as it is.
  auto document = Json::parse(reply.body, nullptr, false);
  // Parsed with exceptions off, so a malformed body arrives here as a discarded value rather than
  // a thrown parse_error.
  if (document.is_discarded()) return fail("The service's reply could not be read");
  return document;
}

std::optional<net::Request> request_for(const Client& client, const std::string& url) {
  // Plain http only for stand-ins on the loopback address, which a proxy must not carry either.
  auto request = net::Request::make(
      {url, client.https_only ? net::Reach::outside : net::Reach::loopback_stand_in, client.timeout, true});
  // A request that cannot be made, or cannot be given its user agent, yields none; fetch_all_async
  // reports that as "Could not create an HTTP request".
  if (!request) return std::nullopt;
  if (curl_easy_setopt(request->handle(), CURLOPT_USERAGENT, client.user_agent.c_str()) != CURLE_OK) {
    return std::nullopt;
  }
  // The same kMaxReplyBytes that too_large_text quotes in its message.
  request->limit_reply(kMaxReplyBytes);
  return request;
}

// ---- reading replies -------------------------------------------------------------------------------

// A field's text when it is a JSON string; anything else counts as absent.
std::optional<std::string> string_field(const Json& object, std::string_view key) {
  // Any non-string value counts as absent; for example "Name": 42 makes map_wikitree skip that
  // match.
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The first element of an array field when that is a string.
std::optional<std::string> first_string(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  // "title": ["A", "B"] gives "A". A bare string, an empty array or a non-string first element
  // gives none.
  if (it == object.end() || !it->is_array() || it->empty() || !it->front().is_string()) return std::nullopt;
  return it->front().get<std::string>();
}

// The elements of an array field, or nothing.
const Json* array_field(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return nullptr;
  // The pointer refers into `object` and is valid only while that JSON value lives unchanged.
  return &*it;
}

// Only the string "1" or the integer 1 means living. "0", true, 1.0 or an absent field mean not
// living.
bool is_living(const Json& hit) {
  auto it = hit.find("IsLiving");
  if (it == hit.end()) return false;
  if (it->is_string()) return it->get_ref<const std::string&>() == "1";
  if (it->is_number_integer()) return it->get<int64_t>() == 1;
  return false;
}

struct NameParts {
  std::string first;
  std::string last;
};

// Splits at runs of Unicode white space (the same white space that trimming removes): the last word
// is the last name, the words before it the first names.
NameParts split_name(std::string_view name) {
  std::vector<std::string> words;
  std::string word;
  for (size_t at = 0; at < name.size();) {
    // The step is extended over UTF-8 continuation bytes (10xxxxxx), so each piece is one whole
    // code point before the blank test.
    size_t step = 1;
    while (at + step < name.size() && (static_cast<unsigned char>(name[at + step]) & 0xC0) == 0x80) ++step;
    std::string_view character = name.substr(at, step);
    if (base::is_blank(character)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += character;
    }
    at += step;
  }
  if (!word.empty()) words.push_back(std::move(word));
  NameParts parts;
  // A name with no words gives two empty parts. "Anna  Maria Schmidt" gives first "Anna Maria"
  // (joined with one space) and last "Schmidt"; a single word "Smith" leaves first empty.
  if (words.empty()) return parts;
  parts.last = words.back();
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (i > 0) parts.first += ' ';
    parts.first += words[i];
  }
  return parts;
}

ResultItem base_item(std::string id, std::string source_id, std::string_view accessed_at) {
  ResultItem item;
  item.id = std::move(id);
  item.source_id = std::move(source_id);
  // Every hit starts at low; only map_wikitree replaces this, using year_match.
  item.confidence = "low";
  item.accessed_at = accessed_at;
  return item;
}

Result<std::vector<ResultItem>> map_wikitree(const Json& reply, const Query& query, std::string_view accessed_at) {
  // The reply must be a non-empty array whose first element holds a "matches" array, or the whole
  // provider fails. An empty matches array is a success with no hits.
  if (!reply.is_array() || reply.empty()) return fail(std::string(kNoWikitreeMatches));
  const Json* matches = array_field(reply.front(), "matches");
  if (matches == nullptr) return fail(std::string(kNoWikitreeMatches));
  std::vector<ResultItem> hits;
  for (const Json& hit : *matches) {
    auto name = string_field(hit, "Name");
    // A match without a string Name has no id or link, so it is dropped.
    if (!name) continue;
    bool living = is_living(hit);
    // Living matches are dropped unless the query asks for living leads. Kept ones are flagged
    // living_lead and get the living-person description.
    if (living && !query.living_leads) continue;
    ResultItem item = base_item(*name, "wikitree", accessed_at);
    // FirstName and LastNameAtBirth default to empty. With both missing, the trimmed title is
    // empty and the next line falls back to Name.
    item.title = base::trim(string_field(hit, "FirstName").value_or("") + " " +
                            string_field(hit, "LastNameAtBirth").value_or(""));
    if (item.title.empty()) item.title = *name;
    item.url = std::string(kWikitreeSite) + "/wiki/" + *name;
    item.description = living ? "Possible living-person public profile. Identity and relationship are unconfirmed; "
                                "no contact details are collected."
                              : "Contributed family-tree profile; verify against original records.";
    item.date = string_field(hit, "BirthDate").value_or("");
    item.place = string_field(hit, "BirthLocation").value_or("");
    item.record_type = "tree_profile";
    item.evidence_class = "tentative_match";
    // Medium when the birth date's leading year is within two of the query's year, otherwise low;
    // a missing query year always gives low.
    item.confidence = year_match(item.date, query.birth_year);
    item.source_citation = "WikiTree profile " + *name;
    item.living_lead = living;
    hits.push_back(std::move(item));
  }
  return hits;
}

std::vector<ResultItem> map_wikidata(const Json& reply, std::string_view accessed_at) {
  std::vector<ResultItem> hits;
  const Json* found = array_field(reply, "search");
  // No "search" array means zero hits, not a failure, unlike WikiTree's missing matches.
  if (found == nullptr) return hits;
  for (const Json& hit : *found) {
    auto id = string_field(hit, "id");
    if (!id) continue;
    ResultItem item = base_item(*id, "wikidata", accessed_at);
    item.title = string_field(hit, "label").value_or(*id);
    item.url = std::string(kWikidata) + "/wiki/" + *id;
    item.description = string_field(hit, "description").value_or("Wikidata entry; verify its cited statements.");
    item.record_type = "knowledge_profile";
    item.evidence_class = "tentative_match";
    item.source_citation = "Wikidata item " + *id;
    hits.push_back(std::move(item));
  }
  return hits;
}

std::vector<ResultItem> map_chronicling(const Json& reply, std::string_view accessed_at) {
  std::vector<ResultItem> hits;
  const Json* found = array_field(reply, "results");
  if (found == nullptr) return hits;
  for (const Json& hit : *found) {
    auto id = string_field(hit, "id");
    if (!id) continue;
    ResultItem item = base_item(*id, "chronicling_america", accessed_at);
    // The id itself is used as the link, whereas the other mappers build links from a site base.
    item.url = *id;
    item.title = string_field(hit, "title").value_or("Historic newspaper item");
    item.description = "Newspaper search hit; inspect the page before treating it as evidence about a person.";
    item.date = string_field(hit, "date").value_or("");
    item.place = first_string(hit, "location").value_or("");
    item.record_type = "newspaper";
    item.evidence_class = "search_lead";
    item.source_citation = "Library of Congress, Chronicling America";
    hits.push_back(std::move(item));
  }
  return hits;
}

std::vector<ResultItem> map_europeana(const Json& reply, std::string_view accessed_at) {
  std::vector<ResultItem> hits;
  const Json* found = array_field(reply, "items");
  if (found == nullptr) return hits;
  for (const Json& hit : *found) {
    auto id = string_field(hit, "id");
    if (!id) continue;
    ResultItem item = base_item(*id, "europeana", accessed_at);
    // The first dataProvider names the source in both the description and the citation, falling
    // back to "Europeana".
    std::string provider = first_string(hit, "dataProvider").value_or("Europeana");
    item.title = first_string(hit, "title").value_or("Europeana item");
    // The id is appended directly after "/en/item", with no separator added.
    item.url = std::string(kEuropeanaSite) + "/en/item" + *id;
    item.description = "Cultural heritage metadata from " + provider + ". Object reuse rights vary; open the source.";
    item.date = first_string(hit, "year").value_or("");
    item.place = first_string(hit, "country").value_or("");
    item.record_type = "archive_item";
    item.evidence_class = "search_lead";
    item.source_citation = "Europeana / " + provider;
    hits.push_back(std::move(item));
  }
  return hits;
}

Result<std::vector<ResultItem>> run_one(const Client& client, Service service, const Query& query) {
  auto url = request_url(client, service, query);
  if (!url) return fail(url.error());
  // fetch_all returns one result per URL, so front() exists. accessed_at is read after the reply
  // arrives.
  auto replies = fetch_all(client, {*url});
  if (!replies.front()) return fail(replies.front().error());
  return map_reply(service, *replies.front(), query, base::now(client.clock));
}

}  // namespace

// ---- records -------------------------------------------------------------------------------------

Result<Query> query_from_json(const nlohmann::ordered_json& value) {
  using namespace base::json::fields;
  // Reads the page's camelCase keys into Query. The key names match those stored_query_json
  // writes, though europeanaKey is read here but never stored.
  return from_value<Query>(value, [](const Node& node, Query& q) {
    return base::json::read_struct(node, "struct Query",
                                   {text("name", true, q.name), optional_i32("birthYear", q.birth_year),
                                    optional_i32("deathYear", q.death_year), optional_text("place", q.place),
                                    optional_text("relatives", q.relatives), flag("livingLeads", true, q.living_leads),
                                    texts("sources", true, q.sources), optional_text("europeanaKey", q.europeana_key)});
  });
}

std::string stored_query_json(const Query& query) {
  // Absent optionals become JSON null rather than being left out, so every key is always present.
  auto optional = [](const auto& value) { return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(); };
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["name"] = query.name;
  j["birthYear"] = optional(query.birth_year);
  j["deathYear"] = optional(query.death_year);
  j["place"] = optional(query.place);
  j["relatives"] = optional(query.relatives);
  j["livingLeads"] = query.living_leads;
  j["sources"] = query.sources;
  // Always null: the user's key is never written into the stored session.
  j["europeanaKey"] = nullptr;
  // Compact output. With error_handler_t::replace, invalid UTF-8 in any text becomes U+FFFD
  // instead of throwing.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void to_json(nlohmann::ordered_json& j, const ResultItem& item) {
  // Key names match result_item_from_json, so a hit sent to the page can come back for promotion.
  j = nlohmann::ordered_json{
      {"id", item.id},
      {"sourceId", item.source_id},
      {"title", item.title},
      {"url", item.url},
      {"description", item.description},
      {"date", item.date},
      {"place", item.place},
      {"recordType", item.record_type},
      {"evidenceClass", item.evidence_class},
      {"confidence", item.confidence},
      {"accessedAt", item.accessed_at},
      {"sourceCitation", item.source_citation},
      {"matchingEvidence", item.matching_evidence},
      {"conflictingEvidence", item.conflicting_evidence},
      {"unknownEvidence", item.unknown_evidence},
      {"livingLead", item.living_lead},
  };
}

Result<ResultItem> result_item_from_json(const nlohmann::ordered_json& value) {
  using namespace base::json::fields;
  // All sixteen fields that to_json writes are read back. The page may have altered them, which is
  // why promote_candidate clips and checks again.
  return from_value<ResultItem>(value, [](const Node& node, ResultItem& r) {
    return base::json::read_struct(
        node, "struct ResultItem",
        {text("id", true, r.id), text("sourceId", true, r.source_id), text("title", true, r.title),
         text("url", true, r.url), text("description", true, r.description), text("date", true, r.date),
         text("place", true, r.place), text("recordType", true, r.record_type),
         text("evidenceClass", true, r.evidence_class), text("confidence", true, r.confidence),
         text("accessedAt", true, r.accessed_at), text("sourceCitation", true, r.source_citation),
         texts("matchingEvidence", true, r.matching_evidence),
         texts("conflictingEvidence", true, r.conflicting_evidence), texts("unknownEvidence", true, r.unknown_evidence),
         flag("livingLead", true, r.living_lead)});
  });
}

// ---- client and requests ------------------------------------------------------------------------------

Result<Client> client(const net::Outside& outside) {
  // A function-local static, so curl_global_init runs once per process, thread-safely, and its
  // result is reused; if it failed, every later call fails with the same text.
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK) return fail(curl_easy_strerror(init));
  const net::RecordServices& services = outside.records;
  // Copies the record-service settings into the Client by value, in the positional order the
  // Client initialiser expects.
  return Client{std::string(kUserAgent), services.timeout,   services.wikitree,   services.wikidata,
                services.chronicling,    services.europeana, services.https_only, outside.clock};
}

asio::awaitable<std::vector<Result<Json>>> fetch_all_async(const Client& client, std::vector<std::string> urls) {
  // Every slot starts as "The request did not finish" and keeps that text if no reply is written
  // for it.
  std::vector<Result<Json>> replies(urls.size(), fail("The request did not finish"));
  std::vector<net::Request> requests;
  std::vector<size_t> sent;  // the index in `urls` of each request
  for (size_t i = 0; i < urls.size(); ++i) {
    auto request = request_for(client, urls[i]);
    if (!request) {
      replies[i] = fail("Could not create an HTTP request");
      continue;
    }
    requests.push_back(std::move(*request));
    sent.push_back(i);
  }
  // All requests that could be made are performed together and awaited as one.
  auto all = net::perform_all(std::move(requests));
  std::vector<net::Reply> answered = co_await std::move(all);
  // With three URLs where the second cannot be made, requests holds two, sent is {0, 2}, and
  // answered[1] lands in replies[2].
  for (size_t k = 0; k < answered.size(); ++k) replies[sent[k]] = finish(answered[k]);
  co_return replies;
}

std::vector<Result<Json>> fetch_all(const Client& client, const std::vector<std::string>& urls) {
  // urls is copied into the coroutine's by-value parameter, then net::wait_for blocks the calling
  // thread until it finishes.
  return net::wait_for(fetch_all_async(client, urls));
}

Result<std::string> request_url(const Client& client, Service service, const Query& query) {
  std::string url;
  switch (service) {
    case Service::wikitree: {
      // WikiTree searches by split name parts; the other services get the whole name as one text.
      NameParts parts = split_name(query.name);
      url = client.wikitree_base + "/api.php?";
      append_form_pair(url, "action", "searchPerson");
      append_form_pair(url, "FirstName", parts.first);
      append_form_pair(url, "LastName", parts.last);
      append_form_pair(url, "fields",
                       "Id,Name,FirstName,LastNameAtBirth,BirthDate,DeathDate,BirthLocation,DeathLocation,IsLiving");
      append_form_pair(url, "limit", "20");
      append_form_pair(url, "appId", "WendrakeResearch");
      if (query.birth_year) {
        // A query year of 1850 sends BirthDate=1850-00-00 with dateSpread=10.
        append_form_pair(url, "BirthDate", std::to_string(*query.birth_year) + "-00-00");
        append_form_pair(url, "dateSpread", "10");
      }
      if (query.place && !base::is_blank(*query.place)) append_form_pair(url, "BirthLocation", *query.place);
      break;
    }
    case Service::wikidata:
      url = client.wikidata_base + "/w/api.php?";
      append_form_pair(url, "action", "wbsearchentities");
      append_form_pair(url, "search", query.name);
      append_form_pair(url, "language", "en");
      append_form_pair(url, "format", "json");
      append_form_pair(url, "limit", "20");
      break;
    case Service::chronicling:
      url = client.chronicling_base + "/collections/chronicling-america/?";
      append_form_pair(url, "fo", "json");
      append_form_pair(url, "q", query.name);
      append_form_pair(url, "c", "20");
      break;
    case Service::europeana:
      // A missing key and an empty key both fail here, so no Europeana request is built without
      // one. The key travels in the URL as wskey.
      if (!query.europeana_key || query.europeana_key->empty()) return fail(std::string(kNoEuropeanaKey));
      url = client.europeana_base + "/record/v2/search.json?";
      append_form_pair(url, "wskey", *query.europeana_key);
      append_form_pair(url, "query", query.name);
      append_form_pair(url, "rows", "20");
      break;
  }
  return url;
}

void fit_hit_texts(ResultItem& hit) {
  // Each text is clipped to the limit of the column it fills in promote_candidate. The title takes
  // the person-name limit; url, description and citation take source limits; date and place take
  // fact limits.
  db::clip_to_limit(hit.title, db::kPersonNameLimit);
  db::clip_to_limit(hit.url, db::kSourceUrlLimit);
  db::clip_to_limit(hit.description, db::kSourceNotesLimit);
  db::clip_to_limit(hit.source_citation, db::kSourceCitationLimit);
  db::clip_to_limit(hit.date, db::kFactDateLimit);
  db::clip_to_limit(hit.place, db::kFactPlaceLimit);
}

Result<std::vector<ResultItem>> map_reply(Service service, const Json& reply, const Query& query,
                                          std::string_view accessed_at) {
  // Starts as an empty success, so a Service value outside the four cases gives no hits.
  Result<std::vector<ResultItem>> hits = std::vector<ResultItem>{};
  switch (service) {
    case Service::wikitree: hits = map_wikitree(reply, query, accessed_at); break;
    case Service::wikidata: hits = map_wikidata(reply, accessed_at); break;
    case Service::chronicling: hits = map_chronicling(reply, accessed_at); break;
    case Service::europeana: hits = map_europeana(reply, accessed_at); break;
  }
  // Clipping happens only on success, so every returned hit is already bounded for storage.
  if (hits) {
    for (ResultItem& hit : *hits) fit_hit_texts(hit);
  }
  return hits;
}

// Each of these four runs one provider synchronously through run_one.
Result<std::vector<ResultItem>> wikitree(const Client& client, const Query& query) {
  return run_one(client, Service::wikitree, query);
}
Result<std::vector<ResultItem>> wikidata(const Client& client, const Query& query) {
  return run_one(client, Service::wikidata, query);
}
Result<std::vector<ResultItem>> chronicling(const Client& client, const Query& query) {
  return run_one(client, Service::chronicling, query);
}
Result<std::vector<ResultItem>> europeana(const Client& client, const Query& query) {
  return run_one(client, Service::europeana, query);
}

std::optional<int32_t> leading_year(std::string_view date) {
  // Only the first four characters are read: "1850-03-02" gives 1850, while "18" and "abt 1850"
  // give none.
  if (date.size() < 4) return std::nullopt;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t start = (date[0] == '+' || date[0] == '-') ? 1 : 0;
  int32_t value = 0;
  for (size_t i = start; i < 4; ++i) {
    if (!digit(date[i])) return std::nullopt;
    value = value * 10 + (date[i] - '0');
  }
  return date[0] == '-' ? -value : value;
}

std::string year_match(std::string_view date, std::optional<int32_t> birth_year) {
  auto year = leading_year(date);
  // Both years are needed. Expecting 1850, "1848" gives medium (difference -2) and "1847" gives
  // low.
  if (birth_year && year) {
    int64_t difference = static_cast<int64_t>(*year) - *birth_year;
    if (difference > -3 && difference < 3) return "medium";
  }
  return "low";
}

}  // namespace research
