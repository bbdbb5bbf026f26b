#pragma once
// A plain-HTTP stand-in for outside services in tests: it listens on 127.0.0.1 at an ephemeral
// port, serves each connection on its own thread (requests sent at once are answered at once),
// answers through a handler, and keeps every request it was sent.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"

namespace testing_support {

struct HttpRequest {
  std::string method;
  std::string target;   // path and query as sent
  std::string headers;  // the header lines as sent, lower-cased
  std::string body;
  std::chrono::steady_clock::time_point at;
};

struct HttpReply {
  int status = 200;
  std::string body;
  bool silent = false;  // read the request, then hold the connection without a word
  std::chrono::milliseconds delay{0};
};

// A socket bound to a loopback port, optionally listening.
inline int loopback_socket(bool listening, int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind");
  if (listening && listen(fd, 128) != 0) throw std::runtime_error("listen");
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

class FakeHttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;

  explicit FakeHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = loopback_socket(true, port_);
    acceptor_ = std::thread([this] { serve(); });
  }
  ~FakeHttpServer() {
    stop();
    for (auto& worker : workers_) worker.join();
    close(listener_);
  }
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<HttpRequest> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

  // Stops taking connections and closes every open one without a reply, as a server that goes
  // away does; a silent connection ends at once.
  void stop() {
    if (stopping_.exchange(true)) return;
    shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (int conn : open_) shutdown(conn, SHUT_RDWR);
  }

 private:
  void serve() {
    while (!stopping_) {
      int conn = accept(listener_, nullptr, nullptr);
      if (conn < 0) return;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) {
          close(conn);
          return;
        }
        open_.insert(conn);
      }
      workers_.emplace_back([this, conn] {
        handle(conn);
        {
          std::lock_guard lock(mutex_);
          open_.erase(conn);
        }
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
    HttpRequest request;
    request.at = std::chrono::steady_clock::now();
    std::string head = data.substr(0, header_end);
    size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    size_t first = request_line.find(' ');
    size_t second = request_line.find(' ', first + 1);
    request.method = request_line.substr(0, first);
    request.target = request_line.substr(first + 1, second - first - 1);
    request.headers = line_end == std::string::npos ? "" : base::ascii_lower(head.substr(line_end + 2));
    size_t length = 0;
    if (size_t at = request.headers.find("content-length:"); at != std::string::npos) {
      length = std::strtoul(request.headers.c_str() + at + 15, nullptr, 10);
    }
    request.body = data.substr(header_end + 4);
    while (request.body.size() < length) {
      ssize_t n = recv(conn, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.body.append(buffer, static_cast<size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      received_.push_back(request);
    }
    HttpReply reply = handler_(request);
    if (reply.silent) {
      while (!stopping_ && recv(conn, buffer, sizeof buffer, 0) > 0) {
      }
      return;
    }
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " Canned\r\nContent-Type: application/json\r\n" +
                       "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" +
                       reply.body;
    size_t sent = 0;
    while (sent < text.size()) {
      ssize_t n = send(conn, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  mutable std::mutex mutex_;
  std::vector<HttpRequest> received_;
  std::set<int> open_;  // connections being served
};

}  // namespace testing_support
