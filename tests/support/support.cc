/*
 * Provides the test fixtures: a uniquely named temporary folder deleted on destruction, a store
 * created inside it, a tree written straight into the catalogue and its own folder, and a
 * whole-file reader.
 */
#include "support/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/ids.h"

namespace fs = std::filesystem;

namespace testing_support {

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "wendrake-test-XXXXXX").string();
  // mkdtemp rewrites the trailing six X's in place, so it needs the writable buffer of the
  // pattern.
  char* made = mkdtemp(pattern.data());
  if (!made) std::abort();
  path_ = made;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing; a folder that cannot be removed is
  // left behind.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

TestStore::TestStore() {
  auto made = Store::create(dir.path() / "data");
  if (!made) {
    // Records the store's error in the test output before aborting.
    ADD_FAILURE() << made.error();
    std::abort();
  }
  store = *made;
}

std::string add_raw_tree(const Store& store, const std::string& name, const std::string& state) {
  std::string id = base::id();
  auto catalog = store.catalog();
  if (!catalog) throw std::runtime_error(catalog.error());
  auto st = db::execute(*catalog, "INSERT INTO trees(id,name,created_at,state) VALUES(?1,?2,?3,?4)", id, name,
                        base::now(), state);
  if (!st) throw std::runtime_error(st.error());
  fs::path folder = store.trees_dir() / id;
  fs::create_directories(folder / "media");
  auto conn = db::open_connection(folder / "tree.sqlite");
  if (!conn) throw std::runtime_error(conn.error());
  if (auto created = conn->exec(db::kTreeCreationBatch); !created) throw std::runtime_error(created.error());
  // An import or restore marks its folder unfinished until the tree is complete.
  if (state == "importing") std::ofstream(folder / db::kUnfinishedMarker).flush();
  return id;
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace testing_support
