// The local model status probe and the place-suggestion consent, directly and through the page's
// three commands, with the model server faked on loopback.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ai/status.h"
#include "ai_fake_ollama.h"
#include "commands/dispatch.h"
#include "db/sqlite.h"
#include "support/support.h"

namespace {

using ai_test::FakeOllama;
using ai_test::NoServer;
using testing_support::TestStore;
using Json = nlohmann::ordered_json;

constexpr const char* kReady = "Ollama is ready.";
constexpr const char* kNoModel = "Ollama is running. Install a model to enable explanations.";
constexpr const char* kUnavailable = "Ollama is unavailable. Tree editing and issue checks still work.";
constexpr const char* kPlacesAvailable =
    "Local Ollama suggestions are available. No external AI provider is configured.";
constexpr const char* kPlacesUnavailable =
    "AI suggestions are unavailable. Offline and manual resolution remain available.";

// Reads the consent row straight from catalog_meta, bypassing ai::place_ai_consented, so tests can
// tell the empty value written on withdrawal apart from a row that was never written.
std::optional<std::string> stored_consent(const Store& store) {
  auto conn = store.catalog();
  EXPECT_TRUE(conn) << conn.error();
  auto value = db::query_text(*conn, "SELECT value FROM catalog_meta WHERE key='place_ai_consent:ollama'");
  if (!value) return std::nullopt;
  return *value;
}

// Plants any text in the consent row with INSERT OR REPLACE, including values the setter would
// never write. A failed ASSERT here only returns from this helper, not from the calling test.
void store_consent_raw(const Store& store, const std::string& value) {
  auto conn = store.catalog();
  ASSERT_TRUE(conn) << conn.error();
  auto st =
      db::execute(*conn, "INSERT OR REPLACE INTO catalog_meta(key,value) VALUES('place_ai_consent:ollama',?1)", value);
  ASSERT_TRUE(st) << st.error();
}

// A store whose data directory is a plain file, so the catalogue cannot be opened.
Store broken_store(const TestStore& t) {
  auto file = t.dir.path() / "not-a-folder";
  // Writing a byte makes the path exist as a regular file before Store is handed it as its data
  // directory.
  std::ofstream(file) << "x";
  return Store{file};
}

// Each case fakes one HTTP answer. Any JSON body counts as a running server, even with a 404
// status. Only entries that carry a name become models, kept in the server's order (b:1 before
// a:2). A body that is not JSON reads the same as a server that is down.
TEST(OllamaStatusProbe, ServerStatesGiveTheirStatus) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    ai::OllamaStatus expected;
  };
  const std::vector<Case> cases = {
      {"models installed", 200, R"({"models":[{"name":"b:1"},{"name":"a:2"}]})", {true, {"b:1", "a:2"}, kReady}},
      {"no models", 200, R"({"models":[]})", {true, {}, kNoModel}},
      {"404 with a JSON error", 404, R"({"error":"not found"})", {true, {}, kNoModel}},
      {"only nameless entries", 200, R"({"models":[{"digest":"x"}]})", {true, {}, kNoModel}},
      {"200 with a page that is not JSON", 200, "<!doctype html>", {false, {}, kUnavailable}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fake server for each case is destroyed at the end of the iteration, so no two cases
    // share a listener.
    FakeOllama server(c.status, c.body);
    EXPECT_EQ(ai::ollama_status(server.outside()), c.expected);
  }
  // This is the case where the connection itself fails because nothing is listening.
  NoServer down;
  EXPECT_EQ(ai::ollama_status(down.outside()), (ai::OllamaStatus{false, {}, kUnavailable}));
}

// Walks consent through never set, withdrawn, granted twice and withdrawn again. Withdrawal stores
// an empty string rather than deleting the row, and granting twice still leaves the single value
// yes.
TEST(PlaceAiConsent, StoredAndWithdrawnInTheCatalogue) {
  TestStore t;
  EXPECT_EQ(stored_consent(t.store), std::nullopt);
  EXPECT_FALSE(ai::place_ai_consented(t.store));

  // Withdrawing before any consent still creates the row.
  ASSERT_TRUE(ai::set_place_ai_consent(t.store, false));
  EXPECT_EQ(stored_consent(t.store), "");
  EXPECT_FALSE(ai::place_ai_consented(t.store));

  ASSERT_TRUE(ai::set_place_ai_consent(t.store, true));
  EXPECT_EQ(stored_consent(t.store), "yes");
  EXPECT_TRUE(ai::place_ai_consented(t.store));
  ASSERT_TRUE(ai::set_place_ai_consent(t.store, true));
  EXPECT_EQ(stored_consent(t.store), "yes");

  ASSERT_TRUE(ai::set_place_ai_consent(t.store, false));
  EXPECT_EQ(stored_consent(t.store), "");
  EXPECT_FALSE(ai::place_ai_consented(t.store));
}

// Any stored text other than exactly lowercase yes reads as no consent, including other cases,
// surrounding whitespace, a newline and other truthy spellings. Each write replaces the previous
// value in the same row.
TEST(PlaceAiConsent, OnlyExactlyYesCounts) {
  TestStore t;
  for (const std::string value : {"Yes", "YES", "yes ", " yes", "yes\n", "y", "true", "1", ""}) {
    SCOPED_TRACE("'" + value + "'");
    store_consent_raw(t.store, value);
    EXPECT_FALSE(ai::place_ai_consented(t.store));
  }
  store_consent_raw(t.store, "yes");
  EXPECT_TRUE(ai::place_ai_consented(t.store));
}

// A catalogue that cannot be opened reads as not consented and makes the setter fail with a
// non-empty message. Combined with a down server, the place status shows neither availability nor
// consent.
TEST(PlaceAiConsent, UnopenableCatalogueIsNoConsentAndAWriteError) {
  TestStore t;
  Store broken = broken_store(t);
  EXPECT_FALSE(ai::place_ai_consented(broken));
  auto st = ai::set_place_ai_consent(broken, true);
  ASSERT_FALSE(st);
  EXPECT_FALSE(st.error().empty());

  NoServer down;
  EXPECT_EQ(ai::place_ai_status(broken, down.outside()), (ai::PlaceAiStatus{false, false, kPlacesUnavailable}));
}

// The first field is true only when the probe found a model. The message only depends on whether
// the server answered with JSON at all. Consent passes through unchanged from the catalogue.
TEST(PlaceAiStatusProbe, CombinesConsentWithTheProbe) {
  struct Case {
    std::string name;
    std::optional<std::pair<int, std::string>> server;  // none: nothing listening
    bool consented;
    ai::PlaceAiStatus expected;
  };
  const std::vector<Case> cases = {
      {"ready, consented", std::pair{200, R"({"models":[{"name":"m"}]})"}, true, {true, true, kPlacesAvailable}},
      {"ready, not consented", std::pair{200, R"({"models":[{"name":"m"}]})"}, false, {true, false, kPlacesAvailable}},
      // The server answered, so the text says suggestions are available even though no model is.
      {"running without models", std::pair{200, R"({"models":[]})"}, true, {false, true, kPlacesAvailable}},
      {"not JSON", std::pair{200, "bad gateway"}, true, {false, true, kPlacesUnavailable}},
      {"down, consented", std::nullopt, true, {false, true, kPlacesUnavailable}},
      {"down, not consented", std::nullopt, false, {false, false, kPlacesUnavailable}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestStore t;
    ASSERT_TRUE(ai::set_place_ai_consent(t.store, c.consented));
    // Exactly one of the two is engaged per case. Both live to the end of the iteration, so the
    // address they give stays reachable during the call.
    std::optional<FakeOllama> server;
    std::optional<NoServer> down;
    if (c.server) {
      server.emplace(c.server->first, c.server->second);
    } else {
      down.emplace();
    }
    EXPECT_EQ(ai::place_ai_status(t.store, server ? server->outside() : down->outside()), c.expected);
  }
}

// ---------------------------------------------------------------------------------------------------

class LocalModelCommands : public ::testing::Test {
 protected:
  TestStore t;
  // This holds a default Outside until a test assigns one. Each call builds its dispatcher from
  // the current value, so reassigning it redirects only later calls.
  net::Outside outside;  // what the next call reaches

  // A new Dispatcher is built for every call and the call waits for its answer. The TestStore is
  // the same across calls, so consent written by one call is seen by the next.
  Result<Json> call(const std::string& name, const Json& args = Json::object()) {
    commands::Dispatcher dispatcher{commands::Services{t.store, Gazetteer{}, nullptr, outside}};
    return commands::call_and_wait(dispatcher, name, args);
  }
};

TEST_F(LocalModelCommands, OllamaStatusAnswersItsRecordInKeyOrder) {
  {
    FakeOllama server(200, R"({"models":[{"name":"llama3.1:8b"}]})");
    outside = server.outside();
    auto answer = call("ollama_status", Json{{"ignored", 1}});
    ASSERT_TRUE(answer) << answer.error();
    // The comparison is on dumped ordered_json text, so the keys must come out as available,
    // models, message in that order.
    EXPECT_EQ(answer->dump(), R"({"available":true,"models":["llama3.1:8b"],"message":"Ollama is ready."})");
  }
  NoServer down;
  outside = down.outside();
  auto answer = call("ollama_status");
  ASSERT_TRUE(answer) << answer.error();
  // It reads no arguments, so arguments that are not even an object change nothing.
  for (const Json& args : {Json(42), Json("x"), Json::array()}) {
    auto same = call("ollama_status", args);
    ASSERT_TRUE(same) << same.error();
    EXPECT_EQ(same->dump(), answer->dump());
  }
  // The unavailable answer is also pinned to the exact message text.
  EXPECT_EQ(answer->dump(), std::string(R"({"available":false,"models":[],"message":")") + kUnavailable + "\"}");
}

// Through the dispatcher: status before consent shows consented false. Setting consent answers
// JSON null and stores yes, and withdrawing stores the empty string, as the direct calls do.
TEST_F(LocalModelCommands, ConsentThenPlaceStatus) {
  FakeOllama server(200, R"({"models":[{"name":"m"}]})");
  outside = server.outside();
  auto before = call("place_ai_status");
  ASSERT_TRUE(before) << before.error();
  EXPECT_EQ(before->dump(),
            std::string(R"({"available":true,"consented":false,"message":")") + kPlacesAvailable + "\"}");

  auto set = call("set_place_ai_consent", Json{{"consented", true}});
  ASSERT_TRUE(set) << set.error();
  EXPECT_TRUE(set->is_null());
  EXPECT_EQ(stored_consent(t.store), "yes");

  auto after = call("place_ai_status");
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ((*after)["consented"], true);

  ASSERT_TRUE(call("set_place_ai_consent", Json{{"consented", false}}));
  EXPECT_EQ(stored_consent(t.store), "");
}

// Only a JSON boolean under consented is accepted. A missing key, a string, a number and null each
// fail with an error naming the command.
TEST_F(LocalModelCommands, ConsentArgumentMustBeABoolean) {
  for (const Json& args :
       {Json::object(), Json{{"consented", "yes"}}, Json{{"consented", 1}}, Json{{"consented", nullptr}}}) {
    SCOPED_TRACE(args.dump());
    auto answer = call("set_place_ai_consent", args);
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find("set_place_ai_consent"), std::string::npos) << answer.error();
  }
  // None of the refused calls may have created the consent row.
  EXPECT_EQ(stored_consent(t.store), std::nullopt);
}

}  // namespace
