#pragma once
// A stand-in for the local model server in tests: every request gets one canned reply (or none at
// all), and what it was sent is kept. The calls reach it through `outside()` or `model_server()`.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/outside.h"
#include "support/fake_http.h"

namespace ai_test {

// One place as the model proposes it in its answer, every field filled in.
inline nlohmann::json place_candidate(std::string label = "Hull, Yorkshire, England") {
  return {{"normalizedDisplayLabel", std::move(label)},
          {"locality", "Hull"},
          {"county", "East Riding"},
          {"region", "Yorkshire"},
          {"country", "England"},
          {"latitude", 53.74},
          {"longitude", -0.33},
          {"confidence", "medium"},
          {"rationale", "Port town of that name."},
          {"alternatives", {"Kingston upon Hull"}},
          {"requiresHumanConfirmation", true}};
}

using Received = testing_support::HttpRequest;

class FakeOllama {
 public:
  // `silent`: reads each request and then holds the connection without a word until the client
  // gives up.
  FakeOllama(int status, std::string body, bool silent = false)
      : server_(
            [reply = testing_support::HttpReply{status, std::move(body), silent}](const Received&) { return reply; }) {}
  FakeOllama(const FakeOllama&) = delete;
  FakeOllama& operator=(const FakeOllama&) = delete;

  std::string base_url() const { return server_.base_url(); }
  std::vector<Received> received() const { return server_.received(); }
  net::ModelServer model_server() const { return net::ModelServer{base_url()}; }
  net::Outside outside() const { return net::Outside{.model_server = model_server()}; }

 private:
  testing_support::FakeHttpServer server_;
};

// A loopback port where nothing listens: connecting is refused at once. The port stays bound (not
// listening) while the object lives, so no other program can take it meanwhile.
class NoServer {
 public:
  NoServer() { fd_ = testing_support::loopback_socket(false, port_); }
  ~NoServer() { close(fd_); }
  NoServer(const NoServer&) = delete;
  NoServer& operator=(const NoServer&) = delete;

  net::ModelServer model_server() const { return net::ModelServer{"http://127.0.0.1:" + std::to_string(port_)}; }
  net::Outside outside() const { return net::Outside{.model_server = model_server()}; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace ai_test
