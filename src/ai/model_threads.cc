/*
 * Provides the model requests' two-thread pool, created once and never freed.
 */
#include "ai/model_threads.h"

namespace ai {

asio::thread_pool& model_threads() {
  static auto* pool = new asio::thread_pool(2);
  return *pool;
}

}  // namespace ai
