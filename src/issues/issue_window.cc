#include "issues/issue_window.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/huge_pages.h"
#include "base/json_fields.h"
#include "base/text.h"
#include "db/file_watch.h"
#include "db/sqlite.h"
#include "issues/duplicate_keys.h"
#include "issues/listed_entries.h"
#include "issues/parallel.h"

namespace issues {

Result<IssueQuery> issue_query_from_json(const nlohmann::ordered_json& value) {
  using namespace base::json::fields;
  return from_value<IssueQuery>(value, [](const Node& node, IssueQuery& v) {
    return base::json::read_struct(node, "struct IssueQuery",
                                   {text("category", false, v.category), flag("showClosed", false, v.show_closed),
                                    text("sort", false, v.sort), text("locale", false, v.locale)});
  });
}

namespace {

constexpr const char* kInvalid = "Invalid issue window";

// The view's order of categories, severities and fix efforts (the page takes the categories' order
// from the counts written in it); a value it does not name comes after those it names.
constexpr std::array<std::string_view, 6> kCategoryOrder = {"chronology",    "duplicates",   "place_conflicts",
                                                            "relationships", "disconnected", "other"};
constexpr std::array<std::string_view, 3> kSeverityOrder = {"high", "medium", "low"};
constexpr std::array<std::string_view, 3> kEffortOrder = {"quick", "assisted", "manual"};

template <size_t N>
uint32_t place_in(const std::array<std::string_view, N>& order, std::string_view value) {
  auto at = std::find(order.begin(), order.end(), value);
  return static_cast<uint32_t>(at - order.begin());
}

// The two small keys the view sorts a group's issues by, before their titles, as one number.
uint32_t group_key(const IssueGroup& group, std::string_view sort) {
  const uint32_t severity = place_in(kSeverityOrder, group.severity);
  const uint32_t effort = place_in(kEffortOrder, group.fix_effort);
  if (sort == "effort") return effort * 16 + severity;
  if (sort == "category") return place_in(kCategoryOrder, group.category) * 16 + severity;
  return severity * 16 + effort;
}

// Each used title's place in the collation order of `locale`, as the page orders them.
Result<std::vector<uint32_t>> collation_ranks(const ListedEntries& list, const std::string& locale) {
  const Titles& titles = *list.titles;
  const std::vector<bool> used = titles.used(list.entries);
  std::vector<std::string> held;  // a title's text is made on asking
  std::vector<uint32_t> of;
  for (uint32_t n = 0; n < used.size(); ++n) {
    if (!used[n]) continue;
    held.push_back(titles.text(n));
    of.push_back(n);
  }
  auto ranks = base::collation_ranks(std::vector<std::string_view>(held.begin(), held.end()), locale);
  if (!ranks) return fail(kInvalid);
  std::vector<uint32_t> out(used.size(), 0);
  for (size_t k = 0; k < of.size(); ++k) out[of[k]] = (*ranks)[k];
  return out;
}

// What is kept of a tree for its windows.
struct Kept {
  db::Connection watch;
  int64_t version = 0;
  std::unique_ptr<ListedEntries> list;
  // The whole list in the order last asked for (every category, closed issues too), and beside each
  // place the tag of its issue: its group times two, plus one when it is active.
  std::string sort, locale;
  bool ordered = false;
  Order order;
  std::vector<uint16_t, UnclearedAllocator<uint16_t>> tags;
  std::vector<uint64_t> tag_counts;
  std::optional<uint32_t> first;  // the list's first issue that is not dismissed
  // Once the first window is answered the tree's rows and index are let go (on a large tree they are
  // nearly all the list's memory): a later window reads again the rows around the pairs it writes.
  // Kept of them: the ids of the people in pairs, by their place in the rows.
  bool compact = false;
  std::vector<uint32_t> paired;   // the places, ascending
  std::vector<uint32_t> id_ends;  // where each one's id ends in `ids`
  std::string ids;
};

db::KeptLists<Kept>& kept_lists() {
  static db::KeptLists<Kept> lists;
  return lists;
}

uint16_t tag_of(const Entry& e) { return static_cast<uint16_t>(e.group * 2 + (!e.dismissed && !e.reviewed ? 1 : 0)); }

std::string_view paired_id(const Kept& k, size_t n) {
  const uint32_t begin = n == 0 ? 0 : k.id_ends[n - 1];
  return std::string_view(k.ids).substr(begin, k.id_ends[n] - begin);
}

// The id of the person at this place in the rows; only people in pairs are asked for.
std::string_view id_at(const Kept& k, uint32_t position) {
  if (!k.compact) return k.list->loaded.rows.people[position].id;
  const auto at = std::lower_bound(k.paired.begin(), k.paired.end(), position);
  return paired_id(k, static_cast<size_t>(at - k.paired.begin()));
}

// The place in the rows of the person with this id, found among the people in pairs (a person in no
// pair is in no pair's key either).
std::optional<uint32_t> position_of(const Kept& k, std::string_view id) {
  if (!k.compact) {
    const auto& list = *k.list;
    const PersonRow* p = list.index->person(id);
    if (!p) return std::nullopt;
    return static_cast<uint32_t>(p - list.loaded.rows.people.data());
  }
  for (size_t n = 0; n < k.paired.size(); ++n) {
    if (paired_id(k, n) == id) return k.paired[n];
  }
  return std::nullopt;
}

// Lets go of the tree's rows and index, keeping what later windows need of them.
void compact(Kept& k) {
  if (k.compact) return;
  ListedEntries& list = *k.list;
  const auto& people = list.loaded.rows.people;
  // The ids of the people in pairs, copied while the names are.
  auto ids_kept = std::async(std::launch::async, [&] {
    // Marked on several threads: a one-name study has tens of millions of pairs.
    auto in_pair = std::make_unique<std::atomic<bool>[]>(people.size());
    in_parallel(list.entries.size(), [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        const Entry& e = list.entries[i];
        if (!e.pair) continue;
        in_pair[first_of(e.source)].store(true, std::memory_order_relaxed);
        in_pair[second_of(e.source)].store(true, std::memory_order_relaxed);
      }
    });
    size_t bytes = 0;
    for (uint32_t p = 0; p < people.size(); ++p) {
      if (!in_pair[p].load(std::memory_order_relaxed)) continue;
      k.paired.push_back(p);
      bytes += people[p].id.size();
    }
    k.paired.shrink_to_fit();
    k.ids.reserve(bytes);
    k.id_ends.reserve(k.paired.size());
    for (uint32_t p : k.paired) {
      k.ids.append(people[p].id);
      k.id_ends.push_back(static_cast<uint32_t>(k.ids.size()));
    }
  });
  list.titles->keep_names();
  list.written.shrink_to_fit();
  ids_kept.get();
  list.evidence.reset();
  list.index.reset();  // before the rows it views
  // Freeing a large tree's rows takes tens of milliseconds: done beside the answer, not before it.
  struct Rows {
    TreeRows rows;
    ReviewMarks marks;
  };
  auto rows = std::make_unique<Rows>(Rows{std::move(list.loaded.rows), std::move(list.loaded.marks)});
  list.loaded.rows = TreeRows{};
  list.loaded.marks = ReviewMarks{};
  try {
    std::thread([rows = std::move(rows)]() mutable { rows.reset(); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: they are freed here.
  }
  k.compact = true;
}

// The rows a few pairs' issues are written from, read again from the tree: the people of the pairs,
// every relationship at them, their relatives, their parents' links to their children and those
// children, each list in the order the whole tree's has it. What a pair's evidence reads of the whole
// tree's rows (each person's relationships, their relatives' names and dates, the siblings through
// the parents' links) is then the same here, so its text is.
struct Around {
  TreeRows rows;
  std::unique_ptr<TreeIndex> index;
  std::unique_ptr<DuplicateEvidence> evidence;
  std::unordered_map<uint32_t, uint32_t> position;  // a place in the whole tree's rows: its place here
};

// Null when the tree changed since the list was worked out: the rows read are then not the list's.
Result<std::unique_ptr<Around>> read_around(const Kept& k, const std::vector<uint64_t>& pairs) {
  std::vector<uint32_t> people;
  for (uint64_t pair : pairs) {
    people.push_back(first_of(pair));
    people.push_back(second_of(pair));
  }
  std::sort(people.begin(), people.end());
  people.erase(std::unique(people.begin(), people.end()), people.end());
  std::unordered_set<std::string> paired;
  for (uint32_t p : people) paired.emplace(id_at(k, p));
  std::unordered_set<std::string> wanted = paired;
  const db::Connection& conn = k.watch;
  // Each relationship once, in the whole tree's order (by rowid), with its texts.
  std::map<int64_t, RelationshipRow> links;
  TextBlocks texts;
  auto read_links = [&](const std::unordered_set<std::string>& ids, const char* sql, auto&& take) -> Status {
    auto stmt = conn.prepare(sql);
    if (!stmt) return fail(stmt.error());
    stmt->bind_all(nlohmann::json(std::vector<std::string>(ids.begin(), ids.end())).dump());
    return db::for_each_row(*stmt, [&](const db::Statement& row) {
      auto [at, added] = links.try_emplace(row.int64(0));
      if (added) {
        at->second = RelationshipRow{texts.keep(row.text_view(1)), texts.keep(row.text_view(2)),
                                     texts.keep(row.text_view(3)), texts.keep(row.text_view(4))};
      }
      take(at->second);
    });
  };
  // Every relationship at the pairs' people: their relatives, and their parents.
  std::unordered_set<std::string> parents;
  auto at_pairs = read_links(paired,
                             "SELECT rowid,id,from_id,to_id,kind FROM relationships WHERE from_id IN (SELECT value "
                             "FROM json_each(?1)) OR to_id IN (SELECT value FROM json_each(?1))",
                             [&](const RelationshipRow& r) {
                               if (is_parent_kind(r.kind) && paired.contains(std::string(r.to_id))) {
                                 parents.emplace(r.from_id);
                               }
                               wanted.emplace(r.from_id);
                               wanted.emplace(r.to_id);
                             });
  if (!at_pairs) return fail(at_pairs.error());
  // The parents' links to their children: the siblings.
  if (!parents.empty()) {
    auto from_parents = read_links(
        parents,
        "SELECT rowid,id,from_id,to_id,kind FROM relationships WHERE from_id IN (SELECT value FROM json_each(?1))",
        [&](const RelationshipRow& r) { wanted.emplace(r.to_id); });
    if (!from_parents) return fail(from_parents.error());
  }
  auto rows = load_people_around(conn, std::vector<std::string>(wanted.begin(), wanted.end()));
  if (!rows) return fail(rows.error());
  rows->texts.adopt(std::move(texts));
  rows->relationships.reserve(links.size());
  for (auto& [rowid, link] : links) rows->relationships.push_back(link);
  auto version = db::data_version(conn);
  if (!version) return fail(version.error());
  if (*version != k.version) return std::unique_ptr<Around>();

  auto around = std::make_unique<Around>();  // its index views its rows: it stays where it is made
  around->rows = std::move(*rows);
  around->index = std::make_unique<TreeIndex>(around->rows);
  around->evidence = std::make_unique<DuplicateEvidence>(*around->index);
  std::vector<uint64_t> here;
  for (uint32_t p : people) {
    const PersonRow* row = around->index->person(id_at(k, p));
    // Every person of a listed pair is in the tree the list was read from, and it has not changed.
    if (!row) return std::unique_ptr<Around>();
    around->position[p] = static_cast<uint32_t>(row - around->rows.people.data());
  }
  for (uint64_t pair : pairs) {
    here.push_back((static_cast<uint64_t>(around->position[first_of(pair)]) << 32) | around->position[second_of(pair)]);
  }
  around->evidence->prepare(here);
  return around;
}

Status order_list(Kept& k, const IssueQuery& query) {
  if (k.ordered && k.sort == query.sort && k.locale == query.locale) return {};
  k.ordered = false;
  const ListedEntries& list = *k.list;
  auto ranks = collation_ranks(list, query.locale);
  if (!ranks) return fail(ranks.error());
  // The groups' keys, numbered in their order: the queue is then sorted by counting, each entry's
  // bucket being its group's number and its title's rank, so that equal issues keep the list's order.
  std::vector<uint32_t> keys;
  for (const auto& g : list.groups) keys.push_back(group_key(g, query.sort));
  std::vector<uint32_t> sorted_keys = keys;
  std::sort(sorted_keys.begin(), sorted_keys.end());
  sorted_keys.erase(std::unique(sorted_keys.begin(), sorted_keys.end()), sorted_keys.end());
  std::vector<uint32_t> key_number(keys.size());
  for (size_t g = 0; g < keys.size(); ++g) {
    key_number[g] =
        static_cast<uint32_t>(std::lower_bound(sorted_keys.begin(), sorted_keys.end(), keys[g]) - sorted_keys.begin());
  }
  uint32_t title_ranks = 1;
  for (uint32_t r : *ranks) title_ranks = std::max(title_ranks, r + 1);
  auto bucket = [&](const Entry& e) -> size_t {
    return static_cast<size_t>(key_number[e.group]) * title_ranks + (*ranks)[e.title];
  };
  k.order = {};
  k.tags = {};
  k.tags.resize(list.entries.size());
  base::advise_huge_pages(k.tags.data(), k.tags.size() * sizeof(uint16_t));
  k.order = list_order_within(list, sorted_keys.size() * static_cast<size_t>(title_ranks), bucket,
                              [&](size_t at, uint32_t n) { k.tags[at] = tag_of(list.entries[n]); });
  k.sort = query.sort;
  k.locale = query.locale;
  k.ordered = true;
  return {};
}

// The entry of the listed issue with this key, if any.
std::optional<uint32_t> entry_of(const Kept& k, std::string_view key) {
  const ListedEntries& list = *k.list;
  const auto& entries = list.entries;
  constexpr std::string_view kPair = "duplicate:";
  if (key.starts_with(kPair)) {
    // Person ids hold no colon, but a tree made elsewhere might: every split is tried.
    const std::string_view ids = key.substr(kPair.size());
    for (size_t colon = ids.find(':'); colon != std::string_view::npos; colon = ids.find(':', colon + 1)) {
      const auto a = position_of(k, ids.substr(0, colon));
      const auto b = position_of(k, ids.substr(colon + 1));
      if (!a || !b || *a >= *b) continue;
      const uint64_t pair = (static_cast<uint64_t>(*a) << 32) | static_cast<uint64_t>(*b);
      for (uint32_t i = 0; i < entries.size(); ++i) {
        if (entries[i].pair && entries[i].source == pair) return i;
      }
    }
    return std::nullopt;
  }
  // Every other issue's text starts with its key.
  std::string start = "{\"key\":";
  db::write_json(start, key);
  start.push_back(',');
  for (uint32_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (!e.pair && list.size(i) >= start.size() &&
        std::string_view(list.written).substr(e.source, start.size()) == start) {
      return i;
    }
  }
  return std::nullopt;
}

// The tree's list worked out afresh, with what its windows are checked and written with.
Result<Kept> read_list(const Store& store, std::string_view tree_id, const std::stop_token& stop) {
  auto watch = store.tree(tree_id);
  if (!watch) return fail(watch.error());
  // Read before the list: a change made in between is in the list and still makes the next window
  // work it out again, which is only some work more.
  auto version = db::data_version(*watch);
  if (!version) return fail(version.error());
  auto list = listed_entries(store, std::string(tree_id), false, stop);
  if (!list) return fail(list.error());
  Kept k;
  k.watch = std::move(*watch);
  k.version = *version;
  k.list = std::move(*list);
  k.tag_counts.assign(k.list->groups.size() * 2, 0);
  {
    const auto& entries = k.list->entries;
    const size_t tags = k.tag_counts.size();
    const size_t parts = parts_for(entries.size(), tags);
    std::vector<uint64_t> counts(parts * tags, 0);
    in_parts(entries.size(), parts, [&](size_t part, size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) ++counts[part * tags + tag_of(entries[i])];
    });
    for (size_t n = 0; n < counts.size(); ++n) k.tag_counts[n % tags] += counts[n];
  }
  k.first = first_not_dismissed(*k.list);
  return k;
}

}  // namespace

db::KeptTrees& kept_issue_windows() { return kept_lists(); }

Result<db::JsonText> issue_window(const Store& store, std::string_view tree_id, const IssueQuery& query, int64_t start,
                                  int64_t count, const std::optional<std::string>& key) {
  if (start < 0 || count < 0 || count > kIssueWindowMost) return fail(kInvalid);
  if (query.sort != "severity" && query.sort != "effort" && query.sort != "category") return fail(kInvalid);
  if (query.locale.size() > 100) return fail(kInvalid);
  auto dir = store.tree_dir(tree_id);
  if (!dir) return fail(dir.error());
  const std::string path = (*dir / "tree.sqlite").string();
  const auto file = db::file_identity(path);

  // One window of a tree at a time: a second caller waits for the list the first one works out,
  // then uses it.
  auto hold = kept_lists().hold(path);
  // A second round only when the tree changed while a compact list's rows were read again; the list
  // is then worked out afresh, with its rows.
  for (;;) {
    Kept* kept = hold.kept(file);
    if (kept) {
      auto version = db::data_version(kept->watch);
      if (!version || *version != kept->version) kept = nullptr;
    }
    if (!kept) {
      hold.drop();
      hold.count_read();
      auto read = read_list(store, tree_id, hold.stop_token());
      if (!read) return fail(read.error());
      kept = &hold.keep(std::move(*read), file);
    }
    Kept& k = *kept;
    if (auto st = order_list(k, query); !st) return fail(st.error());
    const ListedEntries& list = *k.list;

    // Which tags the queue shows.
    std::vector<bool> shown(k.tag_counts.size(), false);
    uint64_t total = 0, active = 0;
    for (size_t g = 0; g < list.groups.size(); ++g) {
      const bool category = query.category == "all" || query.category == list.groups[g].category;
      for (size_t open = 0; open < 2; ++open) {
        const size_t tag = g * 2 + open;
        shown[tag] = category && (query.show_closed || open == 1);
        if (shown[tag]) total += k.tag_counts[tag];
      }
      active += k.tag_counts[g * 2 + 1];
    }

    std::vector<uint32_t> window;
    if (static_cast<uint64_t>(start) < total && count > 0) {
      int64_t skip = start;
      for (size_t at = 0; at < k.order.size() && static_cast<int64_t>(window.size()) < count; ++at) {
        if (!shown[k.tags[at]]) continue;
        if (skip > 0) {
          --skip;
          continue;
        }
        window.push_back(k.order[at]);
      }
    }
    // The list puts its dismissed issues last, so this is its first issue unless all are dismissed.
    const std::optional<uint32_t> first = k.first;
    std::optional<uint32_t> selected;
    if (key) selected = entry_of(k, *key);

    // What the pairs of this answer bring to their evidence is worked out for them alone: from the
    // tree's rows while they are kept, else from the rows around these pairs, read again.
    std::vector<uint64_t> pairs;
    for (uint32_t i : window) {
      if (list.entries[i].pair) pairs.push_back(list.entries[i].source);
    }
    for (auto extra : {first, selected}) {
      if (extra && list.entries[*extra].pair) pairs.push_back(list.entries[*extra].source);
    }
    std::unique_ptr<DuplicateEvidence> whole;
    std::unique_ptr<Around> around;
    if (!k.compact) {
      whole = std::make_unique<DuplicateEvidence>(*list.index);
      whole->prepare(pairs);
    } else if (!pairs.empty()) {
      auto read = read_around(k, pairs);
      if (!read) return fail(read.error());
      if (!*read) {
        hold.drop();
        continue;
      }
      around = std::move(*read);
    }
    auto write = [&](std::string& out, uint32_t n) {
      const Entry& e = list.entries[n];
      if (!e.pair) {
        out.append(list.written, e.source, list.size(n));
      } else if (whole) {
        list.write(out, n, *whole);
      } else {
        const uint64_t pair = (static_cast<uint64_t>(around->position.at(first_of(e.source))) << 32) |
                              around->position.at(second_of(e.source));
        around->evidence->write(out, pair, list.loaded.revision, e.dismissed, e.reviewed);
      }
    };
    auto write_or_null = [&](std::string& out, std::optional<uint32_t> entry) {
      if (entry) {
        write(out, *entry);
      } else {
        out += "null";
      }
    };

    std::string out = "{\"total\":" + std::to_string(total) + ",\"start\":" + std::to_string(start) + ",\"issues\":[";
    for (size_t n = 0; n < window.size(); ++n) {
      if (n) out.push_back(',');
      write(out, window[n]);
    }
    out += "],\"active\":" + std::to_string(active) + ",\"counts\":{";
    {
      std::map<std::string_view, uint64_t> by_name;
      for (size_t g = 0; g < list.groups.size(); ++g) {
        if (k.tag_counts[g * 2 + 1] > 0) by_name[list.groups[g].category] += k.tag_counts[g * 2 + 1];
      }
      // The page shows the categories in the order they come.
      std::vector<std::pair<std::string_view, uint64_t>> counts(by_name.begin(), by_name.end());
      std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return place_in(kCategoryOrder, a.first) < place_in(kCategoryOrder, b.first);
      });
      bool any = false;
      for (const auto& [category, n] : counts) {
        if (any) out.push_back(',');
        any = true;
        db::write_json(out, category);
        out += ":" + std::to_string(n);
      }
    }
    out += "},\"first\":";
    write_or_null(out, first);
    out += ",\"selected\":";
    write_or_null(out, selected);
    out.push_back('}');
    whole.reset();
    // A list of a file nothing tells apart is let go of with the hold.
    if (file) compact(k);
    return db::JsonText{std::move(out)};
  }
}

}  // namespace issues
