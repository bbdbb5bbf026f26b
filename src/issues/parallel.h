#pragma once
// Long loops over a tree's people or issues, shared out among a few threads.

#include <cstddef>
#include <functional>

namespace issues {

// Calls `work(begin, end)` on consecutive ranges that together cover [0, count), some of them on
// other threads, and returns once every call has returned. A short loop runs on the calling thread
// alone. An exception from any call is thrown again here, after every call has ended.
void in_parallel(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work);

}  // namespace issues
