/*
 * Installs a copy of SQLite's default file system as the new default and forwards every call to
 * the real one, except that opening a main database first checks its name against the held suffix.
 * hold sets the suffix, a matching opener sets waiting_ and blocks on changed_, entered lets the
 * test see that, and release clears the suffix so the opener goes on. The destructor releases
 * before unregistering and then makes the real file system the default again.
 */
#include "support/held_open.h"

#include <string_view>

namespace testing_support {

HeldOpen::HeldOpen() : real_(sqlite3_vfs_find(nullptr)) {
  // Every call but the opening goes straight to the system's own file system: it is given as the
  // file system those calls are made on, so what they read of it is its own.
  vfs_ = *real_;
  vfs_.zName = "wendrake-held-open";
  // Each forwarding lambda gets this object back from pAppData, so the object must keep its
  // address while it is registered.
  vfs_.pAppData = this;
  vfs_.pNext = nullptr;
  vfs_.xOpen = &HeldOpen::open;
  vfs_.xDelete = [](sqlite3_vfs* v, const char* name, int sync) {
    auto* real = static_cast<HeldOpen*>(v->pAppData)->real_;
    return real->xDelete(real, name, sync);
  };
  vfs_.xAccess = [](sqlite3_vfs* v, const char* name, int flags, int* out) {
    auto* real = static_cast<HeldOpen*>(v->pAppData)->real_;
    return real->xAccess(real, name, flags, out);
  };
  vfs_.xFullPathname = [](sqlite3_vfs* v, const char* name, int size, char* out) {
    auto* real = static_cast<HeldOpen*>(v->pAppData)->real_;
    return real->xFullPathname(real, name, size, out);
  };
  vfs_.xDlOpen = nullptr;
  vfs_.xDlError = nullptr;
  vfs_.xDlSym = nullptr;
  vfs_.xDlClose = nullptr;
  vfs_.xRandomness = [](sqlite3_vfs* v, int n, char* out) {
    auto* real = static_cast<HeldOpen*>(v->pAppData)->real_;
    return real->xRandomness(real, n, out);
  };
  vfs_.xSleep = [](sqlite3_vfs* v, int micros) {
    auto* real = static_cast<HeldOpen*>(v->pAppData)->real_;
    return real->xSleep(real, micros);
  };
  vfs_.xCurrentTime = [](sqlite3_vfs* v, double* out) {
    auto* real = static_cast<HeldOpen*>(v->pAppData)->real_;
    return real->xCurrentTime(real, out);
  };
  vfs_.xGetLastError = [](sqlite3_vfs* v, int n, char* out) {
    auto* real = static_cast<HeldOpen*>(v->pAppData)->real_;
    // The real file system may leave xGetLastError unset; zero is answered then.
    return real->xGetLastError ? real->xGetLastError(real, n, out) : 0;
  };
  vfs_.xCurrentTimeInt64 = [](sqlite3_vfs* v, sqlite3_int64* out) {
    auto* real = static_cast<HeldOpen*>(v->pAppData)->real_;
    return real->xCurrentTimeInt64(real, out);
  };
  vfs_.xSetSystemCall = nullptr;
  vfs_.xGetSystemCall = nullptr;
  vfs_.xNextSystemCall = nullptr;
  // At version 2, SQLite does not read the system-call hooks that are left null above.
  vfs_.iVersion = 2;
  sqlite3_vfs_register(&vfs_, 1);
}

HeldOpen::~HeldOpen() {
  release();
  sqlite3_vfs_unregister(&vfs_);
  sqlite3_vfs_register(real_, 1);
}

void HeldOpen::hold(const std::string& tree_id) {
  std::lock_guard lock(mutex_);
  held_ = "/" + tree_id + "/tree.sqlite";
  // Cleared so that entered reports only an opener that arrives after this hold.
  waiting_ = false;
}

bool HeldOpen::entered(std::chrono::seconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return waiting_; });
}

void HeldOpen::release() {
  std::lock_guard lock(mutex_);
  held_.clear();
  changed_.notify_all();
}

void HeldOpen::wait_if_held(const char* name) {
  if (!name) return;
  std::unique_lock lock(mutex_);
  // The match is by suffix, so hold("t1") matches any path ending "/t1/tree.sqlite" but not one
  // ending "/xt1/tree.sqlite".
  if (held_.empty() || !std::string_view(name).ends_with(held_)) return;
  waiting_ = true;
  changed_.notify_all();
  // The wait gives up the mutex, so hold, entered and release can run while this opener sleeps.
  changed_.wait(lock, [&] { return held_.empty(); });
}

int HeldOpen::open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* self = static_cast<HeldOpen*>(vfs->pAppData);
  // Only main database files are held; journals and other files of the same connection open
  // straight away.
  if (flags & SQLITE_OPEN_MAIN_DB) self->wait_if_held(name);
  return self->real_->xOpen(self->real_, name, file, flags, out_flags);
}

}  // namespace testing_support
