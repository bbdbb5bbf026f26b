// Timing of the people reads and of saving one person on generated trees of 10,000 and 100,000
// people, each with three facts, one name variant, a parent link and a spouse link; the listing and
// the tree core both as records written out and as text written straight from the rows.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <future>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/ids.h"
#include "commands/dispatch.h"
#include "db/people.h"
#include "db/records.h"
#include "db/store.h"
#include "db/trees.h"

namespace fs = std::filesystem;

namespace {

// Times the people reads and a single save on generated trees of 10,000 and 100,000 people.
// BenchStore owns one store in a temporary folder and builds each size of tree on first request,
// writing rows directly with prepared statements rather than through commands. Each benchmark
// takes the shared store from bench_store(), then reads or saves through the db functions, or
// through a Dispatcher in ListPeopleCommand. The reply_MB and found counters hold the values from
// the last iteration.
struct GeneratedTree {
  std::string id;
  std::vector<std::string> people;
};

// One store in a temporary folder for the whole run; each size of tree is built once.
class BenchStore {
 public:
  BenchStore() {
    dir_ = fs::temp_directory_path() / ("wendrake-bench-" + base::id());
    store_ = *Store::create(dir_);
  }
  ~BenchStore() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Builds a size on first request only and caches it by count, so later benchmarks of the same
  // size reuse the tree; references into the std::map stay valid as other sizes are added.
  const GeneratedTree& tree(int people) {
    auto it = trees_.find(people);
    if (it == trees_.end()) it = trees_.emplace(people, generate(people)).first;
    return it->second;
  }

  const Store& store() const { return store_; }

 private:
  GeneratedTree generate(int count) {
    GeneratedTree out;
    auto tree = db::create_tree_with_state(store_, "Bench " + std::to_string(count), "ready");
    if (!tree) throw std::runtime_error(tree.error());
    out.id = tree->id;
    auto conn = store_.tree(out.id);
    auto tx = db::Transaction::begin(*conn);
    // All rows go in inside the one transaction begun above, and each prepared statement is reset
    // and rebound for every row.
    auto person = conn->prepare("INSERT INTO people(id,name,living_status,sex) VALUES(?1,?2,'deceased',?3)");
    auto name = conn->prepare("INSERT INTO names(id,person_id,value) VALUES(?1,?2,?3)");
    auto fact = conn->prepare(
        "INSERT INTO facts(id,person_id,kind,date_text,place,detail,provenance) VALUES(?1,?2,?3,?4,?5,'','gedcom')");
    auto link =
        conn->prepare("INSERT INTO relationships(id,from_id,to_id,kind,provenance) VALUES(?1,?2,?3,?4,'gedcom')");
    out.people.reserve(count);
    for (int i = 0; i < count; ++i) {
      std::string id = base::id();
      std::string given = "Given" + std::to_string(i);
      // Surnames repeat every 997 people, so a surname search matches a spread of people rather
      // than one.
      std::string surname = "Surname" + std::to_string(i % 997);
      person->reset();
      person->bind_all(id, given + " " + surname, i % 2 ? "M" : "F");
      (void)person->run();
      name->reset();
      name->bind_all(base::id(), id, given + " " + surname + "-Alias");
      (void)name->run();
      // Years are offset by i % 100; for example, person 250 is born in 1750, resides in 1780 and
      // dies in 1810.
      const std::pair<const char*, int> facts[] = {{"birth", 1700}, {"death", 1760}, {"residence", 1730}};
      for (auto [kind, year] : facts) {
        fact->reset();
        fact->bind_all(base::id(), id, kind, std::to_string(year + i % 100), "Town " + std::to_string(i % 503));
        (void)fact->run();
      }
      out.people.push_back(std::move(id));
    }
    // Person i's parent is person i / 2; for example, person 5's parent is person 2. Person 0 is
    // skipped so it is not its own parent. Spouse links pair 0 with 1, 2 with 3, and so on through
    // i ^ 1, and run only for even i with a partner, so each pair gets one link. The bind happens
    // even when the run is skipped.
    for (int i = 0; i < count; ++i) {
      link->reset();
      link->bind_all(base::id(), out.people[i / 2], out.people[i], "biological_parent");
      if (i > 0) (void)link->run();
      link->reset();
      link->bind_all(base::id(), out.people[i], out.people[i ^ 1], "spouse");
      if (i % 2 == 0 && i + 1 < count) (void)link->run();
    }
    (void)tx->commit();
    return out;
  }

  fs::path dir_;
  Store store_;
  std::map<int, GeneratedTree> trees_;
};

// A function-local static, built on first use and destroyed at exit, when its destructor removes
// the folder.
BenchStore& bench_store() {
  static BenchStore instance;
  return instance;
}

void ListPeopleAll(benchmark::State& state) {
  auto& b = bench_store();
  const auto& tree = b.tree(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    auto people = db::list_people(b.store(), tree.id, std::nullopt);
    if (!people) state.SkipWithError(people.error().c_str());
    std::string reply = db::to_json_text(*people);
    bytes = reply.size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
}

// The same listing written straight from the rows, as the command answers it.
void ListPeopleJson(benchmark::State& state) {
  auto& b = bench_store();
  const auto& tree = b.tree(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    auto reply = db::list_people_json(b.store(), tree.id, std::nullopt);
    if (!reply) state.SkipWithError(reply.error().c_str());
    bytes = reply->text.size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
}

// The whole command path: dispatch, the job on the blocking pool, and the answer's text as the page
// receives it.
void ListPeopleCommand(benchmark::State& state) {
  auto& b = bench_store();
  const auto& tree = b.tree(static_cast<int>(state.range(0)));
  // The dispatcher is built once, outside the timed loop. The promise lets the loop block until
  // the callback delivers the answer, which may come from a pool thread.
  commands::Dispatcher dispatcher(commands::Services{b.store(), Gazetteer{}, nullptr});
  const commands::Json args = {{"treeId", tree.id}, {"search", nullptr}};
  size_t bytes = 0;
  for (auto _ : state) {
    std::promise<Result<commands::Answer>> promise;
    auto answered = promise.get_future();
    dispatcher.dispatch_command("list_people", args,
                                [&](Result<commands::Answer> answer) { promise.set_value(std::move(answer)); });
    auto answer = answered.get();
    if (!answer) state.SkipWithError(answer.error().c_str());
    bytes = answer->json.size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
}

void ListPeopleSearch(benchmark::State& state) {
  auto& b = bench_store();
  const auto& tree = b.tree(static_cast<int>(state.range(0)));
  size_t found = 0;
  for (auto _ : state) {
    // The search text is lower case against generated "Surname…" names, so the result depends on
    // how list_people matches case.
    auto people = db::list_people(b.store(), tree.id, std::string("surname12"));
    if (!people) state.SkipWithError(people.error().c_str());
    found = people->size();
    std::string reply = db::to_json_text(*people);
    benchmark::DoNotOptimize(reply);
  }
  state.counters["found"] = static_cast<double>(found);
}

void LoadTreeCore(benchmark::State& state) {
  auto& b = bench_store();
  const auto& tree = b.tree(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto core = db::load_tree_core(b.store(), tree.id);
    if (!core) state.SkipWithError(core.error().c_str());
    std::string reply = db::to_json_text(*core);
    benchmark::DoNotOptimize(reply);
  }
}

void LoadTreeCoreJson(benchmark::State& state) {
  auto& b = bench_store();
  const auto& tree = b.tree(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto reply = db::load_tree_core_json(b.store(), tree.id);
    if (!reply) state.SkipWithError(reply.error().c_str());
    benchmark::DoNotOptimize(reply);
  }
}

void SavePerson(benchmark::State& state) {
  auto& b = bench_store();
  const auto& tree = b.tree(static_cast<int>(state.range(0)));
  // The middle person of the tree is edited. The input is copied from the stored record, facts
  // with their ids included, so every save rewrites the same person with the same content apart
  // from the notes.
  auto current = db::get_person(b.store(), tree.id, tree.people[tree.people.size() / 2]);
  if (!current) {
    state.SkipWithError(current.error().c_str());
    return;
  }
  db::PersonInput input;
  input.id = current->id;
  input.name = current->name;
  input.variants = current->variants;
  input.living_status = current->living_status;
  input.sex = current->sex;
  for (const auto& f : current->facts)
    input.facts.push_back({f.id, f.kind, f.date_text, f.place, f.detail, f.source_id});
  for (auto _ : state) {
    // Every iteration writes the same "edited" notes, so only the first one changes the stored
    // value.
    input.notes = "edited";
    auto saved = db::save_person(b.store(), tree.id, input);
    if (!saved) state.SkipWithError(saved.error().c_str());
    benchmark::DoNotOptimize(saved);
  }
}

}  // namespace

// Iteration counts are fixed because each run over a 100,000-person tree is long; the first call
// for each size also pays for generating the tree.
BENCHMARK(ListPeopleAll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ListPeopleJson)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ListPeopleCommand)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ListPeopleSearch)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(LoadTreeCore)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(LoadTreeCoreJson)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SavePerson)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(50);

BENCHMARK_MAIN();
