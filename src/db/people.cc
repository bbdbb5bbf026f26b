#include "db/people.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <functional>
#include <future>
#include <unordered_map>
#include <unordered_set>

#include "base/ids.h"
#include "base/list_runs.h"
#include "base/text.h"
#include "db/changes.h"
#include "db/home_person.h"
#include "db/relationships.h"

namespace db {
namespace {

constexpr const char* kFactColumns = "id,person_id,kind,date_text,place,detail,provenance,source_id";

Fact read_fact_row(const Statement& stmt, int first) {
  return Fact{stmt.text(first),     stmt.text(first + 1), stmt.text(first + 2), stmt.text(first + 3),
              stmt.text(first + 4), stmt.text(first + 5), stmt.text(first + 6), stmt.optional_text(first + 7)};
}

// Byte order of kind, then of date text, as SQLite's default collation compares them.
void sort_facts(std::vector<Fact>& facts) {
  if (facts.size() < 2) return;
  std::stable_sort(facts.begin(), facts.end(), [](const Fact& a, const Fact& b) {
    if (int c = a.kind.compare(b.kind); c != 0) return c < 0;
    return a.date_text < b.date_text;
  });
}

// Runs a statement row by row until its end or until `each` fails, which stops it.
template <class F>
Status for_each_row_while(Statement& stmt, F&& each) {
  while (true) {
    auto row = stmt.step();
    if (!row) return fail(row.error());
    if (!*row) return {};
    if (Status st = each(stmt); !st) return st;
  }
}

// Runs a statement to its end, handing each row to `each`.
template <class F>
Status for_each_row(Statement& stmt, F&& each) {
  return for_each_row_while(stmt, [&](Statement& row) -> Status {
    each(row);
    return {};
  });
}

}  // namespace

Result<Fact> get_fact_from(const Connection& conn, std::string_view fact_id) {
  auto stmt = conn.prepare("SELECT id,person_id,kind,date_text,place,detail,provenance,source_id FROM facts WHERE id=?1");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, fact_id);
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("Query returned no rows");
  return Fact{stmt->text(0), stmt->text(1), stmt->text(2), stmt->text(3),
              stmt->text(4), stmt->text(5), stmt->text(6), stmt->optional_text(7)};
}

Result<Person> get_person_from(const Connection& conn, std::string_view person_id) {
  Person person;
  {
    auto stmt = conn.prepare(
        "SELECT name,notes,living_status,sex,preferred_birth_fact_id,version FROM people WHERE id=?1");
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, person_id);
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return fail("Query returned no rows");
    person.id = std::string(person_id);
    person.name = stmt->text(0);
    person.notes = stmt->text(1);
    person.living_status = stmt->text(2);
    person.sex = stmt->text(3);
    person.preferred_birth_fact_id = stmt->optional_text(4);
    person.version = stmt->int64(5);
  }
  {
    auto stmt = conn.prepare("SELECT value FROM names WHERE person_id=?1 ORDER BY value");
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, person_id);
    if (auto st = for_each_row(*stmt, [&](const Statement& s) { person.variants.push_back(s.text(0)); }); !st) {
      return fail(st.error());
    }
  }
  {
    auto stmt = conn.prepare(std::string("SELECT ") + kFactColumns +
                             " FROM facts WHERE person_id=?1 ORDER BY kind,date_text");
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, person_id);
    if (auto st = for_each_row(*stmt, [&](const Statement& s) { person.facts.push_back(read_fact_row(s, 0)); }); !st) {
      return fail(st.error());
    }
  }
  return person;
}

Result<Person> get_person(const Store& store, std::string_view tree_id, std::string_view person_id) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  return get_person_from(*conn, person_id);
}

std::string search_pattern(const std::optional<std::string>& search) {
  std::string trimmed = base::trim(search.value_or(""));
  std::string pattern = "%";
  // The backslash is the escape character of the query, so it is escaped too: left alone it would
  // swallow the character after it.
  for (char c : trimmed) {
    if (c == '\\' || c == '%' || c == '_') pattern.push_back('\\');
    pattern.push_back(c);
  }
  pattern.push_back('%');
  return pattern;
}

namespace {

// Each person once however many of its names match. The matching variants are gathered in one
// pass instead of a lookup per person, which keeps the cost linear in the size of the tree. Both
// writers of the listing run this one statement, so that people with equal names come in the same
// order from either.
Result<Statement> prepare_people_search(const Connection& conn, const std::optional<std::string>& search) {
  auto stmt = conn.prepare(
      "SELECT p.id,p.name,p.notes,p.living_status,p.sex,p.preferred_birth_fact_id,p.version FROM people p "
      "WHERE p.name LIKE ?1 ESCAPE '\\' "
      "OR p.id IN (SELECT person_id FROM names WHERE value LIKE ?1 ESCAPE '\\') ORDER BY p.name");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, search_pattern(search));
  return stmt;
}

// Position of each person in a list by id. The keys view the ids inside the list, which must not
// change while the map is used; lookups take a view of the column text, so no row is copied.
std::unordered_map<std::string_view, size_t> positions_of(const std::vector<Person>& people) {
  std::unordered_map<std::string_view, size_t> position;
  position.reserve(people.size());
  for (size_t i = 0; i < people.size(); ++i) position.emplace(people[i].id, i);
  return position;
}

}  // namespace

Result<std::vector<Person>> list_people_from(const Connection& conn, const std::optional<std::string>& search) {
  std::vector<Person> people;
  {
    auto stmt = prepare_people_search(conn, search);
    if (!stmt) return fail(stmt.error());
    auto st = for_each_row(*stmt, [&](const Statement& s) {
      Person p;
      p.id = s.text(0);
      p.name = s.text(1);
      p.notes = s.text(2);
      p.living_status = s.text(3);
      p.sex = s.text(4);
      p.preferred_birth_fact_id = s.optional_text(5);
      p.version = s.int64(6);
      people.push_back(std::move(p));
    });
    if (!st) return fail(st.error());
  }
  if (people.empty()) return people;
  auto position = positions_of(people);
  {
    auto stmt = conn.prepare("SELECT person_id,value FROM names ORDER BY value");
    if (!stmt) return fail(stmt.error());
    auto st = for_each_row(*stmt, [&](const Statement& s) {
      auto it = position.find(s.text_view(0));
      if (it != position.end()) people[it->second].variants.push_back(s.text(1));
    });
    if (!st) return fail(st.error());
  }
  {
    // Each person's facts are put in order of kind, then date text, in memory: sorting the whole
    // table in SQL costs more than the many small sorts.
    auto stmt = conn.prepare(std::string("SELECT ") + kFactColumns + " FROM facts");
    if (!stmt) return fail(stmt.error());
    auto st = for_each_row(*stmt, [&](const Statement& s) {
      auto it = position.find(s.text_view(1));
      if (it != position.end()) people[it->second].facts.push_back(read_fact_row(s, 0));
    });
    if (!st) return fail(st.error());
    for (auto& person : people) sort_facts(person.facts);
  }
  return people;
}

Result<std::vector<Person>> list_people(const Store& store, std::string_view tree_id,
                                        const std::optional<std::string>& search) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  return list_people_from(*conn, search);
}

// ---------------------------------------------------------------------------------------------------
// The listings written straight from their rows. Each writes exactly the text that the records'
// own writers give (write_json of Person, Fact, Relationship, TreeCore): the same keys in the same
// order, text escaped by the same function, the rows read in the same order and put in the same
// order. Each person goes into the answer as its row comes; what is read for many people at once is
// kept as finished JSON text in a few large buffers instead of hundreds of thousands of small
// records.

namespace {

void put_text(std::string& out, std::string_view before, std::string_view text) {
  out += before;
  write_json(out, text);
}

void put_optional_text(std::string& out, std::string_view before, const Statement& s, int column) {
  out += before;
  if (s.is_null(column)) {
    out += "null";
  } else {
    write_json(out, s.text_view(column));
  }
}

// The fields of a person that follow its notes, in the order of the Person record, from the
// columns `first` (living status), then sex, preferred birth fact and version.
void put_person_status(std::string& out, const Statement& s, int first) {
  put_text(out, ",\"livingStatus\":", s.text_view(first));
  put_text(out, ",\"sex\":", s.text_view(first + 1));
  out += ",\"version\":";
  out += std::to_string(s.int64(first + 3));
  put_optional_text(out, ",\"preferredBirthFactId\":", s, first + 2);
}

// A Fact's JSON from the columns of kFactColumns starting at `first`.
void put_fact_row(std::string& out, const Statement& s, int first) {
  put_text(out, "{\"id\":", s.text_view(first));
  put_text(out, ",\"personId\":", s.text_view(first + 1));
  put_text(out, ",\"kind\":", s.text_view(first + 2));
  put_text(out, ",\"dateText\":", s.text_view(first + 3));
  put_text(out, ",\"place\":", s.text_view(first + 4));
  put_text(out, ",\"detail\":", s.text_view(first + 5));
  put_text(out, ",\"provenance\":", s.text_view(first + 6));
  put_optional_text(out, ",\"sourceId\":", s, first + 7);
  out.push_back('}');
}

// One finished piece of text in a buffer, and whose it is.
struct Piece {
  uint32_t owner;
  size_t begin;
  size_t end;
};

// The pieces' indices grouped by owner, each owner's pieces in the order they came: owner i's are
// order[start[i]] to order[start[i + 1]] (exclusive).
struct Grouped {
  std::vector<uint32_t> start;
  std::vector<uint32_t> order;
};

Grouped group_by_owner(const std::vector<Piece>& pieces, size_t owners) {
  Grouped g;
  g.start.assign(owners + 1, 0);
  for (const auto& piece : pieces) ++g.start[piece.owner + 1];
  for (size_t i = 0; i < owners; ++i) g.start[i + 1] += g.start[i];
  g.order.resize(pieces.size());
  std::vector<uint32_t> next(g.start.begin(), g.start.end() - 1);
  for (uint32_t k = 0; k < pieces.size(); ++k) g.order[next[pieces[k].owner]++] = k;
  return g;
}

// Appends the owner's pieces, separated by commas.
void put_pieces(std::string& out, const std::string& buffer, const std::vector<Piece>& pieces, const Grouped& g,
                size_t owner) {
  for (uint32_t k = g.start[owner]; k < g.start[owner + 1]; ++k) {
    if (k != g.start[owner]) out.push_back(',');
    const Piece& piece = pieces[g.order[k]];
    out.append(buffer, piece.begin, piece.end - piece.begin);
  }
}

// How many rows a table holds, to size what is read from it (SQLite counts them from the smallest
// index, a small part of the cost of reading them). Table names are this file's constants.
Result<size_t> row_count(const Connection& conn, std::string_view table) {
  auto count = query_int(conn, "SELECT count(*) FROM " + std::string(table));
  if (!count) return fail(count.error());
  return static_cast<size_t>(std::max<int64_t>(*count, 0));
}


// Sizes a growing buffer once from its first rows, so that tens of megabytes are not copied again
// at each doubling. Space reserved beyond what is written is never touched and costs no memory.
// row_written answers true once, at the row that sized the buffer, for the caller to size its lists.
struct Sizer {
  size_t expected_rows;
  size_t rows = 0;
  bool row_written(std::string& buffer) {
    if (++rows != 64 || expected_rows <= rows) return false;
    buffer.reserve(buffer.size() / rows * expected_rows * 5 / 4 + 4096);
    prefer_huge_pages(buffer);
    return true;
  }
};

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

// A number for each person id met in the rows, in the order they were first met. The ids are kept
// one after another in one text and found by open addressing, so that a hundred thousand of them
// cost a few allocations rather than two each.
class Owners {
 public:
  explicit Owners(size_t expected) {
    starts_.reserve(expected + 1);
    hashes_.reserve(expected);
    rehash(std::bit_ceil(std::max<size_t>(expected, 8) * 2));
  }

  size_t size() const { return hashes_.size(); }

  // The id's number, given it now when it is new.
  uint32_t of(std::string_view id) {
    size_t hash = std::hash<std::string_view>{}(id);
    size_t slot = probe(id, hash);
    if (slots_[slot]) return slots_[slot] - 1;
    auto number = static_cast<uint32_t>(hashes_.size());
    text_ += id;
    starts_.push_back(text_.size());
    hashes_.push_back(hash);
    slots_[slot] = number + 1;
    if (hashes_.size() * 2 > slots_.size()) rehash(slots_.size() * 2);
    return number;
  }

  // The id's number, when it has one.
  std::optional<uint32_t> find(std::string_view id) const {
    size_t slot = probe(id, std::hash<std::string_view>{}(id));
    if (!slots_[slot]) return std::nullopt;
    return slots_[slot] - 1;
  }

 private:
  std::string_view id_of(uint32_t number) const {
    return std::string_view(text_).substr(starts_[number], starts_[number + 1] - starts_[number]);
  }
  // The slot that holds the id, or the empty slot where it would go.
  size_t probe(std::string_view id, size_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      uint32_t held = slots_[slot];
      if (!held || (hashes_[held - 1] == hash && id_of(held - 1) == id)) return slot;
    }
  }
  void rehash(size_t capacity) {
    slots_.assign(capacity, 0);
    const size_t mask = capacity - 1;
    for (uint32_t number = 0; number < hashes_.size(); ++number) {
      size_t slot = hashes_[number] & mask;
      while (slots_[slot]) slot = (slot + 1) & mask;
      slots_[slot] = number + 1;
    }
  }

  std::string text_;
  std::vector<size_t> starts_{0};
  std::vector<size_t> hashes_;
  std::vector<uint32_t> slots_;  // an id's number + 1; 0 for an empty slot
};


// Opens another connection to the tree being listed.
using Opener = std::function<Result<Connection>()>;

// The tree is open on the caller's connection already, brought up to date there: the readers beside
// it only open its file.
Opener readers_of(const Store& store, std::string_view tree_id) {
  return [&store, id = std::string(tree_id)]() -> Result<Connection> {
    auto dir = store.tree_dir(id);
    if (!dir) return fail(dir.error());
    return open_connection(*dir / "tree.sqlite");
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

Status stopped() { return fail("Stopped"); }

// When the passes beside the people start. Streamed, they wait until the first run is handed on:
// until then the first people are all the machine's work, and their reader can start on them
// sooner. Answered whole, they start at once.
bool passes_may_start(const base::ListRuns& runs) { return !runs.streaming() || runs.handed_on(); }

// The finished JSON text of many people's variants or facts, from one pass over their table, grouped
// by person.
struct Gathered {
  explicit Gathered(size_t people) : owners(people) {}
  Owners owners;
  std::string text;
  std::vector<Piece> pieces;
  Grouped grouped;

  // Appends the person's pieces, separated by commas.
  void put(std::string& out, std::string_view person_id) const {
    if (auto owner = owners.find(person_id)) put_pieces(out, text, pieces, grouped, *owner);
  }
};

// Every variant in order of value, so that each person's come in that order.
Status gather_variants(const Connection& conn, Gathered& g, const std::atomic<bool>& stop) {
  auto stmt = conn.prepare("SELECT person_id,value FROM names ORDER BY value");
  if (!stmt) return fail(stmt.error());
  auto st = for_each_row_while(*stmt, [&](const Statement& s) -> Status {
    if (stop.load(std::memory_order_relaxed)) return stopped();
    size_t begin = g.text.size();
    write_json(g.text, s.text_view(1));
    g.pieces.push_back(Piece{g.owners.of(s.text_view(0)), begin, g.text.size()});
    return {};
  });
  if (!st) return st;
  if (g.owners.size() >= UINT32_MAX) return fail("Too many people to list");
  g.grouped = group_by_owner(g.pieces, g.owners.size());
  return {};
}

// Facts come in the table's order and are put in order of kind, then date text, for each person in
// memory (a stable sort, as list_people_from does): sorting the whole table in SQL costs more. Their
// kind and date text are kept raw beside their JSON as the sort keys.
Status gather_facts(const Connection& conn, Gathered& g, const std::atomic<bool>& stop) {
  std::string keys_text;
  std::vector<std::pair<size_t, size_t>> keys;  // start in keys_text, length of the kind
  auto fact_rows = row_count(conn, "facts");
  if (!fact_rows) return fail(fact_rows.error());
  Sizer sizer{*fact_rows};
  auto stmt = conn.prepare(std::string("SELECT ") + kFactColumns + " FROM facts");
  if (!stmt) return fail(stmt.error());
  auto st = for_each_row_while(*stmt, [&](const Statement& s) -> Status {
    if (stop.load(std::memory_order_relaxed)) return stopped();
    size_t begin = g.text.size();
    put_fact_row(g.text, s, 0);
    if (sizer.row_written(g.text)) {
      g.pieces.reserve(sizer.expected_rows);
      keys.reserve(sizer.expected_rows);
      keys_text.reserve(keys_text.size() / sizer.rows * sizer.expected_rows * 5 / 4 + 4096);
    }
    g.pieces.push_back(Piece{g.owners.of(s.text_view(1)), begin, g.text.size()});
    std::string_view kind = s.text_view(2);
    keys.emplace_back(keys_text.size(), kind.size());
    keys_text += kind;
    keys_text += s.text_view(3);
    return {};
  });
  if (!st) return st;
  if (g.owners.size() >= UINT32_MAX) return fail("Too many people to list");
  const size_t owner_count = g.owners.size();
  g.grouped = group_by_owner(g.pieces, owner_count);
  auto key_of = [&](uint32_t k, bool date) {
    size_t begin = keys[k].first;
    size_t kind_size = keys[k].second;
    size_t end = k + 1 < keys.size() ? keys[k + 1].first : keys_text.size();
    std::string_view all(keys_text.data() + begin, end - begin);
    return date ? all.substr(kind_size) : all.substr(0, kind_size);
  };
  for (size_t i = 0; i < owner_count; ++i) {
    if (stop.load(std::memory_order_relaxed)) return stopped();
    auto first = g.grouped.order.begin() + g.grouped.start[i];
    auto last = g.grouped.order.begin() + g.grouped.start[i + 1];
    if (last - first < 2) continue;
    std::stable_sort(first, last, [&](uint32_t a, uint32_t b) {
      if (int c = key_of(a, false).compare(key_of(b, false)); c != 0) return c < 0;
      return key_of(a, true) < key_of(b, true);
    });
  }
  return {};
}

// One person's variants, in order of value, through the index on the person.
class PersonVariants {
 public:
  static Result<PersonVariants> prepare(const Connection& conn) {
    auto stmt = conn.prepare("SELECT value FROM names WHERE person_id=?1 ORDER BY value");
    if (!stmt) return fail(stmt.error());
    return PersonVariants(std::move(*stmt));
  }

  // Appends the person's variants, separated by commas.
  Status put(std::string& out, std::string_view person_id) {
    stmt_.reset();
    stmt_.bind(1, person_id);
    bool first = true;
    return for_each_row(stmt_, [&](const Statement& s) {
      if (!first) out.push_back(',');
      first = false;
      write_json(out, s.text_view(0));
    });
  }

 private:
  explicit PersonVariants(Statement stmt) : stmt_(std::move(stmt)) {}
  Statement stmt_;
};

// One person's facts as the listing writes them: in order of kind, then date text, ties in the
// table's order, as list_people_from puts them (a stable sort of the rows in order of rowid). One
// statement is used again for every person.
class PersonFacts {
 public:
  static Result<PersonFacts> prepare(const Connection& conn) {
    auto stmt = conn.prepare(std::string("SELECT ") + kFactColumns + " FROM facts WHERE person_id=?1 ORDER BY rowid");
    if (!stmt) return fail(stmt.error());
    return PersonFacts(std::move(*stmt));
  }

  // Appends the person's facts, separated by commas.
  Status put(std::string& out, std::string_view person_id) {
    stmt_.reset();
    stmt_.bind(1, person_id);
    text_.clear();
    keys_.clear();
    facts_.clear();
    bool sorted = true;
    auto st = for_each_row(stmt_, [&](const Statement& s) {
      Written fact;
      fact.begin = text_.size();
      put_fact_row(text_, s, 0);
      fact.end = text_.size();
      fact.key = keys_.size();
      std::string_view kind = s.text_view(2);
      fact.kind_size = kind.size();
      keys_ += kind;
      keys_ += s.text_view(3);
      facts_.push_back(fact);
      if (facts_.size() > 1 && less(facts_.size() - 1, facts_.size() - 2)) sorted = false;
    });
    if (!st) return st;
    if (sorted) {
      for (size_t k = 0; k < facts_.size(); ++k) {
        if (k) out.push_back(',');
        out.append(text_, facts_[k].begin, facts_[k].end - facts_[k].begin);
      }
      return {};
    }
    order_.resize(facts_.size());
    for (size_t k = 0; k < facts_.size(); ++k) order_[k] = k;
    std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) { return less(a, b); });
    for (size_t k = 0; k < order_.size(); ++k) {
      if (k) out.push_back(',');
      const Written& fact = facts_[order_[k]];
      out.append(text_, fact.begin, fact.end - fact.begin);
    }
    return {};
  }

 private:
  struct Written {
    size_t begin;      // the fact's JSON in text_
    size_t end;
    size_t key;        // its kind, then its date text, in keys_
    size_t kind_size;
  };

  explicit PersonFacts(Statement stmt) : stmt_(std::move(stmt)) {}

  std::string_view kind(size_t k) const { return std::string_view(keys_).substr(facts_[k].key, facts_[k].kind_size); }
  std::string_view date(size_t k) const {
    size_t begin = facts_[k].key + facts_[k].kind_size;
    size_t end = k + 1 < facts_.size() ? facts_[k + 1].key : keys_.size();
    return std::string_view(keys_).substr(begin, end - begin);
  }
  bool less(size_t a, size_t b) const {
    if (int c = kind(a).compare(kind(b)); c != 0) return c < 0;
    return date(a) < date(b);
  }

  Statement stmt_;
  std::string text_;
  std::string keys_;
  std::vector<Written> facts_;
  std::vector<size_t> order_;
};

// Writes every person of the tree, in order of name, each as its row comes.
Result<JsonText> write_everyone(const Connection& conn, const Opener& open, base::ListStream* stream) {
  // The answer is sized for all people only when it is to hold them all.
  size_t people_rows = 0;
  if (!stream) {
    auto count = row_count(conn, "people");
    if (!count) return fail(count.error());
    people_rows = *count;
  }
  auto variants = PersonVariants::prepare(conn);
  if (!variants) return fail(variants.error());
  auto facts = PersonFacts::prepare(conn);
  if (!facts) return fail(facts.error());

  PeopleWalkCache cache(conn);
  Background<Gathered> all_variants;
  Background<Gathered> all_facts;

  JsonText answer;
  std::string& out = answer.text;
  out.push_back('[');
  base::ListRuns runs(out, stream, "");
  size_t rows = 0;
  auto stmt = prepare_people_search(conn, std::nullopt);
  if (!stmt) return fail(stmt.error());
  auto st = for_each_row_while(*stmt, [&](const Statement& s) -> Status {
    if (passes_may_start(runs)) {
      cache.grow();
      all_variants.start(open, gather_variants);
      all_facts.start(open, gather_facts);
    }
    std::string& item = runs.item();
    std::string_view id = s.text_view(0);
    put_text(item, "{\"id\":", id);
    put_text(item, ",\"name\":", s.text_view(1));
    item += ",\"variants\":[";
    if (const Gathered* g = all_variants.ready()) {
      g->put(item, id);
    } else if (auto st = variants->put(item, id); !st) {
      return st;
    }
    put_text(item, "],\"notes\":", s.text_view(2));
    put_person_status(item, s, 3);
    item += ",\"facts\":[";
    if (const Gathered* g = all_facts.ready()) {
      g->put(item, id);
    } else if (auto st = facts->put(item, id); !st) {
      return st;
    }
    item += "]}";
    runs.item_done();
    // Sized once from the first people, unless they are handed on: the answer then keeps only the
    // last of them.
    if (++rows == 64 && !runs.streaming() && people_rows > rows) {
      out.reserve(out.size() / rows * people_rows * 5 / 4 + 4096);
      prefer_huge_pages(out);
    }
    return {};
  });
  if (!st) return fail(st.error());
  runs.finish();
  out.push_back(']');
  return answer;
}

}  // namespace

Result<JsonText> list_people_json_from(const Connection& conn, const std::optional<std::string>& search,
                                       base::ListStream* stream) {
  // A search lists few people: they are read as list_people_from reads them, and written out whole.
  if (search_pattern(search) != "%%") {
    auto people = list_people_from(conn, search);
    if (!people) return fail(people.error());
    return JsonText{to_json_text(*people)};
  }
  return base::write_handing_on(stream, [&](base::ListStream* to) { return write_everyone(conn, nullptr, to); });
}

Result<JsonText> list_people_json(const Store& store, std::string_view tree_id,
                                  const std::optional<std::string>& search, base::ListStream* stream) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  if (search_pattern(search) != "%%") return list_people_json_from(*conn, search, nullptr);
  // The variants and facts are read in passes of their own while the people are written.
  Opener open = readers_of(store, tree_id);
  return base::write_handing_on(stream, [&](base::ListStream* to) { return write_everyone(*conn, open, to); });
}

namespace {

constexpr const char* kSummaryPeople =
    "SELECT id,name,living_status,sex,preferred_birth_fact_id,version FROM people ORDER BY name";

// The first birth and death date of each person (smallest date text) come from one pass over the
// tree's facts: a sub-query per person grows faster than the tree does.
template <class Map>
Status first_life_dates(const Connection& conn, const Map& position, std::vector<std::optional<std::string>>& births,
                        std::vector<std::optional<std::string>>& deaths) {
  auto stmt = conn.prepare("SELECT person_id,kind,date_text FROM facts WHERE kind='birth' OR kind='death'");
  if (!stmt) return fail(stmt.error());
  return for_each_row(*stmt, [&](const Statement& s) {
    auto it = position.find(s.text_view(0));
    if (it == position.end()) return;
    auto& first = s.text_view(1) == "birth" ? births[it->second] : deaths[it->second];
    std::string_view date = s.text_view(2);
    if (!first || date < *first) first = std::string(date);
  });
}

}  // namespace

Result<std::vector<Person>> list_people_summaries_from(const Connection& conn) {
  std::vector<Person> people;
  {
    auto stmt = conn.prepare(kSummaryPeople);
    if (!stmt) return fail(stmt.error());
    auto st = for_each_row(*stmt, [&](const Statement& s) {
      Person p;
      p.id = s.text(0);
      p.name = s.text(1);
      p.living_status = s.text(2);
      p.sex = s.text(3);
      p.preferred_birth_fact_id = s.optional_text(4);
      p.version = s.int64(5);
      people.push_back(std::move(p));
    });
    if (!st) return fail(st.error());
  }
  if (people.empty()) return people;
  auto position = positions_of(people);
  std::vector<std::optional<std::string>> births(people.size()), deaths(people.size());
  if (auto st = first_life_dates(conn, position, births, deaths); !st) return fail(st.error());
  for (size_t i = 0; i < people.size(); ++i) {
    Person& p = people[i];
    if (births[i]) p.facts.push_back(Fact{"", p.id, "birth", std::move(*births[i]), "", "", "", std::nullopt});
    if (deaths[i]) p.facts.push_back(Fact{"", p.id, "death", std::move(*deaths[i]), "", "", "", std::nullopt});
  }
  return people;
}

Result<TreeCore> load_tree_core(const Store& store, std::string_view tree_id) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  TreeCore core;
  auto people = list_people_summaries_from(*conn);
  if (!people) return fail(people.error());
  core.people = std::move(*people);
  auto relationships = list_relationships_from(*conn);
  if (!relationships) return fail(relationships.error());
  core.relationships = std::move(*relationships);
  auto home = home_person_id_from(*conn);
  if (!home) return fail(home.error());
  core.home_person_id = std::move(*home);
  return core;
}

namespace {

// The first birth and death date of many people (smallest date text), from one pass over the facts.
struct LifeDates {
  explicit LifeDates(size_t people) : owners(people) { lives.reserve(people); }
  Owners owners;
  std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> lives;
};

// Keeps the date if it is the first of its kind so far.
void keep_first(std::pair<std::optional<std::string>, std::optional<std::string>>& life, std::string_view kind,
                std::string_view date) {
  auto& first = kind == "birth" ? life.first : life.second;
  if (!first || date < *first) first = std::string(date);
}

Status gather_life_dates(const Connection& conn, LifeDates& g, const std::atomic<bool>& stop) {
  auto stmt = conn.prepare("SELECT person_id,kind,date_text FROM facts WHERE kind='birth' OR kind='death'");
  if (!stmt) return fail(stmt.error());
  return for_each_row_while(*stmt, [&](const Statement& s) -> Status {
    if (stop.load(std::memory_order_relaxed)) return stopped();
    uint32_t owner = g.owners.of(s.text_view(0));
    if (owner == g.lives.size()) g.lives.emplace_back();
    keep_first(g.lives[owner], s.text_view(1), s.text_view(2));
    return {};
  });
}

// One person's first birth and death date, through the index on person and kind.
class PersonLifeDates {
 public:
  static Result<PersonLifeDates> prepare(const Connection& conn) {
    auto stmt = conn.prepare("SELECT kind,date_text FROM facts WHERE person_id=?1 AND (kind='birth' OR kind='death')");
    if (!stmt) return fail(stmt.error());
    return PersonLifeDates(std::move(*stmt));
  }

  Result<std::pair<std::optional<std::string>, std::optional<std::string>>> of(std::string_view person_id) {
    stmt_.reset();
    stmt_.bind(1, person_id);
    std::pair<std::optional<std::string>, std::optional<std::string>> life;
    auto st = for_each_row(stmt_, [&](const Statement& s) { keep_first(life, s.text_view(0), s.text_view(1)); });
    if (!st) return fail(st.error());
    return life;
  }

 private:
  explicit PersonLifeDates(Statement stmt) : stmt_(std::move(stmt)) {}
  Statement stmt_;
};

// Writes the relationships in the table's order into `out` at its end (the answer, sized with room
// for them), or in runs to `stream`.
Status write_relationships(const Connection& conn, std::string& out, base::ListStream* stream) {
  base::ListRuns runs(out, stream, "relationships");
  auto stmt = conn.prepare("SELECT id,from_id,to_id,kind,provenance,source_id FROM relationships ORDER BY rowid");
  if (!stmt) return fail(stmt.error());
  auto st = for_each_row(*stmt, [&](const Statement& s) {
    std::string& item = runs.item();
    put_text(item, "{\"id\":", s.text_view(0));
    put_text(item, ",\"fromId\":", s.text_view(1));
    put_text(item, ",\"toId\":", s.text_view(2));
    put_text(item, ",\"kind\":", s.text_view(3));
    put_text(item, ",\"provenance\":", s.text_view(4));
    put_optional_text(item, ",\"sourceId\":", s, 5);
    item.push_back('}');
    runs.item_done();
  });
  if (!st) return st;
  runs.finish();
  return {};
}

// The relationships written on a connection of their own while the people are, kept until the
// people are done. Should that fail, or not have been started, they are written on the caller's
// connection after the people. They are kept in runs even when the answer is to hold them, so that
// they are never held twice over while they are copied into it.
class RelationshipsAside {
 public:
  explicit RelationshipsAside(base::ListStream* stream) : kept_(stream ? stream->run_size() : kCopiedRun) {}

  void start(const Opener& open) {
    if (!open || done_.valid()) return;
    done_ = std::async(std::launch::async, [this, open]() -> Status {
      auto own = open();
      if (!own) return fail(own.error());
      return write_relationships(*own, text_, &kept_);
    });
  }
  ~RelationshipsAside() {
    if (done_.valid()) done_.wait();
  }
  RelationshipsAside(const RelationshipsAside&) = delete;
  RelationshipsAside& operator=(const RelationshipsAside&) = delete;

  // Hands on the runs and appends the items left; written here when they were not aside.
  Status put(const Connection& conn, std::string& out, base::ListStream* stream) {
    if (done_.valid() && done_.get()) {
      if (stream) {
        kept_.hand_on(*stream);
      } else if (kept_.append_to(out) && !text_.empty()) {
        out.push_back(',');
      }
      out += text_;
      return {};
    }
    return write_relationships(conn, out, stream);
  }

 private:
  static constexpr size_t kCopiedRun = 64 * 1024;
  base::KeptRuns kept_;
  std::string text_;
  std::future<Status> done_;
};

Result<JsonText> write_tree_core(const Connection& conn, const Opener& open, base::ListStream* stream) {
  // The answer is sized for the whole tree only when it is to hold it all.
  size_t people_rows = 0;
  size_t relationship_rows = 0;
  if (!stream) {
    auto people = row_count(conn, "people");
    if (!people) return fail(people.error());
    auto relationships = row_count(conn, "relationships");
    if (!relationships) return fail(relationships.error());
    people_rows = *people;
    relationship_rows = *relationships;
  }
  auto life_dates = PersonLifeDates::prepare(conn);
  if (!life_dates) return fail(life_dates.error());

  PeopleWalkCache cache(conn);
  Background<LifeDates> all_life_dates;
  RelationshipsAside relationships(stream);

  JsonText answer;
  std::string& out = answer.text;
  out += "{\"people\":[";
  {
    base::ListRuns runs(out, stream, "people");
    auto put_life_fact = [](std::string& item, std::string_view id, std::string_view kind, const std::string& date) {
      put_text(item, "{\"id\":\"\",\"personId\":", id);
      item += ",\"kind\":\"";
      item += kind;
      put_text(item, "\",\"dateText\":", date);
      item += ",\"place\":\"\",\"detail\":\"\",\"provenance\":\"\",\"sourceId\":null}";
    };
    size_t rows = 0;
    auto stmt = conn.prepare(kSummaryPeople);
    if (!stmt) return fail(stmt.error());
    auto st = for_each_row_while(*stmt, [&](const Statement& s) -> Status {
      if (passes_may_start(runs)) {
        cache.grow();
        all_life_dates.start(open, gather_life_dates);
        relationships.start(open);
      }
      std::string& item = runs.item();
      std::string_view id = s.text_view(0);
      put_text(item, "{\"id\":", id);
      put_text(item, ",\"name\":", s.text_view(1));
      item += ",\"variants\":[],\"notes\":\"\"";
      put_person_status(item, s, 2);
      item += ",\"facts\":[";
      auto put_life = [&](const std::optional<std::string>& birth, const std::optional<std::string>& death) {
        if (birth) put_life_fact(item, id, "birth", *birth);
        if (birth && death) item.push_back(',');
        if (death) put_life_fact(item, id, "death", *death);
      };
      if (const LifeDates* g = all_life_dates.ready()) {
        if (auto owner = g->owners.find(id)) put_life(g->lives[*owner].first, g->lives[*owner].second);
      } else {
        auto life = life_dates->of(id);
        if (!life) return fail(life.error());
        put_life(life->first, life->second);
      }
      item += "]}";
      runs.item_done();
      // Sized once from the first summaries, with room for relationships of plain ids and words,
      // unless the people are handed on. What stays unused is never touched.
      if (++rows == 64 && !runs.streaming()) {
        out.reserve(out.size() / rows * std::max(people_rows, rows) * 5 / 4 + relationship_rows * 256 + 4096);
        prefer_huge_pages(out);
      }
      return {};
    });
    if (!st) return fail(st.error());
    runs.finish();
  }
  out += "],\"relationships\":[";
  if (auto st = relationships.put(conn, out, stream); !st) return fail(st.error());
  out += "],\"homePersonId\":";
  auto home = home_person_id_from(conn);
  if (!home) return fail(home.error());
  write_json(out, *home);
  out.push_back('}');
  return answer;
}

}  // namespace

Result<JsonText> load_tree_core_json(const Store& store, std::string_view tree_id, base::ListStream* stream) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  // The first life dates and the relationships are read in passes of their own while the people are
  // written.
  Opener open = readers_of(store, tree_id);
  return base::write_handing_on(stream, [&](base::ListStream* to) { return write_tree_core(*conn, open, to); });
}

namespace {

// The refusal for the first text of the input that is longer than a stored text may be, or nothing.
std::string overlong_text(std::string_view name, const PersonInput& input) {
  auto over = [](std::string_view text, size_t limit) { return text.size() > limit && base::char_count(text) > limit; };
  auto sentence = [](const char* what, size_t limit) {
    return std::string(what) + " can be at most " + std::to_string(limit) + " characters long";
  };
  if (over(name, base::kMaxShortTextChars)) return sentence("A name", base::kMaxShortTextChars);
  for (const auto& variant : input.variants) {
    if (over(base::trim_view(variant), base::kMaxShortTextChars)) return sentence("A name variant", base::kMaxShortTextChars);
  }
  if (over(input.sex, base::kMaxShortTextChars)) return sentence("Sex", base::kMaxShortTextChars);
  if (over(input.notes, base::kMaxLongTextChars)) return sentence("Notes", base::kMaxLongTextChars);
  for (const auto& fact : input.facts) {
    if (over(fact.kind, base::kMaxShortTextChars)) return sentence("A fact's kind", base::kMaxShortTextChars);
    if (over(fact.date_text, base::kMaxShortTextChars)) return sentence("A fact's date", base::kMaxShortTextChars);
    if (over(fact.place, base::kMaxShortTextChars)) return sentence("A fact's place", base::kMaxShortTextChars);
    if (over(fact.detail, base::kMaxLongTextChars)) return sentence("A fact's detail", base::kMaxLongTextChars);
  }
  return {};
}

}  // namespace

Result<Person> save_person(const Store& store, std::string_view tree_id, PersonInput input) {
  std::string name = base::trim(input.name);
  if (name.empty()) return fail("Enter a person's name");
  if (input.living_status != "living" && input.living_status != "deceased" && input.living_status != "unknown") {
    return fail("Invalid living status");
  }
  if (auto too_long = overlong_text(name, input); !too_long.empty()) return fail(too_long);
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  std::string person_id;
  {
    auto tx = Transaction::begin(*conn);
    if (!tx) return fail(tx.error());
    person_id = input.id ? *input.id : base::id();
    auto existed = query_int(*conn, "SELECT EXISTS(SELECT 1 FROM people WHERE id=?1)", person_id);
    if (!existed) return fail(existed.error());
    Status written =
        *existed ? execute(*conn,
                           "UPDATE people SET name=?1,notes=?2,living_status=?3,sex=?4,version=version+1 WHERE id=?5",
                           name, input.notes, input.living_status, input.sex, person_id)
                 : execute(*conn, "INSERT INTO people(id,name,notes,living_status,sex) VALUES(?1,?2,?3,?4,?5)",
                           person_id, name, input.notes, input.living_status, input.sex);
    if (!written) return fail(written.error());

    if (auto st = execute(*conn, "DELETE FROM names WHERE person_id=?1", person_id); !st) return fail(st.error());
    {
      auto insert = conn->prepare("INSERT INTO names(id,person_id,value) VALUES(?1,?2,?3)");
      if (!insert) return fail(insert.error());
      for (const auto& variant : input.variants) {
        std::string value = base::trim(variant);
        if (value.empty()) continue;
        insert->reset();
        insert->bind_all(base::id(), person_id, value);
        if (auto st = insert->run(); !st) return fail(st.error());
      }
    }

    std::unordered_set<std::string> kept;
    for (const auto& fact : input.facts) {
      if (fact.id) kept.insert(*fact.id);
    }
    std::vector<std::string> stale;
    {
      auto stmt = conn->prepare("SELECT id FROM facts WHERE person_id=?1");
      if (!stmt) return fail(stmt.error());
      stmt->bind(1, person_id);
      auto st = for_each_row(*stmt, [&](const Statement& s) {
        std::string fact_id = s.text(0);
        if (!kept.contains(fact_id)) stale.push_back(std::move(fact_id));
      });
      if (!st) return fail(st.error());
    }
    for (const auto& fact_id : stale) {
      if (auto st = execute(*conn, "DELETE FROM facts WHERE id=?1", fact_id); !st) return fail(st.error());
    }

    for (const auto& fact : input.facts) {
      if (base::is_blank(fact.kind)) continue;
      if (!fact.id) {
        if (base::is_blank(fact.date_text) && base::is_blank(fact.place) && base::is_blank(fact.detail)) continue;
        auto st = execute(*conn,
                          "INSERT INTO facts(id,person_id,kind,date_text,place,detail,provenance,source_id) "
                          "VALUES(?1,?2,?3,?4,?5,?6,'user',?7)",
                          base::id(), person_id, fact.kind, fact.date_text, fact.place, fact.detail, fact.source_id);
        if (!st) return fail(st.error());
        continue;
      }
      auto st = execute(*conn,
                        "UPDATE facts SET kind=?1,date_text=?2,place=?3,detail=?4,source_id=?5,version=version+1 "
                        "WHERE id=?6 AND person_id=?7",
                        fact.kind, fact.date_text, fact.place, fact.detail, fact.source_id, *fact.id, person_id);
      if (!st) return fail(st.error());
      if (conn->changes() == 0) return fail("Fact does not belong to this person");
    }

    auto cleared = execute(*conn,
                           "UPDATE people SET preferred_birth_fact_id=NULL WHERE id=?1 AND preferred_birth_fact_id IS "
                           "NOT NULL AND NOT EXISTS(SELECT 1 FROM facts WHERE id=people.preferred_birth_fact_id AND "
                           "person_id=?1 AND kind='birth')",
                           person_id);
    if (!cleared) return fail(cleared.error());

    auto recorded = change(*conn, *existed ? "Updated person" : "Added person", "manual",
                           {ChangeSubject::person(person_id, name)});
    if (!recorded) return fail(recorded.error());
    if (auto st = tx->commit(); !st) return fail(st.error());
  }
  return get_person_from(*conn, person_id);
}

Result<std::vector<CleanupDependency>> preview_people_deletion(const Store& store, std::string_view tree_id,
                                                               const std::vector<std::string>& person_ids) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  std::vector<CleanupDependency> out;
  out.reserve(person_ids.size());
  for (const auto& person_id : person_ids) {
    auto name = query_text(*conn, "SELECT name FROM people WHERE id=?1", person_id);
    if (!name) return fail("A selected person was not found");
    auto relationships =
        query_int(*conn, "SELECT count(*) FROM relationships WHERE from_id=?1 OR to_id=?1", person_id);
    if (!relationships) return fail(relationships.error());
    auto facts = query_int(*conn, "SELECT count(*) FROM facts WHERE person_id=?1", person_id);
    if (!facts) return fail(facts.error());
    auto attachments = query_int(*conn, "SELECT count(*) FROM attachments WHERE person_id=?1", person_id);
    if (!attachments) return fail(attachments.error());
    out.push_back(CleanupDependency{person_id, std::move(*name), *relationships, *facts, *attachments});
  }
  return out;
}

Status delete_people(const Store& store, std::string_view tree_id, const std::vector<std::string>& person_ids) {
  if (person_ids.empty()) return fail("Select at least one person to delete");
  auto preview = preview_people_deletion(store, tree_id, person_ids);
  if (!preview) return fail(preview.error());
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto tx = Transaction::begin(*conn);
  if (!tx) return fail(tx.error());
  std::vector<ChangeSubject> subjects;
  subjects.reserve(preview->size());
  for (const auto& entry : *preview) {
    if (auto st = execute(*conn, "DELETE FROM people WHERE id=?1", entry.person_id); !st) return fail(st.error());
    subjects.push_back(ChangeSubject::person(entry.person_id, entry.name));
  }
  size_t count = preview->size();
  std::string summary = "Deleted " + std::to_string(count) + " cleanup record" + (count == 1 ? "" : "s");
  auto recorded = change(*conn, summary, "cleanup", subjects);
  if (!recorded) return fail(recorded.error());
  return tx->commit();
}

}  // namespace db
