// What the command layer adds to a call: a synchronous command answered on the calling thread, and
// a blocking-pool read of a whole tree, through the same entry point the window uses.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "commands/dispatch.h"

namespace {

using commands::Answer;
using commands::Json;

// Measures what the command layer adds to a call. Fixture makes a store in a temporary folder with
// a random suffix and creates one tree through the dispatcher. It then saves the requested number
// of people with save_person, throwing if any save fails. Three timings follow: a synchronous
// command answered through call_and_wait, dispatch_command on a misspelled name, and list_people
// over 100 or 1000 people. The destructor resets the dispatcher before removing the folder, so the
// dispatcher and its services are gone before their files are deleted.
struct Fixture {
  std::filesystem::path dir;
  std::unique_ptr<commands::Dispatcher> dispatcher;
  std::string tree;

  explicit Fixture(int people) {
    dir = std::filesystem::temp_directory_path() / ("wendrake-bench-" + std::to_string(std::random_device{}()));
    auto store = Store::create(dir);
    if (!store) throw std::runtime_error(store.error());
    dispatcher = std::make_unique<commands::Dispatcher>(commands::Services{*store, Gazetteer{}, nullptr});
    tree = (*commands::call_and_wait(*dispatcher, "create_tree", {{"name", "Bench"}}))["id"];
    for (int i = 0; i < people; ++i) {
      Json input = {
          {"name", "Person " + std::to_string(i)},
          {"variants", Json::array()},
          {"notes", ""},
          {"livingStatus", "unknown"},
          {"sex", ""},
          {"facts",
           {{{"kind", "birth"}, {"dateText", "1900"}, {"place", "York"}, {"detail", ""}, {"sourceId", nullptr}}}}};
      auto saved = commands::call_and_wait(*dispatcher, "save_person", {{"treeId", tree}, {"input", input}});
      if (!saved) throw std::runtime_error(saved.error());
    }
  }
  ~Fixture() {
    dispatcher.reset();
    std::filesystem::remove_all(dir);
  }
};

void BM_SynchronousCommand(benchmark::State& state) {
  Fixture f(0);
  for (auto _ : state) {
    auto answer = commands::call_and_wait(*f.dispatcher, "analytics_status", Json::object());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_SynchronousCommand)->Unit(benchmark::kMicrosecond);

void BM_UnknownCommand(benchmark::State& state) {
  Fixture f(0);
  for (auto _ : state) {
    // The name differs from list_people only by its last letter's case, so this times the
    // rejection of an unknown command; the bool says whether the dispatcher took it, and the
    // callback drops any answer.
    bool taken = f.dispatcher->dispatch_command("list_peoplE", Json::object(), [](Result<Answer>) {});
    benchmark::DoNotOptimize(taken);
  }
}
BENCHMARK(BM_UnknownCommand);

void BM_ListPeopleOnThePool(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Fixture is built outside the timed loop, so the cost of saving people is excluded; each
    // iteration dispatches to the pool and waits for the answer.
    auto answer = commands::call_and_wait(*f.dispatcher, "list_people", {{"treeId", f.tree}});
    if (!answer) state.SkipWithError(answer.error().c_str());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_ListPeopleOnThePool)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
