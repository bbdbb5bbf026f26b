#pragma once
// Outgoing HTTP requests (the local model server, the public record services), all waited on by one
// background thread that drives libcurl's multi interface. While a request is out, nothing else
// waits for it: the coroutine that asked is resumed on its own executor once the reply is complete,
// so a server that never answers costs no worker thread, however many requests are out.

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

namespace net {

// Where a request goes, which decides the protocols it may speak and whether a proxy may carry it.
enum class Reach {
  // The model server on this machine, over plain http, never through a proxy: a proxy named by the
  // environment would see the places and people asked about.
  this_machine,
  // A public service, over https only, through the proxy the environment names if it names one.
  outside,
  // A stand-in for a public service on the loopback address (a run under automation), over http or
  // https, never through a proxy.
  loopback_stand_in,
};

struct Destination {
  std::string url;
  Reach reach = Reach::outside;
  std::chrono::milliseconds timeout{0};  // the whole request; none is allowed to wait for ever
  bool follow_redirects = false;         // up to ten, over the same protocols
};

// One request. Its address, protocols, proxy and time-out are set here from its destination, so
// that no caller can leave one out; the caller adds what else it needs on the easy handle (its
// user agent, its certificate authorities). The reply's body and libcurl's error text are collected
// here.
class Request {
 public:
  // None when libcurl cannot make a handle, the address cannot be set or no time-out is given.
  static std::optional<Request> make(const Destination& to);

  Request(Request&&) noexcept;
  Request& operator=(Request&&) noexcept;
  ~Request();

  CURL* handle() const;
  // Sends `body` as a JSON POST (no "100 Continue" wait); false when the headers cannot be made.
  bool post_json(std::string body);
  // A reply body longer than this ends the transfer, reported as too large.
  void limit_reply(size_t bytes);

  struct State;

 private:
  explicit Request(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
  friend class Loop;
};

struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;  // the HTTP status; 0 when none arrived
  std::string body;
  bool too_large = false;  // the body passed the request's limit (code is then a write error)
  std::string error;       // libcurl's text when code is not CURLE_OK
};

// Sends every request at once and resumes the caller when all have ended, with their replies in
// the order given.
asio::awaitable<std::vector<Reply>> perform_all(std::vector<Request> requests);

// One request.
asio::awaitable<Reply> perform(Request request);

}  // namespace net
