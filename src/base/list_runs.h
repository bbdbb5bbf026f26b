#pragma once
// Writing the items of one list of an answer either into the answer itself or, given a stream, in
// runs that are handed on as they fill. Each run is a buffer of its own, so cutting one off copies
// nothing and the answer only ever holds the brackets around the items left at the end.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/list_stream.h"

namespace base {

// Whether a run that has just taken the item starting at `item_start` ends there. A list's first
// run ends with the item that takes it to `run_size`, so that its reader has it as early as it
// asked. Later runs end at items chosen by their own text, not by where they fall: a list written
// again with a few items added, removed or changed is then cut at the same items away from them,
// and its other runs are the same texts as the last time, which the reader may still hold. The
// chance of an item ending a run grows with its size, so that runs come to about `run_size` bytes
// whatever their items' sizes; such a run is at least a quarter of that, and at most four times.
inline bool ends_run(std::string_view run, std::size_t item_start, std::size_t run_size, bool first_run) {
  if (first_run) return run.size() >= run_size;
  const std::size_t least = run_size / 4;
  if (run.size() < least) return false;
  if (run.size() >= run_size * 4) return true;
  const std::string_view item = run.substr(std::min(item_start, run.size()));
  // An item's first bytes hold its id, which tells items apart; its size tells more.
  const std::size_t mark = std::hash<std::string_view>{}(item.substr(0, 64)) ^ (item.size() * 0x9E3779B97F4A7C15ull);
  return mark % std::max<std::size_t>(run_size - least, 1) < item.size();
}

class ListRuns {
 public:
  // Items go into `out` (which must outlive this) at its end, or into runs handed to `stream` as
  // the list `member` when a stream is given.
  ListRuns(std::string& out, ListStream* stream, std::string_view member)
      : out_(out), stream_(stream), member_(member), limit_(stream ? std::max<size_t>(stream->run_size(), 1) : 0) {
    if (stream_) fresh_run();
  }
  ListRuns(const ListRuns&) = delete;
  ListRuns& operator=(const ListRuns&) = delete;

  // The buffer the next item is written into, its separating comma already there.
  std::string& item() {
    std::string& to = stream_ ? run_ : out_;
    if (items_in_buffer_++) to.push_back(',');
    item_start_ = to.size();
    return to;
  }

  // Called after each item: hands the run on when the item ends it. Throws `ListStopped` once the
  // stream has stopped (looked at every few items: it is asked across threads).
  void item_done() {
    if (!stream_) return;
    if (++since_asked_ == kAskEvery) {
      since_asked_ = 0;
      if (stream_->stopped()) throw ListStopped();
    }
    if (!ends_run(run_, item_start_, limit_, !handed_on_)) return;
    stream_->items(member_, std::move(run_));
    handed_on_ = true;
    fresh_run();
  }

  // Puts the items not handed on into the answer; no item may follow.
  void finish() {
    if (stream_) out_ += run_;
  }

  bool streaming() const { return stream_ != nullptr; }

  // Whether a run was handed on yet.
  bool handed_on() const { return handed_on_; }

 private:
  void fresh_run() {
    run_ = std::string();
    // Most runs end before twice the size: room for that saves copies.
    run_.reserve(std::min<size_t>(limit_ * 2, size_t{64} << 20) + 4096);
    items_in_buffer_ = 0;
  }

  static constexpr size_t kAskEvery = 64;

  std::string& out_;
  ListStream* stream_;
  std::string member_;
  size_t limit_;
  std::string run_;
  size_t items_in_buffer_ = 0;
  size_t item_start_ = 0;
  size_t since_asked_ = 0;
  bool handed_on_ = false;
};

// Runs kept to be handed on later, in the order they came: a list written while another is still
// being handed on waits here for its turn. Its writer stops when the stream they are kept for
// (`kept_for`, if any) does.
class KeptRuns : public ListStream {
 public:
  explicit KeptRuns(std::size_t run_size, const ListStream* kept_for = nullptr)
      : run_size_(run_size), kept_for_(kept_for) {}
  std::size_t run_size() const override { return run_size_; }
  bool stopped() const override { return kept_for_ && kept_for_->stopped(); }
  void items(std::string_view member, std::string&& run) override {
    runs_.emplace_back(std::string(member), std::move(run));
  }
  // Hands every kept run on to `to`, in order, and forgets them.
  void hand_on(ListStream& to) {
    for (auto& [member, run] : runs_) to.items(member, std::move(run));
    runs_.clear();
  }
  // Appends the items of every kept run to `out`, separated by commas, each run freed once it is
  // copied; answers whether there were any.
  bool append_to(std::string& out) {
    for (size_t k = 0; k < runs_.size(); ++k) {
      if (k) out.push_back(',');
      out += runs_[k].second;
      std::string().swap(runs_[k].second);
    }
    bool any = !runs_.empty();
    runs_.clear();
    return any;
  }

 private:
  std::size_t run_size_;
  const ListStream* kept_for_;
  std::vector<std::pair<std::string, std::string>> runs_;
};

// Carries runs from the thread that writes them to the thread that owns the stream. Handing a run
// on never waits, so the writer is never held up by its reader; a run handed on once the stream has
// stopped throws `ListStopped` on the writer's thread instead.
class RunQueue : public ListStream {
 public:
  explicit RunQueue(ListStream& to) : to_(to), run_size_(to.run_size()) {}
  std::size_t run_size() const override { return run_size_; }
  bool stopped() const override { return to_.stopped(); }

  void items(std::string_view member, std::string&& run) override {
    if (to_.stopped()) throw ListStopped();
    {
      std::lock_guard lock(mutex_);
      runs_.emplace_back(std::string(member), std::move(run));
    }
    changed_.notify_one();
  }

  // No run follows.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_one();
  }

  // On the stream's thread: hands each run on as it comes, until the queue is closed and empty.
  void hand_on() {
    std::deque<std::pair<std::string, std::string>> taken;
    while (true) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || !runs_.empty(); });
        if (runs_.empty()) return;
        taken.swap(runs_);
      }
      for (auto& [member, run] : taken) to_.items(member, std::move(run));
      taken.clear();
    }
  }

 private:
  ListStream& to_;
  std::size_t run_size_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<std::string, std::string>> runs_;
  bool closed_ = false;
};

// Runs `write(stream)`. Given a stream, the writing goes on on a thread of its own while this thread
// hands its runs on, so that what the reader does with a run overlaps the writing of the next ones.
// `write` must not use the caller's stream itself, only the one it is given. A writing stopped by
// the stream throws `ListStopped` here, once the runs written before it are handed on.
template <class Write>
auto write_handing_on(ListStream* stream, Write&& write) -> decltype(write(stream)) {
  if (!stream) return write(nullptr);
  RunQueue queue(*stream);
  auto written = std::async(std::launch::async, [&] {
    struct Closer {
      RunQueue& queue;
      ~Closer() { queue.close(); }
    } closer{queue};
    return write(&queue);
  });
  queue.hand_on();
  return written.get();
}

}  // namespace base
