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
#include "issues/duplicates.h"
#include "issues/parallel.h"
#include "issues/rules.h"
#include "issues/tree_rows.h"

namespace issues {
namespace {

// Everything one call reads of the tree before any rule runs.
struct Loaded {
  int64_t revision = 0;
  TreeRows rows;
  ReviewMarks marks;
};

Result<Loaded> load(const Store& store, const std::string& tree_id) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto revision = db::revision(*conn);
  if (!revision) return fail(revision.error());
  auto rows = load_tree_rows(*conn, [&] { return store.tree(tree_id); });
  if (!rows) return fail(rows.error());
  auto marks = ReviewMarks::open(*conn);
  if (!marks) return fail(marks.error());
  return Loaded{*revision, std::move(*rows), std::move(*marks)};
}

// Runs every rule in the list's order: `single` gets each issue made as a record, `pairs` the
// duplicate pairs, in between the people's issues and the relationships'.
template <class Single, class Pairs>
Status each_issue(const TreeRows& rows, const TreeIndex& index, int64_t revision, Single&& single, Pairs&& pairs) {
  {
    // Few people have an issue of their own, but every person's dates are read: the rules run on
    // several threads, and their issues are then taken in the people's order.
    std::vector<std::vector<Issue>> own(rows.people.size());
    in_parallel(rows.people.size(), [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        own[i] = chronology_issues(rows.people[i], revision);
        if (auto issue = birthplace_issue(rows.people[i], revision)) own[i].push_back(std::move(*issue));
      }
    });
    for (auto& issues : own) {
      for (auto& issue : issues) {
        if (auto st = single(std::move(issue)); !st) return st;
      }
    }
  }
  if (auto st = pairs(duplicate_pairs(index)); !st) return st;
  for (const auto& link : rows.relationships) {
    if (!is_parent_kind(link.kind)) continue;
    if (auto issue = parent_age_issue(link, index, revision)) {
      if (auto st = single(std::move(*issue)); !st) return st;
    }
    if (auto issue = cycle_issue(link, index, revision)) {
      if (auto st = single(std::move(*issue)); !st) return st;
    }
  }
  if (rows.people.size() >= 2) {
    for (const auto& person : rows.people) {
      if (auto issue = unlinked_issue(person, index, revision)) {
        if (auto st = single(std::move(*issue)); !st) return st;
      }
    }
  }
  return {};
}

// One issue of the text answer: what the final order needs, and where its text comes from. A
// one-name study lists tens of millions of pairs, so this is kept small: a title is a number (see
// Titles), not a text.
struct Entry {
  uint64_t source;  // a duplicate pair, or the offset of the issue's text among the written ones
  uint32_t title;
  uint32_t size;  // bytes of the issue's text
  uint8_t rank;
  bool pair;
  bool dismissed;
  bool reviewed;
};
static_assert(sizeof(Entry) == 24);

// The titles of a list, numbered. A pair's title is its classification's and its first person's
// name, so it is numbered without being written: a tree has far fewer names than pairs. The
// other issues' titles are few and numbered after those.
class Titles {
 public:
  explicit Titles(const std::vector<PersonRow>& people) : name_of_(people.size()) {
    std::unordered_map<std::string_view, uint32_t> numbers;
    numbers.reserve(people.size());
    for (size_t i = 0; i < people.size(); ++i) {
      auto [at, added] = numbers.try_emplace(people[i].name, static_cast<uint32_t>(names_.size()));
      if (added) names_.push_back(people[i].name);
      name_of_[i] = at->second;
    }
  }

  uint32_t of_pair(uint8_t classification, uint32_t first_person) const {
    return classification * static_cast<uint32_t>(names_.size()) + name_of_[first_person];
  }

  uint32_t of_text(std::string_view text) {
    auto [at, added] = others_.try_emplace(std::string(text), static_cast<uint32_t>(other_texts_.size()));
    if (added) other_texts_.push_back(&at->first);
    return pair_titles() + at->second;
  }

  // Each used number's place in the titles' byte order, equal texts sharing one.
  std::vector<uint32_t> ranks(const std::vector<Entry>& entries) const {
    std::vector<bool> used(pair_titles() + other_texts_.size(), false);
    for (const auto& e : entries) used[e.title] = true;
    std::vector<std::pair<std::string, uint32_t>> texts;
    for (uint32_t n = 0; n < used.size(); ++n) {
      if (!used[n]) continue;
      if (n < pair_titles()) {
        texts.emplace_back(DuplicateEvidence::title(static_cast<uint8_t>(n / names_.size()), names_[n % names_.size()]),
                           n);
      } else {
        texts.emplace_back(*other_texts_[n - pair_titles()], n);
      }
    }
    std::sort(texts.begin(), texts.end());
    std::vector<uint32_t> out(used.size(), 0);
    uint32_t rank = 0;
    for (size_t k = 0; k < texts.size(); ++k) {
      if (k > 0 && texts[k].first != texts[k - 1].first) ++rank;
      out[texts[k].second] = rank;
    }
    return out;
  }

 private:
  uint32_t pair_titles() const { return DuplicateEvidence::kClassifications * static_cast<uint32_t>(names_.size()); }

  std::vector<std::string_view> names_;
  std::vector<uint32_t> name_of_;
  std::unordered_map<std::string, uint32_t> others_;
  std::vector<const std::string*> other_texts_;
};

}  // namespace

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
  auto pairs = [&](const std::vector<uint64_t>& found) -> Status {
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
  auto loaded = load(store, tree_id);
  if (!loaded) return fail(loaded.error());
  const TreeIndex index(loaded->rows);
  const int64_t revision = loaded->revision;

  // The answer of a one-name study runs to gigabytes, so it is never held twice: the issues made
  // as records (few) are written as they come, while a duplicate pair keeps only its place in the
  // order and is written again, straight into the answer, once the order is known.
  std::vector<Entry> entries;
  std::string written;
  Titles titles(loaded->rows.people);
  auto single = [&](Issue issue) -> Status {
    if (auto st = loaded->marks.apply(issue); !st) return st;
    Entry e{};
    e.source = written.size();
    write_json(written, issue);
    e.size = static_cast<uint32_t>(written.size() - e.source);
    e.dismissed = issue.dismissed;
    e.reviewed = issue.reviewed;
    e.rank = static_cast<uint8_t>(severity_rank(issue.severity));
    e.title = titles.of_text(issue.title);
    entries.push_back(e);
    return {};
  };
  DuplicateEvidence evidence(index);
  auto pairs = [&](const std::vector<uint64_t>& found) -> Status {
    entries.reserve(entries.size() + found.size() + loaded->rows.people.size());
    const size_t first = entries.size();
    entries.resize(first + found.size());
    evidence.prepare(found);
    in_parallel(found.size(), [&](size_t begin, size_t end) {
      DuplicateEvidence::Heading heading;
      for (size_t k = begin; k < end; ++k) {
        Entry& e = entries[first + k];
        e.source = found[k];
        e.pair = true;
        evidence.heading(found[k], revision, loaded->marks, heading);
        e.dismissed = heading.dismissed;
        e.reviewed = heading.reviewed;
        e.rank = static_cast<uint8_t>(severity_rank("medium"));
        e.size = static_cast<uint32_t>(heading.size);
        e.title = titles.of_pair(heading.classification, first_of(found[k]));
      }
    });
    return {};
  };
  if (auto st = each_issue(loaded->rows, index, revision, single, pairs); !st) return fail(st.error());

  {
    const auto ranks = titles.ranks(entries);
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
      if (a.dismissed != b.dismissed) return !a.dismissed;
      if (a.rank != b.rank) return a.rank < b.rank;
      return ranks[a.title] < ranks[b.title];
    });
  }

  // Where each issue's text starts: the sizes are known, so the issues can be written in place on
  // several threads at once, into the answer's one buffer.
  std::vector<size_t> at(entries.size() + 1);
  at[0] = 1;
  for (size_t i = 0; i < entries.size(); ++i) at[i + 1] = at[i] + entries[i].size + 1;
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
          std::memcpy(buffer + at[i], written.data() + e.source, e.size);
          continue;
        }
        text.clear();
        evidence.write(text, e.source, revision, e.dismissed, e.reviewed);
        if (text.size() != e.size) {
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
        out.append(written, e.source, e.size);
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
