// Opening outside links: which URLs the allow-list approves, how the opener's outcome is answered,
// and the process launch behind the desktop opener. No test starts a browser: the opener is a fake.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/user_environment.h"
#include "commands/dispatch.h"
#include "net/await.h"
#include "research/external_links.h"
#include "research/providers.h"
#include "support/support.h"

namespace {

using commands::Json;

constexpr std::string_view kInvalid = "Invalid source URL";
constexpr std::string_view kNotApproved = "Source URL is not approved for opening";

// Records every link it is handed and answers what the test set.
struct FakeOpener {
  std::vector<std::string> opened;
  Result<bool> outcome = true;
  LinkOpener fn() {
    return [this](std::string url) -> asio::awaitable<Result<bool>> {
      opened.push_back(url);
      co_return outcome;
    };
  }
};

TEST(ExternalLinks, ApprovesDocumentationLinksAndPagesUnderTheResearchDomains) {
  std::vector<std::string> approved;
  for (const auto& provider : research::providers()) approved.emplace_back(provider.documentation);
  for (const char* url : {
           // hit pages of the four searchable services
           "https://www.wikitree.com/wiki/Lee-1234", "https://www.wikidata.org/wiki/Q42",
           "https://www.loc.gov/resource/sn83030214/1900-01-01/ed-1/?sp=1",
           "https://www.europeana.eu/en/item/2021672/resource_document_mauritshuis_670",
           // the two manual searches
           "https://www.findagrave.com/memorial/search?firstname=Ann+Mary&lastname=Lee&birthyear=1850&location=Cork",
           "https://www.familysearch.org/en/wiki/Special:Search?search=County%20Cork",
           "https://www.findagrave.com/memorial/search?",
           // the bare domain, deeper subdomains, letter case, a port, user information before an approved host
           "https://wikitree.com/", "https://a.b.loc.gov/x", "https://WWW.WikiTree.COM/wiki/Lee-1",
           "HTTPS://www.wikidata.org/wiki/Q1", "https://www.wikitree.com:8443/wiki/Lee-1",
           "https://someone@www.wikitree.com/wiki/Lee-1", "https://www.wikitree.com/wiki/Lee-1#@evil.example",
           "https://%77ww.wikitree.com/wiki/Lee-1",  // the host as browsers decode it
       }) {
    approved.emplace_back(url);
  }
  for (const auto& url : approved) {
    auto result = validate_external_url(url);
    EXPECT_TRUE(result) << url << ": " << result.error();
  }
}

TEST(ExternalLinks, RefusesWithTheReasonsSentence) {
  const std::pair<std::string, std::string_view> cases[] = {
      // not an absolute URL with a host
      {"", kInvalid},
      {"not a url", kInvalid},
      {"www.wikitree.com/wiki/Lee-1", kInvalid},
      {"/wiki/Lee-1", kInvalid},
      {"https://", kInvalid},
      {"javascript:alert(1)", kInvalid},
      {"mailto:someone@wikitree.com", kInvalid},
      {"file:///etc/passwd", kInvalid},
      {"file://", kInvalid},
      // white space, control characters and backslashes, which browsers strip or read as a slash
      {" https://www.wikitree.com/wiki/Lee-1", kInvalid},
      {"https://www.wikitree.com/wiki/Lee-1 ", kInvalid},
      {"https://www.wikitree.com/wiki/Lee-1\n", kInvalid},
      {"https://www.wiki\ttree.com/", kInvalid},
      {"https://www.wikitree.com/wiki/Ann Lee", kInvalid},
      {"https://www.wikitree.com/\x7f", kInvalid},
      {"https://evil.example\\@www.wikitree.com/", kInvalid},
      {"https://www.wikitree.com\\@evil.example/", kInvalid},
      {"https://evil.example%40www.wikitree.com/", kInvalid},
      // other schemes, even for an approved host or a documentation link with only its scheme changed
      {"http://www.wikitree.com/wiki/Lee-1", kNotApproved},
      {"http://github.com/wikitree/wikitree-api", kNotApproved},
      {"ftp://www.wikitree.com/", kNotApproved},
      {"file://www.wikitree.com/etc/passwd", kNotApproved},
      {"javascript://www.wikitree.com/%0Aalert(1)", kNotApproved},
      // https hosts outside the six domains
      {"https://allowed.example@evil.example/", kNotApproved},
      {"https://www.wikitree.com@evil.example/", kNotApproved},
      {"https://user:pass@evil.example/www.wikitree.com", kNotApproved},
      {"https://notwikitree.com/", kNotApproved},
      {"https://evilloc.gov/", kNotApproved},
      {"https://wikitree.com.evil.example/", kNotApproved},
      {"https://www.wikitree.com./wiki/Lee-1", kNotApproved},
      {"https://evil.example#.wikitree.com", kNotApproved},
      {"https://evil.example?.wikitree.com", kNotApproved},
      {"https://evil.example/.wikitree.com", kNotApproved},
      {"https://127.0.0.1/", kNotApproved},
      {"https://[::1]/", kNotApproved},
      // a documentation link's host is approved only for that exact link
      {"https://github.com/", kNotApproved},
      {"https://github.com/wikitree/wikitree-api/", kNotApproved},
      {"https://github.com/wikitree/wikitree-ap", kNotApproved},
      {"https://GITHUB.com/wikitree/wikitree-api", kNotApproved},
  };
  for (const auto& [url, sentence] : cases) {
    auto result = validate_external_url(url);
    ASSERT_FALSE(result) << "approved: " << url;
    EXPECT_EQ(result.error(), sentence) << url;
  }
}

TEST(ExternalLinks, DomainMatchNeedsAFullStopBeforeTheDomain) {
  EXPECT_TRUE(research::host_within("loc.gov", "loc.gov"));
  EXPECT_TRUE(research::host_within("chroniclingamerica.loc.gov", "loc.gov"));
  EXPECT_FALSE(research::host_within("blocloc.gov", "loc.gov"));
  EXPECT_FALSE(research::host_within(".gov", "loc.gov"));
  EXPECT_FALSE(research::host_within("loc.gov.evil", "loc.gov"));
}

TEST(ExternalLinks, OpensTheTextAsSentOnlyWhenApproved) {
  FakeOpener opener;
  const std::string url = "https://WWW.WikiTree.com/wiki/Lee-1?x=%41";
  EXPECT_TRUE(net::wait_for(open_external_with(url, opener.fn())));
  EXPECT_EQ(opener.opened, std::vector<std::string>{url});

  auto refused = net::wait_for(open_external_with("https://evil.example/", opener.fn()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kNotApproved);
  EXPECT_EQ(opener.opened.size(), 1u) << "a refused link never reaches the opener";
}

TEST(ExternalLinks, AnswersTheOpenersFailure) {
  FakeOpener opener;
  opener.outcome = false;
  auto unsuccessful = net::wait_for(open_external_with("https://www.wikidata.org/wiki/Q42", opener.fn()));
  ASSERT_FALSE(unsuccessful);
  EXPECT_EQ(unsuccessful.error(), "Could not open the source in your browser");

  opener.outcome = fail("No such file or directory (os error 2)");
  auto not_started = net::wait_for(open_external_with("https://www.wikidata.org/wiki/Q42", opener.fn()));
  ASSERT_FALSE(not_started);
  EXPECT_EQ(not_started.error(), "No such file or directory (os error 2)");
}

TEST(ExternalLinks, CommandOpensThroughTheOpenerAndPassesRefusalsOn) {
  FakeOpener opener;
  net::Outside outside;
  outside.open_link = opener.fn();
  testing_support::TestStore t;
  commands::Dispatcher dispatcher{commands::Services{t.store, Gazetteer{}, nullptr, outside}};
  auto call = [&](const Json& args) { return commands::call_and_wait(dispatcher, "open_external", args); };

  auto opened = call({{"url", "https://www.findagrave.com/memorial/search?lastname=Lee"}});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(opened->is_null());

  auto refused = call({{"url", "http://www.findagrave.com/"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kNotApproved);

  auto missing = call(Json::object());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("open_external"), std::string::npos) << missing.error();
  auto wrong_type = call({{"url", 7}});
  ASSERT_FALSE(wrong_type);

  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://www.findagrave.com/memorial/search?lastname=Lee"});
}

TEST(ExternalLinks, CommandAnswersWhenTheOpenerExitsWithoutWaitingForIt) {
  // An opener that runs until the test lets it go, then fails.
  testing_support::TempDir dir;
  const std::string go = (dir.path() / "go").string();
  net::Outside outside;
  outside.open_link = [go](std::string) {
    return run_to_exit({"sh", "-c", "while [ ! -e \"$1\" ]; do sleep 0.02; done; exit 3", "sh", go});
  };
  testing_support::TestStore t;
  commands::Dispatcher dispatcher{commands::Services{t.store, Gazetteer{}, nullptr, outside}};

  auto promise = std::make_shared<std::promise<Result<commands::Answer>>>();
  auto answer = promise->get_future();
  ASSERT_TRUE(dispatcher.dispatch_command("open_external", {{"url", "https://www.wikidata.org/wiki/Q42"}},
                                          [promise](Result<commands::Answer> r) { promise->set_value(std::move(r)); }));
  // The call came back at once, the opener is still running, and other calls are answered meanwhile.
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  auto trees = commands::call_and_wait(dispatcher, "list_trees", Json::object());
  EXPECT_TRUE(trees) << trees.error();
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  std::ofstream(go) << "";
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto result = answer.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Could not open the source in your browser");
}

TEST(ExternalLinks, LaunchRunsTheProgramWithoutAShellAndReadsItsExitStatus) {
  // Shell characters reach the program as one untouched argument.
  const std::string tricky = "https://www.wikitree.com/wiki/Lee-1?a=1&b=$(false);echo `x`|y";
  auto same = run_and_wait({"test", tricky, "=", tricky});
  ASSERT_TRUE(same) << same.error();
  EXPECT_TRUE(*same);

  auto exited_badly = run_and_wait({"sh", "-c", "exit 3"});
  ASSERT_TRUE(exited_badly) << exited_badly.error();
  EXPECT_FALSE(*exited_badly);

  auto killed = run_and_wait({"sh", "-c", "kill -9 $$"});
  ASSERT_TRUE(killed) << killed.error();
  EXPECT_FALSE(*killed);

  auto missing = run_and_wait({"wendrake-no-such-opener"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(ExternalLinks, TheOpenerGetsTheUsersEnvironmentAndOnlyTheStandardDescriptors) {
  // What the program sets for the engine's processes: a name the user had not set, and one whose
  // value it replaced.
  setenv("WENDRAKE_TEST_USERS", "mine", 1);
  base::set_for_engine("WENDRAKE_TEST_USERS", "ours", true);
  base::set_for_engine("WENDRAKE_TEST_OURS", "1", false);
  base::set_for_engine("WENDRAKE_TEST_USERS", "again", false);  // the user's value is kept once
  EXPECT_STREQ(std::getenv("WENDRAKE_TEST_USERS"), "ours");
  // Descriptors left inheritable, as a library might leave them.
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);

  testing_support::TempDir dir;
  const std::string env_file = (dir.path() / "env").string();
  const std::string fd_file = (dir.path() / "fds").string();
  // Listed by ls itself, which adds only the folder it reads.
  auto ran = run_and_wait({"sh", "-c", "env > \"$1\"; exec ls -l /proc/self/fd > \"$2\"", "sh", env_file, fd_file});
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  close(sock);
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_TRUE(*ran);

  std::ifstream env_in(env_file);
  std::set<std::string> env;
  for (std::string line; std::getline(env_in, line);) env.insert(line);
  EXPECT_TRUE(env.contains("WENDRAKE_TEST_USERS=mine"));
  EXPECT_FALSE(env.contains("WENDRAKE_TEST_USERS=ours"));
  EXPECT_TRUE(
      std::none_of(env.begin(), env.end(), [](const std::string& e) { return e.starts_with("WENDRAKE_TEST_OURS="); }));
  EXPECT_TRUE(env.contains("PATH=" + std::string(std::getenv("PATH"))));

  std::ifstream fd_in(fd_file);
  std::set<std::string> fds;
  const std::regex listed(R"( (\d+) -> (.*)$)");
  const std::regex own_folder(R"(/proc/\d+/fd)");
  for (std::string line; std::getline(fd_in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, listed) && !std::regex_match(m[2].str(), own_folder)) fds.insert(m[1].str());
  }
  EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));
  unsetenv("WENDRAKE_TEST_USERS");
  unsetenv("WENDRAKE_TEST_OURS");
}

}  // namespace
