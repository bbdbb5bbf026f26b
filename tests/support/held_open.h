#pragma once
// A stand-in for SQLite's own file system that holds the opening of one tree's database until the
// test lets it go: a read of that tree is then provably under way, and the test sees what other
// calls do meanwhile, with no timing of its own.

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace testing_support {

// Installed as SQLite's default file system for its lifetime (one at a time).
class HeldOpen {
 public:
  HeldOpen();
  ~HeldOpen();
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;

  // The next opening of the database of the tree `tree_id` waits until `release`.
  void hold(const std::string& tree_id);
  // Whether a thread waits in that opening, waiting for one up to `limit`.
  bool entered(std::chrono::seconds limit);
  // Lets the held opening go on; later openings are not held.
  void release();

 private:
  static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags);
  void wait_if_held(const char* name);

  sqlite3_vfs vfs_{};
  sqlite3_vfs* real_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string held_;  // the file's name ends so; empty: nothing held
  bool waiting_ = false;
};

}  // namespace testing_support
