#include "net/http.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>

#include <atomic>
#include <charconv>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace net {

struct Request::State {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy{nullptr, curl_easy_cleanup};
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers{nullptr, curl_slist_free_all};
  std::string post_body;
  size_t max_reply = SIZE_MAX;
  Reply reply;
  char error[CURL_ERROR_SIZE] = {};
};

namespace {

// How long the read bundle of certificate authorities serves before it is read again (a day).
constexpr long kAuthoritiesKept = 24 * 60 * 60;

size_t collect(char* data, size_t size, size_t count, void* target) {
  auto* state = static_cast<Request::State*>(target);
  size_t bytes = size * count;
  if (state->reply.body.size() + bytes > state->max_reply) {
    state->reply.too_large = true;
    return 0;  // ends the transfer with a write error
  }
  state->reply.body.append(data, bytes);
  return bytes;
}

// Every socket of a request is made close-on-exec, so that no program started later (the browser's
// opener) holds a connection of ours.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// The process's open descriptors, but for the one that reads them.
std::set<int> open_descriptors() {
  std::set<int> out;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return out;
  const int own = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    int fd = 0;
    const std::string_view name = entry->d_name;
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec == std::errc() && fd != own) out.insert(fd);
  }
  closedir(dir);
  return out;
}

// The multi handle makes a pair of sockets for its wake-ups, with no way to ask for them
// close-on-exec: those it made are marked so once it is made.
CURLM* make_multi() {
  const std::set<int> before = open_descriptors();
  CURLM* multi = curl_multi_init();
  for (int fd : open_descriptors()) {
    if (before.contains(fd)) continue;
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
  return multi;
}

void curl_ready() {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
}

}  // namespace

std::optional<Request> Request::make(const Destination& to) {
  if (to.timeout.count() <= 0) return std::nullopt;
  curl_ready();
  auto state = std::make_unique<State>();
  state->easy.reset(curl_easy_init());
  if (!state->easy) return std::nullopt;
  CURL* c = state->easy.get();
  const char* protocols = to.reach == Reach::this_machine ? "http"
                          : to.reach == Reach::outside    ? "https"
                                                          : "http,https";
  if (curl_easy_setopt(c, CURLOPT_URL, to.url.c_str()) != CURLE_OK ||
      curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols) != CURLE_OK ||
      curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols) != CURLE_OK) {
    return std::nullopt;
  }
  // An empty proxy turns off the one the environment may name.
  if (to.reach != Reach::outside) curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(to.timeout.count()));
  if (to.follow_redirects) {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  }
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, state->error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, state.get());
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_socket);
  // The bundle of certificate authorities takes tens of milliseconds of the loop's thread to read.
  // libcurl keeps it read, in the loop's multi handle, for every later connection, but only when the
  // bundle is its one source: the system's folder of the same certificates, built in as a second
  // one, is left out.
  curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(c, CURLOPT_CA_CACHE_TIMEOUT, kAuthoritiesKept);
  return Request(std::move(state));
}

Request::Request(std::unique_ptr<State> state) : state_(std::move(state)) {}
Request::Request(Request&&) noexcept = default;
Request& Request::operator=(Request&&) noexcept = default;
Request::~Request() = default;

CURL* Request::handle() const { return state_->easy.get(); }

bool Request::post_json(std::string body) {
  curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/json");
  if (list == nullptr) return false;
  state_->headers.reset(list);
  // An empty Expect header keeps curl from waiting for a "100 Continue" before a large body.
  if (curl_slist_append(list, "Expect:") == nullptr) return false;
  state_->post_body = std::move(body);
  CURL* c = handle();
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, state_->post_body.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(state_->post_body.size()));
  return true;
}

void Request::limit_reply(size_t bytes) { state_->max_reply = bytes; }

// The thread that waits on every request of the process. Requests are handed over under a lock
// and the thread is woken; everything else of libcurl is touched by that thread alone.
class Loop {
 public:
  using Done = std::move_only_function<void(Reply)>;

  Loop() : multi_(make_multi()) {
    if (multi_ != nullptr) thread_ = std::thread([this] { run(); });
  }

  void start(Request request, Done done) {
    if (multi_ == nullptr) return done(failed("Could not create an HTTP client"));
    {
      std::lock_guard lock(mutex_);
      incoming_.push_back({std::move(request.state_), std::move(done)});
    }
    curl_multi_wakeup(multi_);
  }

 private:
  struct Transfer {
    std::unique_ptr<Request::State> state;
    Done done;
  };

  static Reply failed(std::string text) {
    Reply reply;
    reply.code = CURLE_FAILED_INIT;
    reply.error = std::move(text);
    return reply;
  }

  void run() {
    for (;;) {
      std::vector<Transfer> added;
      {
        std::lock_guard lock(mutex_);
        added.swap(incoming_);
      }
      for (Transfer& t : added) {
        CURL* easy = t.state->easy.get();
        if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
          t.done(failed("Could not create an HTTP request"));
          continue;
        }
        running_.emplace(easy, std::move(t));
      }
      int still_running = 0;
      curl_multi_perform(multi_, &still_running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        auto it = running_.find(message->easy_handle);
        if (it == running_.end()) continue;
        Transfer t = std::move(it->second);
        running_.erase(it);
        curl_multi_remove_handle(multi_, message->easy_handle);
        t.done(finish(*t.state, message->data.result));
      }
      // Sleeps until a socket is ready, a transfer's timer is due or a new request arrives.
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  static Reply finish(Request::State& state, CURLcode code) {
    Reply reply = std::move(state.reply);
    reply.code = code;
    if (code != CURLE_OK) {
      reply.error = state.error[0] != '\0' ? std::string(state.error) : std::string(curl_easy_strerror(code));
    }
    curl_easy_getinfo(state.easy.get(), CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
  }

  CURLM* multi_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Transfer> incoming_;
  std::unordered_map<CURL*, Transfer> running_;  // the loop thread's own
};

namespace {

Loop& loop() {
  curl_ready();
  // Never destroyed: requests may still be out while the process ends.
  static Loop* instance = new Loop;
  return *instance;
}

// Completes an asio handler from the loop's thread on the handler's own executor, keeping that
// executor's work alive meanwhile.
template <class Handler, class Value>
struct Resume {
  Handler handler;
  decltype(asio::make_work_guard(std::declval<Handler&>())) work;

  void operator()(Value value) {
    auto executor = work.get_executor();
    asio::post(executor, [handler = std::move(handler), value = std::move(value)]() mutable {
      std::move(handler)(std::move(value));
    });
    work.reset();
  }
};

struct Gather {
  std::vector<Reply> replies;
  std::atomic<size_t> left;
  std::move_only_function<void(std::vector<Reply>)> done;
};

}  // namespace

asio::awaitable<std::vector<Reply>> perform_all(std::vector<Request> requests) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::vector<Reply>)>(
      [](auto handler, std::vector<Request> requests) {
        using H = decltype(handler);
        auto work = asio::make_work_guard(handler);
        Resume<H, std::vector<Reply>> resume{std::move(handler), std::move(work)};
        if (requests.empty()) return resume({});
        auto gather = std::make_shared<Gather>();
        gather->replies.resize(requests.size());
        gather->left = requests.size();
        gather->done = std::move(resume);
        for (size_t i = 0; i < requests.size(); ++i) {
          loop().start(std::move(requests[i]), [gather, i](Reply reply) {
            gather->replies[i] = std::move(reply);
            if (gather->left.fetch_sub(1) == 1) gather->done(std::move(gather->replies));
          });
        }
      },
      asio::use_awaitable, std::move(requests));
}

asio::awaitable<Reply> perform(Request request) {
  std::vector<Request> one;
  one.push_back(std::move(request));
  auto sent = perform_all(std::move(one));
  std::vector<Reply> replies = co_await std::move(sent);
  co_return std::move(replies.front());
}

}  // namespace net
