// The HTTP thread's connections: the bundle of certificate authorities is read once for all of them,
// and no socket of theirs is left for a program the process starts.

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/await.h"
#include "net/http.h"
#include "support/fake_http.h"
#include "support/support.h"

namespace {

using namespace std::chrono_literals;

// Accepts connections on loopback and closes each at once: a TLS client has set up its
// authorities before it learns the handshake failed.
class ClosingServer {
 public:
  ClosingServer() : fd_(testing_support::loopback_socket(true, port_)) {
    thread_ = std::thread([this] {
      while (!stopping_) {
        int client = accept(fd_, nullptr, nullptr);
        if (client >= 0) close(client);
      }
    });
  }
  ~ClosingServer() {
    stopping_ = true;
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }

 private:
  int port_ = 0;
  int fd_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

net::Reply fetch(const std::string& url, const std::string& authorities = "") {
  auto request = net::Request::make();
  EXPECT_TRUE(request);
  curl_easy_setopt(request->handle(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(request->handle(), CURLOPT_PROXY, "");
  curl_easy_setopt(request->handle(), CURLOPT_TIMEOUT_MS, 20000L);
  if (!authorities.empty()) curl_easy_setopt(request->handle(), CURLOPT_CAINFO, authorities.c_str());
  return net::wait_for(net::perform(std::move(*request)));
}

TEST(Http, TheBundleOfAuthoritiesIsReadOnceForManyConnections) {
  const std::filesystem::path system_bundle = "/etc/ssl/certs/ca-certificates.crt";
  if (!std::filesystem::exists(system_bundle)) GTEST_SKIP() << "no bundle of certificate authorities here";
  testing_support::TempDir dir;
  const auto bundle = dir.path() / "authorities.crt";
  std::filesystem::copy_file(system_bundle, bundle);
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, bundle.c_str(), IN_OPEN), 0);

  ClosingServer server;
  const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
  constexpr int kConnections = 5;
  for (int i = 0; i < kConnections; ++i) {
    net::Reply reply = fetch(url, bundle.string());
    EXPECT_NE(reply.code, CURLE_OK);
  }
  int opens = 0;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + got;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      if (event->mask & IN_OPEN) ++opens;
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  EXPECT_EQ(opens, 1) << "the bundle was read for " << opens << " of " << kConnections << " connections";
}

bool close_on_exec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

TEST(Http, SocketsOfTheHttpThreadAreCloseOnExec) {
  // A server that holds the connection open while the descriptors are looked at.
  testing_support::FakeHttpServer server{[](const testing_support::HttpRequest&) {
    testing_support::HttpReply reply;
    reply.silent = true;
    return reply;
  }};
  auto request = net::Request::make();
  ASSERT_TRUE(request);
  curl_easy_setopt(request->handle(), CURLOPT_URL, (server.base_url() + "/").c_str());
  curl_easy_setopt(request->handle(), CURLOPT_PROXY, "");
  auto reply = std::async(std::launch::async, [request = std::move(*request)]() mutable {
    return net::wait_for(net::perform(std::move(request)));
  });
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (server.received().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server.received().size(), 1u);

  // The client's end of the connection, and the HTTP thread's wake-up pair (the only sockets of
  // this process that are not the fake server's, which listens and answers on its own port).
  const int server_port = std::stoi(server.base_url().substr(server.base_url().rfind(':') + 1));
  int client_ends = 0;
  int unix_sockets = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
    if (address.ss_family == AF_UNIX) {
      ++unix_sockets;
      EXPECT_TRUE(close_on_exec(fd)) << "wake-up socket " << fd;
      continue;
    }
    if (address.ss_family != AF_INET) continue;
    if (ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port) == server_port) continue;
    sockaddr_in peer{};
    length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
    if (ntohs(peer.sin_port) != server_port) continue;
    ++client_ends;
    EXPECT_TRUE(close_on_exec(fd)) << "connection " << fd;
  }
  EXPECT_EQ(client_ends, 1);
  EXPECT_GE(unix_sockets, 2);
  server.stop();
  reply.wait();
}

}  // namespace
