// Record-service requests and hit mapping: the address each service is sent, how replies of every
// shape become hits, the failures of one request, and the query and hit records of the page. Every
// service is a fake on loopback.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "research/services.h"
#include "research_fake_services.h"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using research::Query;
using research::ResultItem;
using research::Service;
using research_test::FakeServices;
using research_test::Route;

// Tests the record-service layer one piece at a time. request_url builds each service's address
// from a client and a query. map_reply turns a parsed reply into hits stamped with a fixed access
// time. leading_year and year_match feed confidence, and the per-service fetch functions and
// fetch_all send requests to loopback fakes. Most request tests use a client whose every service
// sits under one fake base address. Stripping that base leaves a URL's path and query. The final
// group checks the page records: query_from_json's refusals, stored_query_json without the key,
// and a hit's JSON round trip.
constexpr const char* kBase = "http://fake";

// Dereferences client()'s result on the assumption that it accepts this plain base address.
research::Client test_client() { return *research::client(research_test::services_at(kBase)); }

Query query(std::string name) {
  Query q;
  q.name = std::move(name);
  q.sources = {"wikitree"};
  return q;
}

// Returns the URL with the base removed so expectations show only path and query. On failure it
// records a test failure and returns empty text.
std::string url_of(Service service, const Query& q) {
  auto url = research::request_url(test_client(), service, q);
  EXPECT_TRUE(url) << url.error();
  return url ? url->substr(std::string(kBase).size()) : "";
}

TEST(ResearchRequests, WikitreeSplitsTheNameAndAddsYearAndPlaceOnlyWhenGiven) {
  // Field list and fixed parameters shared by every WikiTree case; commas are sent as %2C.
  constexpr const char* kFields =
      "fields=Id%2CName%2CFirstName%2CLastNameAtBirth%2CBirthDate%2CDeathDate%2CBirthLocation%2CDeathLocation%"
      "2CIsLiving"
      "&limit=20&appId=WendrakeResearch";
  struct Case {
    std::string name;
    std::optional<int32_t> year;
    std::optional<std::string> place;
    std::string expected;
  };
  // The name is split on whitespace, ideographic space included. The last word becomes LastName
  // and the rest, joined by single spaces, becomes FirstName; one word leaves FirstName empty.
  // Non-ASCII letters are percent-encoded as UTF-8. A year becomes BirthDate=YYYY-00-00 with
  // dateSpread=10, so -5 gives "-5-00-00". A blank place is left out. Any other place is sent
  // untrimmed, spaces as +.
  for (const auto& c : std::vector<Case>{
           {"Lee", {}, {}, "/api.php?action=searchPerson&FirstName=&LastName=Lee&" + std::string(kFields)},
           {"  Ann   Mary  Lee ",
            {},
            {},
            "/api.php?action=searchPerson&FirstName=Ann+Mary&LastName=Lee&" + std::string(kFields)},
           {"Ann Lee", 1880, "   ",
            "/api.php?action=searchPerson&FirstName=Ann&LastName=Lee&" + std::string(kFields) +
                "&BirthDate=1880-00-00&dateSpread=10"},
           {"Ann Lee",
            {},
            " Cork, Ireland ",
            "/api.php?action=searchPerson&FirstName=Ann&LastName=Lee&" + std::string(kFields) +
                "&BirthLocation=+Cork%2C+Ireland+"},
           {"Zoë\u3000Ó Brien",
            -5,
            {},
            "/api.php?action=searchPerson&FirstName=Zo%C3%AB+%C3%93&LastName=Brien&" + std::string(kFields) +
                "&BirthDate=-5-00-00&dateSpread=10"},
       }) {
    Query q = query(c.name);
    q.birth_year = c.year;
    q.place = c.place;
    EXPECT_EQ(url_of(Service::wikitree, q), c.expected) << c.name;
  }
}

TEST(ResearchRequests, OtherServicesSendTheNameAsTypedAndEuropeanaItsKey) {
  Query q = query(" Ann  Lee ");
  q.birth_year = 1880;
  q.place = "Cork";
  q.europeana_key = "  k&y ";
  // Wikidata, Chronicling America and Europeana get the name untrimmed, doubled space kept. They
  // ignore year and place.
  EXPECT_EQ(url_of(Service::wikidata, q),
            "/w/api.php?action=wbsearchentities&search=+Ann++Lee+&language=en&format=json&limit=20");
  EXPECT_EQ(url_of(Service::chronicling, q), "/collections/chronicling-america/?fo=json&q=+Ann++Lee+&c=20");
  // The key is sent untrimmed, with & encoded as %26.
  EXPECT_EQ(url_of(Service::europeana, q), "/record/v2/search.json?wskey=++k%26y+&query=+Ann++Lee+&rows=20");

  // Both an absent key and an empty key are refused before any URL is built.
  for (auto key : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    q.europeana_key = key;
    auto url = research::request_url(test_client(), Service::europeana, q);
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error(), "Enter your Europeana API key");
  }
}

TEST(ResearchRequests, RealClientIsHttpsOnlyWithTheFixedAgentAndTimeOut) {
  // A default net::Outside yields the real client: HTTPS only, a fixed agent and a 12-second
  // time-out.
  auto client = research::client(net::Outside{});
  ASSERT_TRUE(client);
  EXPECT_TRUE(client->https_only);
  EXPECT_EQ(client->user_agent, "Wendrake/0.1 (local genealogy research app)");
  EXPECT_EQ(client->timeout, std::chrono::seconds(12));
  auto url = research::request_url(*client, Service::chronicling, query("Lee"));
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->starts_with("https://")) << *url;
}

// ---- mapping --------------------------------------------------------------------------------------

std::vector<ResultItem> map(Service service, const char* reply, const Query& q) {
  // Parses the reply text and maps it with a fixed accessed_at stamp. If mapping fails, it records
  // a test failure and returns no hits.
  auto hits = research::map_reply(service, json::parse(reply), q, "2026-03-01T09:30:00+00:00");
  EXPECT_TRUE(hits) << hits.error();
  return hits ? *hits : std::vector<ResultItem>{};
}

TEST(ResearchMapping, WikitreeHitsAndTheLivingFilter) {
  // Only the string "1" and the integer 1 mark a person living; true and 1.0 do not. Entries
  // without a text Name, and entries that are not objects, are dropped.
  const char* reply = R"([{"matches":[
      {"Name":"Lee-1","FirstName":"Ann","LastNameAtBirth":"Lee","BirthDate":"1879-03-00","BirthLocation":"Cork","IsLiving":"0"},
      {"Name":"Lee-2","FirstName":"Bo","IsLiving":"1"},
      {"Name":"Lee-3","IsLiving":1,"BirthDate":1880},
      {"Name":"Lee-4","IsLiving":0,"BirthDate":"1878"},
      {"Name":"Lee-5","IsLiving":true,"BirthDate":"0000-00-00"},
      {"Name":"Lee-6","IsLiving":1.0,"FirstName":7},
      {"FirstName":"No name"},
      {"Name":42},
      "not an object"
  ]}])";
  Query q = query("Ann Lee");
  // With the query's year of 1881, the 1879 birth lies within two years and gives medium.
  q.birth_year = 1881;

  auto hidden = map(Service::wikitree, reply, q);
  std::vector<std::string> ids;
  for (const auto& hit : hidden) ids.push_back(hit.id);
  // With living leads off, Lee-2 and Lee-3 are hidden, and the order of the rest is kept.
  EXPECT_EQ(ids, (std::vector<std::string>{"Lee-1", "Lee-4", "Lee-5", "Lee-6"}));

  const ResultItem& first = hidden[0];
  EXPECT_EQ(first.source_id, "wikitree");
  EXPECT_EQ(first.title, "Ann Lee");
  EXPECT_EQ(first.url, "https://www.wikitree.com/wiki/Lee-1");
  EXPECT_EQ(first.description, "Contributed family-tree profile; verify against original records.");
  EXPECT_EQ(first.date, "1879-03-00");
  EXPECT_EQ(first.place, "Cork");
  EXPECT_EQ(first.record_type, "tree_profile");
  EXPECT_EQ(first.evidence_class, "tentative_match");
  EXPECT_EQ(first.confidence, "medium");
  EXPECT_EQ(first.source_citation, "WikiTree profile Lee-1");
  EXPECT_EQ(first.accessed_at, "2026-03-01T09:30:00+00:00");
  EXPECT_TRUE(first.matching_evidence.empty() && first.conflicting_evidence.empty() && first.unknown_evidence.empty());
  EXPECT_FALSE(first.living_lead);
  EXPECT_EQ(hidden[1].confidence, "low");  // 1878 is three years off
  EXPECT_EQ(hidden[2].confidence, "low");  // year 0
  EXPECT_EQ(hidden[3].title, "Lee-6");     // no usable first or last name

  // With living leads on, all six named entries stay, and the living ones carry the living-lead
  // flag and the living-lead description.
  q.living_leads = true;
  auto shown = map(Service::wikitree, reply, q);
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_EQ(shown[1].id, "Lee-2");
  EXPECT_TRUE(shown[1].living_lead);
  EXPECT_EQ(shown[1].title, "Bo");
  EXPECT_EQ(shown[1].description,
            "Possible living-person public profile. Identity and relationship are unconfirmed; no contact details are "
            "collected.");
  EXPECT_TRUE(shown[2].living_lead);
  EXPECT_EQ(shown[2].date, "");  // a number is no date text
}

TEST(ResearchMapping, WikitreeRepliesOfTheWrongShapeFail) {
  // These replies either are not an array whose first element holds a matches array, or have
  // nothing in that array.
  for (const char* reply :
       {"[]", "{}", R"({"matches":[]})", R"([{"status":0}])", R"([{"matches":{}}])", "null", R"(["x"])"}) {
    auto hits = research::map_reply(Service::wikitree, json::parse(reply), query("Lee"), "");
    ASSERT_FALSE(hits) << reply;
    EXPECT_EQ(hits.error(), "WikiTree returned no usable matches");
  }
  // An empty matches list in the first element is a good reply with no hits, and later elements
  // are not read.
  EXPECT_TRUE(map(Service::wikitree, R"([{"matches":[]},{"ignored":1}])", query("Lee")).empty());
}

TEST(ResearchMapping, WikidataChroniclingAndEuropeanaFallBackFieldByField) {
  // A Wikidata entry without an id is dropped. A missing label falls back to the id, but an empty
  // label stays empty. A missing or non-text description gets the default text, while an empty one
  // is kept.
  auto wikidata = map(Service::wikidata, R"({"search":[
      {"id":"Q1","label":"Ann Lee","description":"shaker leader"},
      {"id":"Q2","description":""},
      {"id":"Q3","label":"","description":5},
      {"label":"no id"}]})",
                      query("Lee"));
  ASSERT_EQ(wikidata.size(), 3u);
  EXPECT_EQ(wikidata[0].url, "https://www.wikidata.org/wiki/Q1");
  EXPECT_EQ(wikidata[0].description, "shaker leader");
  EXPECT_EQ(wikidata[0].source_citation, "Wikidata item Q1");
  EXPECT_EQ(wikidata[0].record_type, "knowledge_profile");
  EXPECT_EQ(wikidata[0].confidence, "low");
  EXPECT_EQ(wikidata[1].title, "Q2");
  EXPECT_EQ(wikidata[1].description, "");
  EXPECT_EQ(wikidata[2].title, "");
  EXPECT_EQ(wikidata[2].description, "Wikidata entry; verify its cited statements.");

  // A newspaper entry without an id is dropped. A non-text title falls back to a fixed title. The
  // place is the first location only when that location is text.
  auto papers = map(Service::chronicling, R"({"results":[
      {"id":"https://www.loc.gov/item/x/","title":"The Herald","date":"1890-01-02","location":["cork","ireland"]},
      {"id":"https://www.loc.gov/item/y/","title":12,"location":[]},
      {"id":"https://www.loc.gov/item/z/","location":[3]},
      {"title":"no id"}]})",
                    query("Lee"));
  ASSERT_EQ(papers.size(), 3u);
  EXPECT_EQ(papers[0].url, "https://www.loc.gov/item/x/");
  EXPECT_EQ(papers[0].place, "cork");
  EXPECT_EQ(papers[0].date, "1890-01-02");
  EXPECT_EQ(papers[0].record_type, "newspaper");
  EXPECT_EQ(papers[0].evidence_class, "search_lead");
  EXPECT_EQ(papers[0].source_citation, "Library of Congress, Chronicling America");
  EXPECT_EQ(papers[1].title, "Historic newspaper item");
  EXPECT_EQ(papers[1].place, "");
  EXPECT_EQ(papers[2].place, "");

  // A Europeana entry whose id is not text is dropped, and the URL is the item base plus the id.
  // An empty title list gives a fixed title, and a dataProvider that is not a list names Europeana
  // itself.
  auto items = map(Service::europeana, R"({"items":[
      {"id":"/9200/abc","title":["Letter"],"dataProvider":["City Archive"],"year":["1901"],"country":["Ireland"]},
      {"id":"/9200/def","title":[],"dataProvider":"not a list"},
      {"id":7}]})",
                   query("Lee"));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].url, "https://www.europeana.eu/en/item/9200/abc");
  EXPECT_EQ(items[0].title, "Letter");
  EXPECT_EQ(items[0].description,
            "Cultural heritage metadata from City Archive. Object reuse rights vary; open the source.");
  EXPECT_EQ(items[0].source_citation, "Europeana / City Archive");
  EXPECT_EQ(items[0].date, "1901");
  EXPECT_EQ(items[0].place, "Ireland");
  EXPECT_EQ(items[0].record_type, "archive_item");
  EXPECT_EQ(items[1].title, "Europeana item");
  EXPECT_EQ(items[1].source_citation, "Europeana / Europeana");

  // Unlike WikiTree, these three services treat a missing or wrong-typed list as no hits rather
  // than as a failure.
  for (Service service : {Service::wikidata, Service::chronicling, Service::europeana}) {
    for (const char* reply : {"{}", "[]", R"({"search":5,"results":"x","items":null})"}) {
      EXPECT_TRUE(map(service, reply, query("Lee")).empty()) << reply;
    }
  }
}

// A service's reply can hold a title of megabytes: the hits keep what a tree would keep of each text.
TEST(ResearchMapping, HitsKeepWhatATreeKeepsOfTheirTexts) {
  // Each text is three million bytes. The title is cut to 500 bytes and the description to
  // 100,000.
  json reply = {{"search", json::array({{{"id", "Q1"},
                                         {"label", std::string(3'000'000, 't')},
                                         {"description", std::string(3'000'000, 'd')}}})}};
  auto hits = research::map_reply(Service::wikidata, reply, query("Lee"), "2026-03-01T09:30:00+00:00");
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ(hits->front().title, std::string(500, 't'));
  EXPECT_EQ(hits->front().description, std::string(100'000, 'd'));
}

TEST(ResearchMapping, LeadingYearLooksAtTheFirstFourBytesOnly) {
  struct Case {
    const char* date;
    std::optional<int32_t> year;
  };
  // Four bytes form the year, with an optional sign. "18801" reads 1880, and "-123 BC" reads -123.
  // A space, a letter or a multibyte character inside the four bytes gives no year. Fewer than
  // four bytes also gives none.
  for (const auto& c : std::vector<Case>{{"1880", 1880},
                                         {"1880-03-04", 1880},
                                         {"1880s", 1880},
                                         {"18801", 1880},
                                         {"0000", 0},
                                         {"+123", 123},
                                         {"-123 BC", -123},
                                         {"188", {}},
                                         {"188 ", {}},
                                         {"c1880", {}},
                                         {"18a0", {}},
                                         {"", {}},
                                         {"18\xc3\xa9", {}},
                                         {"+-12", {}},
                                         {" 1880", {}}}) {
    EXPECT_EQ(research::leading_year(c.date), c.year) << c.date;
  }
  // Within two years gives medium, so 1879 and 1883 against 1881 both qualify, while 1878 is three
  // off. Year 0, or no expected year, gives low.
  EXPECT_EQ(research::year_match("1879", 1881), "medium");
  EXPECT_EQ(research::year_match("1883-01-01", 1881), "medium");
  EXPECT_EQ(research::year_match("1878", 1881), "low");
  EXPECT_EQ(research::year_match("0000", 1881), "low");
  EXPECT_EQ(research::year_match("1881", std::nullopt), "low");
  EXPECT_EQ(research::year_match("-999", INT32_MAX), "low");  // no overflow on far-apart years
}

// ---- requests over loopback -----------------------------------------------------------------------

TEST(ResearchFetch, SendsTheUserAgentAndMapsTheReply) {
  // The fake records header text in lower case, so the client's fixed agent is matched here in its
  // lowered form.
  FakeServices fake({{research_test::kWikidataPath, 200, R"({"search":[{"id":"Q5","label":"Ann"}]})"}});
  auto hits = research::wikidata(*research::client(fake.outside()), query("Ann"));
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0].title, "Ann");
  auto received = fake.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_NE(received[0].headers.find("user-agent: wendrake/0.1 (local genealogy research app)"), std::string::npos);
}

TEST(ResearchFetch, FailuresOfOneRequestCarryTheirOwnText) {
  // Each case has its own server, and only the silent one runs under a short time-out: the large
  // reply must be read whole, however slowly a busy machine moves it, to be refused for its size.
  Query q = query("Ann Lee");
  q.europeana_key = "secret-key-123";
  {
    // An HTML page is not JSON, so the reply cannot be read.
    FakeServices fake({{research_test::kWikitreePath, 200, "<html>busy</html>"}});
    auto tree = research::wikitree(*research::client(fake.outside()), q);
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error(), "The service's reply could not be read");
  }
  {
    FakeServices fake({{research_test::kWikidataPath, 503, R"({"error":"down"})"}});
    auto data = research::wikidata(*research::client(fake.outside()), q);
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error(), "The service answered with HTTP status 503");
  }
  {
    // kMaxReplyBytes plus ten bytes, starting like a JSON object, so the refusal comes from the
    // size alone.
    std::string huge(research::kMaxReplyBytes + 10, ' ');
    huge[0] = '{';
    FakeServices fake({{research_test::kChroniclingPath, 200, huge}});
    auto papers = research::chronicling(*research::client(fake.outside()), q);
    ASSERT_FALSE(papers);
    EXPECT_EQ(papers.error(), "The reply is larger than 8 MiB");
  }
  {
    FakeServices fake({{research_test::kEuropeanaPath, 200, "", true}});
    net::Outside quick = fake.outside();
    // The fourth Route field makes this reply the silent one. The 400 ms time-out ends the wait,
    // and the error text must not quote the request URL, since that would expose wskey and the
    // key.
    quick.records.timeout = std::chrono::milliseconds(400);
    auto items = research::europeana(*research::client(quick), q);
    ASSERT_FALSE(items);
    EXPECT_NE(items.error().find("timed out"), std::string::npos) << items.error();
    EXPECT_EQ(items.error().find("secret-key-123"), std::string::npos);
    EXPECT_EQ(items.error().find("wskey"), std::string::npos);
  }
}

TEST(ResearchFetch, NoServerListeningIsTheLibrarysTextAndEuropeanaWithoutKeySendsNothing) {
  // A port that nothing listens on: bound, never listening, so connecting is refused at once.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is left zero so the system picks a free port, and getsockname then reads which one.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string base = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  auto hits = research::wikidata(*research::client(research_test::services_at(base)), query("Ann"));
  // The socket is closed only after the request, so the port stays bound and refuses the
  // connection.
  close(fd);
  ASSERT_FALSE(hits);
  // Only some error text is required; its wording comes from the HTTP library.
  EXPECT_FALSE(hits.error().empty());

  FakeServices fake({{research_test::kEuropeanaPath, 200, R"({"items":[]})"}});
  auto none = research::europeana(*research::client(fake.outside()), query("Ann"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Enter your Europeana API key");
  // A key-less Europeana call fails before anything reaches the server.
  EXPECT_TRUE(fake.received().empty());
}

TEST(ResearchFetch, RequestsSentTogetherOverlap) {
  // The server holds each request until it has both: requests sent one after the other would leave
  // the first waiting for its partner until the hold runs out, and the overlap would be seen missing.
  std::mutex mutex;
  std::condition_variable both_arrived;
  int arrived = 0;
  int answered_with_partner = 0;
  // Each request counts itself, wakes the other and waits up to ten seconds for a second arrival.
  // It counts as answered with a partner only if that arrival came.
  testing_support::FakeHttpServer server([&](const testing_support::HttpRequest& request) {
    std::unique_lock lock(mutex);
    ++arrived;
    both_arrived.notify_all();
    if (both_arrived.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= 2; })) ++answered_with_partner;
    bool wikidata = request.target.starts_with(research_test::kWikidataPath);
    return testing_support::HttpReply{200, wikidata ? R"({"search":[]})" : R"({"results":[]})"};
  });
  auto client = research::client(research_test::services_at(server.base_url()));
  Query q = query("Ann");
  // fetch_all is given both URLs at once and returns one reply per URL.
  auto replies = research::fetch_all(*client, {*research::request_url(*client, Service::wikidata, q),
                                               *research::request_url(*client, Service::chronicling, q)});
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_TRUE(replies[0] && replies[1]);
  std::lock_guard lock(mutex);
  // Both handlers saw their partner, which they could only do if the requests overlapped.
  EXPECT_EQ(answered_with_partner, 2);
}

// ---- records of the page ---------------------------------------------------------------------------

TEST(ResearchRecords, QueryReaderChecksRequiredKeysAndTypes) {
  // The name is kept untrimmed, duplicate sources are kept, the unknown "extra" key is ignored,
  // and absent optionals stay empty.
  auto good = research::query_from_json(ordered_json::parse(
      R"({"name":" Ann ","birthYear":1880,"livingLeads":true,"sources":["wikitree","wikitree"],"extra":1})"));
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good->name, " Ann ");
  EXPECT_EQ(good->birth_year, 1880);
  EXPECT_FALSE(good->death_year || good->place || good->relatives || good->europeana_key);
  EXPECT_EQ(good->sources.size(), 2u);

  struct Case {
    const char* json;
    const char* error_part;
  };
  // name, livingLeads and sources are required. A wrong type is refused with its own text. So are
  // a fractional year, a year just past the i32 range, a year given as text and a top level that
  // is not an object.
  for (const auto& c : std::vector<Case>{
           {R"({"livingLeads":true,"sources":[]})", "missing field `name`"},
           {R"({"name":"A","sources":[]})", "missing field `livingLeads`"},
           {R"({"name":"A","livingLeads":true})", "missing field `sources`"},
           {R"({"name":"A","livingLeads":1,"sources":[]})", "invalid type: integer `1`, expected a boolean"},
           {R"({"name":"A","livingLeads":true,"sources":[],"birthYear":1880.5})", "expected i32"},
           {R"({"name":"A","livingLeads":true,"sources":[],"birthYear":2147483648})",
            "invalid value: integer `2147483648`, expected i32"},
           {R"({"name":"A","livingLeads":true,"sources":[],"deathYear":"1900"})", "expected i32"},
           {R"({"name":"A","livingLeads":true,"sources":[3]})", "expected a string"},
           {R"("A")", "expected struct Query"},
       }) {
    auto read = research::query_from_json(ordered_json::parse(c.json));
    ASSERT_FALSE(read) << c.json;
    EXPECT_NE(read.error().find(c.error_part), std::string::npos) << read.error();
  }
  // The lowest i32 is accepted, so the year range is the full i32 range.
  auto lowest = research::query_from_json(
      ordered_json::parse(R"({"name":"A","livingLeads":false,"sources":[],"birthYear":-2147483648})"));
  ASSERT_TRUE(lowest);
  EXPECT_EQ(lowest->birth_year, INT32_MIN);
}

TEST(ResearchRecords, StoredQueryNeverHoldsTheKey) {
  Query q = query("Ann");
  q.birth_year = 1880;
  q.place = "Cork";
  q.europeana_key = "secret";
  // Keys come in a fixed order, absent optionals are written as null, and the key is always
  // written as null.
  EXPECT_EQ(research::stored_query_json(q),
            R"({"name":"Ann","birthYear":1880,"deathYear":null,"place":"Cork","relatives":null,"livingLeads":false,)"
            R"("sources":["wikitree"],"europeanaKey":null})");
}

TEST(ResearchRecords, HitRoundTripsThroughItsJsonAndEveryKeyIsRequired) {
  // A mapped Wikidata hit with one matching note added, so one evidence list is non-empty during
  // the round trip.
  ResultItem item = research::map_reply(Service::wikidata, json::parse(R"({"search":[{"id":"Q1","label":"Ann"}]})"),
                                        query("Ann"), "2026-03-01T09:30:00+00:00")
                        ->front();
  item.matching_evidence = {"Name matches the search exactly"};
  ordered_json j = item;
  std::vector<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "sourceId", "title", "url", "description", "date", "place", "recordType",
                                      "evidenceClass", "confidence", "accessedAt", "sourceCitation", "matchingEvidence",
                                      "conflictingEvidence", "unknownEvidence", "livingLead"}));
  // Reading the written JSON back gives a hit equal to the original.
  auto back = research::result_item_from_json(j);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, item);

  // Removing any one of the sixteen keys fails the reader, and the error names that key.
  for (const auto& key : keys) {
    ordered_json missing = j;
    missing.erase(key);
    auto read = research::result_item_from_json(missing);
    ASSERT_FALSE(read) << key;
    EXPECT_NE(read.error().find("missing field `" + key + "`"), std::string::npos) << read.error();
  }
  ordered_json wrong = j;
  // livingLead must be a JSON boolean; the string "false" is refused.
  wrong["livingLead"] = "false";
  EXPECT_FALSE(research::result_item_from_json(wrong));
}

}  // namespace
