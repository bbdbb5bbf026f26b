#pragma once
// Stand-ins for the four record services in tests: one plain-HTTP server on 127.0.0.1 at an
// ephemeral port, answering each request by the first route whose path prefix matches, one
// connection per thread so that requests sent at once are served at once. It keeps what it was sent.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "db/text.h"
#include "research/services_testing.h"

namespace research_test {

struct Route {
  std::string path_prefix;  // such as "/api.php"
  int status = 200;
  std::string body;
  bool silent = false;  // read the request, then never answer
  std::chrono::milliseconds delay{0};
};

struct Received {
  std::string target;   // path and query as sent
  std::string headers;  // header lines, lower-cased
  std::chrono::steady_clock::time_point at;
};

class FakeServices {
 public:
  explicit FakeServices(std::vector<Route> routes) : routes_(std::move(routes)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener_, 16) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { serve(); });
    std::string base = "http://127.0.0.1:" + std::to_string(port_);
    services_testing::override_bases({base, base, base, base});
  }
  ~FakeServices() {
    services_testing::clear_overrides();
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    for (auto& worker : workers_) worker.join();
    close(listener_);
  }
  FakeServices(const FakeServices&) = delete;
  FakeServices& operator=(const FakeServices&) = delete;

  std::vector<Received> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

  // The targets received whose path starts with `prefix`.
  std::vector<std::string> targets(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& r : received()) {
      if (r.target.starts_with(prefix)) out.push_back(r.target);
    }
    return out;
  }

 private:
  void serve() {
    while (!stopping_) {
      int conn = accept(listener_, nullptr, nullptr);
      if (conn < 0) return;
      workers_.emplace_back([this, conn] {
        handle(conn);
        close(conn);
      });
    }
  }

  void handle(int conn) {
    std::string data;
    char buffer[4096];
    size_t header_end;
    while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = recv(conn, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      data.append(buffer, static_cast<size_t>(n));
    }
    std::string head = data.substr(0, header_end);
    size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    size_t first = request_line.find(' ');
    size_t second = request_line.find(' ', first + 1);
    Received request{request_line.substr(first + 1, second - first - 1),
                     line_end == std::string::npos ? "" : db::ascii_lower(head.substr(line_end + 2)),
                     std::chrono::steady_clock::now()};
    {
      std::lock_guard lock(mutex_);
      received_.push_back(request);
    }
    const Route* route = nullptr;
    for (const auto& r : routes_) {
      if (request.target.starts_with(r.path_prefix)) {
        route = &r;
        break;
      }
    }
    if (route == nullptr) {
      reply(conn, 404, "{}");
      return;
    }
    if (route->silent) {
      while (!stopping_ && recv(conn, buffer, sizeof buffer, 0) > 0) {
      }
      return;
    }
    if (route->delay.count() > 0) std::this_thread::sleep_for(route->delay);
    reply(conn, route->status, route->body);
  }

  static void reply(int conn, int status, const std::string& body) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " Canned\r\nContent-Type: application/json\r\n" +
                       "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    text += body;
    size_t sent = 0;
    while (sent < text.size()) {
      ssize_t n = send(conn, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  std::vector<Route> routes_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  mutable std::mutex mutex_;
  std::vector<Received> received_;
};

// The four services' paths.
inline constexpr const char* kWikitreePath = "/api.php";
inline constexpr const char* kWikidataPath = "/w/api.php";
inline constexpr const char* kChroniclingPath = "/collections/chronicling-america/";
inline constexpr const char* kEuropeanaPath = "/record/v2/search.json";

}  // namespace research_test
