/*
 * Checks the page's analytics events, decides from the endpoint settings and two catalogue rows
 * whether sending is allowed, and posts a small JSON record from a detached thread. read_event
 * validates an event. capture counts the send as in flight and starts a thread, which builds the
 * record through payload, checks consent a second time and posts it with net::perform, waiting
 * with net::wait_for. configured_from turns the host setting into an https capture URL, and
 * set_consent writes the consent and the installation id together in catalog_meta. wait_for_sends
 * blocks on the shared counter until every started thread has finished.
 */
#include "analytics/analytics.h"

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/ids.h"
#include "base/json_fields.h"
#include "base/program.h"
#include "base/text.h"
#include "db/sqlite.h"
#include "net/await.h"
#include "net/http.h"

namespace analytics {

namespace {

constexpr std::string_view kPlatform = "linux";
constexpr std::string_view kConsentKey = "analytics_consent";
constexpr std::string_view kInstallationKey = "analytics_installation_id";
// The timeout passed to each capture request; a failed or timed-out send is never retried.
constexpr std::chrono::milliseconds kSendTimeout{2000};
// Nothing of a reply is read: a longer one is cut off.
constexpr size_t kReplyKept = 64 * 1024;

using Json = nlohmann::ordered_json;

// These three are shared by capture and wait_for_sends: the counter rises before a thread starts
// and falls when it ends, and every fall wakes the waiters.
std::mutex sends_mutex;
std::condition_variable sends_done;
int sends_in_flight = 0;

// ---- event reading --------------------------------------------------------------------------------

std::string quoted_list(std::initializer_list<std::string_view> names) {
  // Builds the list of accepted names for an error text: one name gives "`a`", two give "`a` or
  // `b`", and three or more give "one of `a`, `b`, `c`".
  std::string out;
  size_t i = 0;
  for (std::string_view name : names) {
    if (i > 0) out += (names.size() == 2) ? " or " : ", ";
    out += "`" + std::string(name) + "`";
    ++i;
  }
  return (names.size() > 2 ? "one of " : "") + out;
}

// Reads member `key` as one of `accepted`; absent (or null, when optional) gives none.
Result<std::optional<std::string>> read_choice(const Json& event, std::string_view key, bool required,
                                               std::initializer_list<std::string_view> accepted) {
  auto it = event.find(key);
  // A missing member fails only when it is required. An optional member may also be null, but a
  // required one that is null reaches the type check and fails there.
  if (it == event.end() || (!required && it->is_null())) {
    if (required) return fail("missing field `" + std::string(key) + "`");
    return std::optional<std::string>();
  }
  if (!it->is_string()) return fail(base::json::fields::invalid_type_text(*it, "a string"));
  const std::string& text = it->get_ref<const std::string&>();
  for (std::string_view option : accepted) {
    if (text == option) return std::optional<std::string>(text);
  }
  return fail("unknown variant `" + text + "`, expected " + quoted_list(accepted));
}

// ---- sending --------------------------------------------------------------------------------------

// Sent through the program's HTTP loop and waited for on the sending thread, which has nothing else
// to do. The reply, an error status and a failure all count for nothing.
void post(const std::string& url, std::string body, const std::string& ca_file) {
  // When the request cannot be built or the body cannot be attached, nothing is sent and no one is
  // told.
  auto request = net::Request::make({url, net::Reach::outside, kSendTimeout});
  if (!request || !request->post_json(std::move(body))) return;
  // A non-empty certificate file replaces the CA bundle for this request only; an empty path keeps
  // the default trust store.
  if (!ca_file.empty()) curl_easy_setopt(request->handle(), CURLOPT_CAINFO, ca_file.c_str());
  request->limit_reply(kReplyKept);
  auto sent = net::perform(std::move(*request));
  (void)net::wait_for(std::move(sent));
}

void send_in_background(Store store, net::AnalyticsEndpoint endpoint, AnalyticsEvent event) {
  // A catalogue error and a disabled endpoint both end the send silently.
  auto built = payload(store, endpoint, event);
  if (!built || !*built) return;
  // A consent withdrawn while the record was being built wins.
  auto still = consented_installation_id(store);
  if (!still || !*still) return;
  const auto& [url, record] = **built;
  // Invalid UTF-8 in the record is replaced rather than thrown on, and the text is not forced to
  // ASCII.
  post(url, record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), endpoint.ca_file);
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const AnalyticsStatus& status) {
  j = nlohmann::ordered_json{{"available", status.available}, {"consented", status.consented}};
}

Result<AnalyticsEvent> read_event(const nlohmann::ordered_json& value) {
  if (!value.is_object())
    return fail(base::json::fields::invalid_type_text(value, "internally tagged enum AnalyticsEvent"));
  auto name = read_choice(value, "name", true,
                          {"tree_created", "gedcom_import_completed", "issue_reviewed", "research_search_completed",
                           "source_added", "app_opened_after_consent"});
  if (!name) return fail(name.error());
  AnalyticsEvent event{**name, {}, {}, {}};
  // This event carries nothing more, so its missing status is not an error; every other event
  // requires a status.
  if (event.name == "app_opened_after_consent") return event;

  auto status = read_choice(value, "status", true, {"success", "failure"});
  if (!status) return fail(status.error());
  event.status = *status;
  // Only issue_reviewed reads reviewAction, and only research_search_completed reads resultState.
  // A member of the wrong kind is never read, so it is ignored even when malformed.
  if (event.name == "issue_reviewed") {
    auto action = read_choice(value, "reviewAction", true, {"applied_fix", "marked_reviewed", "dismissed"});
    if (!action) return fail(action.error());
    event.review_action = *action;
  } else if (event.name == "research_search_completed") {
    auto state = read_choice(value, "resultState", false, {"results", "no_results", "partial"});
    if (!state) return fail(state.error());
    event.result_state = *state;
  }
  return event;
}

std::optional<std::pair<std::string, std::string>> configured_from(std::string_view host_setting,
                                                                   std::string_view key_setting) {
  // Surrounding whitespace is trimmed first, so a setting made only of spaces counts as unset.
  std::string host = base::trim(host_setting);
  std::string key = base::trim(key_setting);
  if (host.empty() || key.empty()) return std::nullopt;
  // In an absolute URL these two characters can only open a query or a fragment, even when bare.
  if (host.find_first_of("?#") != std::string::npos) return std::nullopt;

  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) return std::nullopt;
  // CURLU_NON_SUPPORT_SCHEME lets any scheme through the parse, so the https test below decides
  // rather than curl's list of supported schemes.
  if (curl_url_set(url.get(), CURLUPART_URL, host.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  char* scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
  // The scheme is lowercased before the comparison, so HTTPS in any case passes.
  bool https = base::ascii_lower(scheme) == "https";
  curl_free(scheme);
  if (!https) return std::nullopt;

  // Resolved like a relative reference: a path ending in "/" is kept, otherwise its last segment goes.
  if (curl_url_set(url.get(), CURLUPART_URL, "i/v0/e/", 0) != CURLUE_OK) return std::nullopt;
  char* resolved = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK) return std::nullopt;
  // As an example, a host setting whose path is /base gives the path /i/v0/e/, and one whose path
  // is /base/ gives /base/i/v0/e/.
  std::string capture_url = resolved;
  curl_free(resolved);
  return std::make_pair(std::move(capture_url), std::move(key));
}

std::optional<std::pair<std::string, std::string>> configured(const net::AnalyticsEndpoint& endpoint) {
  return configured_from(endpoint.host, endpoint.key);
}

Result<std::optional<std::string>> catalog_value(const Store& store, std::string_view key) {
  auto conn = store.catalog();
  if (!conn) return fail(conn.error());
  // Each read opens the catalogue afresh through the store. A missing row gives an empty optional,
  // which is distinct from a stored empty value.
  auto stmt = conn->prepare("SELECT value FROM catalog_meta WHERE key=?1");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, key);
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(stmt->text(0));
}

Result<std::optional<std::string>> consented_installation_id(const Store& store) {
  auto consent = catalog_value(store, kConsentKey);
  if (!consent) return fail(consent.error());
  // Any stored value other than exactly "yes" gives no id, including the empty value written on
  // withdrawal and a missing row, and the id row is then never read.
  if (*consent != "yes") return std::optional<std::string>();
  return catalog_value(store, kInstallationKey);
}

AnalyticsStatus status(const Store& store, const net::AnalyticsEndpoint& endpoint) {
  auto consent = catalog_value(store, kConsentKey);
  // A catalogue error makes consented false, while availability depends only on the endpoint
  // settings.
  return AnalyticsStatus{configured(endpoint).has_value(), consent && *consent == "yes"};
}

Result<AnalyticsStatus> set_consent(const Store& store, const net::AnalyticsEndpoint& endpoint, bool consented) {
  auto conn = store.catalog();
  if (!conn) return fail(conn.error());
  if (consented) {
    if (auto st = db::execute(*conn,
                              "INSERT INTO catalog_meta(key,value) VALUES(?1,'yes') "
                              "ON CONFLICT(key) DO UPDATE SET value='yes'",
                              kConsentKey);
        !st) {
      return fail(st.error());
    }
    // The id row is inserted only when absent, so consenting again keeps the same anonymous id.
    if (auto st = db::execute(*conn, "INSERT INTO catalog_meta(key,value) VALUES(?1,?2) ON CONFLICT(key) DO NOTHING",
                              kInstallationKey, base::id());
        !st) {
      return fail(st.error());
    }
  } else {
    if (auto st = db::execute(*conn,
                              "INSERT INTO catalog_meta(key,value) VALUES(?1,'') "
                              "ON CONFLICT(key) DO UPDATE SET value=''",
                              kConsentKey);
        !st) {
      return fail(st.error());
    }
    // Withdrawal deletes the id, so a later consent creates a new one, and events from before and
    // after do not share an id.
    if (auto st = db::execute(*conn, "DELETE FROM catalog_meta WHERE key=?1", kInstallationKey); !st) {
      return fail(st.error());
    }
  }
  // The answer is read back from the catalogue rather than built from the arguments.
  return status(store, endpoint);
}

Result<std::optional<std::pair<std::string, nlohmann::json>>> payload(const Store& store,
                                                                      const net::AnalyticsEndpoint& endpoint,
                                                                      const AnalyticsEvent& event) {
  using Answer = std::optional<std::pair<std::string, nlohmann::json>>;
  auto settings = configured(endpoint);
  if (!settings) return Answer();
  auto id = consented_installation_id(store);
  if (!id) return fail(id.error());
  if (!*id) return Answer();

  // Sorted keys: the wire order is ascending whatever the insertion order.
  nlohmann::json properties = nlohmann::json::object();
  if (event.status) properties["status"] = *event.status;
  if (event.review_action) properties["review_action"] = *event.review_action;
  if (event.result_state) properties["result_state"] = *event.result_state;
  properties["distinct_id"] = **id;
  properties["$process_person_profile"] = false;
  properties["app_version"] = base::version();
  properties["platform"] = kPlatform;
  // The record holds only the project key, the event name and the properties above; no tree data
  // is read here.
  nlohmann::json record = {{"api_key", settings->second}, {"event", event.name}, {"properties", properties}};
  return Answer(std::make_pair(settings->first, std::move(record)));
}

void capture(const Store& store, const net::AnalyticsEndpoint& endpoint, const AnalyticsEvent& event) {
  {
    // The count rises before the thread exists, so a wait_for_sends that starts just after capture
    // returns still waits for this send.
    std::lock_guard lock(sends_mutex);
    ++sends_in_flight;
  }
  auto finished = [] {
    std::lock_guard lock(sends_mutex);
    --sends_in_flight;
    sends_done.notify_all();
  };
  try {
    // The lambda owns copies of the store, the endpoint and the event, so the caller's objects may
    // go away once capture returns.
    std::thread([store, endpoint, event, finished] {
      try {
        send_in_background(store, endpoint, event);
      } catch (...) {
        // A send that goes wrong in any way is dropped without a trace.
      }
      finished();
    }).detach();
  } catch (...) {
    finished();  // no thread to send from: the event is lost, as any unsent event is
  }
}

void wait_for_sends() {
  std::unique_lock lock(sends_mutex);
  // The predicate protects against spurious wakeups and returns at once when nothing is in flight;
  // sends started during the wait lengthen it.
  sends_done.wait(lock, [] { return sends_in_flight == 0; });
}

}  // namespace analytics

analytics::AnalyticsStatus analytics_status(const Store& store, const net::Outside& outside) {
  return analytics::status(store, outside.analytics);
}

Result<analytics::AnalyticsStatus> set_analytics_consent(const Store& store, const net::Outside& outside,
                                                         bool consented) {
  return analytics::set_consent(store, outside.analytics, consented);
}

Status track_analytics_event(const Store& store, const net::Outside& outside, const analytics::AnalyticsEvent& event) {
  analytics::capture(store, outside.analytics, event);
  // This always answers success, because whether the event is sent is decided later on the
  // background thread.
  return {};
}
