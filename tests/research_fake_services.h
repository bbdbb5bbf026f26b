#pragma once
// Stand-ins for the four record services in tests: one loopback server answering each request by
// the first route whose path prefix matches (404 otherwise), keeping what it was sent. The calls
// reach it through `outside()`.

#include <chrono>
#include <string>
#include <vector>

#include "net/outside.h"
#include "support/fake_http.h"

namespace research_test {

// The outside world with all four services at `base`, plain http allowed.
inline net::Outside services_at(const std::string& base) {
  net::Outside outside;
  outside.records = net::RecordServices{base, base, base, base, false};
  return outside;
}

struct Route {
  std::string path_prefix;  // such as "/api.php"
  int status = 200;
  std::string body;
  bool silent = false;  // read the request, then never answer
  std::chrono::milliseconds delay{0};
};

using Received = testing_support::HttpRequest;

class FakeServices {
 public:
  explicit FakeServices(std::vector<Route> routes)
      : routes_(std::move(routes)), server_([this](const Received& request) { return answer(request); }) {}
  FakeServices(const FakeServices&) = delete;
  FakeServices& operator=(const FakeServices&) = delete;

  std::vector<Received> received() const { return server_.received(); }
  net::Outside outside() const { return services_at(server_.base_url()); }

  // The targets received whose path starts with `prefix`.
  std::vector<std::string> targets(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& r : received()) {
      if (r.target.starts_with(prefix)) out.push_back(r.target);
    }
    return out;
  }

 private:
  testing_support::HttpReply answer(const Received& request) const {
    for (const auto& r : routes_) {
      if (request.target.starts_with(r.path_prefix)) return {r.status, r.body, r.silent, r.delay};
    }
    return {404, "{}"};
  }

  std::vector<Route> routes_;
  testing_support::FakeHttpServer server_;
};

// The four services' paths.
inline constexpr const char* kWikitreePath = "/api.php";
inline constexpr const char* kWikidataPath = "/w/api.php";
inline constexpr const char* kChroniclingPath = "/collections/chronicling-america/";
inline constexpr const char* kEuropeanaPath = "/record/v2/search.json";

}  // namespace research_test
