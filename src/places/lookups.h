#pragma once
// What one place command needs from the gazetteer and from the tree's stored decisions, each worked
// out once per call: a tree repeats the same few thousand place texts over its facts, and the stored
// decisions are read in one pass instead of one query per fact.

#include <map>
#include <memory>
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
  Result<const db::Connection*> connection();

  const Gazetteer& gazetteer_;
  std::optional<db::Connection> conn_;
  std::unordered_map<std::string, std::shared_ptr<const CandidateList>, db::TextHash, std::equal_to<>> candidates_;
  std::map<std::vector<std::string>, std::shared_ptr<const CandidateList>> by_pieces_;
  std::map<std::pair<std::optional<std::string>, std::string>, std::optional<ResolvedPlace>> resolved_;
};

}  // namespace places
