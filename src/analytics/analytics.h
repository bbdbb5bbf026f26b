#pragma once
// Consent-gated usage analytics. An event leaves the machine only when the endpoint (net::Outside,
// by default the capture host and project key the program was built with) is usable, the user has consented, and an
// anonymous installation id exists. Nothing of the family data is ever part of an event.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "db/store.h"
#include "net/outside.h"

namespace analytics {

struct AnalyticsStatus {
  bool available = false;
  bool consented = false;
  bool operator==(const AnalyticsStatus&) const = default;
};
void to_json(nlohmann::ordered_json& j, const AnalyticsStatus& status);

// One coarse outcome event of the page. `name` is one of the six event names; the other members are
// set as the kind requires (validated when read).
struct AnalyticsEvent {
  std::string name;
  std::optional<std::string> status;         // "success" | "failure"
  std::optional<std::string> review_action;  // issue_reviewed only
  std::optional<std::string> result_state;   // research_search_completed only, may be absent
  bool operator==(const AnalyticsEvent&) const = default;
};

// Reads an event as the page sends it; the failure is the reader's reason ("missing field `status`",
// "unknown variant `x`, expected ...", "invalid type: ...").
Result<AnalyticsEvent> read_event(const nlohmann::ordered_json& value);

// The capture URL and the trimmed project key, when the endpoint allows sending at all.
std::optional<std::pair<std::string, std::string>> configured(const net::AnalyticsEndpoint& endpoint);

// The same rules over a given host and key.
std::optional<std::pair<std::string, std::string>> configured_from(std::string_view host, std::string_view key);

// One value of the catalogue's key/value table; none when the row is absent.
Result<std::optional<std::string>> catalog_value(const Store& store, std::string_view key);

// The installation id, but only while the stored consent is exactly "yes".
Result<std::optional<std::string>> consented_installation_id(const Store& store);

// Never fails: an unreadable catalogue reads as not consented.
AnalyticsStatus status(const Store& store, const net::AnalyticsEndpoint& endpoint);

// Stores consent (creating the installation id when none exists) or withdraws it (deleting the id),
// then answers the status read afresh.
Result<AnalyticsStatus> set_consent(const Store& store, const net::AnalyticsEndpoint& endpoint, bool consented);

// The capture URL with the record to post, or none when analytics is off for any reason.
Result<std::optional<std::pair<std::string, nlohmann::json>>> payload(const Store& store,
                                                                      const net::AnalyticsEndpoint& endpoint,
                                                                      const AnalyticsEvent& event);

// Starts the send in the background and returns at once; its outcome reaches nobody.
void capture(const Store& store, const net::AnalyticsEndpoint& endpoint, const AnalyticsEvent& event);

// Blocks until every send started so far has ended.
void wait_for_sends();

}  // namespace analytics

// The page's three analytics commands.
analytics::AnalyticsStatus analytics_status(const Store& store, const net::Outside& outside);
Result<analytics::AnalyticsStatus> set_analytics_consent(const Store& store, const net::Outside& outside,
                                                         bool consented);
Status track_analytics_event(const Store& store, const net::Outside& outside, const analytics::AnalyticsEvent& event);
