/*
 * Reads a tree's people once and gives each a position, with its id and its name. The
 * relationships are read later, once, at the first call that needs them, so a caller that never
 * asks for family context never reads them. Each person then holds up to three people at each end,
 * and `family_context` joins those names. `name_ranks` turns the name order into numbers for the
 * queue's sort.
 */
#include "places/review_people.h"

#include <algorithm>

#include "places/lookups.h"

namespace places {

Result<TreePeople> TreePeople::read(const db::Connection& conn) {
  TreePeople out(conn);
  auto count = db::row_count(conn, "people");
  if (!count) return fail(count.error());
  out.ids_.reserve(*count);
  out.people_.reserve(*count);
  auto people = conn.prepare("SELECT id,name FROM people");
  if (!people) return fail(people.error());
  while (true) {
    auto row = people->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    // A row whose id `ids_` has already met adds no person, so the first row with that id gives
    // the name. Names are copied into the arena, and `people_` keeps views into it.
    if (out.ids_.add(people->text_view(0)).second) {
      out.people_.push_back(Person{.name = keep_in(*out.names_, people->text_view(1))});
    }
  }
  return out;
}

Status TreePeople::read_relationships_once() {
  if (relationships_read_) return {};
  if (auto st = read_relationships(); !st) return fail(st.error());
  // The flag is set only after a read succeeds, so a failed read is tried again at the next call.
  relationships_read_ = true;
  return {};
}

Result<std::string> TreePeople::family_context(uint32_t person) {
  if (auto st = read_relationships_once(); !st) return fail(st.error());
  const Person& p = people_[person];
  std::string names;
  size_t named = 0;
  auto add = [&](uint32_t other) {
    if (named++) names += ", ";
    names += people_[other].name;
  };
  // The from-side names come first, then to-side ones until three are named. With 2 from and 3 to,
  // the answer has 2 from-side names and 1 to-side name.
  for (uint8_t i = 0; i < p.from_count; ++i) add(p.from[i]);
  for (uint8_t i = 0; i < p.to_count && named < kNames; ++i) add(p.to[i]);
  return names;
}

Status TreePeople::read_relationships() {
  auto links = conn_->prepare("SELECT from_id,to_id FROM relationships ORDER BY rowid");
  if (!links) return fail(links.error());
  while (true) {
    auto row = links->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto from = find(links->text_view(0));
    auto to = find(links->text_view(1));
    // A relationship whose either end names no person adds nothing to either side.
    if (!from || !to) continue;
    Person& start = people_[*from];
    // Past three, later rows are dropped, so the first three in row order stay.
    if (start.from_count < kNames) start.from[start.from_count++] = *to;
    // A relationship of a person with itself is met once, from its start.
    if (*from == *to) continue;
    Person& end = people_[*to];
    if (end.to_count < kNames) end.to[end.to_count++] = *from;
  }
  return {};
}

std::vector<uint32_t> name_ranks(const TreePeople& people, size_t count) {
  std::vector<uint32_t> order(count);
  for (uint32_t i = 0; i < count; ++i) order[i] = i;
  std::ranges::sort(order, [&](uint32_t a, uint32_t b) { return people.name(a) < people.name(b); });
  std::vector<uint32_t> rank(count);
  uint32_t r = 0;
  for (size_t k = 0; k < count; ++k) {
    // Equal names share a rank, and ranks leave no gaps. Names Ann, Bob, Ann at positions 0, 1, 2
    // give ranks 0, 1, 0.
    if (k > 0 && people.name(order[k]) != people.name(order[k - 1])) ++r;
    rank[order[k]] = r;
  }
  return rank;
}

}  // namespace places
