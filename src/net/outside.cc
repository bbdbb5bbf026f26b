/*
 * Turns the process environment into the outside world of a run. Without automation the defaults
 * from outside.h come back untouched. With it, each WENDRAKE_AUTOMATION_ variable is read from the
 * given map, checked against its form and written over the matching default, and the first one
 * that fails ends the call with a message naming it. Addresses are checked with libcurl's URL
 * parser, and the clock text with a strict fixed-width parser.
 */
#include "net/outside.h"

#include <curl/curl.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>

#include "base/text.h"

#ifndef WENDRAKE_ANALYTICS_ENDPOINT
#define WENDRAKE_ANALYTICS_ENDPOINT ""
#endif
#ifndef WENDRAKE_ANALYTICS_KEY
#define WENDRAKE_ANALYTICS_KEY ""
#endif

extern char** environ;

namespace net {
namespace {

constexpr std::string_view kPrefix = "WENDRAKE_AUTOMATION_";
// Nothing listens here: a record service a run did not point anywhere fails at once instead of
// reaching the real one.
constexpr std::string_view kNowhere = "http://127.0.0.1:9";

// Builds the refusal text: bad("LINK_LOG", "an absolute path") gives "WENDRAKE_AUTOMATION_LINK_LOG
// must be an absolute path".
std::string bad(std::string_view name, std::string_view form) {
  return std::string(kPrefix) + std::string(name) + " must be " + std::string(form);
}

// Whether `text` is an absolute URL of one of `schemes` whose host is this machine's loopback
// address, with no user, query or fragment.
bool loopback_url(const std::string& text, std::initializer_list<std::string_view> schemes) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  // CURLU_NON_SUPPORT_SCHEME lets a scheme that libcurl was not built for still parse, so only the
  // scheme list below decides. A text that does not parse as an absolute URL is refused.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return false;
  }
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* raw = nullptr;
    // curl_url_get answers an error for a part the URL lacks, so an absent part reads as none. The
    // copy it hands out is released with curl_free.
    if (curl_url_get(url.get(), which, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
    std::string out(raw);
    curl_free(raw);
    return out;
  };
  auto scheme = part(CURLUPART_SCHEME);
  auto host = part(CURLUPART_HOST);
  // A user, query or fragment that is present at all refuses the URL; the port and the path are
  // not looked at.
  if (!scheme || !host || part(CURLUPART_USER) || part(CURLUPART_QUERY) || part(CURLUPART_FRAGMENT)) return false;
  bool scheme_ok = false;
  for (auto s : schemes) scheme_ok = scheme_ok || base::ascii_lower(*scheme) == s;
  std::string h = base::ascii_lower(*host);
  return scheme_ok && (h == "127.0.0.1" || h == "localhost" || h == "[::1]");
}

// "YYYY-MM-DDTHH:MM:SSZ".
std::optional<std::chrono::system_clock::time_point> parse_instant(const std::string& text) {
  std::tm tm{};
  int consumed = 0;
  // Exactly 20 characters, with %n reaching the end, so nothing may follow the Z.
  if (text.size() != 20 ||
      std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &consumed) != 6 ||
      consumed != 20) {
    return std::nullopt;
  }
  // std::tm counts years from 1900 and months from 0.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  std::tm normalised = tm;
  std::time_t t = timegm(&normalised);
  // timegm normalises fields that are out of range, so a day or hour that moved shows the text
  // named no real instant. A thirtieth of February, for example, rolls into March and its day of
  // month no longer matches.
  if (t == -1 || normalised.tm_mday != tm.tm_mday || normalised.tm_hour != tm.tm_hour) return std::nullopt;
  return std::chrono::system_clock::from_time_t(t);
}

// Wraps a ready answer in an awaitable so that the logging opener matches LinkOpener; it resumes
// the caller at once.
asio::awaitable<Result<bool>> answered(bool opened) { co_return opened; }

}  // namespace

std::string AnalyticsEndpoint::built_analytics_host() { return WENDRAKE_ANALYTICS_ENDPOINT; }
std::string AnalyticsEndpoint::built_analytics_key() { return WENDRAKE_ANALYTICS_KEY; }

Environment process_environment() {
  Environment out;
  // Each entry is split at its first '=', so a value may itself hold '='. An entry with no '=' is
  // skipped, and of two entries with one name the map keeps the first.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    out.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return out;
}

Result<Outside> outside_for_run(bool automation, const Environment& environment) {
  Outside outside;
  // Outside a run under automation the environment is not read at all.
  if (!automation) return outside;
  auto get = [&](std::string_view name) -> std::optional<std::string> {
    auto it = environment.find(std::string(kPrefix) + std::string(name));
    if (it == environment.end()) return std::nullopt;
    return it->second;
  };

  // Record services: any one set sends all four away from the real services.
  struct RecordVariable {
    std::string_view name;
    std::string RecordServices::*base;
  };
  constexpr RecordVariable kRecords[] = {{"WIKITREE_URL", &RecordServices::wikitree},
                                         {"WIKIDATA_URL", &RecordServices::wikidata},
                                         {"CHRONICLING_URL", &RecordServices::chronicling},
                                         {"EUROPEANA_URL", &RecordServices::europeana}};
  bool any_record = false;
  for (const auto& r : kRecords) any_record = any_record || get(r.name).has_value();
  // Setting any one record variable turns off https_only and rewrites all four bases. A variable
  // left unset gets kNowhere, so no search in such a run can reach a real service.
  if (any_record) {
    outside.records.https_only = false;
    for (const auto& r : kRecords) {
      auto value = get(r.name);
      // The first variable of the wrong form ends the call, and the bases set before it are
      // dropped along with the object.
      if (value && !loopback_url(*value, {"http", "https"})) {
        return fail(bad(r.name, "an http or https address on the loopback address"));
      }
      outside.records.*r.base = value ? *value : std::string(kNowhere);
    }
  }

  if (auto value = get("MODEL_SERVER_URL")) {
    if (!loopback_url(*value, {"http"}))
      return fail(bad("MODEL_SERVER_URL", "an http address on the loopback address"));
    outside.model_server.base_url = *value;
  }

  auto host = get("ANALYTICS_HOST");
  auto key = get("ANALYTICS_KEY");
  auto ca_file = get("ANALYTICS_CA_FILE");
  // Setting only the key or the CA file still needs a host, and the failure then names
  // ANALYTICS_HOST. An unset key or CA file is stored empty.
  if (host || key || ca_file) {
    if (!host || !loopback_url(*host, {"https"})) {
      return fail(bad("ANALYTICS_HOST", "an https address on the loopback address"));
    }
    outside.analytics = AnalyticsEndpoint{*host, key.value_or(""), ca_file.value_or("")};
  }

  if (auto log = get("LINK_LOG")) {
    // Only the leading '/' is checked.
    if (log->empty() || log->front() != '/') return fail(bad("LINK_LOG", "an absolute path"));
    // Every copy of the opener shares this mutex, so lines from calls on several threads never
    // interleave. The file is reopened in append mode on each call.
    auto mutex = std::make_shared<std::mutex>();
    outside.open_link = [file = *log, mutex](std::string url) {
      std::lock_guard lock(*mutex);
      std::ofstream out(file, std::ios::app);
      out << url << '\n';
      // Answers whether the flush succeeded, that is, whether the line reached the file.
      return answered(static_cast<bool>(out.flush()));
    };
  }

  if (auto start = get("CLOCK")) {
    auto instant = parse_instant(*start);
    if (!instant) return fail(bad("CLOCK", "an instant such as 2026-03-01T09:30:00Z"));
    // The clock starts at the given instant and advances with the steady clock from this moment,
    // so a change to the system's time does not move it. Read 90 seconds later, it answers the
    // instant plus 90 seconds.
    auto began = std::chrono::steady_clock::now();
    outside.clock.read = [at = *instant, began] {
      return at +
             std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::steady_clock::now() - began);
    };
  }
  return outside;
}

}  // namespace net
