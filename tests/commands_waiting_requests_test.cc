// Requests to the model server and the record services that wait on a server that never answers
// must not slow the tree commands: each such request holds no worker thread while it waits. When
// the server goes away, every waiting request ends with its own error text.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>

#include "ai/status.h"
#include "commands/dispatch.h"
#include "issues_fixture.h"
#include "large_tree_gen.h"
#include "research_fake_services.h"
#include "support/fake_http.h"

namespace {

using namespace std::chrono_literals;
using commands::Answer;
using commands::Json;
using Clock = std::chrono::steady_clock;

constexpr const char* kEmptyReply = "Empty reply from server";

// A call that was dispatched and whose answer comes later.
struct Waiting {
  std::string command;
  std::future<Result<Answer>> answer;
};

Waiting dispatch(commands::Dispatcher& d, const std::string& command, const Json& args) {
  auto promise = std::make_shared<std::promise<Result<Answer>>>();
  Waiting call{command, promise->get_future()};
  bool taken = d.dispatch_command(command, args, [promise](Result<Answer> r) { promise->set_value(std::move(r)); });
  EXPECT_TRUE(taken) << command;
  return call;
}

// A small tree with one chronology issue (death before birth) to explain.
struct SmallTree : issues_fixture::Tree {
  std::string ann = person("Ann Lee");
  std::string birth = fact(ann, "birth", "1900", "Hull");
  std::string death = fact(ann, "death", "1899", "York");
  std::string key = "chronology:" + birth + ":" + death;
  SmallTree() {
    for (int i = 0; i < 40; ++i) fact(person("Person " + std::to_string(i)), "birth", "18" + std::to_string(10 + i));
  }
};

class WaitingRequests : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ai::set_place_ai_consent(tree.store(), true)); }

  // Every service and the model server at the silent server.
  net::Outside silent_world() const {
    net::Outside outside = research_test::services_at(server.base_url());
    outside.model_server.base_url = server.base_url();
    return outside;
  }

  // How long the tree commands take, all of them once.
  Clock::duration tree_commands() {
    auto start = Clock::now();
    for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
             {"list_trees", Json::object()},
             {"list_people", {{"treeId", tree.tree_id}, {"search", nullptr}}},
             {"load_tree_core", {{"treeId", tree.tree_id}}},
             {"get_person", {{"treeId", tree.tree_id}, {"personId", tree.ann}}},
             {"list_issues", {{"treeId", tree.tree_id}}},
             {"list_changes", {{"treeId", tree.tree_id}}},
         }) {
      auto answer = commands::call_and_wait(dispatcher, command, args);
      EXPECT_TRUE(answer) << command << ": " << answer.error();
    }
    return Clock::now() - start;
  }

  // Accepts every connection, reads the request and never says a word until stopped.
  testing_support::FakeHttpServer server{[](const testing_support::HttpRequest&) {
    testing_support::HttpReply reply;
    reply.silent = true;
    return reply;
  }};
  SmallTree tree;
  commands::Dispatcher dispatcher{commands::Services{tree.store(), Gazetteer{}, nullptr, silent_world()}};
};

TEST_F(WaitingRequests, TreeCommandsAnswerAsFastAsWithoutThemAndEveryRequestEndsWithItsText) {
  // The usual time: the best of a few rounds with nothing waiting.
  Clock::duration usual = Clock::duration::max();
  for (int round = 0; round < 3; ++round) usual = std::min(usual, tree_commands());

  const Json model_args = {{"treeId", tree.tree_id}, {"key", tree.key}, {"model", "m"}};
  const Json place_args = {{"request",
                            {{"rawPlace", "Hull"},
                             {"eventType", "birth"},
                             {"geographicContext", ""},
                             {"familyContext", ""},
                             {"model", "m"}}}};
  const Json search_args = {{"treeId", tree.tree_id},
                            {"query", {{"name", "Ann Lee"}, {"livingLeads", false}, {"sources", {"wikitree"}}}}};
  std::vector<Waiting> waiting;
  for (int i = 0; i < 10; ++i) {
    waiting.push_back(dispatch(dispatcher, "explain_issue", model_args));
    waiting.push_back(dispatch(dispatcher, "get_or_create_issue_suggestion", model_args));
    waiting.push_back(dispatch(dispatcher, "find_likely_places_with_ai", place_args));
    waiting.push_back(dispatch(dispatcher, "research_search", search_args));
    waiting.push_back(dispatch(dispatcher, i % 2 ? "ollama_status" : "place_ai_status", Json::object()));
  }
  ASSERT_EQ(waiting.size(), 50u);
  // Every one of them is out and waiting before the tree commands are timed.
  auto deadline = Clock::now() + 20s;
  while (server.received().size() < waiting.size() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server.received().size(), waiting.size());

  Clock::duration busy = Clock::duration::max();
  for (int round = 0; round < 3; ++round) busy = std::min(busy, tree_commands());
  auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::microseconds>(d).count() / 1000.0; };
  std::printf("tree commands: %.1f ms with nothing waiting, %.1f ms with 50 requests waiting\n", ms(usual), ms(busy));
  // Generous: a held worker pool made these wait for the requests' time-outs (many seconds).
  EXPECT_LT(busy, usual * 5 + 1s);
  for (const Waiting& call : waiting) {
    // The status probes give up after three seconds of their own, with the same answer.
    if (call.command.ends_with("_status")) continue;
    EXPECT_EQ(call.answer.wait_for(0s), std::future_status::timeout) << call.command << " ended early";
  }

  server.stop();
  const std::string unavailable = Json{{"available", false},
                                       {"models", Json::array()},
                                       {"message", "Ollama is unavailable. Tree editing and issue checks still work."}}
                                      .dump();
  const std::string place_unavailable =
      Json{{"available", false},
           {"consented", true},
           {"message", "AI suggestions are unavailable. Offline and manual resolution remain available."}}
          .dump();
  for (Waiting& call : waiting) {
    SCOPED_TRACE(call.command);
    ASSERT_EQ(call.answer.wait_for(20s), std::future_status::ready);
    Result<Answer> answer = call.answer.get();
    if (call.command == "ollama_status") {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(answer->json, unavailable);
    } else if (call.command == "place_ai_status") {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(answer->json, place_unavailable);
    } else if (call.command == "research_search") {
      ASSERT_TRUE(answer) << answer.error();
      Json result = Json::parse(answer->json);
      EXPECT_EQ(result["results"], Json::array());
      EXPECT_EQ(result["providerErrors"], Json::array({std::string("WikiTree: ") + kEmptyReply}));
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), kEmptyReply);
    }
  }
}

// A burst of model requests on a large tree reads the tree on threads of its own: the tree commands
// answer meanwhile as they do alone, instead of queuing behind eight whole-tree loads.
TEST(ModelRequestsOnALargeTree, LeaveTheTreeCommandsFree) {
  testing_support::TestStore ts;
  auto built = large_tree::build_tree(ts.store, "Large", large_tree::Shape::broad, 100000,
                                      large_tree::place_texts(nullptr, 300, 7), 11);
  ASSERT_TRUE(built) << built.error();
  std::string key;
  {
    auto conn = ts.store.tree(built->tree_id);
    ASSERT_TRUE(conn) << conn.error();
    const std::string ann = base::id(), birth = base::id(), death = base::id();
    ASSERT_TRUE(db::execute(
        *conn, "INSERT INTO people(id,name,notes,living_status,sex) VALUES(?1,'Ann Lee','','unknown','F')", ann));
    for (const auto& [id, kind, date] : {std::tuple{birth, "birth", "1900"}, std::tuple{death, "death", "1899"}}) {
      ASSERT_TRUE(db::execute(*conn,
                              "INSERT INTO facts(id,person_id,kind,date_text,place,detail,provenance) "
                              "VALUES(?1,?2,?3,?4,'','','user')",
                              id, ann, std::string(kind), std::string(date)));
    }
    key = "chronology:" + birth + ":" + death;
  }

  testing_support::FakeHttpServer server{[](const testing_support::HttpRequest&) {
    testing_support::HttpReply reply;
    reply.silent = true;
    return reply;
  }};
  net::Outside outside;
  outside.model_server.base_url = server.base_url();
  commands::Dispatcher dispatcher{commands::Services{ts.store, Gazetteer{}, nullptr, outside}};
  auto list_trees = [&] {
    auto start = Clock::now();
    auto answer = commands::call_and_wait(dispatcher, "list_trees", Json::object());
    EXPECT_TRUE(answer) << answer.error();
    return Clock::now() - start;
  };
  Clock::duration usual = Clock::duration::max();
  for (int round = 0; round < 5; ++round) usual = std::min(usual, list_trees());

  const Json args = {{"treeId", built->tree_id}, {"key", key}, {"model", "m"}};
  std::vector<Waiting> waiting;
  for (int i = 0; i < 4; ++i) {
    waiting.push_back(dispatch(dispatcher, "explain_issue", args));
    waiting.push_back(dispatch(dispatcher, "get_or_create_issue_suggestion", args));
  }
  // Timed while the requests read the tree, until each has reached the model server.
  Clock::duration worst{};
  int calls = 0;
  auto deadline = Clock::now() + 300s;
  while (server.received().size() < waiting.size() && Clock::now() < deadline) {
    worst = std::max(worst, list_trees());
    ++calls;
  }
  ASSERT_EQ(server.received().size(), waiting.size());
  auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::microseconds>(d).count() / 1000.0; };
  std::printf("list_trees: %.1f ms alone, at worst %.1f ms in %d calls beside 8 model requests\n", ms(usual), ms(worst),
              calls);
  // Queued behind the loads, the first call alone waited over a second.
  EXPECT_LT(worst, usual * 10 + 500ms);

  server.stop();
  for (Waiting& call : waiting) {
    ASSERT_EQ(call.answer.wait_for(60s), std::future_status::ready) << call.command;
    Result<Answer> answer = call.answer.get();
    ASSERT_FALSE(answer) << call.command;
    EXPECT_EQ(answer.error(), kEmptyReply) << call.command;
  }
}

}  // namespace
