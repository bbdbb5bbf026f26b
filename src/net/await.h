#pragma once
// Runs an asynchronous operation to its end on the calling thread, for callers that have nothing
// else to do meanwhile (tests, tools). The program's commands await their operations instead.
//
// Every awaited call in this program is made into a named awaitable first and then awaited with
// `co_await std::move(op)`: g++ 12 destroys the argument temporaries of a call written inside a
// co_await expression twice (a crash on the first awaited call that takes a string by value).

#include <future>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

namespace net {

template <class T>
T wait_for(asio::awaitable<T> operation) {
  asio::io_context context;
  std::future<T> done = asio::co_spawn(context, std::move(operation), asio::use_future);
  context.run();
  return done.get();
}

}  // namespace net
