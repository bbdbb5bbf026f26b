// Usage analytics: the build settings' rules, the consent store, the event reader, the capture
// record, and the send to a fake capture service on loopback (TLS with a certificate of the test's own,
// verification on).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "analytics/analytics.h"
#include "base/ids.h"
#include "base/program.h"
#include "commands/dispatch.h"
#include "db/sqlite.h"
#include "support/support.h"

namespace analytics {
namespace {

using testing_support::TempDir;
using testing_support::TestStore;
using Json = nlohmann::ordered_json;

// The endpoint of a build without capture settings, as the tests are built.
const net::AnalyticsEndpoint endpoint;
// Every event carries the program's version.
const std::string version(base::version());

// Plants a raw catalog_meta value, bypassing set_consent, and passes back the catalogue's open
// error if it cannot be opened.
Status put_meta(const Store& store, const std::string& key, const std::string& value) {
  auto conn = store.catalog();
  if (!conn) return fail(conn.error());
  return db::execute(*conn, "INSERT OR REPLACE INTO catalog_meta(key,value) VALUES(?1,?2)", key, value);
}

// A read error records a test failure and then reads as absent, so callers compare against nullopt
// both for a missing row and for an error.
std::optional<std::string> meta(const Store& store, const std::string& key) {
  auto value = catalog_value(store, key);
  EXPECT_TRUE(value) << value.error();
  return value ? *value : std::nullopt;
}

// ---------------------------------------------------------------------------------------------------

TEST(AnalyticsSettings, CaptureUrlFollowsTheHostRules) {
  struct Case {
    std::string host, key;
    std::optional<std::string> url;
  };
  // For configured_from, host and key are trimmed, and a key of only spaces and a non-breaking
  // space counts as empty. The scheme must be https in any letter case, and no query or fragment
  // is allowed, even an empty one. A path is cut back to its last slash before i/v0/e/ is
  // appended, and a port is kept.
  const std::vector<Case> cases = {
      {"", "key", std::nullopt},
      {"https://capture.example", "", std::nullopt},
      {" \t\n", "key", std::nullopt},
      {"https://capture.example", " \u00a0 ", std::nullopt},
      {"http://capture.example", "key", std::nullopt},
      {"ftp://capture.example", "key", std::nullopt},
      {"https://capture.example/?", "key", std::nullopt},
      {"https://capture.example/?a=1", "key", std::nullopt},
      {"https://capture.example/#", "key", std::nullopt},
      {"https://capture.example#top", "key", std::nullopt},
      {"capture.example", "key", std::nullopt},
      {"https://", "key", std::nullopt},
      {"https://capture.example", "key", "https://capture.example/i/v0/e/"},
      {"  https://capture.example/  ", "key", "https://capture.example/i/v0/e/"},
      {"HTTPS://capture.example/", "key", "https://capture.example/i/v0/e/"},
      {"https://capture.example/base/", "key", "https://capture.example/base/i/v0/e/"},
      {"https://capture.example/base/ingest", "key", "https://capture.example/base/i/v0/e/"},
      {"https://capture.example:8443/x", "key", "https://capture.example:8443/i/v0/e/"},
  };
  for (const Case& c : cases) {
    // got pairs the capture URL with the trimmed key. Here only its presence and the URL are
    // compared.
    auto got = configured_from(c.host, c.key);
    ASSERT_EQ(got.has_value(), c.url.has_value()) << c.host << " / " << c.key;
    if (got) EXPECT_EQ(got->first, *c.url) << c.host;
  }
  // Surrounding whitespace, the trailing newline included, is stripped from the key.
  EXPECT_EQ(configured_from("https://capture.example", "  phc_key\n")->second, "phc_key");
}

// An empty endpoint has no capture settings, so even a fresh store reports neither available nor
// consented.
TEST(AnalyticsSettings, TheDeliveredBuildIsUnavailable) {
  EXPECT_FALSE(configured(net::AnalyticsEndpoint{}).has_value());
  TestStore t;
  EXPECT_EQ(status(t.store, endpoint), (AnalyticsStatus{false, false}));
}

// ---------------------------------------------------------------------------------------------------

TEST(AnalyticsConsent, IdIsCreatedKeptDeletedAndRenewed) {
  // Consent creates a UUID installation id and repeated consent keeps it. Withdrawal blanks the
  // consent value and deletes the id row, so renewed consent makes a different id.
  TestStore t;
  EXPECT_FALSE(meta(t.store, "analytics_consent"));

  auto on = set_consent(t.store, endpoint, true);
  ASSERT_TRUE(on) << on.error();
  EXPECT_EQ(*on, (AnalyticsStatus{false, true}));  // stored even though this build cannot send
  EXPECT_EQ(meta(t.store, "analytics_consent"), "yes");
  auto first = meta(t.store, "analytics_installation_id");
  ASSERT_TRUE(first);
  EXPECT_TRUE(base::is_uuid(*first)) << *first;

  ASSERT_TRUE(set_consent(t.store, endpoint, true));
  EXPECT_EQ(meta(t.store, "analytics_installation_id"), first);

  auto off = set_consent(t.store, endpoint, false);
  ASSERT_TRUE(off);
  EXPECT_EQ(*off, (AnalyticsStatus{false, false}));
  EXPECT_EQ(meta(t.store, "analytics_consent"), "");
  EXPECT_FALSE(meta(t.store, "analytics_installation_id"));

  ASSERT_TRUE(set_consent(t.store, endpoint, true));
  auto second = meta(t.store, "analytics_installation_id");
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
}

TEST(AnalyticsConsent, OnlyTheExactYesCounts) {
  TestStore t;
  // With a valid id row present, every value other than exactly yes must hide consent from both
  // status and consented_installation_id.
  for (std::string value : {"Yes", "YES", " yes", "yes ", "", "true", "1"}) {
    ASSERT_TRUE(put_meta(t.store, "analytics_consent", value));
    ASSERT_TRUE(put_meta(t.store, "analytics_installation_id", "4d7c7a4e-5f43-4c36-9a8e-0c8f4b1f2a10"));
    EXPECT_FALSE(status(t.store, endpoint).consented) << "'" << value << "'";
    // Dereferencing the result gives the inner value, which must be empty while consent does not
    // count.
    EXPECT_FALSE(*consented_installation_id(t.store)) << "'" << value << "'";
  }
  ASSERT_TRUE(put_meta(t.store, "analytics_consent", "yes"));
  EXPECT_TRUE(status(t.store, endpoint).consented);
  EXPECT_EQ(*consented_installation_id(t.store), "4d7c7a4e-5f43-4c36-9a8e-0c8f4b1f2a10");
}

// A directory at the catalogue's path makes it unreadable. Status then reads as neither available
// nor consented, and set_consent fails.
TEST(AnalyticsConsent, AnUnreadableCatalogueReadsAsNotConsented) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "catalog.sqlite");  // a folder where the file should be
  Store store{dir.path()};
  EXPECT_EQ(status(store, endpoint), (AnalyticsStatus{false, false}));
  EXPECT_FALSE(set_consent(store, endpoint, true));
}

// ---------------------------------------------------------------------------------------------------

TEST(AnalyticsEvents, ReaderAcceptsTheSixKindsAndRefusesTheRest) {
  struct Good {
    Json input;
    AnalyticsEvent expected;
  };
  // Unknown extra fields such as fileName are dropped. reviewAction is kept only for
  // issue_reviewed and resultState only for research_search_completed, with null reading as
  // absent. app_opened_after_consent keeps no status, whatever value is given.
  const std::vector<Good> good = {
      {{{"name", "tree_created"}, {"status", "success"}}, {"tree_created", "success", {}, {}}},
      {{{"name", "gedcom_import_completed"}, {"status", "failure"}, {"fileName", "secret.ged"}},
       {"gedcom_import_completed", "failure", {}, {}}},
      {{{"name", "issue_reviewed"}, {"status", "success"}, {"reviewAction", "dismissed"}},
       {"issue_reviewed", "success", "dismissed", {}}},
      {{{"name", "research_search_completed"}, {"status", "success"}, {"resultState", "partial"}},
       {"research_search_completed", "success", {}, "partial"}},
      {{{"name", "research_search_completed"}, {"status", "failure"}, {"resultState", nullptr}},
       {"research_search_completed", "failure", {}, {}}},
      {{{"name", "source_added"}, {"status", "success"}, {"reviewAction", "dismissed"}},
       {"source_added", "success", {}, {}}},
      {{{"name", "app_opened_after_consent"}, {"status", "whatever"}}, {"app_opened_after_consent", {}, {}, {}}},
  };
  for (const Good& g : good) {
    auto read = read_event(g.input);
    ASSERT_TRUE(read) << g.input.dump() << ": " << read.error();
    EXPECT_EQ(*read, g.expected) << g.input.dump();
  }

  struct Bad {
    Json input;
    std::string reason;
  };
  // Each refusal is compared as exact text, so the reader's wording for missing fields, wrong
  // types and unknown variants is fixed by these cases.
  const std::vector<Bad> bad = {
      {{{"status", "success"}}, "missing field `name`"},
      {{{"name", "tree_deleted"}, {"status", "success"}},
       "unknown variant `tree_deleted`, expected one of `tree_created`, `gedcom_import_completed`, "
       "`issue_reviewed`, `research_search_completed`, `source_added`, `app_opened_after_consent`"},
      {{{"name", 3}}, "invalid type: integer `3`, expected a string"},
      {{{"name", "tree_created"}}, "missing field `status`"},
      {{{"name", "tree_created"}, {"status", "ok"}}, "unknown variant `ok`, expected `success` or `failure`"},
      {{{"name", "tree_created"}, {"status", true}}, "invalid type: boolean `true`, expected a string"},
      {{{"name", "issue_reviewed"}, {"status", "success"}}, "missing field `reviewAction`"},
      {{{"name", "issue_reviewed"}, {"status", "success"}, {"reviewAction", "merged"}},
       "unknown variant `merged`, expected one of `applied_fix`, `marked_reviewed`, `dismissed`"},
      {{{"name", "research_search_completed"}, {"status", "success"}, {"resultState", "some"}},
       "unknown variant `some`, expected one of `results`, `no_results`, `partial`"},
  };
  for (const Bad& b : bad) {
    auto read = read_event(b.input);
    ASSERT_FALSE(read) << b.input.dump();
    EXPECT_EQ(read.error(), b.reason);
  }
}

// ---------------------------------------------------------------------------------------------------

class AnalyticsConfigured : public ::testing::Test {
 protected:
  // Host and key carry surrounding spaces to show they are trimmed before use. The empty third
  // field is the CA file, so no certificate of the test's own is added.
  net::AnalyticsEndpoint endpoint{" https://capture.example/ ", " phc_test ", ""};
  TestStore t;
};

// The record is checked as dumped text: api_key, event, then properties. Inside properties the
// keys are in ascending order, starting with $process_person_profile false, app_version and
// distinct_id, and only the optional fields the event actually carries are included.
TEST_F(AnalyticsConfigured, RecordsHaveExactlyTheirPropertiesInAscendingKeyOrder) {
  ASSERT_TRUE(set_consent(t.store, endpoint, true));
  std::string id = *meta(t.store, "analytics_installation_id");
  struct Case {
    AnalyticsEvent event;
    std::string properties;  // what follows the fixed two at the front
  };
  const std::vector<Case> cases = {
      {{"issue_reviewed", "success", "applied_fix", {}},
       R"("platform":"linux","review_action":"applied_fix","status":"success")"},
      {{"research_search_completed", "failure", {}, {}}, R"("platform":"linux","status":"failure")"},
      {{"research_search_completed", "success", {}, "no_results"},
       R"("platform":"linux","result_state":"no_results","status":"success")"},
      {{"app_opened_after_consent", {}, {}, {}}, R"("platform":"linux")"},
  };
  for (const Case& c : cases) {
    // payload wraps an optional pair of capture URL and JSON body. Both layers must be present
    // once consent and an id exist.
    auto built = payload(t.store, endpoint, c.event);
    ASSERT_TRUE(built) << built.error();
    ASSERT_TRUE(built->has_value());
    EXPECT_EQ((*built)->first, "https://capture.example/i/v0/e/");
    EXPECT_EQ((*built)->second.dump(), R"({"api_key":"phc_test","event":")" + c.event.name +
                                           R"(","properties":{"$process_person_profile":false,"app_version":")" +
                                           version + R"(","distinct_id":")" + id + "\"," + c.properties + "}}");
  }
}

// A record needs both the exact consent value and an id row, so planting yes alone gives none.
// After withdrawal the endpoint still counts as available.
TEST_F(AnalyticsConfigured, NoRecordWithoutConsentOrWithoutAnId) {
  AnalyticsEvent event{"tree_created", "success", {}, {}};
  EXPECT_FALSE(*payload(t.store, endpoint, event));            // never asked
  ASSERT_TRUE(put_meta(t.store, "analytics_consent", "yes"));  // consent but no id row
  EXPECT_FALSE(*payload(t.store, endpoint, event));
  ASSERT_TRUE(set_consent(t.store, endpoint, true));
  EXPECT_TRUE(*payload(t.store, endpoint, event));
  ASSERT_TRUE(set_consent(t.store, endpoint, false));
  EXPECT_FALSE(*payload(t.store, endpoint, event));
  EXPECT_TRUE(status(t.store, endpoint).available);
}

// ---------------------------------------------------------------------------------------------------
// A fake capture service: the system's TLS test server on 127.0.0.1 with a certificate made for the
// test; it records what it receives and answers each request with 204 when asked.

class FakeCaptureService {
 public:
  // Makes a self-signed certificate in the fixture's own directory and starts a TLS test server on
  // a port the system picks, then reads the port back from the server's output. If any step fails,
  // port_ stays empty and ready() is false.
  FakeCaptureService() {
    cert_ = (dir_.path() / "cert.pem").string();
    key_ = (dir_.path() / "key.pem").string();
    out_ = (dir_.path() / "received.txt").string();
    std::string make_cert = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
                            key_ + " -out " + cert_ +
                            " -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1";
    if (std::system(make_cert.c_str()) != 0) return;
    int in[2];
    if (pipe(in) != 0) return;
    pid_ = fork();
    // In the child, the pipe's read end becomes the server's input. The output file takes both its
    // output and its errors, so what the server prints can be read back from received.txt.
    if (pid_ == 0) {
      dup2(in[0], 0);
      int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(out, 2);
      close(in[1]);
      execlp("openssl", "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert_.c_str(), "-key", key_.c_str(),
             nullptr);
      // Reached only if exec fails. _exit leaves the child without running the parent's
      // destructors.
      _exit(127);
    }
    close(in[0]);
    // The parent keeps only the write end, through which next_request sends replies.
    stdin_ = in[1];
    std::smatch match;
    // A deadline far beyond the usual fraction of a second: a busy machine may be slow to start it.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (port_.empty() && std::chrono::steady_clock::now() < until) {
      std::string text = received();
      // Port 0 in the accept address lets the system choose a free port, which the server reports
      // on its ACCEPT line.
      static const std::regex accept_line("ACCEPT 127\\.0\\.0\\.1:(\\d+)");
      if (std::regex_search(text, match, accept_line))
        port_ = match[1];
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // Closes the reply pipe, then terminates and reaps the child, so the server process does not
  // outlive the fixture.
  ~FakeCaptureService() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool ready() const { return !port_.empty(); }
  std::string host() const { return "https://127.0.0.1:" + port_ + "/"; }
  const std::string& ca_file() const { return cert_; }

  // Rereads the whole output file on every call, so each read includes all earlier output.
  std::string received() const {
    std::ifstream in(out_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Waits for one whole request (headers and a body of its Content-Length), answers it, returns it.
  std::optional<std::string> next_request(std::chrono::milliseconds limit) {
    // Only the first POST in the output is considered, so each fixture serves a single request.
    // The request is whole once the bytes after the blank line reach its Content-Length.
    static const std::regex length("Content-Length: (\\d+)\r\n");
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      std::string text = received();
      auto start = text.find("POST ");
      if (start != std::string::npos) {
        std::string request = text.substr(start);
        auto end_of_headers = request.find("\r\n\r\n");
        std::smatch match;
        if (end_of_headers != std::string::npos && std::regex_search(request, match, length) &&
            request.size() >= end_of_headers + 4 + std::stoul(match[1])) {
          std::string reply = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
          (void)!write(stdin_, reply.data(), reply.size());
          return request.substr(0, end_of_headers + 4 + std::stoul(match[1]));
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

 private:
  TempDir dir_;
  std::string cert_, key_, out_, port_;
  pid_t pid_ = -1;
  int stdin_ = -1;
};

class AnalyticsSend : public ::testing::Test {
 protected:
  void SetUp() override {
    // Proxy variables are cleared so the send goes straight to loopback. A server that failed to
    // start fails the test, showing whatever it printed.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    ASSERT_TRUE(service.ready()) << service.received();
    endpoint = {service.host(), "phc_test", service.ca_file()};
  }
  // Waits for background sends so none is still running against the fixture's server and store
  // after the test.
  void TearDown() override { wait_for_sends(); }
  FakeCaptureService service;
  TestStore t;
  net::AnalyticsEndpoint endpoint;
};

// The request must use the capture path, a JSON content type and no User-Agent header. Its body
// must be exactly the compact record with ascending property keys.
TEST_F(AnalyticsSend, AConsentedEventIsPostedAsCompactJson) {
  ASSERT_TRUE(set_consent(t.store, endpoint, true));
  std::string id = *meta(t.store, "analytics_installation_id");
  capture(t.store, endpoint, {"issue_reviewed", "failure", "marked_reviewed", {}});
  auto request = service.next_request(std::chrono::seconds(30));
  ASSERT_TRUE(request) << service.received();
  EXPECT_TRUE(request->starts_with("POST /i/v0/e/ HTTP/1.1\r\n")) << *request;
  EXPECT_NE(request->find("Content-Type: application/json\r\n"), std::string::npos) << *request;
  EXPECT_EQ(request->find("User-Agent:"), std::string::npos) << *request;
  std::string body = request->substr(request->find("\r\n\r\n") + 4);
  EXPECT_EQ(body, R"({"api_key":"phc_test","event":"issue_reviewed","properties":{"$process_person_profile":false,)"
                  R"("app_version":")" +
                      version + R"(","distinct_id":")" + id +
                      R"(","platform":"linux","review_action":"marked_reviewed","status":"failure"}})");
}

TEST_F(AnalyticsSend, NothingIsSentWithoutConsentOrWithoutConfiguration) {
  AnalyticsEvent event{"tree_created", "success", {}, {}};
  // After each refused case, wait_for_sends lets any send finish before the final check that the
  // server never saw a POST.
  capture(t.store, endpoint, event);  // never asked
  wait_for_sends();
  ASSERT_TRUE(set_consent(t.store, endpoint, true));
  ASSERT_TRUE(set_consent(t.store, endpoint, false));
  capture(t.store, endpoint, event);  // withdrawn
  wait_for_sends();
  ASSERT_TRUE(set_consent(t.store, endpoint, true));
  // A key of one space trims to empty, so the endpoint counts as unconfigured.
  endpoint = {service.host(), " ", service.ca_file()};  // no key
  capture(t.store, endpoint, event);
  wait_for_sends();
  endpoint = {"http://127.0.0.1:1/", "phc_test", service.ca_file()};  // not https
  capture(t.store, endpoint, event);
  wait_for_sends();
  EXPECT_EQ(service.received().find("POST "), std::string::npos) << service.received();
}

TEST_F(AnalyticsSend, AServiceWithoutATrustedCertificateReceivesNothing) {
  // The self-signed certificate then fails verification, so no request body is ever printed as a
  // POST.
  endpoint = {service.host(), "phc_test", ""};  // the system's authorities only
  ASSERT_TRUE(set_consent(t.store, endpoint, true));
  capture(t.store, endpoint, {"source_added", "success", {}, {}});
  wait_for_sends();
  EXPECT_EQ(service.received().find("POST "), std::string::npos) << service.received();
}

// ---------------------------------------------------------------------------------------------------

TEST(AnalyticsCommands, AnswerThroughTheDispatcher) {
  TestStore t;
  // Without an outside, the dispatcher gets the default endpoint, so status is unavailable while
  // consent can still be stored.
  commands::Dispatcher dispatcher(commands::Services{t.store, Gazetteer{}, nullptr});
  auto call = [&](const std::string& name, const Json& args) {
    return commands::call_and_wait(dispatcher, name, args);
  };

  EXPECT_EQ(call("analytics_status", Json{{"unused", 1}})->dump(), R"({"available":false,"consented":false})");
  // A non-boolean consent is refused with the argument and the command named in the message, and
  // no consent row is written.
  EXPECT_EQ(call("set_analytics_consent", Json{{"consented", "yes"}}).error(),
            "invalid args `consented` for command `set_analytics_consent`: invalid type: string \"yes\", "
            "expected a boolean");
  EXPECT_FALSE(meta(t.store, "analytics_consent"));
  EXPECT_EQ(call("set_analytics_consent", Json{{"consented", true}})->dump(),
            R"({"available":false,"consented":true})");
  // Tracking a valid event answers JSON null. An event missing the field its kind needs is refused
  // with the reader's message.
  EXPECT_EQ(*call("track_analytics_event", Json{{"event", {{"name", "tree_created"}, {"status", "success"}}}}),
            Json(nullptr));
  EXPECT_EQ(call("track_analytics_event", Json{{"event", {{"name", "issue_reviewed"}, {"status", "success"}}}}).error(),
            "invalid args `event` for command `track_analytics_event`: missing field `reviewAction`");
  // Drains any send started by the track command before the next dispatcher is built.
  wait_for_sends();

  // The run's endpoint is the one the commands see.
  net::Outside outside;
  // A configured endpoint in the run's outside makes status available. The consent stored through
  // the first dispatcher is seen here because both use the same store.
  outside.analytics = {"https://capture.example/", "phc_test", ""};
  commands::Dispatcher configured_run(commands::Services{t.store, Gazetteer{}, nullptr, outside});
  EXPECT_EQ(commands::call_and_wait(configured_run, "analytics_status", Json::object())->dump(),
            R"({"available":true,"consented":true})");
}

}  // namespace
}  // namespace analytics
