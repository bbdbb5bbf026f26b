#pragma once
// For tests only: points the record-service requests at fakes on the loopback address and shortens
// their time-out. The program's commands and options never reach these.

#include <chrono>
#include <string>

namespace services_testing {

// Every client built after this sends each service's requests to its given base (such as
// "http://127.0.0.1:40123"), plain http allowed, until cleared.
struct Bases {
  std::string wikitree;
  std::string wikidata;
  std::string chronicling;
  std::string europeana;
};
void override_bases(Bases bases);

// Clients built after this give up on a request after `timeout` instead of 12 seconds.
void override_timeout(std::chrono::milliseconds timeout);

void clear_overrides();

}  // namespace services_testing
