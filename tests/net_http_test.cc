// The HTTP thread's connections: each destination speaks only its own protocols and takes a proxy
// only where it may, the bundle of certificate authorities is read once for all of them, and no
// socket of theirs is left for a program the process starts.

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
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
  auto request = net::Request::make({url, net::Reach::loopback_stand_in, 20s});
  EXPECT_TRUE(request);
  if (!authorities.empty()) curl_easy_setopt(request->handle(), CURLOPT_CAINFO, authorities.c_str());
  return net::wait_for(net::perform(std::move(*request)));
}

// Sets an environment variable for the scope, as a user's shell may have set it.
class Environment {
 public:
  Environment(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* was = std::getenv(name)) was_ = was;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~Environment() {
    if (was_) {
      setenv(name_, was_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> was_;
};

// The protocols and the proxy come with the destination, whoever makes the request: the model
// server is never reached through the proxy the environment names, nor a stand-in on loopback,
// while a public service is, and only over https.
TEST(Http, EachReachSpeaksItsOwnProtocolsAndTakesAProxyOnlyWhereItMay) {
  testing_support::FakeHttpServer server{[](const testing_support::HttpRequest&) {
    testing_support::HttpReply reply;
    reply.body = "{}";
    return reply;
  }};
  // A proxy that refuses every request, so that what went through it is seen and goes no further.
  testing_support::FakeHttpServer proxy{[](const testing_support::HttpRequest&) {
    testing_support::HttpReply reply;
    reply.status = 403;
    return reply;
  }};
  const Environment http_proxy("http_proxy", proxy.base_url());
  const Environment https_proxy("https_proxy", proxy.base_url());
  const Environment no_proxy("no_proxy", std::nullopt);
  const Environment no_proxy_upper("NO_PROXY", std::nullopt);
  const std::string plain = server.base_url() + "/";
  const std::string secure = "https://records.invalid/";

  struct Case {
    const char* what;
    net::Reach reach;
    std::string url;
    CURLcode code;
    long status;
    size_t at_server;
    size_t at_proxy;
  };
  const Case cases[] = {
      {"the model server, directly", net::Reach::this_machine, plain, CURLE_OK, 200, 1, 0},
      {"a stand-in, directly", net::Reach::loopback_stand_in, plain, CURLE_OK, 200, 1, 0},
      {"the model server never over https", net::Reach::this_machine, "https://127.0.0.1:1/",
       CURLE_UNSUPPORTED_PROTOCOL, 0, 0, 0},
      {"a public service never over plain http", net::Reach::outside, plain, CURLE_UNSUPPORTED_PROTOCOL, 0, 0, 0},
      {"a public service through the proxy", net::Reach::outside, secure, CURLE_COULDNT_CONNECT, 0, 0, 1},
  };
  size_t server_before = 0, proxy_before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto request = net::Request::make({c.url, c.reach, 20s});
    ASSERT_TRUE(request);
    const net::Reply reply = net::wait_for(net::perform(std::move(*request)));
    if (c.code == CURLE_COULDNT_CONNECT) {
      // The refused tunnel: how libcurl names it differs between its versions.
      EXPECT_NE(reply.code, CURLE_OK);
    } else {
      EXPECT_EQ(reply.code, c.code) << reply.error;
      EXPECT_EQ(reply.status, c.status);
    }
    EXPECT_EQ(server.received().size() - server_before, c.at_server);
    EXPECT_EQ(proxy.received().size() - proxy_before, c.at_proxy);
    server_before = server.received().size();
    proxy_before = proxy.received().size();
  }
  EXPECT_EQ(proxy.received().back().method, "CONNECT");
  // A request that could wait for ever is not made.
  EXPECT_FALSE(net::Request::make({plain, net::Reach::this_machine, 0ms}));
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
  auto request = net::Request::make({server.base_url() + "/", net::Reach::loopback_stand_in, 60s});
  ASSERT_TRUE(request);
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
