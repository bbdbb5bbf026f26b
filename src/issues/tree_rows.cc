#include "issues/tree_rows.h"

#include <algorithm>
#include <cstdint>
#include <future>

#include "issues/rules.h"

namespace issues {

namespace {

size_t count_rows(const db::Connection& conn, const char* sql) {
  auto n = db::query_int(conn, sql);
  return n && *n > 0 ? static_cast<size_t>(*n) : 0;
}

// Every table is read in storage order and sorted here: a database sort, or a walk of the name
// index, over a large tree costs far more than sorting in memory. Equal names, variants and facts
// keep storage order, as the name index and the database's sorter give them.

Status read_people(const db::Connection& conn, std::vector<PersonRow>& out) {
  auto people = conn.prepare("SELECT id,name,notes,sex,version FROM people ORDER BY rowid");
  if (!people) return fail(people.error());
  std::vector<PersonRow> stored;
  // Sized up front: a list of 100,000 records grown by doubling copies every record several times.
  stored.reserve(count_rows(conn, "SELECT count(*) FROM people"));
  for (;;) {
    auto row = people->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    PersonRow p;
    p.id = people->text(0);
    p.name = people->text(1);
    p.notes = people->text(2);
    p.sex = people->text(3);
    p.version = people->int64(4);
    stored.push_back(std::move(p));
  }
  // Sorted by position, so that each record moves once.
  std::vector<uint32_t> order(stored.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return stored[a].name < stored[b].name; });
  out.reserve(stored.size());
  for (uint32_t i : order) out.push_back(std::move(stored[i]));
  return {};
}

using Facts = std::vector<std::pair<std::string, FactRow>>;  // with the person's id

Status read_facts(const db::Connection& conn, Facts& out) {
  auto facts = conn.prepare("SELECT id,person_id,kind,date_text,place,source_id FROM facts ORDER BY rowid");
  if (!facts) return fail(facts.error());
  out.reserve(count_rows(conn, "SELECT count(*) FROM facts"));
  for (;;) {
    auto row = facts->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    out.emplace_back(facts->text(1), FactRow{facts->text(0), facts->text(2), facts->text(3), facts->text(4),
                                             facts->optional_text(5)});
  }
  return {};
}

Status read_relationships(const db::Connection& conn, std::vector<RelationshipRow>& out) {
  auto rels = conn.prepare("SELECT id,from_id,to_id,kind FROM relationships ORDER BY rowid");
  if (!rels) return fail(rels.error());
  out.reserve(count_rows(conn, "SELECT count(*) FROM relationships"));
  for (;;) {
    auto row = rels->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    out.push_back(RelationshipRow{rels->text(0), rels->text(1), rels->text(2), rels->text(3)});
  }
  return {};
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
Status on_own_connection(const std::function<Result<db::Connection>()>& open, const db::Connection& conn,
                         Read read) {
  if (!open) return read(conn);
  auto own = open();
  if (!own) return fail(own.error());
  return read(*own);
}

}  // namespace

Result<TreeRows> load_tree_rows(const db::Connection& conn) { return load_tree_rows(conn, nullptr); }

Result<TreeRows> load_tree_rows(const db::Connection& conn, const std::function<Result<db::Connection>()>& open) {
  TreeRows rows;
  Facts facts;
  // With a way to open more connections, the facts and the relationships, the two longest tables,
  // are read while the people are.
  const auto policy = open ? std::launch::async : std::launch::deferred;
  auto facts_read = std::async(policy, [&] {
    return on_own_connection(open, conn, [&](const db::Connection& c) { return read_facts(c, facts); });
  });
  auto relationships_read = std::async(policy, [&] {
    return on_own_connection(open, conn,
                             [&](const db::Connection& c) { return read_relationships(c, rows.relationships); });
  });
  Status people_read = read_people(conn, rows.people);
  std::unordered_map<std::string_view, size_t> position;
  position.reserve(rows.people.size());
  for (size_t i = 0; i < rows.people.size(); ++i) position.emplace(rows.people[i].id, i);
  if (people_read) {
    auto names = conn.prepare("SELECT person_id,value FROM names ORDER BY rowid");
    if (!names) {
      people_read = fail(names.error());
    } else {
      for (;;) {
        auto row = names->step();
        if (!row) {
          people_read = fail(row.error());
          break;
        }
        if (!*row) break;
        auto it = position.find(names->text_view(0));
        if (it != position.end()) rows.people[it->second].variants.push_back(names->text(1));
      }
    }
  }
  // Both readers are waited for before anything is answered: they write into this call's lists.
  Status facts_status = facts_read.get();
  Status relationships_status = relationships_read.get();
  if (!people_read) return fail(people_read.error());
  if (!facts_status) return fail(facts_status.error());
  if (!relationships_status) return fail(relationships_status.error());

  // Handed to their people at once, so that no person's list grows by copying.
  {
    std::vector<size_t> owner(facts.size());
    std::vector<uint32_t> per_person(rows.people.size(), 0);
    for (size_t f = 0; f < facts.size(); ++f) {
      auto it = position.find(facts[f].first);
      owner[f] = it == position.end() ? SIZE_MAX : it->second;
      if (it != position.end()) ++per_person[it->second];
    }
    for (size_t i = 0; i < rows.people.size(); ++i) rows.people[i].facts.reserve(per_person[i]);
    for (size_t f = 0; f < facts.size(); ++f) {
      if (owner[f] != SIZE_MAX) rows.people[owner[f]].facts.push_back(std::move(facts[f].second));
    }
    facts = {};
  }
  for (auto& p : rows.people) {
    sort_short(p.variants, std::less<>());
    sort_short(p.facts, [](const FactRow& a, const FactRow& b) {
      if (a.kind != b.kind) return a.kind < b.kind;
      return a.date_text < b.date_text;
    });
  }
  return rows;
}

TreeIndex::TreeIndex(const TreeRows& rows) : rows_(rows) {
  nodes_.reserve(rows.people.size() + 16);
  for (const auto& p : rows.people) nodes_.emplace(p.id, static_cast<uint32_t>(nodes_.size()));
  std::vector<std::pair<uint32_t, uint32_t>> ends;
  ends.reserve(rows.relationships.size());
  for (const auto& r : rows.relationships) {
    auto from = nodes_.emplace(r.from_id, static_cast<uint32_t>(nodes_.size())).first->second;
    auto to = nodes_.emplace(r.to_id, static_cast<uint32_t>(nodes_.size())).first->second;
    ends.emplace_back(from, to);
  }
  const size_t n = nodes_.size();
  offsets_.assign(n + 1, 0);
  for (const auto& [from, to] : ends) {
    ++offsets_[from + 1];
    if (to != from) ++offsets_[to + 1];
  }
  for (size_t i = 0; i < n; ++i) offsets_[i + 1] += offsets_[i];
  positions_.resize(offsets_[n]);
  std::vector<uint32_t> fill(offsets_.begin(), offsets_.end() - 1);
  for (size_t i = 0; i < ends.size(); ++i) {
    const auto [from, to] = ends[i];
    positions_[fill[from]++] = i;
    if (to != from) positions_[fill[to]++] = i;
  }
  births_.reserve(rows.people.size());
  for (const auto& p : rows.people) births_.push_back(birth(p.facts));
}

std::optional<uint32_t> TreeIndex::node(std::string_view id) const {
  auto it = nodes_.find(id);
  if (it == nodes_.end()) return std::nullopt;
  return it->second;
}

const PersonRow* TreeIndex::person(std::string_view id) const {
  auto n = node(id);
  if (!n || *n >= rows_.people.size()) return nullptr;
  return &rows_.people[*n];
}

std::span<const size_t> TreeIndex::relationships_of(std::string_view id) const {
  auto n = node(id);
  if (!n) return {};
  return std::span<const size_t>(positions_.data() + offsets_[*n], offsets_[*n + 1] - offsets_[*n]);
}

bool TreeIndex::has_link(std::string_view from, std::string_view to, bool parent_kind_only) const {
  for (size_t i : relationships_of(from)) {
    const auto& r = rows_.relationships[i];
    if (r.from_id == from && r.to_id == to && (!parent_kind_only || is_parent_kind(r.kind))) return true;
  }
  return false;
}

bool TreeIndex::has_parent_link(std::string_view from, std::string_view to) const { return has_link(from, to, true); }

bool TreeIndex::has_direct_link(std::string_view a, std::string_view b) const {
  return has_link(a, b, false) || has_link(b, a, false);
}

}  // namespace issues
