/*
 * Runs one search across up to four record services and judges the hits. search_async checks the
 * query and builds one request per chosen provider through the services functions. It awaits every
 * reply together and maps each reply to hits or to one error line. It then runs add_notes and
 * settle_confidence on every hit in that order, since confidence reads the notes. Last, it stores
 * the query as a research session; that write comes after the replies, so a store failure discards
 * the gathered hits.
 */
#include "research/search.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

#include "base/ids.h"
#include "base/text.h"
#include "db/sqlite.h"
#include "net/await.h"

namespace research {
namespace {

// A file-local Provider, distinct from the catalogue's research::Provider. It pairs a catalogue id
// with the name used in error lines and the services enum value.
struct Provider {
  std::string_view id;
  std::string_view display_name;
  Service service;
};

// The searchable providers in the order their hits and errors are gathered.
constexpr std::array<Provider, 4> kSearchable = {{
    {"wikitree", "WikiTree", Service::wikitree},
    {"wikidata", "Wikidata", Service::wikidata},
    {"chronicling_america", "Chronicling America", Service::chronicling},
    {"europeana", "Europeana", Service::europeana},
}};

// Unicode lower case (full mapping, the root locale's rules).
std::string lower(std::string_view text) {
  std::string out;
  // ICU's full mapping may change the byte length, for example "MÜLLER" becomes "müller". Every
  // comparison below lowers both sides this way.
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// An empty part is always found, so an empty title or place counts as overlapping anything.
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool is_profile(const ResultItem& hit) {
  return hit.record_type == "tree_profile" || hit.record_type == "knowledge_profile";
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const SearchResult& result) {
  j = nlohmann::ordered_json{{"sessionId", result.session_id},
                             {"results", result.results},
                             {"providerErrors", result.provider_errors},
                             {"searchedSources", result.searched_sources}};
}

void add_notes(ResultItem& hit, const Query& query) {
  // Record leads get only the inspection note (and the relatives note below). The name, year and
  // place comparisons run for profile hits alone.
  if (!is_profile(hit)) {
    hit.unknown_evidence.emplace_back("Search hit requires inspection; the title does not establish a person match");
  } else {
    std::string title = lower(hit.title);
    std::string name = lower(query.name);
    // Compared after lowering both, so "JOHN SMITH" equals "john smith", while a title "John Smith
    // Jr" against the search "John Smith" is an overlap.
    if (title == name) {
      hit.matching_evidence.emplace_back("Name matches the search exactly");
    } else if (contains(title, name) || contains(name, title)) {
      hit.matching_evidence.emplace_back("Name overlaps the search");
    } else {
      hit.unknown_evidence.emplace_back("Name variant requires review");
    }

    if (query.birth_year) {
      int32_t expected = *query.birth_year;
      auto year = leading_year(hit.date);
      if (!year) {
        hit.unknown_evidence.emplace_back("Birth year unavailable from this search result");
      } else if (int64_t difference = static_cast<int64_t>(*year) - expected; difference > -3 && difference < 3) {
        hit.matching_evidence.push_back("Birth year within two years of " + std::to_string(expected));
      } else {
        hit.conflicting_evidence.push_back("Recorded year " + std::to_string(*year) +
                                           " differs from expected birth year " + std::to_string(expected));
      }
    }

    if (query.place && !base::is_blank(*query.place)) {
      const std::string& wanted = *query.place;
      if (hit.place.empty()) {
        hit.unknown_evidence.emplace_back("Place unavailable from this search result");
      } else {
        std::string listed = lower(hit.place);
        std::string asked = lower(wanted);
        // Substring either way: asking "Cork, Ireland" with listed "Cork" overlaps, while listed
        // "Dublin" conflicts.
        if (contains(asked, listed) || contains(listed, asked)) {
          hit.matching_evidence.push_back("Place overlaps " + wanted);
        } else {
          hit.conflicting_evidence.push_back("Listed place " + hit.place + " differs from " + wanted);
        }
      }
    }
  }
  // Added to every hit, record leads included, whenever the query names relatives.
  if (query.relatives && !base::is_blank(*query.relatives)) {
    hit.unknown_evidence.emplace_back(
        "Known relatives are not available in this result; compare the original profile or record");
  }
}

void settle_confidence(ResultItem& hit) {
  // Record leads and any conflict force low even when there are matching notes. Otherwise two
  // matching notes raise the hit to medium, and fewer leave whatever the mapping set, which for
  // WikiTree may already be medium from year_match.
  if (hit.record_type == "newspaper" || hit.record_type == "archive_item" || !hit.conflicting_evidence.empty()) {
    hit.confidence = "low";
  } else if (hit.matching_evidence.size() >= 2) {
    hit.confidence = "medium";
  }
}

asio::awaitable<Result<SearchResult>> search_async(const Store& store, const net::Outside& outside, std::string tree_id,
                                                   Query query) {
  if (base::trim(query.name).size() < 2) co_return fail("Enter an ancestor's name");
  // Any unknown id fails the whole search before a request is made; duplicate ids pass here.
  for (const auto& source : query.sources) {
    bool known = std::ranges::any_of(kSearchable, [&](const Provider& p) { return p.id == source; });
    if (!known) co_return fail("Source is unavailable or not approved for search");
  }
  auto client = research::client(outside);
  if (!client) co_return fail(client.error());

  // Each taking-part provider is asked once, all at the same time; a provider without a request
  // (Europeana without a key) fails at once.
  struct Slot {
    // outcome starts as an empty successful list. request, when set, indexes both urls and the
    // replies that fetch_all_async returns in the same order.
    const Provider* provider;
    Result<std::vector<ResultItem>> outcome = std::vector<ResultItem>{};
    std::optional<size_t> request;
  };
  std::vector<Slot> slots;
  std::vector<std::string> urls;
  // Walking kSearchable rather than query.sources fixes the order of hits and error lines. It also
  // asks each provider once even when its id is listed twice.
  for (const Provider& provider : kSearchable) {
    if (std::ranges::find(query.sources, provider.id) == query.sources.end()) continue;
    Slot slot{&provider};
    auto url = request_url(*client, provider.service, query);
    if (url) {
      slot.request = urls.size();
      urls.push_back(std::move(*url));
    } else {
      slot.outcome = fail(url.error());
    }
    slots.push_back(std::move(slot));
  }
  auto fetched = fetch_all_async(*client, std::move(urls));
  auto replies = co_await std::move(fetched);
  // Taken after all replies have arrived, and shared by every hit of this search.
  const std::string accessed_at = base::now(client->clock);

  SearchResult result;
  for (Slot& slot : slots) {
    if (slot.request) {
      auto& reply = replies[*slot.request];
      slot.outcome = reply ? map_reply(slot.provider->service, *reply, query, accessed_at) : fail(reply.error());
    }
    if (slot.outcome) {
      std::ranges::move(*slot.outcome, std::back_inserter(result.results));
    } else {
      std::string error = slot.outcome.error();
      // The key is the user's secret: an error text that echoes it (a reply quoted by the JSON
      // reader, say) must not carry it to the screen.
      if (slot.provider->service == Service::europeana && query.europeana_key && query.europeana_key->size() >= 4) {
        // Keys shorter than four bytes are left in the text. Longer ones are replaced wherever
        // they occur, so "...wskey=abcd1234..." becomes "...wskey=[key]...".
        for (size_t at; (at = error.find(*query.europeana_key)) != std::string::npos;) {
          error.replace(at, query.europeana_key->size(), "[key]");
        }
      }
      // A failing provider adds one line such as "Europeana: Enter your Europeana API key", and
      // the search goes on.
      result.provider_errors.push_back(std::string(slot.provider->display_name) + ": " + error);
    }
  }
  for (ResultItem& hit : result.results) {
    add_notes(hit, query);
    settle_confidence(hit);
  }

  result.session_id = base::id();
  auto conn = store.tree(tree_id);
  if (!conn) co_return fail(conn.error());
  // The stored text comes from stored_query_json, which writes europeanaKey as null, so the key
  // never reaches the tree.
  auto stored = db::execute(*conn, "INSERT INTO research_sessions(id,created_at,query_json) VALUES(?1,?2,?3)",
                            result.session_id, base::now(store.clock), stored_query_json(query));
  if (!stored) co_return fail(stored.error());
  // Copied as received, duplicates included, not the de-duplicated set that was actually asked.
  result.searched_sources = query.sources;
  co_return result;
}

Result<SearchResult> search(const Store& store, const net::Outside& outside, std::string_view tree_id,
                            const Query& query) {
  // tree_id and query are copied into the coroutine's own parameters, so it never refers to the
  // caller's view while net::wait_for blocks this thread.
  return net::wait_for(search_async(store, outside, std::string(tree_id), query));
}

}  // namespace research
