#pragma once
// Everything the program reaches outside itself, in one object handed to the commands: the record
// services' and the model server's addresses, the analytics endpoint, the link opener and the clock.
// A default object holds the real ones. Only a run under automation (`--automation`, driven by the
// end-to-end tests) may point them elsewhere, and only at this machine's loopback address.

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include <asio/awaitable.hpp>

#include "base/clock.h"
#include "base/result.h"

namespace net {

using namespace std::chrono_literals;

// The four public record services a research search asks.
struct RecordServices {
  std::string wikitree = "https://api.wikitree.com";
  std::string wikidata = "https://www.wikidata.org";
  std::string chronicling = "https://www.loc.gov";
  std::string europeana = "https://api.europeana.eu";
  // Plain http is allowed only for stand-ins on the loopback address.
  bool https_only = true;
  std::chrono::milliseconds timeout = 12s;  // each whole request
};

// The local model server.
struct ModelServer {
  std::string base_url = "http://127.0.0.1:11434";
  std::chrono::milliseconds list_timeout = 3s;
  std::chrono::milliseconds chat_timeout = 30s;
};

// Where usage events go: the capture host and project key fixed when the program was built (empty:
// analytics unavailable), and the certificate authorities trusted for it (empty: the system's).
struct AnalyticsEndpoint {
  std::string host = built_analytics_host();
  std::string key = built_analytics_key();
  std::string ca_file;

  static std::string built_analytics_host();
  static std::string built_analytics_key();
};

// Hands `url` to the browser and resumes the caller once the browser's opener has exited: answers
// whether it exited successfully, or the system's text when it could not be started.
using LinkOpener = std::function<asio::awaitable<Result<bool>>(std::string url)>;

struct Outside {
  RecordServices records;
  ModelServer model_server;
  AnalyticsEndpoint analytics;
  LinkOpener open_link;  // none: the desktop's opener ("xdg-open")
  base::Clock clock;
};

// The environment variables a run under automation reads (nothing else ever reads them):
//   WENDRAKE_AUTOMATION_WIKITREE_URL, _WIKIDATA_URL, _CHRONICLING_URL, _EUROPEANA_URL: a record
//     service's base address, http or https on the loopback address (all four go to stand-ins
//     then, each unset one to an address where nothing answers);
//   WENDRAKE_AUTOMATION_MODEL_SERVER_URL: the model server's base address, http on the loopback address;
//   WENDRAKE_AUTOMATION_ANALYTICS_HOST (https on the loopback address), _ANALYTICS_KEY,
//     _ANALYTICS_CA_FILE: the capture endpoint;
//   WENDRAKE_AUTOMATION_LINK_LOG: a file that each opened link is appended to, as a line, instead of
//     starting the browser;
//   WENDRAKE_AUTOMATION_CLOCK: an instant ("2026-03-01T09:30:00Z") the clock starts from and runs on.
using Environment = std::map<std::string, std::string>;

// The process environment as a map.
Environment process_environment();

// The outside world of a run: the real one unless `automation`, else the real one with what the
// variables above set. Fails, naming the variable, when one of them is not of its form.
Result<Outside> outside_for_run(bool automation, const Environment& environment);

}  // namespace net
