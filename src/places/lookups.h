#pragma once
// What one place command needs from the gazetteer and from the tree's stored decisions, each worked
// out once per call: a tree repeats the same few thousand place texts over its facts, and the stored
// decisions are read in one pass instead of one query per fact.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/result.h"
#include "db/sqlite.h"
#include "db/text.h"
#include "places/gazetteer.h"
#include "places/matching.h"
#include "places/review.h"

namespace places {

// Every stored decision of the tree, by fact id.
Result<std::unordered_map<std::string, StoredResolution>> stored_resolutions(const db::Connection& conn);

// The gazetteer's answers for the place texts of one call, on one connection opened at the first
// lookup. The answers depend only on the text (and the gazetteer id asked first), so each distinct one
// is asked once; the pointers stay valid for the memo's life.
class PlaceMemo {
 public:
  explicit PlaceMemo(const Gazetteer& gazetteer) : gazetteer_(gazetteer) {}

  Result<const std::vector<PlaceCandidate>*> candidates(const std::string& text);
  // The same with its JSON text, to be shared by the answer's items.
  Result<std::shared_ptr<const CandidateList>> candidate_list(std::string_view text);
  Result<const std::optional<ResolvedPlace>*> resolve(const std::string& text,
                                                      const std::optional<std::string>& gazetteer_id = std::nullopt);

 private:
  Result<GazetteerLookups*> lookups();

  const Gazetteer& gazetteer_;
  std::optional<db::Connection> conn_;
  std::optional<GazetteerLookups> lookups_;  // its statements go before the connection
  std::unordered_map<std::string, std::shared_ptr<const CandidateList>, db::TextHash, std::equal_to<>> candidates_;
  std::map<std::vector<std::string>, std::shared_ptr<const CandidateList>> by_pieces_;
  std::map<std::pair<std::optional<std::string>, std::string>, std::optional<ResolvedPlace>> resolved_;
};

// The candidate lists of the place texts of one call, matched on a few threads of their own while the
// caller goes on reading the tree. The matching of a tree's few thousand distinct texts took as long
// as reading its facts; each text is matched once, on its thread's own gazetteer connection, and a
// text's list is the same whichever thread made it, so the answer does not depend on the threads.
// Texts whose normalized pieces are the same share one list, as in `PlaceMemo`.
class CandidateMatcher {
 public:
  explicit CandidateMatcher(const Gazetteer& gazetteer) : gazetteer_(gazetteer) {}
  ~CandidateMatcher();
  CandidateMatcher(const CandidateMatcher&) = delete;
  CandidateMatcher& operator=(const CandidateMatcher&) = delete;

  // The number of the text's list, counted from 0 in the order the texts were first added; a text
  // met for the first time is handed to the threads.
  uint32_t add(std::string_view text);
  // Waits until every text added is matched, matching the ones still waiting on this thread too.
  // Fails with the failure of the first text (in the order of `add`) that could not be matched.
  // No text may be added afterwards.
  Status finish();
  // The text numbered `number`, kept as long as the matcher.
  std::string_view text(uint32_t number) const { return texts_[number].text; }
  // After `finish`: the list of the text numbered `number`.
  const std::shared_ptr<const CandidateList>& list(uint32_t number) const { return texts_[number].list; }

 private:
  struct Text {
    std::string text;
    std::shared_ptr<const CandidateList> list;
    std::optional<std::string> error;
  };
  void match_waiting();

  const Gazetteer& gazetteer_;
  std::unordered_map<std::string, uint32_t, db::TextHash, std::equal_to<>> numbers_;  // the caller's only
  const decltype(numbers_)::value_type* last_ = nullptr;  // the text added last
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable waiting_;
  // Elements stay where they are while more are added; each is written by the thread that took it.
  std::deque<Text> texts_;
  size_t taken_ = 0;
  bool closed_ = false;
  bool abandoned_ = false;
  std::map<std::vector<std::string>, std::shared_ptr<const CandidateList>> by_pieces_;
};

}  // namespace places
