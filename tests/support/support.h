#pragma once
// Shared helpers for the backend tests: a temporary folder and a fresh store inside it.

#include <filesystem>
#include <string>

#include "db/store.h"

namespace testing_support {

// A fresh folder under the system's temporary directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A store whose data directory lives in a temporary folder (the folder outlives the store).
struct TestStore {
  TempDir dir;
  Store store;
  TestStore();
};

// Adds a catalogue row and an empty tree database made by the creation batch, without going through
// the catalogue operations, so low-level tests do not depend on them. Returns the tree's id.
std::string add_raw_tree(const Store& store, const std::string& name = "Test tree", const std::string& state = "ready");

// The text of a file, read whole.
std::string read_file(const std::filesystem::path& file);

}  // namespace testing_support
