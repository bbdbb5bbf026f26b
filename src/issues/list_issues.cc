#include "issues/list_issues.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "db/changes.h"
#include "db/records.h"
#include "db/sqlite.h"
#include "issues/duplicate_keys.h"
#include "issues/duplicate_pairs.h"
#include "issues/duplicates.h"
#include "issues/listed_entries.h"
#include "issues/parallel.h"
#include "issues/rules.h"
#include "issues/tree_rows.h"

namespace issues {

Result<std::vector<Issue>> list_issues(const Store& store, const std::string& tree_id) {
  auto loaded = load(store, tree_id);
  if (!loaded) return fail(loaded.error());
  const TreeIndex index(loaded->rows);
  const int64_t revision = loaded->revision;
  std::vector<Issue> list;
  auto add = [&](Issue issue) -> Status {
    if (auto st = loaded->marks.apply(issue); !st) return st;
    list.push_back(std::move(issue));
    return {};
  };
  auto pairs = [&]() -> Status {
    const auto found = duplicate_pairs(index);
    list.reserve(list.size() + found.size() + loaded->rows.people.size());
    DuplicateEvidence evidence(index);
    for (uint64_t pair : found) {
      if (auto st = add(evidence.issue(pair, revision)); !st) return st;
    }
    return {};
  };
  if (auto st = each_issue(loaded->rows, index, revision, add, pairs); !st) return fail(st.error());
  sort_issues(list);
  return list;
}

Result<std::string> list_issues_json(const Store& store, const std::string& tree_id) {
  // The answer of a one-name study runs to gigabytes, so it is never held twice: a duplicate pair
  // keeps only its place in the order and is written, straight into the answer, once the order is
  // known.
  auto list = listed_entries(store, tree_id, true);
  if (!list) return fail(list.error());
  const auto& listed = (*list)->entries;
  const auto& written = (*list)->written;
  auto& evidence = *(*list)->evidence;
  const int64_t revision = (*list)->loaded.revision;
  const auto order = list_order(**list);
  // The entries in the list's order.
  struct InOrder {
    const Entries& entries;
    const Order& order;
    size_t size() const { return order.size(); }
    bool empty() const { return order.empty(); }
    const Entry& operator[](size_t i) const { return entries[order[i]]; }
  } entries{listed, order};
  auto size_of = [&](size_t i) { return (*list)->size(order[i]); };

  // Where each issue's text starts: the sizes are known, so the issues can be written in place on
  // several threads at once, into the answer's one buffer.
  std::vector<size_t> at(entries.size() + 1);
  at[0] = 1;
  for (size_t i = 0; i < entries.size(); ++i) at[i + 1] = at[i] + size_of(i) + 1;
  const size_t total = entries.empty() ? 2 : at.back();
  std::string out;
  out.reserve(total);
  db::prefer_huge_pages(out);
  std::atomic<bool> measured_wrong = false;
  out.resize_and_overwrite(total, [&](char* buffer, size_t size) {
    buffer[0] = '[';
    buffer[size - 1] = ']';
    in_parallel(entries.size(), [&](size_t begin, size_t end) {
      std::string text;
      for (size_t i = begin; i < end; ++i) {
        const Entry& e = entries[i];
        if (i > 0) buffer[at[i] - 1] = ',';
        if (!e.pair) {
          std::memcpy(buffer + at[i], written.data() + e.source, size_of(i));
          continue;
        }
        text.clear();
        evidence.write(text, e.source, revision, e.dismissed, e.reviewed);
        if (text.size() != size_of(i)) {
          measured_wrong = true;
          return;
        }
        std::memcpy(buffer + at[i], text.data(), text.size());
      }
    });
    return size;
  });
  if (measured_wrong) {
    // A pair's text came out longer or shorter than measured: written again one after another.
    out.clear();
    out.push_back('[');
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i) out.push_back(',');
      const Entry& e = entries[i];
      if (e.pair) {
        evidence.write(out, e.source, revision, e.dismissed, e.reviewed);
      } else {
        out.append(written, e.source, size_of(i));
      }
    }
    out.push_back(']');
  }
  return out;
}

const Issue* find_issue(const std::vector<Issue>& list, std::string_view key) {
  for (const auto& issue : list) {
    if (issue.key == key) return &issue;
  }
  return nullptr;
}

namespace {

// The key's ids, split at each colon in turn (ids made elsewhere may hold a colon): every first
// part that is followed by one.
std::vector<std::string> first_parts(std::string_view ids) {
  std::vector<std::string> out;
  for (size_t colon = ids.find(':'); colon != std::string_view::npos; colon = ids.find(':', colon + 1)) {
    out.emplace_back(ids.substr(0, colon));
  }
  return out;
}

// The people whose rows decide whether an issue with this key is listed, and how: those of its
// birth fact, its person, or its relationship's ends. None for a duplicate pair, which is weighed
// against the whole tree.
Result<std::optional<std::vector<std::string>>> people_of_key(const db::Connection& conn, std::string_view key) {
  using People = std::optional<std::vector<std::string>>;
  auto after = [&](std::string_view prefix) -> std::optional<std::string_view> {
    if (!key.starts_with(prefix)) return std::nullopt;
    return key.substr(prefix.size());
  };
  auto column = [&](const char* sql, const std::vector<std::string>& ids, int columns) -> Result<People> {
    std::vector<std::string> out;
    auto stmt = conn.prepare(sql);
    if (!stmt) return fail(stmt.error());
    for (const auto& id : ids) {
      stmt->reset();
      stmt->bind_all(id);
      auto read = db::for_each_row(*stmt, [&](const db::Statement& row) {
        for (int c = 0; c < columns; ++c) out.emplace_back(row.text_view(c));
      });
      if (!read) return fail(read.error());
    }
    return People(std::move(out));
  };
  if (auto ids = after("chronology:")) {
    return column("SELECT person_id FROM facts WHERE id=?1 AND kind='birth'", first_parts(*ids), 1);
  }
  if (auto id = after("birthplace:")) return People(std::vector<std::string>{std::string(*id)});
  if (auto id = after("unlinked:")) return People(std::vector<std::string>{std::string(*id)});
  if (auto id = after("parent_age:")) {
    return column("SELECT from_id,to_id FROM relationships WHERE id=?1", {std::string(*id)}, 2);
  }
  if (auto id = after("cycle:"))
    return column("SELECT from_id,to_id FROM relationships WHERE id=?1", {std::string(*id)}, 2);
  if (key.starts_with("duplicate:")) return People();
  return People(std::vector<std::string>{});
}

// What find_listed_issue reads: the rows around the key's people, or the whole tree.
struct Around {
  Loaded loaded;
  int64_t tree_people = 0;
};

Result<Around> load_around(const Store& store, const std::string& tree_id, std::string_view key) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto people = people_of_key(*conn, key);
  if (!people) return fail(people.error());
  if (!*people) {
    auto whole = load(store, tree_id);
    if (!whole) return fail(whole.error());
    const auto count = static_cast<int64_t>(whole->rows.people.size());
    return Around{std::move(*whole), count};
  }
  auto revision = db::revision(*conn);
  if (!revision) return fail(revision.error());
  auto rows = load_rows_around(*conn, **people);
  if (!rows) return fail(rows.error());
  auto count = db::query_int(*conn, "SELECT count(*) FROM people");
  if (!count) return fail(count.error());
  auto marks = ReviewMarks::open(*conn);
  if (!marks) return fail(marks.error());
  return Around{Loaded{*revision, std::move(*rows), std::move(*marks)}, *count};
}

}  // namespace

Result<std::optional<Issue>> find_listed_issue(const Store& store, const std::string& tree_id, std::string_view key) {
  // Only the rows the key's rule reads: a request about one issue of a large tree must not read
  // all of it (a burst of them held the tree commands for seconds).
  auto around = load_around(store, tree_id, key);
  if (!around) return fail(around.error());
  Loaded* loaded = &around->loaded;
  const TreeIndex index(loaded->rows);
  const int64_t revision = loaded->revision;
  const auto& people = loaded->rows.people;

  // Keys name the ids the rule made the issue from, so only that rule needs to run, and only on
  // them; every key is unique within the list.
  std::optional<Issue> found;
  auto take = [&](std::optional<Issue> issue) {
    if (!found && issue && issue->key == key) found = std::move(issue);
  };
  auto position = [&](std::string_view id) -> std::optional<uint32_t> {
    const PersonRow* p = index.person(id);
    if (!p) return std::nullopt;
    return static_cast<uint32_t>(p - people.data());
  };
  auto rest = [&](std::string_view prefix) -> std::optional<std::string_view> {
    if (!key.starts_with(prefix)) return std::nullopt;
    return key.substr(prefix.size());
  };

  if (auto ids = rest("chronology:")) {
    for (const auto& person : people) {
      const bool holds = std::any_of(person.facts.begin(), person.facts.end(), [&](const FactRow& f) {
        return f.kind == "birth" && ids->starts_with(f.id) && ids->substr(f.id.size()).starts_with(':');
      });
      if (!holds) continue;
      for (auto& issue : chronology_issues(person, revision)) take(std::move(issue));
    }
  } else if (auto id = rest("birthplace:")) {
    if (auto p = position(*id)) take(birthplace_issue(people[*p], revision));
  } else if (auto ids = rest("duplicate:")) {
    // Person ids hold no colon, but a tree made elsewhere might: every split is tried.
    std::vector<uint64_t> wanted;
    for (size_t colon = ids->find(':'); colon != std::string_view::npos; colon = ids->find(':', colon + 1)) {
      auto a = position(ids->substr(0, colon));
      auto b = position(ids->substr(colon + 1));
      if (a && b && *a < *b) wanted.push_back((static_cast<uint64_t>(*a) << 32) | *b);
    }
    if (!wanted.empty()) {
      const auto pairs = duplicate_pairs(index);
      DuplicateEvidence evidence(index);
      for (uint64_t pair : wanted) {
        if (std::binary_search(pairs.begin(), pairs.end(), pair)) take(evidence.issue(pair, revision));
      }
    }
  } else if (auto id = rest("parent_age:")) {
    for (const auto& link : loaded->rows.relationships) {
      if (link.id == *id && is_parent_kind(link.kind)) take(parent_age_issue(link, index, revision));
    }
  } else if (auto id = rest("cycle:")) {
    for (const auto& link : loaded->rows.relationships) {
      if (link.id == *id && is_parent_kind(link.kind)) take(cycle_issue(link, index, revision));
    }
  } else if (auto id = rest("unlinked:")) {
    if (around->tree_people >= 2) {
      if (auto p = position(*id)) take(unlinked_issue(people[*p], index, revision));
    }
  }
  if (found) {
    if (auto st = loaded->marks.apply(*found); !st) return fail(st.error());
  }
  return found;
}

}  // namespace issues
