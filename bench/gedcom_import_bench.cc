// The GEDCOM import through its command, beside a floor: the same rows written straight into an
// empty tree database with prepared statements in one transaction. The difference is what reading,
// parsing, completion, progress and the tree's bookkeeping cost on top of the database's own work.
//
// Peak memory is the process's high-water mark, so measure one case per process:
//   build/bench/gedcom_import_bench --benchmark_filter='Import/100000'
// A given file (such as the 100 MB one `node -e` makes with e2e/large-tree.mjs) is previewed and
// imported with WENDRAKE_BENCH_GEDCOM=FILE and --benchmark_filter='File'.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/ids.h"
#include "commands/dispatch.h"
#include "db/store.h"
#include "db/trees.h"
#include "gedcom/import.h"
#include "gedcom/parser.h"
#include "gedcom/preview.h"
#include "gedcom_generator.h"

namespace fs = std::filesystem;

namespace {

// Benchmarks the GEDCOM import command against a floor that writes the same rows straight into an
// empty tree with prepared statements in one transaction. Workspace is one mkdtemp folder per
// process holding the store and the generated files. gedcom_file writes each size once.
// time_import drives import_gedcom through a Dispatcher and records when each progress phase
// begins. For the floor, the file is parsed and turned into Rows by rows_of before timing, then
// written by write_floor. All import and floor cases use manual time, so tree creation and
// deletion fall outside the measurement.
struct Workspace {
  fs::path root;
  Store store;
  Workspace() {
    std::string pattern = (fs::temp_directory_path() / "wendrake-bench-XXXXXX").string();
    root = mkdtemp(pattern.data());
    store = *Store::create(root / "data");
  }
  ~Workspace() { fs::remove_all(root); }
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

// One generated file per size, written once per process.
const fs::path& gedcom_file(size_t people) {
  // A default-constructed empty path marks a size not yet written. The fixed seed 42 makes the
  // file identical across processes, and the returned reference stays valid because std::map
  // entries do not move.
  static std::map<size_t, fs::path> files;
  auto& file = files[people];
  if (file.empty()) {
    file = workspace().root / ("bench-" + std::to_string(people) + ".ged");
    std::string text = gedcom_bench::generate_gedcom({.people = people, .seed = 42});
    std::ofstream(file, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  return file;
}

// ru_maxrss is divided by 1024 on the basis that it is reported in kibibytes, as on Linux, giving
// mebibytes for the whole process so far.
double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The import of `file` through its command, as the page calls it.
void time_import(benchmark::State& state, const fs::path& file) {
  Workspace& w = workspace();
  uint64_t messages = 0;
  // Seconds from the call to the first message of each phase, and to the answer ("done").
  std::vector<std::pair<std::string, double>> phases;
  std::chrono::steady_clock::time_point started;
  auto since_start = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
  commands::Dispatcher dispatcher{
      commands::Services{w.store, Gazetteer{w.root / "gazetteer.sqlite"}, [&](const std::string&, commands::Json json) {
                           ++messages;
                           if (!json.contains("message")) return;  // the channel's end
                           std::string phase = json["message"].value("phase", "");
                           if (phases.empty() || phases.back().first != phase)
                             phases.emplace_back(phase, since_start());
                         }}};
  for (auto _ : state) {
    phases.clear();
    started = std::chrono::steady_clock::now();
    auto answer = commands::call_and_wait(
        dispatcher, "import_gedcom", {{"path", file.string()}, {"name", "Bench"}, {"onProgress", "__CHANNEL__:1"}});
    auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!answer) {
      state.SkipWithError(answer.error().c_str());
      return;
    }
    // Only the call itself is timed; deleting the imported tree, whose id is the answer, happens
    // after and keeps the store from growing across repetitions.
    state.SetIterationTime(elapsed);
    phases.emplace_back("done", elapsed);
    (void)db::delete_tree(w.store, answer->get<std::string>());
  }
  // Each phase's share of the last run, in seconds: where the time goes.
  for (size_t i = 0; i + 1 < phases.size(); ++i) {
    state.counters[phases[i].first + "_s"] = phases[i + 1].second - phases[i].second;
  }
  state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
  state.counters["peak_MB"] = peak_rss_mb();
  state.counters["messages"] = static_cast<double>(messages);
}

void BM_Import(benchmark::State& state) { time_import(state, gedcom_file(static_cast<size_t>(state.range(0)))); }

// Null when the variable is unset, which the two file benchmarks check before use.
const char* given_file() { return std::getenv("WENDRAKE_BENCH_GEDCOM"); }

void BM_ImportFile(benchmark::State& state) {
  if (!given_file()) {
    state.SkipWithError("set WENDRAKE_BENCH_GEDCOM to a GEDCOM file");
    return;
  }
  time_import(state, given_file());
}

// The import dialog's preview of the file, through its command.
void BM_PreviewFile(benchmark::State& state) {
  if (!given_file()) {
    state.SkipWithError("set WENDRAKE_BENCH_GEDCOM to a GEDCOM file");
    return;
  }
  Workspace& w = workspace();
  commands::Dispatcher dispatcher{commands::Services{w.store, Gazetteer{w.root / "gazetteer.sqlite"}, nullptr}};
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    auto answer = commands::call_and_wait(dispatcher, "preview_gedcom", {{"path", given_file()}});
    auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!answer) {
      state.SkipWithError(answer.error().c_str());
      return;
    }
    state.SetIterationTime(elapsed);
  }
  state.counters["peak_MB"] = peak_rss_mb();
}

// The rows an import of the file writes, worked out before the clock starts.
struct Rows {
  struct PersonRow {
    std::string name, notes, sex;
  };
  struct FactRow {
    size_t person;
    const gedcom::ImportedFact* fact;
    std::optional<size_t> source;
  };
  struct SourceRow {
    std::string xref, title, notes;
  };
  struct LinkRow {
    size_t from, to;
    const char* kind;
  };
  std::vector<PersonRow> people;
  std::vector<std::pair<size_t, std::string>> names;
  std::vector<SourceRow> sources;
  std::vector<FactRow> facts;
  std::vector<LinkRow> links;
};

// Notes are joined with newlines, and an empty name becomes "Unknown person". A source's notes
// name its repository and the repository's xref; at() throws if either lookup misses. A fact whose
// source xref is not among the sources gets none. Each child gets an unknown_parent link from both
// spouses, and each couple gets "spouse" when the family has facts, otherwise "partner".
Rows rows_of(const gedcom::Parsed& parsed) {
  Rows rows;
  std::unordered_map<std::string, size_t> person_index, source_index;
  for (size_t i = 0; i < parsed.people.size(); ++i) {
    const auto& p = parsed.people[i];
    person_index.emplace(p.xref, i);
    std::string notes;
    for (const auto& n : p.notes) notes += (notes.empty() ? "" : "\n") + n;
    rows.people.push_back({p.name.empty() ? "Unknown person" : p.name, notes, p.sex});
    for (const auto& v : p.alternate_names) rows.names.emplace_back(i, v);
  }
  for (const auto& [xref, title] : parsed.sources) {
    source_index.emplace(xref, rows.sources.size());
    const std::string& repo = parsed.source_repositories.at(xref);
    rows.sources.push_back({xref, title, "Repository: " + parsed.repositories.at(repo) + " (" + repo + ")"});
  }
  for (size_t i = 0; i < parsed.people.size(); ++i) {
    for (const auto& f : parsed.people[i].facts) {
      std::optional<size_t> source;
      if (f.source && source_index.contains(*f.source)) source = source_index.at(*f.source);
      rows.facts.push_back({i, &f, source});
    }
  }
  for (const auto& family : parsed.families) {
    // Dereferences both spouse optionals and looks them up with at(), so every family must have a
    // husband and a wife that are among the parsed people.
    size_t h = person_index.at(*family.husband), w = person_index.at(*family.wife);
    for (const auto& c : family.children) {
      rows.links.push_back({h, person_index.at(c), "unknown_parent"});
      rows.links.push_back({w, person_index.at(c), "unknown_parent"});
    }
    rows.links.push_back({h, w, family.facts.empty() ? "partner" : "spouse"});
  }
  return rows;
}

Status write_floor(const Store& store, const std::string& tree_id, const Rows& rows, bool import_cache) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  if (import_cache) {
    if (auto st = conn->exec("PRAGMA cache_size=-" + std::to_string(gedcom::kImportCacheKiB)); !st) return st;
  }
  auto txn = db::Transaction::begin(*conn);
  if (!txn) return fail(txn.error());
  auto people = *conn->prepare("INSERT INTO people(id,name,notes,living_status,sex) VALUES(?1,?2,?3,'unknown',?4)");
  auto names = *conn->prepare("INSERT INTO names(id,person_id,value) VALUES(?1,?2,?3)");
  auto sources = *conn->prepare("INSERT INTO sources(id,title,citation,notes) VALUES(?1,?2,?3,?4)");
  auto facts = *conn->prepare(
      "INSERT INTO facts(id,person_id,kind,date_text,place,detail,provenance,source_id) "
      "VALUES(?1,?2,?3,?4,?5,?6,'gedcom',?7)");
  auto links =
      *conn->prepare("INSERT INTO relationships(id,from_id,to_id,kind,provenance) VALUES(?1,?2,?3,?4,'gedcom')");
  // Resets right after each run so the statement can be bound again for the next row.
  auto run = [](db::Statement& s) {
    auto done = s.run();
    s.reset();
    return done;
  };
  std::vector<std::string> person_ids, source_ids;
  person_ids.reserve(rows.people.size());
  for (const auto& p : rows.people) {
    person_ids.push_back(base::id());
    people.bind_all(person_ids.back(), p.name, p.notes, p.sex);
    if (auto st = run(people); !st) return st;
  }
  for (const auto& [person, value] : rows.names) {
    names.bind_all(base::id(), person_ids[person], value);
    if (auto st = run(names); !st) return st;
  }
  for (const auto& s : rows.sources) {
    source_ids.push_back(base::id());
    sources.bind_all(source_ids.back(), s.title, s.xref, s.notes);
    if (auto st = run(sources); !st) return st;
  }
  for (const auto& f : rows.facts) {
    std::optional<std::string> source;
    if (f.source) source = source_ids[*f.source];
    facts.bind_all(base::id(), person_ids[f.person], f.fact->kind, f.fact->date, f.fact->place, f.fact->detail, source);
    if (auto st = run(facts); !st) return st;
  }
  for (const auto& l : rows.links) {
    links.bind_all(base::id(), person_ids[l.from], person_ids[l.to], l.kind);
    if (auto st = run(links); !st) return st;
  }
  return txn->commit();
}

void BM_Floor(benchmark::State& state) {
  size_t people = static_cast<size_t>(state.range(0));
  // Parsing and row building happen before the loop, and tree creation sits before the clock
  // starts, so the timing covers only write_floor.
  auto parsed = gedcom::parse(gedcom_file(people).string());
  if (!parsed) {
    state.SkipWithError(parsed.error().c_str());
    return;
  }
  Rows rows = rows_of(*parsed);
  Workspace& w = workspace();
  for (auto _ : state) {
    auto tree = db::create_tree_with_state(w.store, "Floor", "ready");
    if (!tree) {
      state.SkipWithError(tree.error().c_str());
      return;
    }
    auto started = std::chrono::steady_clock::now();
    // The second benchmark argument switches the import's page cache on when non-zero.
    auto written = write_floor(w.store, tree->id, rows, state.range(1) != 0);
    auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!written) {
      state.SkipWithError(written.error().c_str());
      return;
    }
    state.SetIterationTime(elapsed);
    (void)db::delete_tree(w.store, tree->id);
  }
  // Total rows written per run across all five tables, for comparison with the import's work.
  state.counters["rows"] = static_cast<double>(rows.people.size() + rows.names.size() + rows.sources.size() +
                                               rows.facts.size() + rows.links.size());
  state.counters["peak_MB"] = peak_rss_mb();
}

void BM_Parse(benchmark::State& state) {
  // Times the parser alone on the generated file with automatic timing; the file is written on the
  // first call, before the loop.
  const fs::path& file = gedcom_file(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto parsed = gedcom::parse(file.string());
    if (!parsed) state.SkipWithError(parsed.error().c_str());
    benchmark::DoNotOptimize(parsed);
  }
}

// Second argument 1: the floor with the import's page cache, the fair comparison; 0: SQLite's default.
BENCHMARK(BM_Floor)
    ->Args({10'000, 1})
    ->Args({100'000, 1})
    ->Args({100'000, 0})
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
// Iterations(1) with three repetitions gives each run a fresh import, timed from the call to its
// answer.
BENCHMARK(BM_Import)->Arg(10'000)->Arg(100'000)->Arg(500'000)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_Parse)->Arg(100'000)->Arg(500'000)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewFile)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportFile)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
