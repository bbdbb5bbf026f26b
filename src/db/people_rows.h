#pragma once
// What the files on people share: reading their rows, the pieces of JSON written straight from the
// rows, and the passes read on connections of their own beside a listing. For those files alone.

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/list_runs.h"
#include "base/result.h"
#include "base/text_numbers.h"
#include "db/records.h"
#include "db/sqlite.h"
#include "db/store.h"

namespace db::people_rows {

constexpr const char* kFactColumns = "id,person_id,kind,date_text,place,detail,provenance,source_id";

inline Fact read_fact_row(const Statement& stmt, int first) {
  return Fact{stmt.text(first),     stmt.text(first + 1), stmt.text(first + 2), stmt.text(first + 3),
              stmt.text(first + 4), stmt.text(first + 5), stmt.text(first + 6), stmt.optional_text(first + 7)};
}

// Byte order of kind, then of date text, as SQLite's default collation compares them.
inline void sort_facts(std::vector<Fact>& facts) {
  if (facts.size() < 2) return;
  std::stable_sort(facts.begin(), facts.end(), [](const Fact& a, const Fact& b) {
    if (int c = a.kind.compare(b.kind); c != 0) return c < 0;
    return a.date_text < b.date_text;
  });
}

// Each person once however many of its names match, ordered by name: id, name, notes, living
// status, sex, preferred birth fact, version.
Result<Statement> prepare_people_search(const Connection& conn, const std::optional<std::string>& search);

// Position of each person in a list by id. The keys view the ids inside the list, which must not
// change while the map is used; lookups take a view of the column text, so no row is copied.
inline std::unordered_map<std::string_view, size_t> positions_of(const std::vector<Person>& people) {
  std::unordered_map<std::string_view, size_t> position;
  position.reserve(people.size());
  for (size_t i = 0; i < people.size(); ++i) position.emplace(people[i].id, i);
  return position;
}

inline void put_text(std::string& out, std::string_view before, std::string_view text) {
  out += before;
  write_json(out, text);
}

inline void put_optional_text(std::string& out, std::string_view before, const Statement& s, int column) {
  out += before;
  if (s.is_null(column)) {
    out += "null";
  } else {
    write_json(out, s.text_view(column));
  }
}

// The fields of a person that follow its notes, in the order of the Person record, from the
// columns `first` (living status), then sex, preferred birth fact and version.
inline void put_person_status(std::string& out, const Statement& s, int first) {
  put_text(out, ",\"livingStatus\":", s.text_view(first));
  put_text(out, ",\"sex\":", s.text_view(first + 1));
  out += ",\"version\":";
  out += std::to_string(s.int64(first + 3));
  put_optional_text(out, ",\"preferredBirthFactId\":", s, first + 2);
}

// Walking the people in order of name visits their rows, and the rows looked up for them, out of
// their order in the file: once it has grown, a cache that can hold the whole people table reads
// each page from the file once instead of once per person. It grows only once the first people are
// on their way, since each page it takes in is fresh memory, whose first touch costs more than
// reading the page again: a streamed walk's first run comes twice as fast in the small cache. The
// connection's own size comes back afterwards, so that the scans that follow do not fill the larger
// cache.
class PeopleWalkCache {
 public:
  explicit PeopleWalkCache(const Connection& conn) : conn_(conn) {}
  void grow() {
    if (grown_) return;
    grown_ = true;
    auto size = query_int(conn_, "PRAGMA cache_size");
    if (size && conn_.exec("PRAGMA cache_size=-65536")) previous_ = *size;
  }
  ~PeopleWalkCache() {
    if (previous_) (void)conn_.exec("PRAGMA cache_size=" + std::to_string(*previous_));
  }
  PeopleWalkCache(const PeopleWalkCache&) = delete;
  PeopleWalkCache& operator=(const PeopleWalkCache&) = delete;

 private:
  const Connection& conn_;
  bool grown_ = false;
  std::optional<int64_t> previous_;
};

// Opens another connection to the tree being listed.
using Opener = std::function<Result<Connection>()>;

// The tree is open on the caller's connection already, brought up to date there: the readers beside
// it only open its file.
inline Opener readers_of(const Store& store, std::string_view tree_id) {
  return [&store, id = std::string(tree_id)]() -> Result<Connection> {
    auto dir = store.tree_dir(id);
    if (!dir) return fail(dir.error());
    return open_connection(*dir / kTreeDatabaseFile, kBusyWaitMs, IfMissing::refuse);
  };
}

// What a gatherer reads in one pass over a table, on a connection of its own, while the people are
// written: once it is complete, the writer takes each person's part from it instead of looking it up
// through an index, which costs several times more per person. So the first people are written at
// once, and the rest at the speed of the pass. Without a way to open a connection there is no pass,
// and every person is looked up. A pass that fails or is stopped is only never used. The result is
// made for the number of people the tree holds, counted there too.
template <class T>
class Background {
 public:
  Background() = default;

  template <class Gather>
  void start(const Opener& open, Gather gather) {
    if (!open || done_.valid()) return;
    done_ = std::async(std::launch::async, [this, open, gather] {
      auto own = open();
      if (!own) return;
      auto people = row_count(*own, "people");
      if (!people) return;
      result_.emplace(*people);
      if (gather(*own, *result_, stop_)) ready_.store(true, std::memory_order_release);
    });
  }
  ~Background() {
    stop_.store(true, std::memory_order_relaxed);
    if (done_.valid()) done_.wait();
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // The complete result, or null while it is not.
  const T* ready() const { return ready_.load(std::memory_order_acquire) ? &*result_ : nullptr; }

 private:
  std::optional<T> result_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ready_{false};
  std::future<void> done_;
};

inline Status stopped() { return fail("Stopped"); }

// When the passes beside the people start. Streamed, they wait until the first run is handed on:
// until then the first people are all the machine's work, and their reader can start on them
// sooner. Answered whole, they start at once.
inline bool passes_may_start(const base::ListRuns& runs) { return !runs.streaming() || runs.handed_on(); }

}  // namespace db::people_rows
