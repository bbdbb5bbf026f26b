#pragma once
// Long loops over a tree's people or issues, shared out among a few threads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace issues {

// Calls `work(begin, end)` on consecutive ranges that together cover [0, count), some of them on
// other threads, and returns once every call has returned. A short loop runs on the calling thread
// alone. An exception from any call is thrown again here, after every call has ended.
void in_parallel(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work);

// How many consecutive parts `in_parts` should split a loop of `count` items into when each part
// also costs `per_part` items' work of its own (a table it fills, say): one when the loop is short.
std::size_t parts_for(std::size_t count, std::size_t per_part = 0);

// Calls `work(part, begin, end)` for each of `parts` consecutive ranges that together cover
// [0, count), part k covering [count * k / parts, count * (k + 1) / parts), several on other threads,
// and returns once every call has returned. Unlike `in_parallel`, the caller knows the ranges, so
// that what one pass over them counted can lead a second pass over the same ranges.
void in_parts(std::size_t count, std::size_t parts,
              const std::function<void(std::size_t, std::size_t, std::size_t)>& work);

// The stable order of the items [0, count) by `bucket(item)` (each below `buckets`), worked out by
// counting on several threads: `put(place, item)` is called once for each item with its place in
// that order. Items of one bucket keep their order. `bucket` and `put` are called on several
// threads at once.
template <class Bucket, class Put>
void counting_order(std::size_t count, std::size_t buckets, const Bucket& bucket, const Put& put) {
  const std::size_t parts = parts_for(count, buckets);
  // counts[part * buckets + b]: first how many of the part's items fall in bucket b, then where the
  // next of them goes.
  std::vector<uint64_t> counts(parts * buckets, 0);
  in_parts(count, parts, [&](std::size_t part, std::size_t begin, std::size_t end) {
    uint64_t* own = counts.data() + part * buckets;
    for (std::size_t i = begin; i < end; ++i) ++own[bucket(i)];
  });
  uint64_t at = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    for (std::size_t part = 0; part < parts; ++part) {
      const uint64_t n = counts[part * buckets + b];
      counts[part * buckets + b] = at;
      at += n;
    }
  }
  in_parts(count, parts, [&](std::size_t part, std::size_t begin, std::size_t end) {
    uint64_t* next = counts.data() + part * buckets;
    for (std::size_t i = begin; i < end; ++i) put(next[bucket(i)]++, i);
  });
}

// While one lives, a loop is shared out among at most `threads` threads (at least one; otherwise every
// core takes part): what a list worked out on one thread gives can be set beside what several give.
class ThreadsAtMost {
 public:
  explicit ThreadsAtMost(std::size_t threads);
  ~ThreadsAtMost();
  ThreadsAtMost(const ThreadsAtMost&) = delete;
  ThreadsAtMost& operator=(const ThreadsAtMost&) = delete;

 private:
  std::size_t before_;
};

}  // namespace issues
