#pragma once
// The tree reading that a request to the local model does before and after the model's turn (finding
// the issue, the stored answer, the target fact) runs on a few threads of its own. A burst of such
// requests then waits only for those threads, never for the workers that answer the tree commands.

#include <type_traits>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace ai {

// Two threads, made on first use and never destroyed (a request may still read while the process ends).
asio::thread_pool& model_threads();

// Runs `work` on the model requests' threads; the caller resumes on its own executor with the
// result and holds no thread meanwhile.
template <class Work, class Value = std::invoke_result_t<Work&>>
asio::awaitable<Value> on_model_threads(Work work) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(Value)>(
      [](auto handler, Work work) {
        auto guard = asio::make_work_guard(handler);
        asio::post(model_threads(),
                   [handler = std::move(handler), guard = std::move(guard), work = std::move(work)]() mutable {
                     Value value = work();
                     auto executor = guard.get_executor();
                     asio::post(executor, [handler = std::move(handler), value = std::move(value)]() mutable {
                       std::move(handler)(std::move(value));
                     });
                     guard.reset();
                   });
      },
      asio::use_awaitable, std::move(work));
}

}  // namespace ai
