// The full issue list of generated trees of 10,000 and 100,000 people: every rule over the whole
// tree, as each review request runs it.

#include <benchmark/benchmark.h>

#include <map>

#include "issues/list_issues.h"
#include "issues_tree_gen.h"

namespace {

// Each size is generated only once per process and kept in the static map; the map's entries
// remove their folders when it is destroyed at exit.
issues_bench::GeneratedTree& tree_of(int people) {
  static std::map<int, issues_bench::GeneratedTree> trees;
  auto it = trees.find(people);
  if (it == trees.end()) it = trees.emplace(people, issues_bench::generate_tree(people)).first;
  return it->second;
}

void BM_ListIssues(benchmark::State& state) {
  auto& tree = tree_of(static_cast<int>(state.range(0)));
  size_t count = 0;
  // Only list_issues is timed; count keeps the size of the last list.
  for (auto _ : state) {
    auto list = issues::list_issues(tree.store, tree.tree_id);
    if (!list) {
      state.SkipWithError(list.error().c_str());
      return;
    }
    count = list->size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["issues"] = static_cast<double>(count);
  // An extra listing after the timed loop fills one counter per issue kind without adding to the
  // measured time.
  if (auto list = issues::list_issues(tree.store, tree.tree_id)) {
    std::map<std::string, double> kinds;
    for (const auto& issue : *list) kinds[issue.kind] += 1;
    for (const auto& [kind, n] : kinds) state.counters[kind] = n;
  }
  state.counters["duplicates_planted"] = tree.duplicates;
  // Together with Complexity() below, this fits a growth curve over the 10,000 and 100,000 runs.
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_ListIssues)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3)->Complexity();

}  // namespace

BENCHMARK_MAIN();
