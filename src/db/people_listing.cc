// The people listing written straight from its rows.

#include "db/people.h"
#include "db/people_rows.h"

namespace db {

using namespace people_rows;

// ---------------------------------------------------------------------------------------------------
// The listings written straight from their rows. Each writes exactly the text that the records'
// own writers give (write_json of Person, Fact, Relationship, TreeCore): the same keys in the same
// order, text escaped by the same function, the rows read in the same order and put in the same
// order. Each person goes into the answer as its row comes; what is read for many people at once is
// kept as finished JSON text in a few large buffers instead of hundreds of thousands of small
// records.

namespace {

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

// The finished JSON text of many people's variants or facts, from one pass over their table, grouped
// by person.
struct Gathered {
  explicit Gathered(size_t people) : owners(people) {}
  base::TextNumbers owners;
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
    g.pieces.push_back(Piece{g.owners.number(s.text_view(0)), begin, g.text.size()});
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
    g.pieces.push_back(Piece{g.owners.number(s.text_view(1)), begin, g.text.size()});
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
    size_t begin;  // the fact's JSON in text_
    size_t end;
    size_t key;  // its kind, then its date text, in keys_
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

}  // namespace db
