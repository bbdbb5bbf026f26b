#pragma once
// A stand-in for the local model server in tests: plain HTTP on 127.0.0.1 at an ephemeral port,
// answering every request with one canned reply (or never answering), and keeping what it was sent.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ai/ollama_testing.h"
#include "db/text.h"

namespace ai_test {

struct Received {
  std::string method;
  std::string path;
  std::string headers;  // the header lines as sent, lower-cased
  std::string body;
};

// A socket bound to a loopback port, optionally listening.
inline int loopback_socket(bool listening, int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind");
  if (listening && listen(fd, 16) != 0) throw std::runtime_error("listen");
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

class FakeOllama {
 public:
  // `silent`: reads each request and then holds the connection without a word until the client
  // gives up.
  FakeOllama(int status, std::string body, bool silent = false)
      : status_(status), body_(std::move(body)), silent_(silent) {
    listener_ = loopback_socket(true, port_);
    thread_ = std::thread([this] { serve(); });
    ollama_testing::override_base_url(base_url());
  }
  ~FakeOllama() {
    ollama_testing::clear_overrides();
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  FakeOllama(const FakeOllama&) = delete;
  FakeOllama& operator=(const FakeOllama&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<Received> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void serve() {
    while (!stopping_) {
      int conn = accept(listener_, nullptr, nullptr);
      if (conn < 0) return;
      handle(conn);
      close(conn);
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
    Received request;
    std::string head = data.substr(0, header_end);
    size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    size_t space = request_line.find(' ');
    request.method = request_line.substr(0, space);
    request.path = request_line.substr(space + 1, request_line.find(' ', space + 1) - space - 1);
    request.headers = line_end == std::string::npos ? "" : db::ascii_lower(head.substr(line_end + 2));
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
    if (silent_) {
      while (!stopping_ && recv(conn, buffer, sizeof buffer, 0) > 0) {
      }
      return;
    }
    std::string reply = "HTTP/1.1 " + std::to_string(status_) + " Canned\r\nContent-Type: application/json\r\n" +
                        "Content-Length: " + std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" +
                        body_;
    (void)send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
  }

  int status_;
  std::string body_;
  bool silent_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Received> received_;
};

// A loopback port where nothing listens: connecting is refused at once. The port stays bound (not
// listening) while the object lives, so no other program can take it meanwhile.
class NoServer {
 public:
  NoServer() {
    fd_ = loopback_socket(false, port_);
    ollama_testing::override_base_url("http://127.0.0.1:" + std::to_string(port_));
  }
  ~NoServer() {
    ollama_testing::clear_overrides();
    close(fd_);
  }
  NoServer(const NoServer&) = delete;
  NoServer& operator=(const NoServer&) = delete;

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace ai_test
