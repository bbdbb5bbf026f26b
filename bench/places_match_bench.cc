// The shipped gazetteer under the work it does: one prefix search as the resolver's manual search
// makes it, and the matching of 10,000 distinct recorded place texts as the review queue does it
// (one connection per text, nothing cached).

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "places/gazetteer.h"
#include "places/matching.h"

namespace {

const Gazetteer& shipped() {
  static const Gazetteer gazetteer = [] {
    auto found = Gazetteer::from_app();
    if (!found) throw std::runtime_error(found.error());
    return *found;
  }();
  return gazetteer;
}

// Place texts as people write them: a town with its region and country, a bare town, a town and
// its country; spread over the whole file so that no two are alike.
const std::vector<std::string>& place_texts() {
  static const std::vector<std::string> texts = [] {
    auto conn = shipped().connection();
    if (!conn) throw std::runtime_error(conn.error());
    auto stmt = conn->prepare(
        "SELECT l.name, r.name, c.name FROM places l "
        "JOIN places r ON r.id='admin1:'||l.country_code||'.'||l.admin1_code "
        "JOIN places c ON c.id='country:'||l.country_code WHERE l.level='locality' ORDER BY l.id");
    if (!stmt) throw std::runtime_error(stmt.error());
    std::vector<std::string> out;
    size_t row_number = 0;
    while (out.size() < 10000) {
      auto row = stmt->step();
      if (!row || !*row) break;
      if (row_number++ % 5 != 0) continue;
      std::string town = stmt->text(0);
      switch (out.size() % 3) {
        case 0: out.push_back(town + ", " + stmt->text(1) + ", " + stmt->text(2)); break;
        case 1: out.push_back(town); break;
        default: out.push_back(town + ", " + stmt->text(2)); break;
      }
    }
    if (out.size() < 10000) throw std::runtime_error("fewer than 10,000 texts");
    return out;
  }();
  return texts;
}

void BM_SearchGazetteer(benchmark::State& state) {
  const char* queries[] = {"Spring", "London", "Oslo", "Saint"};
  const char* query = queries[state.range(0)];
  for (auto _ : state) {
    auto found = places::search(shipped(), query);
    if (!found) state.SkipWithError(found.error().c_str());
    benchmark::DoNotOptimize(found);
  }
  state.SetLabel(query);
}
BENCHMARK(BM_SearchGazetteer)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_Candidates10000(benchmark::State& state) {
  const auto& texts = place_texts();
  for (auto _ : state) {
    size_t found = 0;
    for (const auto& text : texts) {
      auto candidates = places::candidates(shipped(), text);
      if (!candidates) {
        state.SkipWithError(candidates.error().c_str());
        break;
      }
      found += candidates->size();
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_Candidates10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Resolve10000(benchmark::State& state) {
  const auto& texts = place_texts();
  for (auto _ : state) {
    size_t resolved = 0;
    for (const auto& text : texts) {
      auto place = places::resolve(shipped(), text);
      if (!place) {
        state.SkipWithError(place.error().c_str());
        break;
      }
      resolved += place->has_value();
    }
    state.counters["resolved"] = static_cast<double>(resolved);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_Resolve10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
