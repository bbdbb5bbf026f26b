#pragma once
// Lists kept between calls, by tree: Review's ordered issues, the resolver's queue and counts, the
// places map and the canvas's links. Each takes seconds to work out on a large tree and is asked for
// again and again while its view is open, so it is kept; but a tree the user has left must never
// hold up another one's view. A read for one tree waits only for a read of the same tree and kind,
// the page's close of a tree stops a read of it under way rather than waiting for it, and one tree's
// list is kept at rest per kind: a large tree's list is gigabytes.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/file_watch.h"
#include "db/sqlite.h"

namespace db {

// The sentence a read stopped by the page's close of its tree fails with: the page has left the
// tree, so nobody reads it.
inline constexpr std::string_view kKeptReadStopped = "The tree was closed";

// Makes what runs on `conn` fail (SQLite's "interrupted") soon after `stop` is asked, until the
// connection closes; `stop` must outlive it.
inline void stop_with(const Connection& conn, const std::stop_token& stop) {
  constexpr int kSteps = 10000;  // SQLite's virtual machine steps between looks
  sqlite3_progress_handler(
      conn.get(), kSteps,
      [](void* token) -> int { return static_cast<const std::stop_token*>(token)->stop_requested() ? 1 : 0; },
      const_cast<std::stop_token*>(&stop));
}

// What every kind of kept list offers beyond its own calls: the page's close of a tree, and counts
// for tests and benchmarks.
class KeptTrees {
 public:
  virtual ~KeptTrees() = default;
  // Lets go of what is kept of the tree file at `path` and stops a read of it under way, without
  // waiting for that read; answers whether there was either.
  virtual bool forget(std::string_view path) = 0;
  // The same for every tree.
  virtual void forget_all() = 0;
  // How many times a list has been worked out afresh since the program started.
  virtual uint64_t reads() const = 0;
};

// The lists of one kind, each keyed by its tree's file path. `List` is what is kept of one tree.
template <class List>
class KeptLists final : public KeptTrees {
  struct Slot {
    std::mutex use;  // held by the one call that uses or reads the tree's list
    std::stop_source stop;
    std::optional<List> list;          // under `use`
    std::optional<FileIdentity> file;  // what the tree's path named when it was read; under `use`
  };

 public:
  // One call's hold on a tree's list: no other call of the same tree and kind runs meanwhile. A
  // list kept from a file nothing tells apart (none was given) is let go of when the hold ends.
  class Hold {
   public:
    Hold(Hold&&) = default;
    Hold& operator=(Hold&&) = delete;
    ~Hold() {
      if (slot_ && lock_.owns_lock() && slot_->list && !slot_->file) slot_->list.reset();
    }

    // The list kept, if it was read from the file `now` names (a tree restored under its id is
    // another file, which a connection kept on the old one would never see change); else null.
    List* kept(const std::optional<FileIdentity>& now) {
      if (!slot_->list || !now || !slot_->file || *slot_->file != *now) return nullptr;
      return &*slot_->list;
    }
    // The list kept, whatever it was read from; null when there is none.
    List* get() { return slot_->list ? &*slot_->list : nullptr; }
    // Keeps `list`, read from the file `file` names; without one it serves this call only.
    List& keep(List list, const std::optional<FileIdentity>& file) {
      slot_->list.reset();  // before the new one is moved in: two large lists need not meet
      slot_->list.emplace(std::move(list));
      slot_->file = file;
      return *slot_->list;
    }
    void drop() {
      slot_->list.reset();
      slot_->file.reset();
    }
    // Asked once the page has left the tree: a read under way gives up, failing with
    // kKeptReadStopped.
    std::stop_token stop_token() const { return slot_->stop.get_token(); }
    bool stopped() const { return slot_->stop.stop_requested(); }
    // Counts a read afresh (see `reads`).
    void count_read() { owner_->reads_.fetch_add(1, std::memory_order_relaxed); }

   private:
    friend class KeptLists;
    Hold(KeptLists* owner, std::shared_ptr<Slot> slot, std::unique_lock<std::mutex> lock)
        : owner_(owner), slot_(std::move(slot)), lock_(std::move(lock)) {}

    KeptLists* owner_;
    std::shared_ptr<Slot> slot_;  // outlives the lock: declared first
    std::unique_lock<std::mutex> lock_;
  };

  // `most_at_rest`: how many trees' lists are kept at once. A read under way is never cut short
  // for the bound; a list past it is let go of when its call ends.
  explicit KeptLists(size_t most_at_rest = 1) : most_at_rest_(std::max<size_t>(most_at_rest, 1)) {}

  // The hold on the list of the tree file at `path`, once no other call holds it.
  Hold hold(const std::string& path) {
    auto slot = slot_of(path, true);
    std::unique_lock lock(slot->use);
    return Hold(this, std::move(slot), std::move(lock));
  }

  // The hold on the list of that tree, once no other call holds it, when there is a list (or a read)
  // of it; it makes no room for a tree nothing is kept of.
  std::optional<Hold> hold_kept(const std::string& path) {
    auto slot = slot_of(path, false);
    if (!slot) return std::nullopt;
    std::unique_lock lock(slot->use);
    return Hold(this, std::move(slot), std::move(lock));
  }

  // The hold, when there is a list (or a read) of that tree and no other call holds it; never waits.
  std::optional<Hold> try_hold(const std::string& path) {
    auto slot = slot_of(path, false);
    if (!slot) return std::nullopt;
    std::unique_lock lock(slot->use, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return Hold(this, std::move(slot), std::move(lock));
  }

  bool forget(std::string_view path) override {
    std::shared_ptr<Slot> gone;
    {
      std::lock_guard lock(table_mutex_);
      auto at = std::find_if(slots_.begin(), slots_.end(), [&](const auto& s) { return s.first == path; });
      if (at == slots_.end()) return false;
      gone = std::move(at->second);
      slots_.erase(at);
    }
    gone->stop.request_stop();
    std::unique_lock use(gone->use, std::try_to_lock);
    if (!use.owns_lock()) return true;  // a read under way: it lets go of its list as it ends
    const bool had = gone->list.has_value();
    gone->list.reset();
    return had;
  }

  void forget_all() override {
    std::vector<std::pair<std::string, std::shared_ptr<Slot>>> gone;
    {
      std::lock_guard lock(table_mutex_);
      gone.assign(std::make_move_iterator(slots_.begin()), std::make_move_iterator(slots_.end()));
      slots_.clear();
    }
    for (auto& [path, slot] : gone) slot->stop.request_stop();
  }

  uint64_t reads() const override { return reads_.load(std::memory_order_relaxed); }

 private:
  // The tree's slot, the latest used first; a new one (with `add`) pushes the oldest past the bound
  // out, to be let go of outside the table's lock (by the last call holding it).
  std::shared_ptr<Slot> slot_of(const std::string& path, bool add) {
    std::vector<std::shared_ptr<Slot>> gone;
    std::shared_ptr<Slot> slot;
    {
      std::lock_guard lock(table_mutex_);
      auto at = std::find_if(slots_.begin(), slots_.end(), [&](const auto& s) { return s.first == path; });
      if (at != slots_.end()) {
        slots_.splice(slots_.begin(), slots_, at);
      } else if (add) {
        slots_.emplace_front(path, std::make_shared<Slot>());
        while (slots_.size() > most_at_rest_) {
          gone.push_back(std::move(slots_.back().second));
          slots_.pop_back();
        }
      } else {
        return nullptr;
      }
      slot = slots_.front().second;
    }
    return slot;
  }

  const size_t most_at_rest_;
  std::mutex table_mutex_;
  std::list<std::pair<std::string, std::shared_ptr<Slot>>> slots_;  // under table_mutex_
  std::atomic<uint64_t> reads_ = 0;
};

}  // namespace db
