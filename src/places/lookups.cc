#include "places/lookups.h"

#include "db/records.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

namespace places {

Result<std::unordered_map<std::string, StoredResolution>> stored_resolutions(const db::Connection& conn) {
  auto stmt =
      conn.prepare("SELECT fact_id,status,gazetteer_id,label,country_code,latitude,longitude FROM place_resolutions");
  if (!stmt) return fail(stmt.error());
  std::unordered_map<std::string, StoredResolution> out;
  auto read = db::for_each_row(*stmt, [&](const db::Statement& row) {
    out.insert_or_assign(row.text(0), StoredResolution{row.text(1), row.optional_text(2), row.text(3), row.text(4),
                                                       row.optional_real(5), row.optional_real(6)});
  });
  if (!read) return fail(read.error());
  return out;
}

namespace {

// A gazetteer connection in one read transaction for the whole call: otherwise every statement takes
// and drops its lock and rechecks the file, which costs more than the lookups themselves.
Result<db::Connection> reading_connection(const Gazetteer& gazetteer) {
  auto opened = gazetteer.connection();
  if (!opened) return fail(opened.error());
  if (auto st = opened->exec("BEGIN"); !st) return fail(st.error());
  return std::move(*opened);
}

}  // namespace

Result<GazetteerLookups*> PlaceMemo::lookups() {
  if (!lookups_) {
    auto opened = reading_connection(gazetteer_);
    if (!opened) return fail(opened.error());
    conn_.emplace(std::move(*opened));
    lookups_.emplace(*conn_);
  }
  return &*lookups_;
}

Result<const std::vector<PlaceCandidate>*> PlaceMemo::candidates(const std::string& text) {
  auto list = candidate_list(text);
  if (!list) return fail(list.error());
  return &(*list)->items;
}

std::shared_ptr<const CandidateList> in_tree(const std::shared_ptr<const CandidateList>& list, const TreeLands& lands) {
  if (!list || list->open.places.empty()) return list;
  auto reading = weigh_in_tree(list->items, list->open, lands);
  if (!reading) return list;
  auto weighed = std::make_shared<CandidateList>();
  weighed->json = db::dump(nlohmann::ordered_json(reading->candidates));
  weighed->items = std::move(reading->candidates);
  return weighed;
}

Result<std::shared_ptr<const CandidateList>> PlaceMemo::own_list(std::string_view text) {
  if (auto it = own_.find(text); it != own_.end()) return it->second;
  // The candidates follow from the text's normalized pieces alone, and a tree writes one place in
  // several ways (letter case, spacing, punctuation): each way after the first is not matched again.
  auto pieces = piece_forms(text);
  auto same = by_pieces_.find(pieces);
  if (same == by_pieces_.end()) {
    auto lookups = this->lookups();
    if (!lookups) return fail(lookups.error());
    OpenChoice open;
    auto found = places::candidates(**lookups, text, &open);
    if (!found) return fail(found.error());
    same = by_pieces_.emplace(std::move(pieces), places::candidate_list(std::move(*found), std::move(open))).first;
  }
  return own_.emplace(std::string(text), same->second).first->second;
}

Result<std::shared_ptr<const CandidateList>> PlaceMemo::candidate_list(std::string_view text) {
  if (auto it = candidates_.find(text); it != candidates_.end()) return it->second;
  auto own = own_list(text);
  if (!own) return fail(own.error());
  auto list = lands_ ? in_tree(*own, *lands_) : *own;
  return candidates_.emplace(std::string(text), std::move(list)).first->second;
}

Result<const std::optional<ResolvedPlace>*> PlaceMemo::resolve(const std::string& text,
                                                               const std::optional<std::string>& gazetteer_id) {
  auto key = std::make_pair(gazetteer_id, text);
  if (auto it = resolved_.find(key); it != resolved_.end()) return &it->second;
  auto lookups = this->lookups();
  if (!lookups) return fail(lookups.error());
  auto found = places::resolve(**lookups, text, gazetteer_id);
  if (!found) return fail(found.error());
  // Where the text leaves its choice open, the tree's lands may settle it, or unsettle a bare name.
  // (A place the reviewer chose by id is theirs.)
  const bool chosen = gazetteer_id && *found &&
                      (*found)->id == (gazetteer_id->size() == 2 ? "country:" + *gazetteer_id : *gazetteer_id);
  if (lands_ && !chosen) {
    auto own = own_list(text);
    if (!own) return fail(own.error());
    const OpenChoice& open = (*own)->open;
    if (!open.places.empty()) {
      if (auto reading = weigh_in_tree((*own)->items, open, *lands_)) {
        found->reset();
        if (reading->pinned && reading->chosen.size() == 1) *found = open.places[reading->chosen.front()].place;
      }
    }
  }
  return &resolved_.emplace(std::move(key), std::move(*found)).first->second;
}

namespace {

// A few threads only: the program answers other commands meanwhile (the page asks for the summary
// together with the queue), and the machine may be busy. Counted once: the count is read from a
// system file, and a call asks for it at every text it adds.
size_t matching_threads() {
  constexpr size_t kMostThreads = 4;
  static const size_t threads = std::min(std::max<size_t>(std::thread::hardware_concurrency(), 1), kMostThreads);
  return threads;
}

}  // namespace

Result<KeptFrom> kept_from(const Store& store, const Gazetteer& gazetteer, std::string_view tree_id) {
  auto dir = store.tree_dir(tree_id);
  if (!dir) return fail(dir.error());
  std::string path = (*dir / "tree.sqlite").string();
  auto file = db::file_identity(path);
  return KeptFrom{
      .path = std::move(path), .file = std::move(file), .gazetteer_file = CandidateCache::file_of(gazetteer)};
}

std::optional<CandidateCache::File> CandidateCache::file_of(const Gazetteer& gazetteer) {
  struct stat st {};
  if (::stat(gazetteer.path.c_str(), &st) != 0) return std::nullopt;
  return File{.path = gazetteer.path.string(),
              .device = static_cast<uint64_t>(st.st_dev),
              .inode = static_cast<uint64_t>(st.st_ino),
              .size = static_cast<uint64_t>(st.st_size),
              .modified_s = st.st_mtim.tv_sec,
              .modified_ns = st.st_mtim.tv_nsec,
              .changed_s = st.st_ctim.tv_sec,
              .changed_ns = st.st_ctim.tv_nsec};
}

CandidateCache& CandidateCache::shared() {
  // The shipped gazetteer's lists for a large tree's few thousand texts take a few megabytes.
  static CandidateCache cache(size_t{32} << 20);
  return cache;
}

void CandidateCache::keep_only(const File& file) {
  if (file_ == file) return;
  lists_.clear();
  bytes_ = 0;
  file_ = file;
}

std::shared_ptr<const CandidateList> CandidateCache::find(const File& file, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (file_ != file) return nullptr;
  auto it = lists_.find(text);
  return it == lists_.end() ? nullptr : it->second;
}

void CandidateCache::add(const File& file,
                         const std::vector<std::pair<std::string_view, std::shared_ptr<const CandidateList>>>& lists) {
  // The text, the list's JSON and its candidates (about as large again), and the entry's own share.
  auto cost = [](std::string_view text, const CandidateList& list) { return text.size() + 2 * list.json.size() + 128; };
  std::lock_guard lock(mutex_);
  keep_only(file);
  for (const auto& [text, list] : lists) {
    if (lists_.contains(text)) continue;
    const size_t bytes = cost(text, *list);
    if (bytes_ + bytes > limit_bytes_) {
      lists_.clear();
      bytes_ = 0;
      if (bytes > limit_bytes_) continue;
    }
    lists_.emplace(std::string(text), list);
    bytes_ += bytes;
  }
}

size_t CandidateCache::bytes() {
  std::lock_guard lock(mutex_);
  return bytes_;
}

CandidateMatcher::~CandidateMatcher() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    abandoned_ = true;
  }
  waiting_.notify_all();
  for (auto& thread : threads_) thread.join();
}

uint32_t CandidateMatcher::add(std::string_view text) {
  // The facts of one person often share a place, and they mostly come one after the other.
  if (last_ && text == last_->first) return last_->second;
  const auto [number, added] = numbers_.add(text);
  last_.emplace(numbers_.text(number), number);
  if (!added) return number;
  auto cached = file_ ? cache_.find(*file_, text) : nullptr;
  const bool known = cached != nullptr;
  {
    std::lock_guard lock(mutex_);
    texts_.push_back(
        Text{.text = std::string(text), .list = std::move(cached), .error = std::nullopt, .cached = known});
  }
  if (known) return number;
  ++handed_on_;
  waiting_.notify_one();
  // A thread for each of the first texts to match, up to the few there are: a small tree starts few.
  if (threads_.size() < matching_threads() && threads_.size() < handed_on_) {
    try {
      threads_.emplace_back([this] { match_waiting(); });
    } catch (const std::system_error&) {
      // The texts the threads do not take are matched in `finish`.
    }
  }
  return number;
}

void CandidateMatcher::match_waiting() {
  std::optional<db::Connection> conn;
  std::optional<GazetteerLookups> lookups;  // its statements go before the connection
  std::optional<std::string> no_connection;
  while (true) {
    Text* text = nullptr;
    {
      std::unique_lock lock(mutex_);
      waiting_.wait(lock, [&] { return closed_ || taken_ < texts_.size(); });
      if (abandoned_ || taken_ == texts_.size()) return;
      text = &texts_[taken_++];
      if (text->cached) continue;
    }
    auto pieces = piece_forms(text->text);
    {
      std::lock_guard lock(mutex_);
      if (auto same = by_pieces_.find(pieces); same != by_pieces_.end()) {
        text->list = same->second;
        continue;
      }
    }
    if (!conn && !no_connection) {
      if (auto opened = reading_connection(gazetteer_)) {
        conn.emplace(std::move(*opened));
        lookups.emplace(*conn);
      } else {
        no_connection = opened.error();
      }
    }
    if (no_connection) {
      text->error = no_connection;
      continue;
    }
    OpenChoice open;
    auto found = places::candidates(*lookups, text->text, &open);
    if (!found) {
      text->error = found.error();
      continue;
    }
    auto list = places::candidate_list(std::move(*found), std::move(open));
    std::lock_guard lock(mutex_);
    // Two threads may have matched the same pieces at once; their lists are equal.
    text->list = by_pieces_.emplace(std::move(pieces), std::move(list)).first->second;
  }
}

Status CandidateMatcher::finish() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  waiting_.notify_all();
  match_waiting();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
  for (const Text& text : texts_) {
    if (text.error) return fail(*text.error);
  }
  if (file_) {
    std::vector<std::pair<std::string_view, std::shared_ptr<const CandidateList>>> matched;
    for (const Text& text : texts_) {
      if (!text.cached) matched.emplace_back(text.text, text.list);
    }
    if (!matched.empty()) cache_.add(*file_, matched);
  }
  if (lands_) {
    // Texts written alike share one list, and so one reading.
    std::unordered_map<const CandidateList*, std::shared_ptr<const CandidateList>> weighed;
    for (Text& text : texts_) {
      if (!text.list || text.list->open.places.empty()) continue;
      auto [it, added] = weighed.try_emplace(text.list.get());
      if (added) it->second = in_tree(text.list, *lands_);
      text.list = it->second;
    }
  }
  return {};
}

}  // namespace places
