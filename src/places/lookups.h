#pragma once
// What one place command needs from the gazetteer and from the tree's stored decisions, each worked
// out once per call: a tree repeats the same few thousand place texts over its facts, and the stored
// decisions are read in one pass instead of one query per fact.

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/text.h"
#include "base/text_numbers.h"
#include "db/file_watch.h"
#include "db/sqlite.h"
#include "db/store.h"
#include "places/gazetteer.h"
#include "places/matching.h"
#include "places/tree_reading.h"
#include "places/review.h"

namespace places {

// A copy of the text that lives as long as `arena`.
inline std::string_view keep_in(std::pmr::memory_resource& arena, std::string_view text) {
  if (text.empty()) return {};
  auto* copy = static_cast<char*>(arena.allocate(text.size(), 1));
  std::memcpy(copy, text.data(), text.size());
  return {copy, text.size()};
}

// The list as a tree of those lands reads the text: the same list where the text settles its answer
// or the lands change nothing.
std::shared_ptr<const CandidateList> in_tree(const std::shared_ptr<const CandidateList>& list, const TreeLands& lands);

// Every stored decision of the tree, by fact id.
Result<std::unordered_map<std::string, StoredResolution>> stored_resolutions(const db::Connection& conn);

// The gazetteer's answers for the place texts of one call, on one connection opened at the first
// lookup. The answers depend only on the text (and the gazetteer id asked first), so each distinct one
// is asked once; the pointers stay valid for the memo's life.
class PlaceMemo {
 public:
  // With `lands`, a text whose choice is open is read as the tree's lands lean (`weigh_in_tree`).
  explicit PlaceMemo(const Gazetteer& gazetteer, std::shared_ptr<const TreeLands> lands = nullptr)
      : gazetteer_(gazetteer), lands_(std::move(lands)) {}

  Result<const std::vector<PlaceCandidate>*> candidates(const std::string& text);
  // The same with its JSON text, to be shared by the answer's items.
  Result<std::shared_ptr<const CandidateList>> candidate_list(std::string_view text);
  Result<const std::optional<ResolvedPlace>*> resolve(const std::string& text,
                                                      const std::optional<std::string>& gazetteer_id = std::nullopt);

 private:
  Result<GazetteerLookups*> lookups();

  // The list of the text as the text alone reads it.
  Result<std::shared_ptr<const CandidateList>> own_list(std::string_view text);

  const Gazetteer& gazetteer_;
  const std::shared_ptr<const TreeLands> lands_;
  std::optional<db::Connection> conn_;
  std::optional<GazetteerLookups> lookups_;  // its statements go before the connection
  std::unordered_map<std::string, std::shared_ptr<const CandidateList>, base::TextHash, std::equal_to<>> own_;
  std::unordered_map<std::string, std::shared_ptr<const CandidateList>, base::TextHash, std::equal_to<>> candidates_;
  std::map<std::vector<std::string>, std::shared_ptr<const CandidateList>> by_pieces_;
  std::map<std::pair<std::optional<std::string>, std::string>, std::optional<ResolvedPlace>> resolved_;
};

// The candidate lists of the place texts matched so far, kept from one call to the next: the
// resolver asks for its queue and its counts again after every decision, and matching the same few
// thousand texts each time took most of the time of the counts. The gazetteer is a file that ships
// with the program and is only ever read, so a text's list cannot change while the file stays as it
// is: the lists are kept for one file as it was when they were made (its path, device, inode, size
// and times of change), and dropped when another file, or the same one changed, is asked for.
// Bounded: when the lists kept would pass `limit_bytes` (counted roughly), all are dropped first.
// Safe to use from several threads.
class CandidateCache {
 public:
  // What tells one state of a gazetteer file from another.
  struct File {
    std::string path;
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modified_s = 0, modified_ns = 0, changed_s = 0, changed_ns = 0;
    bool operator==(const File&) const = default;
  };
  // The file's state now; none when it cannot be read, and nothing is then kept for it.
  static std::optional<File> file_of(const Gazetteer& gazetteer);

  explicit CandidateCache(size_t limit_bytes) : limit_bytes_(limit_bytes) {}
  // The program's own, of a few tens of megabytes at most.
  static CandidateCache& shared();

  // The list kept for the text of that file, or null.
  std::shared_ptr<const CandidateList> find(const File& file, std::string_view text);
  // Keeps the lists of those texts of that file.
  void add(const File& file,
           const std::vector<std::pair<std::string_view, std::shared_ptr<const CandidateList>>>& lists);
  // The bytes counted for the lists kept now.
  size_t bytes();

 private:
  // Drops every list unless they are of that file.
  void keep_only(const File& file);

  const size_t limit_bytes_;
  std::mutex mutex_;
  std::optional<File> file_;
  std::unordered_map<std::string, std::shared_ptr<const CandidateList>, base::TextHash, std::equal_to<>> lists_;
  size_t bytes_ = 0;
};

// The files a list kept between calls is read from: the tree's (its path, and what that path names
// now) and the gazetteer's. A kept list answers only while all of them are as they were.
struct KeptFrom {
  std::string path;
  std::optional<db::FileIdentity> file;
  std::optional<CandidateCache::File> gazetteer_file;
};
Result<KeptFrom> kept_from(const Store& store, const Gazetteer& gazetteer, std::string_view tree_id);

// The candidate lists of the place texts of one call, matched on a few threads of their own while the
// caller goes on reading the tree. The matching of a tree's few thousand distinct texts took as long
// as reading its facts; each text is matched once, on its thread's own gazetteer connection, and a
// text's list is the same whichever thread made it, so the answer does not depend on the threads.
// Texts whose normalized pieces are the same share one list, as in `PlaceMemo`. A text whose list the
// cache holds is not matched again, and the lists matched go into the cache.
// With `lands`, the lists are those the tree's lands give (`in_tree`); the cache keeps the texts' own.
class CandidateMatcher {
 public:
  explicit CandidateMatcher(const Gazetteer& gazetteer, CandidateCache& cache = CandidateCache::shared(),
                            std::shared_ptr<const TreeLands> lands = nullptr)
      : gazetteer_(gazetteer), cache_(cache), file_(CandidateCache::file_of(gazetteer)), lands_(std::move(lands)) {}
  ~CandidateMatcher();
  CandidateMatcher(const CandidateMatcher&) = delete;
  CandidateMatcher& operator=(const CandidateMatcher&) = delete;

  // The number of the text's list, counted from 0 in the order the texts were first added; a text
  // met for the first time is handed to the threads.
  uint32_t add(std::string_view text);
  // The number of a text added before, if it was.
  std::optional<uint32_t> find(std::string_view text) const { return numbers_.find(text); }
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
    bool cached = false;  // its list came from the cache
  };
  void match_waiting();

  const Gazetteer& gazetteer_;
  CandidateCache& cache_;
  const std::optional<CandidateCache::File> file_;
  const std::shared_ptr<const TreeLands> lands_;
  base::TextNumbers numbers_;                                  // the caller's only
  std::optional<std::pair<std::string_view, uint32_t>> last_;  // the text added last and its number
  size_t handed_on_ = 0;                                       // texts given to the threads; the caller's only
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
