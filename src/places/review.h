#pragma once
// The reading half of the place review: the queue of facts whose place still waits for a decision,
// the counts for the resolver's header, and the read-back of one fact's stored decision.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/list_stream.h"
#include "base/result.h"
#include "db/sqlite.h"
#include "db/store.h"
#include "places/gazetteer.h"
#include "places/matching.h"
#include "places/tree_reading.h"

namespace places {

// One row of `place_resolutions` as read back.
struct StoredResolution {
  std::string status;
  std::optional<std::string> gazetteer_id;
  std::string label;
  std::string country_code;
  std::optional<double> latitude;
  std::optional<double> longitude;
};

// Narrows the queue; an empty text filters nothing, and every comparison is exact.
struct PlaceReviewFilter {
  std::string confidence;
  std::string country;
  std::string event_type;
  std::string reason;
  bool include_skipped = false;
};

Result<PlaceReviewFilter> review_filter_from_json(const nlohmann::ordered_json& value);

// The offline candidates of one place text and their JSON text. A tree repeats a few thousand place
// texts over a hundred thousand facts: a call works each text's list out once, and every item with
// that text shares it.
// What the text leaves open goes with it, for the tree's other places to weigh.
struct CandidateList {
  std::vector<PlaceCandidate> items;
  std::string json;
  OpenChoice open;
};

std::shared_ptr<const CandidateList> candidate_list(std::vector<PlaceCandidate> candidates, OpenChoice open = {});

struct PlaceReviewItem {
  std::string fact_id;
  std::string person_id;
  std::string person_name;
  std::string event_type;
  std::string event_date;
  std::string raw_place;
  std::string family_context;
  std::string reason;
  std::string status;
  std::shared_ptr<const CandidateList> candidates;  // never null in a queue
};

void to_json(nlohmann::ordered_json& out, const PlaceReviewItem& item);

// The same compact text written directly: a large tree's queue runs to hundreds of megabytes, and a
// JSON tree of it to several times that. Invalid UTF-8 becomes U+FFFD, as in the tree store's listings.
void write_json(std::string& out, const PlaceReviewItem& item);

struct PlaceResolutionSummary {
  uint64_t unresolved = 0;
  uint64_t ambiguous = 0;
  uint64_t resolved = 0;
  uint64_t reviewed = 0;
  uint64_t skipped = 0;
};

void to_json(nlohmann::ordered_json& out, const PlaceResolutionSummary& summary);

// True when a recorded place names nothing: empty or only white space (any Unicode white space,
// not only the spaces that SQL's trim() removes).
bool is_blank_place(std::string_view place);

// Why a place waits for a decision, by the number of its offline candidates.
const char* reason_for(size_t candidate_count);
// Whether a fact with this stored status waits for a decision under the filter.
bool status_listed(const PlaceReviewFilter& filter, std::string_view status);
// Whether the filter looks at a place's candidates, and whether those candidates pass it.
bool looks_at_candidates(const PlaceReviewFilter& filter);
bool candidates_pass(const PlaceReviewFilter& filter, const std::vector<PlaceCandidate>& candidates);

// The fact's stored decision; none when it has no row.
Result<std::optional<StoredResolution>> stored_resolution(const db::Connection& conn, std::string_view fact_id);

// The facts with a place still waiting for a decision for one filter, ordered by person name, date
// text, fact id: read from one snapshot of the tree, then written item by item as asked.
class ReviewQueue {
 public:
  ~ReviewQueue();
  ReviewQueue(const ReviewQueue&) = delete;
  ReviewQueue& operator=(const ReviewQueue&) = delete;

  // Reads the queue through the connection, which it keeps (with no transaction left open); with the
  // tree's `lands`, its texts are read as they lean.
  static Result<std::unique_ptr<ReviewQueue>> read(db::Connection conn, const Gazetteer& gazetteer,
                                                   const PlaceReviewFilter& filter,
                                                   std::shared_ptr<const TreeLands> lands = nullptr);

  size_t size() const;
  // Hands the items from `start` on, at most `count` of them, to `each` in order, stopping at its
  // first failure. The item handed is reused for the next one.
  Status write(size_t start, size_t count, const std::function<Status(PlaceReviewItem&)>& each);

  // Works out the two lists below; until then they are empty.
  void gather_options();
  // The items' event types, each once, in the order the queue first meets them.
  const std::vector<std::string>& event_types() const;
  // The country codes of the items' candidates, each once and none empty, in the order the queue
  // first meets them.
  const std::vector<std::string>& countries() const;

  // Puts the queue in step with a change of the fact's stored decision (and of nothing else) made
  // since it was read, reading the fact through `conn`: the fact leaves the queue, comes back to its
  // place in it, or stays with its new status. Fails, leaving the queue unusable, when the fact's
  // place text was never met by the queue's matching.
  Status follow_decision(const db::Connection& conn, std::string_view fact_id);

 private:
  ReviewQueue();
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// The facts with a place still waiting for a decision, ordered by person name, date text, fact id.
// Given a stream, the items are handed on in runs of their text (see `base::ListStream`) as they are
// written, and only those not handed on come back.
Result<std::vector<PlaceReviewItem>> review_items(const Store& store, const Gazetteer& gazetteer,
                                                  std::string_view tree_id, const PlaceReviewFilter& filter,
                                                  base::ListStream* stream = nullptr);

// Counts of the tree's place facts by decision and by their offline candidates, read afresh.
Result<PlaceResolutionSummary> read_review_summary(const Store& store, const Gazetteer& gazetteer,
                                                   std::string_view tree_id,
                                                   std::shared_ptr<const TreeLands> lands = nullptr);

// One fact's part in those counts: a fact with a place that is not blank counts by its stored status
// ("" when it has none) and, while undecided (or skipped), by the number of its place text's offline
// candidates. `by_decision` counts the part a decided fact has and answers whether it had one;
// `by_candidates` counts an undecided one's. `times` is how many facts (negative to take them away).
bool count_by_decision(PlaceResolutionSummary& summary, std::string_view status, int64_t times);
void count_by_candidates(PlaceResolutionSummary& summary, size_t candidate_count, int64_t times);

}  // namespace places
