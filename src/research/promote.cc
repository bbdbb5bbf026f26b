/*
 * Turns one research hit the user chose into tree rows. check_promotable maps the hit's provider
 * id to that provider's site domain, parses the hit's link with libcurl's URL parser, and accepts
 * only an https link whose host lies in that domain. promote_candidate bounds the hit's texts,
 * repeats that check, then writes a person, a source, an optional birth fact and a change entry
 * inside one transaction.
 */
#include "research/promote.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "base/ids.h"
#include "base/text.h"
#include "db/changes.h"
#include "db/sqlite.h"
#include "db/text_limits.h"
#include "research/external_links.h"

namespace research {

namespace {

// The site domain each searchable provider's hits must link into: the first four research domains.
std::optional<std::string_view> provider_domain(std::string_view source_id) {
  // Position i here must match position i of kLinkDomains: wikitree to wikitree.com, wikidata to
  // wikidata.org, chronicling_america to loc.gov, europeana to europeana.eu. Reordering either
  // list pairs a provider with another site.
  constexpr std::array<std::string_view, 4> kIds = {"wikitree", "wikidata", "chronicling_america", "europeana"};
  for (size_t i = 0; i < kIds.size(); ++i) {
    if (kIds[i] == source_id) return research::kLinkDomains[i];
  }
  return std::nullopt;
}

struct Link {
  std::string scheme;  // lower case
  std::string host;    // lower case
};

// The scheme and host of an absolute URL. Text that browsers would read differently from this parser
// (white space, control characters, backslashes) counts as no URL, so the stored link opens where it
// was checked to go.
std::optional<Link> parse_link(const std::string& text) {
  if (std::ranges::any_of(text, [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f || c == '\\';
      })) {
    return std::nullopt;
  }
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* raw = nullptr;
    if (curl_url_get(url.get(), which, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
    std::string value(raw);
    curl_free(raw);
    return value;
  };
  auto scheme = part(CURLUPART_SCHEME);
  auto host = part(CURLUPART_HOST);
  // An absent or empty host makes the link invalid, so only links with a host reach the domain
  // test.
  if (!scheme || !host || host->empty()) return std::nullopt;
  return Link{base::ascii_lower(*scheme), base::ascii_lower(*host)};
}

}  // namespace

Status check_promotable(const research::ResultItem& hit) {
  auto domain = provider_domain(hit.source_id);
  if (!domain) return fail("Unsupported source");
  if (hit.record_type != "tree_profile" && hit.record_type != "knowledge_profile") {
    return fail("This is a record lead, not a person profile");
  }
  auto link = parse_link(hit.url);
  if (!link) return fail("Invalid evidence link");
  if (link->scheme != "https" || !research::host_within(link->host, *domain)) {
    return fail("Evidence link does not match its source");
  }
  return {};
}

Result<std::string> promote_candidate(const Store& store, std::string_view tree_id, const research::ResultItem& sent) {
  // The hit comes back from the page: it is bounded again, whatever the search made of it.
  research::ResultItem hit = sent;
  // Clipping comes before the check, so the link that is checked is the same, possibly shortened,
  // text that goes into sources.url.
  research::fit_hit_texts(hit);
  if (auto checked = check_promotable(hit); !checked) return fail(checked.error());
  std::string name = db::clean_name(hit.title);
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  // Every failure after this point returns before commit, so none of the inserts below is
  // committed.
  auto tx = db::Transaction::begin(*conn);
  if (!tx) return fail(tx.error());

  // Two fresh ids. source_id here is the new sources row, unlike hit.source_id, which names the
  // provider and is stored as the fact's provenance.
  std::string person_id = base::id();
  std::string source_id = base::id();
  auto person = db::execute(*conn, "INSERT INTO people(id,name,notes,living_status) VALUES(?1,?2,?3,'unknown')",
                            person_id, name, "Research candidate from " + hit.source_id + ". Unverified.");
  if (!person) return fail(person.error());
  auto source = db::execute(*conn, "INSERT INTO sources(id,title,url,citation,notes) VALUES(?1,?2,?3,?4,?5)", source_id,
                            hit.title, hit.url, hit.source_citation, hit.description);
  if (!source) return fail(source.error());
  // A hit with neither a date nor a place gets no fact; with either one, the fact's kind is birth.
  if (!hit.date.empty() || !hit.place.empty()) {
    auto fact = db::execute(*conn,
                            "INSERT INTO facts(id,person_id,kind,date_text,place,detail,provenance,source_id) "
                            "VALUES(?1,?2,'birth',?3,?4,'Unverified research lead',?5,?6)",
                            base::id(), person_id, hit.date, hit.place, hit.source_id, source_id);
    if (!fact) return fail(fact.error());
  }
  auto recorded =
      db::change(*conn, "Promoted research candidate", "research", {db::ChangeSubject::person(person_id, name)});
  if (!recorded) return fail(recorded.error());
  if (auto committed = tx->commit(); !committed) return fail(committed.error());
  return person_id;
}

}  // namespace research
