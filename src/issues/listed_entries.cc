#include "issues/listed_entries.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

#include "base/huge_pages.h"
#include "base/text.h"
#include "db/changes.h"
#include "db/kept_lists.h"
#include "issues/duplicate_keys.h"
#include "issues/duplicate_pairs.h"
#include "issues/duplicates.h"
#include "issues/parallel.h"
#include "issues/rules.h"

namespace issues {

Result<Loaded> load(const Store& store, const std::string& tree_id, const std::stop_token& stop) {
  auto open = [&]() -> Result<db::Connection> {
    auto conn = store.tree(tree_id);
    if (conn && stop.stop_possible()) db::stop_with(*conn, stop);
    return conn;
  };
  auto conn = open();
  if (!conn) return fail(conn.error());
  auto revision = db::revision(*conn);
  if (!revision) return fail(revision.error());
  auto rows = load_tree_rows(*conn, open);
  if (!rows) return fail(stop.stop_requested() ? std::string(db::kKeptReadStopped) : rows.error());
  auto marks = ReviewMarks::open(*conn);
  if (!marks) return fail(marks.error());
  return Loaded{*revision, std::move(*rows), std::move(*marks)};
}

Status each_issue(const TreeRows& rows, const TreeIndex& index, int64_t revision,
                  const std::function<Status(Issue)>& single, const std::function<Status()>& pairs) {
  // Each parent link is looked at apart, and its issues taken in the links' order. They read only
  // the rows and the index, so they are worked out while the people's issues and the pairs are
  // (whatever is answered, the future's end waits for that work before `of_link` goes).
  std::vector<std::vector<Issue>> of_link(rows.relationships.size());
  auto links_looked_at = std::async(std::launch::async, [&] {
    in_parallel(rows.relationships.size(), [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        const auto& link = rows.relationships[i];
        if (!is_parent_kind(link.kind)) continue;
        if (auto issue = parent_age_issue(link, index, revision)) of_link[i].push_back(std::move(*issue));
        if (auto issue = cycle_issue(link, index, revision)) of_link[i].push_back(std::move(*issue));
      }
    });
  });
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
  if (auto st = pairs(); !st) return st;
  links_looked_at.get();
  for (auto& issues : of_link) {
    for (auto& issue : issues) {
      if (auto st = single(std::move(issue)); !st) return st;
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

Titles::Titles(const std::vector<PersonRow>& people) : name_of_(people.size()) {
  std::unordered_map<std::string_view, uint32_t> numbers;
  numbers.reserve(people.size());
  for (size_t i = 0; i < people.size(); ++i) {
    auto [at, added] = numbers.try_emplace(people[i].name, static_cast<uint32_t>(names_.size()));
    if (added) names_.push_back(people[i].name);
    name_of_[i] = at->second;
  }
}

uint32_t Titles::of_text(std::string_view text) {
  auto [at, added] = others_.try_emplace(std::string(text), static_cast<uint32_t>(other_texts_.size()));
  if (added) other_texts_.push_back(&at->first);
  return pair_titles() + at->second;
}

std::string Titles::text(uint32_t n) const {
  if (n < pair_titles()) {
    return DuplicateEvidence::title(static_cast<uint8_t>(n / names_.size()), names_[n % names_.size()]);
  }
  return *other_texts_[n - pair_titles()];
}

std::vector<bool> Titles::used(const Entries& entries) const {
  const uint32_t titles = count();
  auto marked = std::make_unique<std::atomic<bool>[]>(titles);
  in_parallel(entries.size(), [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) marked[entries[i].title].store(true, std::memory_order_relaxed);
  });
  std::vector<bool> out(titles, false);
  for (uint32_t n = 0; n < titles; ++n) out[n] = marked[n].load(std::memory_order_relaxed);
  return out;
}

std::vector<uint32_t> Titles::ranks(const Entries& entries) const {
  const std::vector<bool> used = this->used(entries);
  std::vector<std::pair<std::string, uint32_t>> texts;
  for (uint32_t n = 0; n < used.size(); ++n) {
    if (used[n]) texts.emplace_back(text(n), n);
  }
  return base::ranks_in_order(std::move(texts), used.size());
}

void Titles::keep_names() {
  if (!kept_names_.empty()) return;  // kept already
  size_t bytes = 0;
  for (auto name : names_) bytes += name.size();
  // Filled in place and never grown past its reserve, so that the views stay valid.
  kept_names_.clear();
  kept_names_.reserve(bytes);
  for (auto& name : names_) {
    const size_t at = kept_names_.size();
    kept_names_.append(name);
    name = std::string_view(kept_names_.data() + at, name.size());
  }
}

void ListedEntries::write(std::string& out, uint32_t n, DuplicateEvidence& with) const {
  const Entry& entry = entries[n];
  if (entry.pair) {
    with.write(out, entry.source, loaded.revision, entry.dismissed, entry.reviewed);
  } else {
    out.append(written, entry.source, size(n));
  }
}

void ListedEntries::set_size(uint32_t n, size_t size) {
  if (size < Entry::kLongText) {
    entries[n].size = static_cast<uint32_t>(size);
    return;
  }
  entries[n].size = Entry::kLongText;
  std::lock_guard lock(long_texts_mutex_);
  long_texts[n] = size;
}

namespace {

// The number of the issues' classification, numbered in the order first met; the rules make a few
// dozen at most.
Result<uint32_t> group_of(std::vector<IssueGroup>& groups, std::string_view category, std::string_view severity,
                          std::string_view fix_effort) {
  for (size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].category == category && groups[g].severity == severity && groups[g].fix_effort == fix_effort) {
      return static_cast<uint32_t>(g);
    }
  }
  if (groups.size() == Entry::kMostGroups) return fail("Too many kinds of issues to list");
  groups.push_back({std::string(category), std::string(severity), std::string(fix_effort)});
  return static_cast<uint32_t>(groups.size() - 1);
}

}  // namespace

Result<std::unique_ptr<ListedEntries>> listed_entries(const Store& store, const std::string& tree_id, bool sizes,
                                                      const std::stop_token& stop) {
  const auto stopped = [&] { return fail(std::string(db::kKeptReadStopped)); };
  auto loaded = load(store, tree_id, stop);
  if (!loaded) return fail(loaded.error());
  if (stop.stop_requested()) return stopped();
  auto list = std::make_unique<ListedEntries>();
  list->loaded = std::move(*loaded);
  // The titles' numbers need only the people: they are made while the index is.
  auto titles_made =
      std::async(std::launch::async, [&people = list->loaded.rows.people] { return std::make_unique<Titles>(people); });
  list->index = std::make_unique<TreeIndex>(list->loaded.rows);
  // Without sizes the pairs need only their headings, and the evidence is dropped once the list is
  // ordered.
  list->evidence = std::make_unique<DuplicateEvidence>(
      *list->index, sizes ? DuplicateEvidence::Use::whole : DuplicateEvidence::Use::headings);
  list->titles = titles_made.get();
  const int64_t revision = list->loaded.revision;
  auto& entries = list->entries;
  auto& titles = *list->titles;
  auto& marks = list->loaded.marks;
  auto& evidence = *list->evidence;

  // The issues made as records (few) are written as they come, while a duplicate pair keeps only
  // its place in the order and is written again when its text is wanted.
  auto single = [&](Issue issue) -> Status {
    if (stop.stop_requested()) return stopped();
    if (auto st = marks.apply(issue); !st) return st;
    auto group = group_of(list->groups, issue.category, issue.severity, issue.fix_effort);
    if (!group) return fail(group.error());
    Entry e{};
    e.source = list->written.size();
    write_json(list->written, issue);
    e.dismissed = issue.dismissed;
    e.reviewed = issue.reviewed;
    e.rank = static_cast<uint32_t>(severity_rank(issue.severity));
    e.title = titles.of_text(issue.title);
    e.group = *group;
    entries.push_back(e);
    list->set_size(static_cast<uint32_t>(entries.size() - 1), list->written.size() - e.source);
    return {};
  };
  auto pairs = [&]() -> Status {
    if (stop.stop_requested()) return stopped();
    const size_t first = entries.size();
    // Each pair is written straight into its entry, and its people marked for the evidence (from
    // several threads: a person is in many pairs).
    std::unique_ptr<std::atomic<bool>[]> in_pair;
    each_duplicate_pair(
        *list->index,
        [&](size_t count) {
          entries.reserve(first + count + list->loaded.rows.people.size());
          base::advise_huge_pages(entries.data(), entries.capacity() * sizeof(Entry));
          entries.resize(first + count);
          if (count > 0) in_pair = std::make_unique<std::atomic<bool>[]>(list->loaded.rows.people.size());
        },
        [&](size_t at, uint32_t p, std::span<const uint32_t> later) {
          in_pair[p].store(true, std::memory_order_relaxed);
          for (uint32_t q : later) {
            in_pair[q].store(true, std::memory_order_relaxed);
            entries[first + at++].source = (static_cast<uint64_t>(p) << 32) | q;
          }
        });
    if (entries.size() == first) return {};
    if (stop.stop_requested()) return stopped();
    // Every pair's issue is of one kind: a sample gives its classification.
    const Issue sample = DuplicateEvidence(*list->index).issue(entries[first].source, revision);
    const auto group = group_of(list->groups, sample.category, sample.severity, sample.fix_effort);
    if (!group) return fail(group.error());
    const auto rank = static_cast<uint32_t>(severity_rank(sample.severity));
    {
      std::vector<uint32_t> people;
      for (uint32_t p = 0; p < list->loaded.rows.people.size(); ++p) {
        if (in_pair[p].load(std::memory_order_relaxed)) people.push_back(p);
      }
      in_pair.reset();
      evidence.prepare_people(people);
    }
    if (stop.stop_requested()) return stopped();
    in_parallel(entries.size() - first, [&](size_t begin, size_t end) {
      DuplicateEvidence::Heading heading;
      for (size_t k = first + begin; k < first + end; ++k) {
        // A one-name study's tens of millions of pairs take seconds.
        if (k % 65536 == 0 && stop.stop_requested()) return;
        Entry& e = entries[k];
        evidence.heading(e.source, revision, marks, heading, sizes);
        e.title = titles.of_pair(heading.classification, first_of(e.source));
        e.group = *group;
        e.rank = rank;
        e.pair = true;
        e.dismissed = heading.dismissed;
        e.reviewed = heading.reviewed;
        list->set_size(static_cast<uint32_t>(k), heading.size);
      }
    });
    return stop.stop_requested() ? stopped() : Status{};
  };
  if (auto st = each_issue(list->loaded.rows, *list->index, revision, single, pairs); !st) return fail(st.error());
  if (stop.stop_requested()) return stopped();
  if (!sizes) list->evidence.reset();
  return list;
}

namespace {

// An entry's place among the buckets of the list's order, from its title's place in `ranks`.
struct ListKey {
  std::vector<uint32_t> ranks;
  size_t titles = 1;
  size_t per_dismissed = 1;

  explicit ListKey(const ListedEntries& list) : ranks(list.titles->ranks(list.entries)) {
    for (uint32_t r : ranks) titles = std::max<size_t>(titles, r + 1);
    std::atomic<uint32_t> most_rank = 0;
    in_parallel(list.entries.size(), [&](size_t begin, size_t end) {
      uint32_t most = 0;
      for (size_t i = begin; i < end; ++i) most = std::max<uint32_t>(most, list.entries[i].rank);
      for (uint32_t seen = most_rank; seen < most && !most_rank.compare_exchange_weak(seen, most);) {
      }
    });
    per_dismissed = (most_rank + 1) * titles;
  }
  size_t buckets() const { return 2 * per_dismissed; }
  size_t operator()(const Entry& e) const {
    return (e.dismissed ? per_dismissed : 0) + static_cast<size_t>(e.rank) * titles + ranks[e.title];
  }
};

}  // namespace

Order list_order(const ListedEntries& list) {
  const auto& entries = list.entries;
  Order order;
  if (entries.empty()) return order;
  order.resize(entries.size());
  base::advise_huge_pages(order.data(), order.size() * sizeof(uint32_t));
  // Counted into their places, on several threads: a one-name study's tens of millions of entries
  // took seconds to sort, and gigabytes to sort as records.
  const ListKey key(list);
  counting_order(
      entries.size(), key.buckets(), [&](size_t i) { return key(entries[i]); },
      [&](size_t at, size_t i) { order[at] = static_cast<uint32_t>(i); });
  return order;
}

Order list_order_within(const ListedEntries& list, size_t outers, const std::function<size_t(const Entry&)>& outer,
                        const std::function<void(size_t at, uint32_t n)>& placed) {
  const auto& entries = list.entries;
  Order order;
  if (entries.empty()) return order;
  order.resize(entries.size());
  base::advise_huge_pages(order.data(), order.size() * sizeof(uint32_t));
  const ListKey key(list);
  // Counted into their outer buckets in the entries' own order, each part of them on its own; an
  // outer bucket whose entries do not all share one place in the list's order (rare: a dismissed
  // issue, or titles the outer order holds equal) is put in the list's order afterwards. Reading
  // the entries in the list's order instead took a second pass over them, out of order.
  const size_t parts = parts_for(entries.size(), outers);
  constexpr size_t kNone = SIZE_MAX;
  std::vector<uint64_t> counts(parts * outers, 0);  // then where each part's next entry of a bucket goes
  std::vector<size_t> first_key(parts * outers, kNone);
  std::vector<char> mixed(parts * outers, 0);
  in_parts(entries.size(), parts, [&](size_t part, size_t begin, size_t end) {
    const size_t own = part * outers;
    for (size_t i = begin; i < end; ++i) {
      const size_t b = own + outer(entries[i]);
      ++counts[b];
      const size_t k = key(entries[i]);
      if (first_key[b] == kNone) {
        first_key[b] = k;
      } else if (first_key[b] != k) {
        mixed[b] = 1;
      }
    }
  });
  std::vector<std::pair<uint64_t, uint64_t>> to_order;  // the ranges of the mixed buckets
  uint64_t at = 0;
  for (size_t b = 0; b < outers; ++b) {
    const uint64_t start = at;
    bool bucket_mixed = false;
    size_t bucket_key = kNone;
    for (size_t part = 0; part < parts; ++part) {
      const size_t n = part * outers + b;
      const uint64_t count = counts[n];
      counts[n] = at;
      at += count;
      if (mixed[n]) bucket_mixed = true;
      if (first_key[n] == kNone) continue;
      if (bucket_key == kNone) {
        bucket_key = first_key[n];
      } else if (bucket_key != first_key[n]) {
        bucket_mixed = true;
      }
    }
    if (bucket_mixed) to_order.emplace_back(start, at);
  }
  in_parts(entries.size(), parts, [&](size_t part, size_t begin, size_t end) {
    uint64_t* next = counts.data() + part * outers;
    for (size_t i = begin; i < end; ++i) {
      const uint64_t place = next[outer(entries[i])]++;
      order[place] = static_cast<uint32_t>(i);
      placed(place, static_cast<uint32_t>(i));
    }
  });
  for (const auto& [begin, end] : to_order) {
    std::stable_sort(order.begin() + static_cast<ptrdiff_t>(begin), order.begin() + static_cast<ptrdiff_t>(end),
                     [&](uint32_t a, uint32_t b) { return key(entries[a]) < key(entries[b]); });
    for (uint64_t place = begin; place < end; ++place) placed(place, order[place]);
  }
  return order;
}

std::optional<uint32_t> first_not_dismissed(const ListedEntries& list) {
  const ListKey key(list);
  // The least key, and of those the first entry: each range's, then the least of them.
  std::mutex mutex;
  std::optional<std::pair<size_t, uint32_t>> first;
  in_parallel(list.entries.size(), [&](size_t begin, size_t end) {
    std::optional<std::pair<size_t, uint32_t>> own;
    for (size_t i = begin; i < end; ++i) {
      const Entry& e = list.entries[i];
      if (e.dismissed) continue;
      if (!own || key(e) < own->first) own = std::pair{key(e), static_cast<uint32_t>(i)};
    }
    if (!own) return;
    std::lock_guard lock(mutex);
    if (!first || *own < *first) first = own;
  });
  if (!first) return std::nullopt;
  return first->second;
}

}  // namespace issues
