#include "issues/tree_rows.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <new>
#include <tuple>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "base/huge_pages.h"
#include "issues/parallel.h"
#include "issues/rules.h"

namespace issues {

namespace {

// A table's largest rowid, or 0 for none. Found at once, where counting the rows reads the table.
int64_t last_rowid(const db::Connection& conn, const char* sql) {
  auto n = db::query_int(conn, sql);
  return n ? *n : 0;
}

// How many rows are likely to lie at or below a rowid, for sizing a list up front. Deleted rows
// leave it above the count; an outlandish one is trusted only up to a few million rows, past which
// the list grows as it is filled.
size_t expected_rows(int64_t upto) { return static_cast<size_t>(std::clamp<int64_t>(upto, 0, int64_t{1} << 22)); }

// The rows with rowids first..last, both included.
struct Rowids {
  int64_t first = std::numeric_limits<int64_t>::min();
  int64_t last = std::numeric_limits<int64_t>::max();
};

// The rowids of a long table cut in two, so that the halves can be read at the same time.
std::pair<Rowids, Rowids> halves(int64_t last_rowid) {
  const int64_t middle = std::max<int64_t>(last_rowid / 2, 0);
  return {Rowids{std::numeric_limits<int64_t>::min(), middle}, Rowids{middle + 1, std::numeric_limits<int64_t>::max()}};
}

// Every table is read in storage order and sorted here: a database sort, or a walk of the name
// index, over a large tree costs far more than sorting in memory. Equal names, variants and facts
// keep storage order, as the name index and the database's sorter give them.

Status read_people(const db::Connection& conn, Rowids rowids, std::vector<PersonRow>& stored, TextBlocks& texts) {
  auto people =
      conn.prepare("SELECT id,name,notes,sex,version FROM people WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid");
  if (!people) return fail(people.error());
  people->bind_all(rowids.first, rowids.last);
  return db::for_each_row(*people, [&](const db::Statement& row) {
    PersonRow p;
    p.id = texts.keep(row.text_view(0));
    p.name = texts.keep(row.text_view(1));
    p.notes = texts.keep(row.text_view(2));
    p.sex = texts.keep(row.text_view(3));
    p.version = row.int64(4);
    stored.push_back(std::move(p));
  });
}

// The people of both halves by name, equal names in storage order. Each half is sorted at once, and
// the two merged with the first half's first among equal names.
void order_people(std::vector<PersonRow> (&halves)[2], std::vector<PersonRow>& out) {
  const size_t first = halves[0].size();
  // The names sit next to their positions, so that comparing two does not reach into the records,
  // and their first bytes beside them, so that most comparisons do not reach into the texts.
  struct Keyed {
    uint64_t head;  // the name's first eight bytes, in their order, zeros past its end
    std::string_view name;
    uint32_t at;
  };
  std::vector<Keyed> order(first + halves[1].size());
  in_parallel(order.size(), [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const std::string_view name = i < first ? halves[0][i].name : halves[1][i - first].name;
      uint64_t head = 0;
      for (size_t b = 0; b < 8; ++b) {
        head = (head << 8) | (b < name.size() ? static_cast<unsigned char>(name[b]) : 0);
      }
      order[i] = {head, name, static_cast<uint32_t>(i)};
    }
  });
  // Equal heads leave the order to the whole names (a name may end, or hold a zero byte, early).
  auto by_name = [](const Keyed& a, const Keyed& b) {
    if (a.head != b.head) return a.head < b.head;
    return a.name < b.name;
  };
  auto second =
      std::async([&] { std::stable_sort(order.begin() + static_cast<ptrdiff_t>(first), order.end(), by_name); });
  std::stable_sort(order.begin(), order.begin() + static_cast<ptrdiff_t>(first), by_name);
  second.get();
  std::inplace_merge(order.begin(), order.begin() + static_cast<ptrdiff_t>(first), order.end(), by_name);
  // Each record moves once, many at a time.
  out.reserve(order.size());
  base::advise_huge_pages(out);
  out.resize(order.size());
  in_parallel(order.size(), [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      const uint32_t i = order[k].at;
      out[k] = std::move(i < first ? halves[0][i] : halves[1][i - first]);
    }
  });
}

using Facts = std::vector<std::pair<std::string_view, FactRow>>;  // with the person's id

// The persons' ids go to `owners`, which is needed only until the facts are handed out.
Status read_facts(const db::Connection& conn, Rowids rowids, Facts& out, TextBlocks& texts, TextBlocks& owners) {
  auto facts = conn.prepare(
      "SELECT id,person_id,kind,date_text,place,source_id FROM facts WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid");
  if (!facts) return fail(facts.error());
  facts->bind_all(rowids.first, rowids.last);
  return db::for_each_row(*facts, [&](const db::Statement& row) {
    std::optional<std::string_view> source;
    if (!row.is_null(5)) source = texts.keep(row.text_view(5));
    out.emplace_back(owners.keep(row.text_view(1)),
                     FactRow{texts.keep(row.text_view(0)), texts.keep(row.text_view(2)), texts.keep(row.text_view(3)),
                             texts.keep(row.text_view(4)), source});
  });
}

Status read_relationships(const db::Connection& conn, Rowids rowids, std::vector<RelationshipRow>& out,
                          TextBlocks& texts) {
  auto rels =
      conn.prepare("SELECT id,from_id,to_id,kind FROM relationships WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid");
  if (!rels) return fail(rels.error());
  rels->bind_all(rowids.first, rowids.last);
  return db::for_each_row(*rels, [&](const db::Statement& row) {
    out.push_back(RelationshipRow{texts.keep(row.text_view(0)), texts.keep(row.text_view(1)),
                                  texts.keep(row.text_view(2)), texts.keep(row.text_view(3))});
  });
}

// Sorts a person's short lists without the buffer a stable sort allocates: a tree has hundreds of
// thousands of them, most of a few items. Stable, as the name index and the database's sorter are.
template <class T, class Less>
void sort_short(std::vector<T>& items, Less less) {
  if (items.size() > 32) {
    std::stable_sort(items.begin(), items.end(), less);
    return;
  }
  for (size_t i = 1; i < items.size(); ++i) {
    for (size_t j = i; j > 0 && less(items[j], items[j - 1]); --j) std::swap(items[j], items[j - 1]);
  }
}

// Reads on a connection of its own, opened here, or on `conn` when no opener is given.
template <class Read>
Status on_own_connection(const std::function<Result<db::Connection>()>& open, const db::Connection& conn, Read read) {
  if (!open) return read(conn);
  auto own = open();
  if (!own) return fail(own.error());
  return read(*own);
}

}  // namespace

Result<TreeRows> load_tree_rows(const db::Connection& conn) { return load_tree_rows(conn, nullptr); }

Result<TreeRows> load_tree_rows(const db::Connection& conn, const std::function<Result<db::Connection>()>& open) {
  TreeRows rows;
  // With a way to open more connections, the facts and the relationships, the two longest tables,
  // are read while the people are, each in two halves at once. Each reader keeps its texts in
  // blocks of its own, all of which the rows take over at the end.
  struct FactsHalf {
    Rowids rowids;
    Facts facts;
    TextBlocks texts;
    TextBlocks owners;
  };
  struct RelationshipsHalf {
    Rowids rowids;
    std::vector<RelationshipRow> relationships;
    TextBlocks texts;
  };
  FactsHalf fact_halves[2];
  RelationshipsHalf relationship_halves[2];
  {
    const int64_t last_fact = last_rowid(conn, "SELECT max(rowid) FROM facts");
    std::tie(fact_halves[0].rowids, fact_halves[1].rowids) = halves(last_fact);
    fact_halves[0].facts.reserve(expected_rows(fact_halves[0].rowids.last));
    fact_halves[1].facts.reserve(expected_rows(last_fact - fact_halves[0].rowids.last));
    const int64_t last_relationship = last_rowid(conn, "SELECT max(rowid) FROM relationships");
    std::tie(relationship_halves[0].rowids, relationship_halves[1].rowids) = halves(last_relationship);
    rows.relationships.reserve(expected_rows(last_relationship));
    relationship_halves[1].relationships.reserve(expected_rows(last_relationship - relationship_halves[0].rowids.last));
    for (auto& half : fact_halves) base::advise_huge_pages(half.facts);
    base::advise_huge_pages(rows.relationships);
    base::advise_huge_pages(relationship_halves[1].relationships);
  }
  const auto policy = open ? std::launch::async : std::launch::deferred;
  std::vector<std::future<Status>> reads;
  for (auto& half : fact_halves) {
    reads.push_back(std::async(policy, [&open, &conn, &half = half] {
      return on_own_connection(open, conn, [&](const db::Connection& c) {
        return read_facts(c, half.rowids, half.facts, half.texts, half.owners);
      });
    }));
  }
  for (size_t h = 0; h < 2; ++h) {
    // The first half is read straight into the rows' list, the second then added to it.
    auto& into = h == 0 ? rows.relationships : relationship_halves[1].relationships;
    auto& half = relationship_halves[h];
    reads.push_back(std::async(policy, [&open, &conn, &half = half, &into = into] {
      return on_own_connection(
          open, conn, [&](const db::Connection& c) { return read_relationships(c, half.rowids, into, half.texts); });
    }));
  }
  // The people too, in two halves: the first here, while the second is read beside it.
  Status people_read;
  {
    struct PeopleHalf {
      Rowids rowids;
      std::vector<PersonRow> people;
      TextBlocks texts;
    };
    PeopleHalf people_halves[2];
    const int64_t last_person = last_rowid(conn, "SELECT max(rowid) FROM people");
    std::tie(people_halves[0].rowids, people_halves[1].rowids) = halves(last_person);
    // Sized up front: a list of 100,000 records grown by doubling copies every record several times.
    people_halves[0].people.reserve(expected_rows(people_halves[0].rowids.last));
    people_halves[1].people.reserve(expected_rows(last_person - people_halves[0].rowids.last));
    for (auto& half : people_halves) base::advise_huge_pages(half.people);
    auto second = std::async(policy, [&open, &conn, &half = people_halves[1]] {
      return on_own_connection(
          open, conn, [&](const db::Connection& c) { return read_people(c, half.rowids, half.people, half.texts); });
    });
    people_read = read_people(conn, people_halves[0].rowids, people_halves[0].people, rows.texts);
    Status second_read = second.get();
    if (people_read && !second_read) people_read = std::move(second_read);
    if (people_read) {
      std::vector<PersonRow> stored[2] = {std::move(people_halves[0].people), std::move(people_halves[1].people)};
      order_people(stored, rows.people);
    }
    rows.texts.adopt(std::move(people_halves[1].texts));
  }
  // The list position of the first person with each id.
  base::TextNumbers people_ids(rows.people.size(), base::TextNumbers::Keep::views);
  std::vector<size_t> first_at;
  first_at.reserve(rows.people.size());
  for (size_t i = 0; i < rows.people.size(); ++i) {
    if (people_ids.number(rows.people[i].id) == first_at.size()) first_at.push_back(i);
  }
  auto position = [&](std::string_view id) -> std::optional<size_t> {
    auto n = people_ids.find(id);
    if (!n) return std::nullopt;
    return first_at[*n];
  };
  if (people_read) {
    auto names = conn.prepare("SELECT person_id,value FROM names ORDER BY rowid");
    if (!names) {
      people_read = fail(names.error());
    } else {
      people_read = db::for_each_row(*names, [&](const db::Statement& row) {
        if (auto at = position(row.text_view(0))) {
          rows.people[*at].variants.push_back(rows.texts.keep(row.text_view(1)));
        }
      });
    }
  }
  // Every reader is waited for before anything is answered: they write into this call's lists.
  std::vector<Status> read_status;
  for (auto& read : reads) read_status.push_back(read.get());
  if (!people_read) return fail(people_read.error());
  for (auto& st : read_status) {
    if (!st) return fail(st.error());
  }
  rows.relationships.insert(rows.relationships.end(), relationship_halves[1].relationships.begin(),
                            relationship_halves[1].relationships.end());
  relationship_halves[1].relationships = {};

  // Handed to their people at once, so that no person's list grows by copying.
  {
    const size_t first_half = fact_halves[0].facts.size();
    const size_t count = first_half + fact_halves[1].facts.size();
    auto fact_at = [&](size_t f) -> auto& {
      return f < first_half ? fact_halves[0].facts[f] : fact_halves[1].facts[f - first_half];
    };
    // Finding each fact's person is most of the work, and each is found apart.
    std::vector<size_t> owner(count);
    in_parallel(count, [&](size_t begin, size_t end) {
      for (size_t f = begin; f < end; ++f) owner[f] = position(fact_at(f).first).value_or(SIZE_MAX);
    });
    // The facts numbered person by person, each person's in storage order; then each person takes
    // theirs, many people at once.
    const size_t people = rows.people.size();
    std::vector<size_t> starts(people + 1, 0);
    for (size_t at : owner) {
      if (at != SIZE_MAX) ++starts[at + 1];
    }
    for (size_t i = 0; i < people; ++i) starts[i + 1] += starts[i];
    std::vector<size_t> by_person(starts[people]);
    {
      std::vector<size_t> fill(starts.begin(), starts.end() - 1);
      for (size_t f = 0; f < count; ++f) {
        if (owner[f] != SIZE_MAX) by_person[fill[owner[f]]++] = f;
      }
    }
    in_parallel(people, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        auto& p = rows.people[i];
        p.facts.reserve(starts[i + 1] - starts[i]);
        for (size_t k = starts[i]; k < starts[i + 1]; ++k) p.facts.push_back(fact_at(by_person[k]).second);
        sort_short(p.variants, std::less<>());
        sort_short(p.facts, [](const FactRow& a, const FactRow& b) {
          if (a.kind != b.kind) return a.kind < b.kind;
          return a.date_text < b.date_text;
        });
      }
    });
    for (auto& half : fact_halves) {
      half.facts = {};
      half.owners = {};
    }
  }
  for (auto& half : fact_halves) rows.texts.adopt(std::move(half.texts));
  for (auto& half : relationship_halves) rows.texts.adopt(std::move(half.texts));
  return rows;
}

Result<TreeRows> load_rows_around(const db::Connection& conn, const std::vector<std::string>& person_ids) {
  auto rows = load_people_around(conn, person_ids);
  if (!rows) return fail(rows.error());
  nlohmann::json ids = person_ids;
  auto stmt = conn.prepare(
      "SELECT id,from_id,to_id,kind FROM relationships WHERE from_id IN (SELECT value FROM json_each(?1)) "
      "OR to_id IN (SELECT value FROM json_each(?1)) ORDER BY rowid");
  if (!stmt) return fail(stmt.error());
  stmt->bind_all(ids.dump());
  auto links = db::for_each_row(*stmt, [&](db::Statement& row) {
    rows->relationships.push_back(
        RelationshipRow{rows->texts.keep(row.text_view(0)), rows->texts.keep(row.text_view(1)),
                        rows->texts.keep(row.text_view(2)), rows->texts.keep(row.text_view(3))});
  });
  if (!links) return fail(links.error());
  return rows;
}

Result<TreeRows> load_people_around(const db::Connection& conn, const std::vector<std::string>& person_ids) {
  TreeRows rows;
  nlohmann::json ids = person_ids;
  const std::string wanted = ids.dump();
  auto read = [&](const char* sql, auto&& take) -> Status {
    auto stmt = conn.prepare(sql);
    if (!stmt) return fail(stmt.error());
    stmt->bind_all(wanted);
    return db::for_each_row(*stmt, take);
  };
  std::vector<PersonRow> stored;
  auto people = read(
      "SELECT id,name,notes,sex,version FROM people WHERE id IN (SELECT value FROM json_each(?1)) "
      "ORDER BY rowid",
      [&](db::Statement& row) {
        PersonRow p;
        p.id = rows.texts.keep(row.text_view(0));
        p.name = rows.texts.keep(row.text_view(1));
        p.notes = rows.texts.keep(row.text_view(2));
        p.sex = rows.texts.keep(row.text_view(3));
        p.version = row.int64(4);
        stored.push_back(std::move(p));
      });
  if (!people) return fail(people.error());
  // In the whole tree's order: by name, equal names in storage order.
  std::stable_sort(stored.begin(), stored.end(),
                   [](const PersonRow& a, const PersonRow& b) { return a.name < b.name; });
  rows.people = std::move(stored);
  // A fact or name belongs to the first person listed with its id, as in the whole tree.
  std::unordered_map<std::string_view, PersonRow*> owners;
  owners.reserve(rows.people.size());
  for (auto& p : rows.people) owners.try_emplace(p.id, &p);
  auto owner = [&](std::string_view id) -> PersonRow* {
    auto at = owners.find(id);
    return at == owners.end() ? nullptr : at->second;
  };
  auto names = read(
      "SELECT person_id,value FROM names WHERE person_id IN (SELECT value FROM json_each(?1)) "
      "ORDER BY rowid",
      [&](db::Statement& row) {
        if (PersonRow* p = owner(row.text_view(0))) p->variants.push_back(rows.texts.keep(row.text_view(1)));
      });
  if (!names) return fail(names.error());
  auto facts = read(
      "SELECT id,person_id,kind,date_text,place,source_id FROM facts "
      "WHERE person_id IN (SELECT value FROM json_each(?1)) ORDER BY rowid",
      [&](db::Statement& row) {
        PersonRow* p = owner(row.text_view(1));
        if (!p) return;
        std::optional<std::string_view> source;
        if (!row.is_null(5)) source = rows.texts.keep(row.text_view(5));
        p->facts.push_back(FactRow{rows.texts.keep(row.text_view(0)), rows.texts.keep(row.text_view(2)),
                                   rows.texts.keep(row.text_view(3)), rows.texts.keep(row.text_view(4)), source});
      });
  if (!facts) return fail(facts.error());
  for (auto& p : rows.people) {
    sort_short(p.variants, std::less<>());
    sort_short(p.facts, [](const FactRow& a, const FactRow& b) {
      if (a.kind != b.kind) return a.kind < b.kind;
      return a.date_text < b.date_text;
    });
  }
  return rows;
}

std::string concat(std::initializer_list<std::string_view> parts) {
  size_t size = 0;
  for (auto part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  for (auto part : parts) out.append(part);
  return out;
}

std::string_view TextBlocks::keep(std::string_view text) {
  // The first block is small, for the few texts of a lookup. A large tree's rows hold hundreds of
  // megabytes of texts: later blocks are of the size of a large page, and asked to be backed by
  // one, so that filling them costs a page fault every two megabytes rather than every four
  // kilobytes. Long texts (rare) get a block of their own, so that a block is never left mostly unused.
  constexpr size_t kFirstBlock = 256 * 1024;
  constexpr size_t kBlock = 2 * 1024 * 1024;
  if (text.empty()) return std::string_view("");
  if (text.size() > left_) {
    const size_t size = blocks_.empty() ? kFirstBlock : kBlock;
    if (text.size() > kFirstBlock / 8) {
      std::unique_ptr<char[], Free> own(static_cast<char*>(std::malloc(text.size())));
      if (!own) throw std::bad_alloc();
      std::memcpy(own.get(), text.data(), text.size());
      blocks_.push_back(std::move(own));
      return {blocks_.back().get(), text.size()};
    }
    std::unique_ptr<char[], Free> block(
        static_cast<char*>(size == kBlock ? std::aligned_alloc(kBlock, kBlock) : std::malloc(size)));
    if (!block) throw std::bad_alloc();
    if (size == kBlock) base::advise_huge_pages(block.get(), kBlock);
    blocks_.push_back(std::move(block));
    free_ = blocks_.back().get();
    left_ = size;
  }
  char* at = free_;
  std::memcpy(at, text.data(), text.size());
  free_ += text.size();
  left_ -= text.size();
  return {at, text.size()};
}

void TextBlocks::Free::operator()(char* block) const { std::free(block); }

void TextBlocks::adopt(TextBlocks&& other) {
  for (auto& block : other.blocks_) blocks_.push_back(std::move(block));
  other.blocks_.clear();
  other.free_ = nullptr;
  other.left_ = 0;
}

TreeIndex::TreeIndex(const TreeRows& rows)
    : rows_(rows), nodes_(rows.people.size() + rows.relationships.size() / 8 + 16, base::TextNumbers::Keep::views) {
  for (const auto& p : rows.people) nodes_.add(p.id);
  // The ends are looked up many at a time; an end that names no person (rare) is numbered after,
  // in the links' order, as one by one would have numbered it.
  constexpr uint32_t kMissing = UINT32_MAX;
  ends_.resize(rows.relationships.size());
  in_parallel(rows.relationships.size(), [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const auto& r = rows.relationships[i];
      ends_[i] = {nodes_.find(r.from_id).value_or(kMissing), nodes_.find(r.to_id).value_or(kMissing)};
    }
  });
  for (size_t i = 0; i < ends_.size(); ++i) {
    auto& [from, to] = ends_[i];
    if (from == kMissing) from = nodes_.number(rows.relationships[i].from_id);
    if (to == kMissing) to = nodes_.number(rows.relationships[i].to_id);
  }
  const size_t n = nodes_.size();
  offsets_.assign(n + 1, 0);
  for (const auto& [from, to] : ends_) {
    ++offsets_[from + 1];
    if (to != from) ++offsets_[to + 1];
  }
  for (size_t i = 0; i < n; ++i) offsets_[i + 1] += offsets_[i];
  positions_.resize(offsets_[n]);
  std::vector<uint32_t> fill(offsets_.begin(), offsets_.end() - 1);
  for (size_t i = 0; i < ends_.size(); ++i) {
    const auto [from, to] = ends_[i];
    positions_[fill[from]++] = i;
    if (to != from) positions_[fill[to]++] = i;
  }
  births_.resize(rows.people.size());
  in_parallel(rows.people.size(), [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) births_[i] = birth(rows.people[i].facts);
  });
}

const PersonRow* TreeIndex::person(std::string_view id) const {
  auto n = node(id);
  if (!n || *n >= rows_.people.size()) return nullptr;
  return &rows_.people[*n];
}

bool TreeIndex::has_parent_link(uint32_t from, uint32_t to) const {
  for (size_t i : relationships_at(from)) {
    if (ends_[i] == std::pair(from, to) && is_parent_kind(rows_.relationships[i].kind)) return true;
  }
  return false;
}

}  // namespace issues
