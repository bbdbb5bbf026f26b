#pragma once
// The gazetteer lookups of one map call, answered on a thread of their own while the facts are read.

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "places/lookups.h"

namespace places::map_detail {

// One distinct gazetteer lookup of the call and its answer.
struct Lookup {
  std::string text;
  std::optional<std::string> gazetteer_id;
  std::optional<ResolvedPlace> found;
  std::optional<std::string> error;
  bool answered = false;  // answered before it was added
};

// The call's lookups, answered on one gazetteer connection on a thread of their own while the facts
// are still being read. They are answered in order up to the first failure: lookups are numbered in
// the order the facts first need them, so that failure is the one the facts meet first. (Lookups
// shared out among several threads were slower: the gazetteer's statements spend their time in
// allocations that the threads then queue for.)
class Lookups {
 public:
  explicit Lookups(PlaceMemo& memo) : memo_(memo) {
    try {
      worker_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
      // Without a thread of their own they are answered when the facts have been read.
    }
  }
  Lookups(const Lookups&) = delete;
  Lookups& operator=(const Lookups&) = delete;
  // A call that ends early leaves the lookups not yet answered.
  ~Lookups() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      abandoned_ = true;
      wake_.notify_one();
    }
    if (worker_.joinable()) worker_.join();
  }

  // Adds a lookup; answers its number.
  size_t add(std::string_view text, const std::optional<std::string>& gazetteer_id) {
    std::lock_guard lock(mutex_);
    list_.push_back(Lookup{.text = std::string(text), .gazetteer_id = gazetteer_id, .found = {}, .error = {}});
    wake_.notify_one();
    return list_.size() - 1;
  }
  // Adds a lookup whose answer is known already; answers its number.
  size_t add_answered(std::string_view text, const std::optional<std::string>& gazetteer_id,
                      std::optional<ResolvedPlace> found) {
    std::lock_guard lock(mutex_);
    list_.push_back(Lookup{.text = std::string(text),
                           .gazetteer_id = gazetteer_id,
                           .found = std::move(found),
                           .error = {},
                           .answered = true});
    return list_.size() - 1;
  }

  // Waits until every lookup is answered; they are then the caller's alone.
  std::deque<Lookup>& finish() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      wake_.notify_one();
    }
    if (worker_.joinable()) {
      worker_.join();
    } else {
      work();
    }
    if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
    return list_;
  }

 private:
  void work() {
    try {
      for (size_t next = 0;; ++next) {
        Lookup* lookup = nullptr;
        {
          std::unique_lock lock(mutex_);
          wake_.wait(lock, [&] { return next < list_.size() || closed_; });
          if (next == list_.size() || abandoned_) return;
          // Elements added later leave this one where it is.
          lookup = &list_[next];
        }
        if (failed_ || lookup->answered) continue;
        auto found = memo_.resolve(lookup->text, lookup->gazetteer_id);
        if (!found) {
          lookup->error = found.error();
          failed_ = true;
        } else {
          lookup->found = **found;
        }
      }
    } catch (...) {
      thrown_ = std::current_exception();
    }
  }

  PlaceMemo& memo_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Lookup> list_;
  bool closed_ = false;
  bool abandoned_ = false;
  bool failed_ = false;  // the worker's own
  std::exception_ptr thrown_;
  std::thread worker_;
};

}  // namespace places::map_detail
