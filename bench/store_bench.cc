// Opening a tree through the store: the fixed cost every tree command pays (catalogue check,
// connection settings, column probes, table batches and the subject back-fill).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "base/ids.h"
#include "db/store.h"

namespace fs = std::filesystem;

namespace {

struct Fixture {
  fs::path root;
  Store store;
  std::string tree_id;

  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "wendrake-bench-XXXXXX").string();
    root = mkdtemp(pattern.data());
    store = *Store::create(root / "data");
    tree_id = base::id();
    auto catalog = store.catalog();
    (void)db::execute(*catalog, "INSERT INTO trees(id,name,created_at) VALUES(?1,'Bench',?2)", tree_id, base::now());
    fs::create_directories(store.trees_dir() / tree_id / "media");
    auto conn = db::open_connection(store.trees_dir() / tree_id / "tree.sqlite");
    (void)conn->exec(db::kTreeCreationBatch);
    // Some history, so the back-fill's scan has rows to look at.
    auto txn = db::Transaction::begin(*conn);
    for (int i = 0; i < 2000; ++i) {
      (void)db::execute(*conn,
                        "INSERT INTO changes(id,created_at,summary,kind,subjects_json) VALUES(?1,?2,'Edited','person',"
                        "'[{\"kind\":\"tree\",\"id\":\"t\",\"label\":\"Bench\"}]')",
                        base::id(), base::now());
    }
    (void)txn->commit();
  }
  ~Fixture() { fs::remove_all(root); }
};

void BM_OpenTree(benchmark::State& state) {
  static Fixture fixture;
  for (auto _ : state) {
    auto conn = fixture.store.tree(fixture.tree_id);
    if (!conn) state.SkipWithError(conn.error().c_str());
    benchmark::DoNotOptimize(conn);
  }
}
BENCHMARK(BM_OpenTree)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
