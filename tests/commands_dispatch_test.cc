// The dispatcher itself, over a small table of its own: name matching, argument binding and its
// texts, the thread of each run shape, calls that throw, the progress channel and shutdown.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/list_stream.h"
#include "commands/binding.h"
#include "commands/dispatch.h"
#include "support/support.h"

namespace commands {
namespace {

// Turns the calling thread's id into text, so a command's answer can be compared with the test's
// own thread as plain strings.
std::string thread_name() {
  std::ostringstream out;
  out << std::this_thread::get_id();
  return out.str();
}

// Hands every bound argument back in the answer, so a test can see how each type arrived; the
// store is not among the row's names and comes from the dispatcher's services.
Json echo(const Store& store, const std::string& text, bool flag, int64_t number, const std::vector<std::string>& list,
          const std::optional<std::string>& maybe) {
  return Json{{"dataDir", store.data_dir.string()},
              {"text", text},
              {"flag", flag},
              {"number", number},
              {"list", list},
              {"maybe", maybe ? Json(*maybe) : Json(nullptr)}};
}

// Answers with the name of the thread it ran on, which shows where each shape runs a call.
std::string where_am_i() { return thread_name(); }
Status nothing() { return {}; }
Result<std::string> refuse(const std::string& sentence) { return fail(sentence); }
std::string throws(const std::string& message) { throw std::runtime_error(message); }
// Throws something that is not an exception, so the answer can carry no message.
std::string throws_other() { throw 42; }
// These two bytes are not UTF-8, so the answer cannot be written as JSON.
std::string bad_utf8() { return "\xff\xfe"; }
std::optional<std::string> maybe_id(bool present) { return present ? std::optional<std::string>("abc") : std::nullopt; }
std::vector<std::string> gazetteer_path(const Store&, const Gazetteer& gazetteer) { return {gazetteer.path.string()}; }

// Sends `count` progress messages, then answers with the count.
int64_t progress(int64_t count, Channel& channel) {
  // The result of each send is dropped; only the order and count of messages matter here.
  for (int64_t i = 0; i < count; ++i) (void)channel.send(Json{{"completed", i}});
  return count;
}

// Counts finished slow jobs across threads; the shutdown test resets it and expects all six to
// have finished once the dispatcher is gone.
std::atomic<int> slow_finished{0};
Status slow() {
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ++slow_finished;
  return {};
}

// A call that runs until the test lets it go.
std::mutex held_mutex;
std::condition_variable held_changed;
bool held_go = false;
// Blocks a pool thread until held_go is set under held_mutex and held_changed is notified; held_go
// must be false beforehand, or the call returns at once.
Status held() {
  std::unique_lock lock(held_mutex);
  held_changed.wait(lock, [] { return held_go; });
  return {};
}

// Global, so it carries over between tests; a test that checks it resets it first.
std::atomic<int> counted{0};
Status count_call(const Store&, const std::string&) {
  ++counted;
  return {};
}

// An asynchronous function: the store is borrowed for the life of its task, the text is its own.
asio::awaitable<Result<std::string>> await_echo(const Store& store, std::string text) {
  // A text of "throw" makes the coroutine throw, which must be answered like a throw from an
  // ordinary function.
  if (text == "throw") throw std::runtime_error("thrown while awaited");
  co_return store.data_dir.filename().string() + ":" + text;
}

// A listing as the whole-tree listings write it: given a stream, it hands its numbers on in runs of
// the stream's size as it writes them, and its answer keeps, in place, those it did not hand on.
Result<db::JsonText> numbers(int64_t count, base::ListStream* stream) {
  // This failure comes before anything is handed on, so a failing call leaves the stream
  // untouched.
  if (count < 0) return fail("No such count");
  std::string kept;
  for (int64_t i = 0; i < count; ++i) {
    if (!kept.empty()) kept += ',';
    kept += std::to_string(i);
    // The size check follows each append, so a run can go past the stream's size: with 12, the
    // first run is "0,1,2,3,4,5,6" (13 bytes) and the next "7,8,9,10,11,12".
    if (stream && kept.size() >= stream->run_size()) stream->items("numbers", std::exchange(kept, {}));
  }
  // The answer's array holds only what was not handed on: for 40 numbers with runs of 12, seven
  // runs carry 0 to 37 and the answer keeps [38,39].
  return db::JsonText{R"({"count":)" + std::to_string(count) + R"(,"numbers":[)" + kept + "]}"};
}

// Built once and shared by every test; the names after each shape bind, in order, to the
// parameters other than the store, the gazetteer and the list stream.
const std::vector<CommandRow>& test_table() {
  static const std::vector<CommandRow> table = {
      command<echo>("echo_values", Shape::main_thread, "text", "flag", "number", "list", "maybe"),
      command<where_am_i>("where_main", Shape::main_thread),
      command<where_am_i>("where_pool", Shape::blocking_pool),
      command<where_am_i>("where_async", Shape::async_runtime),
      command<nothing>("answer_nothing", Shape::main_thread),
      command<refuse>("refuse_main", Shape::main_thread, "sentence"),
      command<refuse>("refuse_pool", Shape::blocking_pool, "sentence"),
      command<throws>("throw_main", Shape::main_thread, "message"),
      command<throws>("throw_pool", Shape::blocking_pool, "message"),
      command<throws_other>("throw_other", Shape::async_runtime),
      command<bad_utf8>("bad_utf8_text", Shape::blocking_pool),
      command<maybe_id>("maybe_id", Shape::blocking_pool, "present"),
      command<gazetteer_path>("gazetteer_path", Shape::async_runtime),
      command<progress>("import_progress", Shape::blocking_pool, "count", "onProgress"),
      command<slow>("slow_job", Shape::blocking_pool),
      command<held>("held_job", Shape::blocking_pool),
      command<count_call>("count_pool", Shape::blocking_pool, "treeId"),
      command<count_call>("count_async", Shape::async_runtime, "treeId"),
      command<await_echo>("await_echo", Shape::async_runtime, "text"),
      command<numbers>("numbers_pool", Shape::blocking_pool, "count"),
      command<numbers>("numbers_main", Shape::main_thread, "count"),
  };
  return table;
}

// Collects channel messages as the shell would receive them, in arrival order.
struct ChannelLog {
  std::mutex mutex;
  std::vector<std::pair<std::string, Json>> messages;
  // The returned function captures this log, so the log must outlive any dispatcher that sends
  // through it.
  ChannelSend sender() {
    return [this](const std::string& id, Json message) {
      std::lock_guard lock(mutex);
      messages.emplace_back(id, std::move(message));
    };
  }
};

// Members are built in declaration order, so dir and channel exist before the dispatcher that
// takes the folder's path and the channel's sender.
class DispatchTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  ChannelLog channel;
  // The store is the test's temporary folder and the gazetteer a file inside it, so the answers
  // can show which services were injected.
  Dispatcher dispatcher{Services{Store{dir.path()}, Gazetteer{dir.path() / "gazetteer.sqlite"}, channel.sender()},
                        test_table()};

  Result<Json> call(const std::string& name, const Json& args) { return call_and_wait(dispatcher, name, args); }
};

// The number lies beyond 2^53 in magnitude, so it comes back unchanged only if binding keeps it a
// 64-bit integer rather than a double.
const Json kGoodEcho = {
    {"text", "héllo \"q\""}, {"flag", true}, {"number", -9007199254740993LL}, {"list", {"a", "b"}}, {"maybe", "m"}};

TEST_F(DispatchTest, BindsEveryArgumentTypeAndIgnoresExtraKeys) {
  Json args = kGoodEcho;
  // Keys named like the injected services cannot replace them: the answer still shows the
  // temporary folder.
  args["store"] = "/elsewhere";
  args["gazetteer"] = "/elsewhere";
  args["unused"] = 1;
  auto result = call("echo_values", args);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["dataDir"], dir.path().string());
  EXPECT_EQ((*result)["text"], "héllo \"q\"");
  EXPECT_EQ((*result)["number"], -9007199254740993LL);
  EXPECT_EQ((*result)["list"], Json({"a", "b"}));
  EXPECT_EQ((*result)["maybe"], "m");

  auto injected = call("gazetteer_path", Json{{"gazetteer", "/elsewhere"}});
  ASSERT_TRUE(injected) << injected.error();
  EXPECT_EQ(*injected, Json({(dir.path() / "gazetteer.sqlite").string()}));
}

TEST_F(DispatchTest, OptionalTextTreatsMissingAndNullAsNone) {
  // Null and an absent key both bind as none; the empty text is a value and comes back as "".
  for (Json maybe : {Json(nullptr), Json("__absent__"), Json("")}) {
    Json args = kGoodEcho;
    // The marker stands for removing the key; the expected answer for that case is null.
    if (maybe == "__absent__") {
      args.erase("maybe");
      maybe = nullptr;
    } else {
      args["maybe"] = maybe;
    }
    auto result = call("echo_values", args);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["maybe"], maybe);
  }
}

TEST_F(DispatchTest, BindingFailuresNameTheFirstFailingArgument) {
  struct Case {
    std::string key;
    Json value;  // "__absent__" removes the key
    std::string expected;
  };
  const std::string pre = "invalid args `";
  const std::vector<Case> cases = {
      {"text", "__absent__",
       "invalid args `text` for command `echo_values`: command echo_values missing required key text"},
      {"text", nullptr, "invalid args `text` for command `echo_values`: invalid type: null, expected a string"},
      {"text", 17, "invalid args `text` for command `echo_values`: invalid type: integer `17`, expected a string"},
      {"flag", "yes",
       "invalid args `flag` for command `echo_values`: invalid type: string \"yes\", expected a boolean"},
      {"flag", 1, "invalid args `flag` for command `echo_values`: invalid type: integer `1`, expected a boolean"},
      {"flag", "say \"a\"\tb",
       "invalid args `flag` for command `echo_values`: invalid type: string \"say \\\"a\\\"\\tb\", expected a "
       "boolean"},
      {"text", 1234567.0,
       "invalid args `text` for command `echo_values`: invalid type: floating point `1234567.0`, expected a string"},
      {"number", 1.5,
       "invalid args `number` for command `echo_values`: invalid type: floating point `1.5`, expected i64"},
      {"number", "12", "invalid args `number` for command `echo_values`: invalid type: string \"12\", expected i64"},
      {"number", 9223372036854775808ULL,
       "invalid args `number` for command `echo_values`: invalid value: integer `9223372036854775808`, "
       "expected i64"},
      {"list", "a", "invalid args `list` for command `echo_values`: invalid type: string \"a\", expected a sequence"},
      {"list", Json::array({"a", 2}),
       "invalid args `list` for command `echo_values`: invalid type: integer `2`, expected a string"},
      {"list", Json::object(), "invalid args `list` for command `echo_values`: invalid type: map, expected a sequence"},
      {"maybe", 5, "invalid args `maybe` for command `echo_values`: invalid type: integer `5`, expected a string"},
      {"maybe", Json::array(),
       "invalid args `maybe` for command `echo_values`: invalid type: sequence, expected a string"},
  };
  for (const Case& c : cases) {
    Json args = kGoodEcho;
    if (c.value == "__absent__") {
      args.erase(c.key);
    } else {
      args[c.key] = c.value;
    }
    auto result = call("echo_values", args);
    ASSERT_FALSE(result) << c.key << " " << c.value.dump();
    EXPECT_EQ(result.error(), c.expected);
  }

  // Only the first of several failing arguments is named.
  Json two_bad = kGoodEcho;
  // Both flag and number are wrong, but flag comes first among the row's names, so only it is
  // reported.
  two_bad.erase("flag");
  two_bad["number"] = "x";
  EXPECT_EQ(call("echo_values", two_bad).error(),
            "invalid args `flag` for command `echo_values`: command echo_values missing required key flag");

  // A payload that is not an object has no keys.
  for (const Json& payload : {Json(nullptr), Json::array({"x"}), Json("text")}) {
    // Every case fails on text, the first name, as a missing key.
    EXPECT_EQ(call("echo_values", payload).error(),
              "invalid args `text` for command `echo_values`: command echo_values missing required key text");
  }
}

TEST_F(DispatchTest, ABindingFailureRunsNoJob) {
  // Global across tests, so it is reset before counting.
  counted = 0;
  for (std::string name : {"count_pool", "count_async"}) {
    // The key differs only in case and counts as missing.
    EXPECT_EQ(call(name, Json{{"treeid", "x"}}).error(),
              "invalid args `treeId` for command `" + name + "`: command " + name + " missing required key treeId");
    EXPECT_EQ(call(name, Json{{"treeId", false}}).error(),
              "invalid args `treeId` for command `" + name + "`: invalid type: boolean `false`, expected a string");
  }
  // No binding failure, on the pool or the async runtime, ran the function.
  EXPECT_EQ(counted, 0);
  EXPECT_TRUE(call("count_pool", Json{{"treeId", "x"}}));
  EXPECT_EQ(counted, 1);
}

TEST_F(DispatchTest, OnlyTheExactNameIsTaken) {
  // Names differing in case, in spacing, by a final letter, or empty all miss.
  for (std::string name : {"Echo_values", "echo_values ", "echo_value", " echo_values", "ECHO_VALUES", ""}) {
    bool replied = false;
    // An unknown name is refused at once: dispatch_command returns false and never calls the
    // reply.
    EXPECT_FALSE(dispatcher.dispatch_command(name, kGoodEcho, [&](Result<Answer>) { replied = true; }));
    EXPECT_FALSE(replied);
    EXPECT_EQ(call(name, kGoodEcho).error(), "Command " + name + " not found");
  }
}

TEST_F(DispatchTest, SynchronousCommandsAnswerOnTheCallingThreadBeforeReturning) {
  std::optional<Result<Answer>> answer;
  // A main-thread command calls the reply before dispatch_command returns, so answer is already
  // set on the next line.
  ASSERT_TRUE(
      dispatcher.dispatch_command("where_main", Json::object(), [&](Result<Answer> r) { answer = std::move(r); }));
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(*answer);
  EXPECT_EQ(Json::parse((*answer)->json), thread_name());

  // The pool and async shapes answer from a thread other than the caller's.
  for (std::string name : {"where_pool", "where_async"}) {
    auto result = call(name, Json::object());
    ASSERT_TRUE(result) << result.error();
    EXPECT_NE(*result, thread_name()) << name;
  }
}

TEST_F(DispatchTest, AnswersValuesErrorsAndNullUnchanged) {
  // An empty Status and an empty optional both answer as JSON null.
  EXPECT_EQ(*call("answer_nothing", Json::object()), Json(nullptr));
  EXPECT_EQ(*call("maybe_id", Json{{"present", false}}), Json(nullptr));
  EXPECT_EQ(*call("maybe_id", Json{{"present", true}}), Json("abc"));
  const std::string sentence = "Personne «introuvable» \"ici\"";
  // The refusal sentence comes back unchanged, with its quotes and non-ASCII characters, from
  // either thread.
  EXPECT_EQ(call("refuse_main", Json{{"sentence", sentence}}).error(), sentence);
  EXPECT_EQ(call("refuse_pool", Json{{"sentence", sentence}}).error(), sentence);
}

TEST_F(DispatchTest, ACommandThatThrowsIsAnsweredWithASentenceAndTheNextCallRuns) {
  auto main = call("throw_main", Json{{"message", "bad \"x\"\\\n\x01"}});
  ASSERT_FALSE(main);
  EXPECT_TRUE(main.error().starts_with("task ")) << main.error();
  EXPECT_TRUE(main.error().ends_with(" panicked with message \"bad \\\"x\\\"\\\\\\n\\u{1}\"")) << main.error();

  auto pool = call("throw_pool", Json{{"message", "boom"}});
  ASSERT_FALSE(pool);
  EXPECT_TRUE(pool.error().ends_with(" panicked with message \"boom\"")) << pool.error();

  // A thrown value that is not an exception gives the sentence with no message part.
  auto other = call("throw_other", Json::object());
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().starts_with("task ") && other.error().ends_with(" panicked")) << other.error();

  // The pool still runs calls after one of its tasks has thrown.
  EXPECT_TRUE(call("where_pool", Json::object()));
}

TEST_F(DispatchTest, AsynchronousFunctionsBindAnswerAndFailLikeTheOthers) {
  // The coroutine sees the injected store, so the answer begins with the last component of the
  // test's folder.
  EXPECT_EQ(*call("await_echo", Json{{"text", "x"}}), Json(dir.path().filename().string() + ":x"));
  auto thrown = call("await_echo", Json{{"text", "throw"}});
  ASSERT_FALSE(thrown);
  EXPECT_TRUE(thrown.error().starts_with("task ")) << thrown.error();
  EXPECT_TRUE(thrown.error().ends_with(" panicked with message \"thrown while awaited\"")) << thrown.error();
  // A binding failure is reported before the coroutine is started, with the same sentence as other
  // shapes.
  auto unbound = call("await_echo", Json{{"text", 7}});
  ASSERT_FALSE(unbound);
  EXPECT_EQ(unbound.error(),
            "invalid args `text` for command `await_echo`: invalid type: integer `7`, expected a string");
}

TEST_F(DispatchTest, AValueThatCannotBeWrittenFailsWithTheJsonText) {
  // Writing invalid UTF-8 fails, and the failure comes back as a sentence beginning "JSON error:
  // ".
  auto result = call("bad_utf8_text", Json::object());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("JSON error: ")) << result.error();
}

TEST_F(DispatchTest, ChannelMessagesArriveInOrderAndTheEndMarkerPrecedesTheAnswer) {
  // A leading plus is accepted in the channel value; the id is taken as 17 and logged as the text
  // "17".
  auto result = call("import_progress", Json{{"count", 250}, {"onProgress", "__CHANNEL__:+17"}});
  ASSERT_TRUE(result) << result.error();
  std::lock_guard lock(channel.mutex);
  // 250 progress messages plus one end marker.
  ASSERT_EQ(channel.messages.size(), 251u);
  for (size_t i = 0; i < 250; ++i) {
    EXPECT_EQ(channel.messages[i].first, "17");
    // Each message is wrapped with its index from 0; the end marker takes the next index, 250.
    EXPECT_EQ(channel.messages[i].second, (Json{{"message", {{"completed", i}}}, {"index", i}}));
  }
  EXPECT_EQ(channel.messages.back().second, (Json{{"end", true}, {"index", 250}}));
}

TEST_F(DispatchTest, ChannelValuesAreCheckedBeforeAnythingIsSent) {
  // Rejected: empty id, a sign of minus, trailing letters, 2^32 (too big for 32 bits), text before
  // the prefix, no prefix, a lone plus, two pluses and a lower-case prefix.
  for (std::string text : {"__CHANNEL__:", "__CHANNEL__:-1", "__CHANNEL__:17a", "__CHANNEL__:4294967296",
                           "x__CHANNEL__:17", "17", "__CHANNEL__:+", "__CHANNEL__:++1", "__channel__:1"}) {
    auto result = call("import_progress", Json{{"count", 1}, {"onProgress", text}});
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error(), "invalid channel value `" + text + "`, expected a string in the `__CHANNEL__:ID` format");
  }
  // A channel value that is not a string fails at binding, with the ordinary sentence.
  EXPECT_EQ(call("import_progress", Json{{"count", 1}, {"onProgress", 17}}).error(),
            "invalid args `onProgress` for command `import_progress`: invalid type: integer `17`, expected a "
            "string");
  // count comes before onProgress, so its absence is reported even with a valid channel.
  EXPECT_EQ(call("import_progress", Json{{"onProgress", "__CHANNEL__:1"}}).error(),
            "invalid args `count` for command `import_progress`: command import_progress missing required "
            "key count");
  // 2^32 - 1 is the largest id accepted.
  auto largest = call("import_progress", Json{{"count", 0}, {"onProgress", "__CHANNEL__:4294967295"}});
  ASSERT_TRUE(largest) << largest.error();
  std::lock_guard lock(channel.mutex);
  // None of the rejected calls sent anything, not even an end marker.
  ASSERT_EQ(channel.messages.size(), 1u);  // only the end marker of the last, valid call
  EXPECT_EQ(channel.messages[0].first, "4294967295");
  EXPECT_EQ(channel.messages[0].second, (Json{{"end", true}, {"index", 0}}));
}

// Keeps the runs a command hands on, with the thread each came on.
struct RunLog : base::ListStream {
  std::size_t run_size() const override { return 12; }
  void items(std::string_view member, std::string&& run) override {
    std::lock_guard lock(mutex);
    runs.emplace_back(std::string(member), std::move(run));
    threads.push_back(thread_name());
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> runs;
  std::vector<std::string> threads;
};

// Dispatches with a stream and waits for the answer; the runs all came before it.
Result<Answer> call_streamed(Dispatcher& d, const std::string& name, const Json& args,
                             const std::shared_ptr<RunLog>& log, std::size_t& runs_before_answer) {
  std::promise<Result<Answer>> promise;
  auto answer = promise.get_future();
  EXPECT_TRUE(d.dispatch_command(
      name, args,
      [&](Result<Answer> result) {
        {
          std::lock_guard lock(log->mutex);
          runs_before_answer = log->runs.size();
        }
        promise.set_value(std::move(result));
      },
      log));
  return answer.get();
}

TEST_F(DispatchTest, AListingThatCanStreamHandsItsRunsToTheCallsStreamAndOnlyIt) {
  // Among the names checked, only the numbers row reports that it can stream; an unknown name
  // reports false.
  EXPECT_TRUE(dispatcher.streams("numbers_pool"));
  for (std::string name : {"echo_values", "where_pool", "import_progress", "await_echo", "no_such_command"}) {
    EXPECT_FALSE(dispatcher.streams(name)) << name;
  }
  for (std::string name : {"numbers_pool", "numbers_main"}) {
    // Without a stream (tests, benchmarks) the whole answer.
    auto unstreamed = call(name, Json{{"count", 40}});
    ASSERT_TRUE(unstreamed) << unstreamed.error();
    ASSERT_EQ((*unstreamed)["numbers"].size(), 40u);

    auto log = std::make_shared<RunLog>();
    std::size_t runs_before_answer = 0;
    auto answer = call_streamed(dispatcher, name, Json{{"count", 40}}, log, runs_before_answer);
    ASSERT_TRUE(answer) << answer.error();
    // For 40 numbers and runs of 12, seven runs arrive, so at least five is a loose bound.
    ASSERT_GE(log->runs.size(), 5u);
    EXPECT_EQ(runs_before_answer, log->runs.size());
    // The runs' items followed by those left in the answer are the whole list.
    Json rebuilt = Json::parse(answer->json);
    Json items = Json::array();
    for (const auto& [member, run] : log->runs) {
      EXPECT_EQ(member, "numbers");
      for (auto& item : Json::parse("[" + run + "]")) items.push_back(item);
    }
    for (auto& item : rebuilt["numbers"]) items.push_back(item);
    rebuilt["numbers"] = items;
    EXPECT_EQ(rebuilt, *unstreamed) << name;
    // Runs come on the caller's thread only for the main-thread row, and on another thread for the
    // pool row.
    EXPECT_EQ(log->threads.front() == thread_name(), name == "numbers_main");
  }

  // A command that cannot stream, or a call that fails to bind or fails, leaves the stream alone.
  struct Case {
    std::string name;
    Json args;
    std::string error;  // "" for a call that answers
  } cases[] = {
      {"where_pool", Json::object(), ""},
      {"numbers_pool", Json{{"count", "many"}},
       R"(invalid args `count` for command `numbers_pool`: invalid type: string "many", expected i64)"},
      {"numbers_pool", Json{{"count", -1}}, "No such count"},
  };
  for (const auto& c : cases) {
    auto log = std::make_shared<RunLog>();
    std::size_t runs_before_answer = 0;
    auto answer = call_streamed(dispatcher, c.name, c.args, log, runs_before_answer);
    // An empty error text stands for a call that answered.
    EXPECT_EQ(answer ? "" : answer.error(), c.error) << c.name;
    EXPECT_TRUE(log->runs.empty()) << c.name;
  }
}

// The release hook runs only after some call has lasted longer than the given time and every call
// since has answered; short calls alone never start it, and it runs once.
TEST(DispatchRelease, RunsOnceTheCallsAreAnsweredAfterALongOneOnly) {
  testing_support::TempDir dir;
  // These commands use neither the gazetteer nor a channel.
  Dispatcher dispatcher(Services{Store{dir.path()}, Gazetteer{}, nullptr}, test_table());
  std::mutex mutex;
  std::condition_variable changed;
  int releases = 0;
  bool answered_before = true;
  std::atomic<int> answered{0};
  // The hook checks the answer count under its own mutex; answered_before stays false once any
  // release came early.
  dispatcher.release_when_quiet(
      [&] {
        std::lock_guard lock(mutex);
        answered_before = answered_before && answered == 3;
        ++releases;
        changed.notify_all();
      },
      std::chrono::milliseconds(1000));
  auto count = [&](Result<Answer> r) {
    if (r) ++answered;
  };
  // Short calls: nothing to give back.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(dispatcher.dispatch_command("where_pool", Json::object(), count));
  // Waiting for the first round to settle keeps its answers from counting after the reset.
  ASSERT_TRUE(dispatcher.wait_until_settled(std::chrono::seconds(60)));
  answered = 0;
  // Two held calls beside a short one: released once, after the last answer.
  {
    std::lock_guard lock(held_mutex);
    held_go = false;
  }
  ASSERT_TRUE(dispatcher.dispatch_command("held_job", Json::object(), count));
  ASSERT_TRUE(dispatcher.dispatch_command("held_job", Json::object(), count));
  ASSERT_TRUE(dispatcher.dispatch_command("where_pool", Json::object(), count));
  // 1100 ms outlasts the 1000 ms given to release_when_quiet, so the held calls count as long
  // ones.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the held calls outlast the second
  {
    std::lock_guard lock(held_mutex);
    held_go = true;
  }
  held_changed.notify_all();
  std::unique_lock lock(mutex);
  // Waits up to a minute for the release, then checks that all three calls had answered by then.
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return releases > 0; }));
  EXPECT_TRUE(answered_before);
  lock.unlock();
  ASSERT_TRUE(dispatcher.wait_until_settled(std::chrono::seconds(60)));
  // Short calls after it: no second release.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(dispatcher.dispatch_command("where_pool", Json::object(), count));
  ASSERT_TRUE(dispatcher.wait_until_settled(std::chrono::seconds(60)));
  lock.lock();
  // The later short calls did not release a second time.
  EXPECT_EQ(releases, 1);
}

// Six 200 ms jobs are pending when the dispatcher goes out of scope; the counts show each ran to
// its end and its reply was called.
TEST(DispatchShutdown, StartedTasksFinishAndAnswerBeforeTheDispatcherIsGone) {
  testing_support::TempDir dir;
  std::atomic<int> answered{0};
  slow_finished = 0;
  {
    Dispatcher dispatcher(Services{Store{dir.path()}, Gazetteer{}, nullptr}, test_table());
    for (int i = 0; i < 6; ++i) {
      ASSERT_TRUE(dispatcher.dispatch_command("slow_job", Json::object(), [&](Result<Answer> r) {
        if (r) ++answered;
      }));
    }
  }
  EXPECT_EQ(slow_finished, 6);
  EXPECT_EQ(answered, 6);
}

}  // namespace
}  // namespace commands
