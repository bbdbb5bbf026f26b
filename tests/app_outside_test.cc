// The outside world of a run: the real services, opener and clock unless the run is under
// automation, and then only loopback stand-ins, a link log and a clock of the test's choosing.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "base/ids.h"
#include "net/await.h"
#include "net/outside.h"
#include "support/support.h"

namespace {

using net::Environment;
using net::Outside;

const Environment kEverything = {
    {"WENDRAKE_AUTOMATION_WIKITREE_URL", "http://127.0.0.1:4001"},
    {"WENDRAKE_AUTOMATION_WIKIDATA_URL", "http://127.0.0.1:4002"},
    {"WENDRAKE_AUTOMATION_CHRONICLING_URL", "http://localhost:4003/base"},
    {"WENDRAKE_AUTOMATION_EUROPEANA_URL", "https://[::1]:4004"},
    {"WENDRAKE_AUTOMATION_MODEL_SERVER_URL", "http://127.0.0.1:4005"},
    {"WENDRAKE_AUTOMATION_ANALYTICS_HOST", "https://127.0.0.1:4006/"},
    {"WENDRAKE_AUTOMATION_ANALYTICS_KEY", "phc_e2e"},
    {"WENDRAKE_AUTOMATION_ANALYTICS_CA_FILE", "/tmp/ca.pem"},
    {"WENDRAKE_AUTOMATION_LINK_LOG", "/tmp/links.txt"},
    {"WENDRAKE_AUTOMATION_CLOCK", "2026-03-01T09:30:00Z"},
};

// Checks every field against the built-in services. The analytics host and key are compared with a
// default Outside rather than with literals, and no link opener or clock reader may be set.
void expect_real(const Outside& o) {
  const Outside real;
  EXPECT_EQ(o.records.wikitree, "https://api.wikitree.com");
  EXPECT_EQ(o.records.wikidata, "https://www.wikidata.org");
  EXPECT_EQ(o.records.chronicling, "https://www.loc.gov");
  EXPECT_EQ(o.records.europeana, "https://api.europeana.eu");
  EXPECT_TRUE(o.records.https_only);
  EXPECT_EQ(o.records.timeout, std::chrono::seconds(12));
  EXPECT_EQ(o.model_server.base_url, "http://127.0.0.1:11434");
  EXPECT_EQ(o.model_server.chat_timeout, std::chrono::seconds(30));
  EXPECT_EQ(o.analytics.host, real.analytics.host);
  EXPECT_EQ(o.analytics.key, real.analytics.key);
  EXPECT_EQ(o.analytics.ca_file, "");
  EXPECT_FALSE(o.open_link);
  EXPECT_FALSE(o.clock.read);
}

TEST(Outside, WithoutAutomationEveryVariableIsIgnored) {
  // Without automation, even malformed values such as an unreadable clock are ignored rather than
  // refused.
  for (const Environment& environment : {Environment{}, kEverything,
                                         Environment{{"WENDRAKE_AUTOMATION_CLOCK", "not a time"},
                                                     {"WENDRAKE_AUTOMATION_WIKITREE_URL", "http://example.com"}}}) {
    auto outside = net::outside_for_run(false, environment);
    ASSERT_TRUE(outside) << outside.error();
    expect_real(*outside);
  }
  // Under automation with nothing set, the world is the real one too.
  auto bare = net::outside_for_run(true, Environment{{"PATH", "/usr/bin"}});
  ASSERT_TRUE(bare) << bare.error();
  expect_real(*bare);
}

TEST(Outside, UnderAutomationTheVariablesPointAtStandIns) {
  auto outside = net::outside_for_run(true, kEverything);
  ASSERT_TRUE(outside) << outside.error();
  EXPECT_EQ(outside->records.wikitree, "http://127.0.0.1:4001");
  EXPECT_EQ(outside->records.wikidata, "http://127.0.0.1:4002");
  EXPECT_EQ(outside->records.chronicling, "http://localhost:4003/base");
  EXPECT_EQ(outside->records.europeana, "https://[::1]:4004");
  EXPECT_FALSE(outside->records.https_only);
  EXPECT_EQ(outside->model_server.base_url, "http://127.0.0.1:4005");
  EXPECT_EQ(outside->analytics.host, "https://127.0.0.1:4006/");
  EXPECT_EQ(outside->analytics.key, "phc_e2e");
  EXPECT_EQ(outside->analytics.ca_file, "/tmp/ca.pem");
  EXPECT_TRUE(outside->open_link);

  // The clock starts at the instant given and runs on from there.
  std::string first = base::now(outside->clock);
  // Only the prefix down to the tens of seconds is fixed, which leaves room for time passing
  // between the start and this read.
  EXPECT_TRUE(first.starts_with("2026-03-01T09:30:0")) << first;
  // Stamps of the same format compare as text in time order, so a later read must not sort before
  // the first.
  EXPECT_LE(first, base::now(outside->clock));
}

// Setting one record service also points the unset ones at loopback, never at the real services.
TEST(Outside, OneRecordServiceSetKeepsTheOthersAwayFromTheRealOnes) {
  auto outside = net::outside_for_run(true, {{"WENDRAKE_AUTOMATION_WIKIDATA_URL", "http://127.0.0.1:4002"}});
  ASSERT_TRUE(outside) << outside.error();
  EXPECT_EQ(outside->records.wikidata, "http://127.0.0.1:4002");
  for (const std::string& other :
       {outside->records.wikitree, outside->records.chronicling, outside->records.europeana}) {
    EXPECT_TRUE(other.starts_with("http://127.0.0.1:")) << other;
  }
}

// Each opened link is appended to the log as its own line, in call order, and the opener answers
// true.
TEST(Outside, TheLinkLogTakesEachLinkInsteadOfTheBrowser) {
  testing_support::TempDir dir;
  const std::string log = (dir.path() / "links.txt").string();
  auto outside = net::outside_for_run(true, {{"WENDRAKE_AUTOMATION_LINK_LOG", log}});
  ASSERT_TRUE(outside) << outside.error();
  ASSERT_TRUE(outside->open_link);
  for (const char* url : {"https://www.wikidata.org/wiki/Q1", "https://www.loc.gov/item/x/"}) {
    auto opened = net::wait_for(outside->open_link(url));
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_TRUE(*opened);
  }
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"https://www.wikidata.org/wiki/Q1", "https://www.loc.gov/item/x/"}));
}

// Under automation, a bad value fails the whole start with an error naming its variable. Record
// URLs must be loopback http or https without user info. The model server must be plain http on
// loopback, and the analytics host https. A key needs a host, the link log an absolute path, and
// the clock a valid instant ending in Z.
TEST(Outside, UnderAutomationAVariableOfTheWrongFormStopsTheStart) {
  struct Case {
    const char* name;
    const char* value;
  };
  const std::vector<Case> cases = {
      {"WIKITREE_URL", "https://api.wikitree.com"},  // the real service, not a stand-in
      {"WIKIDATA_URL", "http://10.0.0.5:80"},        // another machine
      {"CHRONICLING_URL", "http://127.0.0.1.example.com"},
      {"EUROPEANA_URL", "ftp://127.0.0.1/"},
      {"WIKITREE_URL", "http://user@127.0.0.1:4001"},
      {"WIKITREE_URL", "127.0.0.1:4001"},
      {"MODEL_SERVER_URL", "https://127.0.0.1:4005"},  // the model server speaks plain http
      {"MODEL_SERVER_URL", "http://192.168.1.2:11434"},
      {"ANALYTICS_HOST", "http://127.0.0.1:4006"},  // capture goes over https only
      {"ANALYTICS_KEY", "phc_without_a_host"},
      {"LINK_LOG", "links.txt"},
      {"CLOCK", "2026-03-01 09:30:00"},
      {"CLOCK", "2026-02-30T09:30:00Z"},
      {"CLOCK", "2026-03-01T09:30:00+01:00"},
  };
  for (const Case& c : cases) {
    // Each case sets only its one variable, so the refusal comes from that value alone.
    std::string variable = std::string("WENDRAKE_AUTOMATION_") + c.name;
    auto outside = net::outside_for_run(true, {{variable, c.value}});
    ASSERT_FALSE(outside) << variable << "=" << c.value;
    EXPECT_TRUE(outside.error().starts_with("WENDRAKE_AUTOMATION_")) << outside.error();
  }
}

}  // namespace
