#include "db/cleanup_suggestions.h"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <future>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/text.h"
#include "db/people.h"
#include "db/people_rows.h"

namespace db {

namespace {

constexpr const char* kInvalidLocale = "The collation locale is not valid";
constexpr size_t kCardNames = 5;

enum Category : uint8_t { kUnknown = 1, kMissingName = 2, kIsolated = 4, kMinimal = 8 };
constexpr std::array<std::pair<Category, const char*>, 4> kCategoryNames = {
    {{kUnknown, "unknown"}, {kMissingName, "missingName"}, {kIsolated, "isolated"}, {kMinimal, "minimal"}}};

// The name's categories: its words (split on white space) counted, and whether one is exactly "?".
uint8_t name_categories(std::string_view name) {
  int words = 0;
  bool question = false;
  size_t start = std::string_view::npos;
  size_t at = 0;
  while (at <= name.size()) {
    size_t length = 1;
    bool space = at == name.size();
    if (!space) {
      const auto lead = static_cast<unsigned char>(name[at]);
      if (lead < 0x80) {
        space = base::is_white_space(lead);
      } else if (auto c = base::decode_utf8(name.substr(at), length)) {
        space = base::is_white_space(*c);
      } else {
        length = 1;
      }
    }
    if (!space) {
      if (start == std::string_view::npos) start = at;
    } else if (start != std::string_view::npos) {
      ++words;
      if (at - start == 1 && name[start] == '?') question = true;
      start = std::string_view::npos;
    }
    at += length;
  }
  uint8_t out = 0;
  if (words == 1 && question) out |= kUnknown;
  if (words < 2 || question) out |= kMissingName;
  return out;
}

int category_count(uint8_t categories) { return std::popcount(categories); }

// Each name's place in the collation order of `locale`, as the page orders them.
Result<std::vector<uint32_t>> name_ranks(const std::vector<std::string>& names, const std::string& locale) {
  if (locale.size() > 100) return fail(kInvalidLocale);
  // A tree repeats its names many times over: each distinct one is weighed once.
  std::unordered_map<std::string_view, uint32_t> distinct;
  std::vector<std::string_view> texts;
  std::vector<uint32_t> of(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    auto [it, added] = distinct.try_emplace(names[i], static_cast<uint32_t>(texts.size()));
    if (added) texts.push_back(names[i]);
    of[i] = it->second;
  }
  auto rank_of = base::collation_ranks(texts, locale);
  if (!rank_of) return fail(kInvalidLocale);
  for (auto& r : of) r = (*rank_of)[r];
  return of;
}

}  // namespace

Result<JsonText> cleanup_suggestions_from(const Connection& conn, const std::string& locale, int shown,
                                          const std::function<Result<Connection>()>& open) {
  // Every read below walks a table or an index in its own order, and ids are matched by merging
  // lists in id order: looking 2.5 million ids up one by one cost most of the time at 500,000 people.
  // The people in id order (their nodes), with their rows.
  std::vector<std::string> by_id;
  std::vector<std::pair<int64_t, uint32_t>> row_node;  // sorted by row
  {
    auto stmt = conn.prepare("SELECT rowid,id FROM people ORDER BY id");
    if (!stmt) return fail(stmt.error());
    auto st = for_each_row(*stmt, [&](const Statement& s) {
      row_node.emplace_back(s.int64(0), static_cast<uint32_t>(by_id.size()));
      by_id.emplace_back(s.text_view(1));
    });
    if (!st) return fail(st.error());
    std::sort(row_node.begin(), row_node.end());
  }
  const auto count = static_cast<uint32_t>(by_id.size());
  // Rows are numbered from 1 as people are added, so that a table of them by row is small.
  std::vector<uint32_t> dense;
  if (!row_node.empty() && row_node.front().first >= 0 && row_node.back().first <= 4 * int64_t{count} + 1024) {
    dense.assign(static_cast<size_t>(row_node.back().first) + 1, UINT32_MAX);
    for (const auto& [row, node] : row_node) dense[static_cast<size_t>(row)] = node;
  }
  auto node_of_row = [&](int64_t row) {
    if (!dense.empty()) return row >= 0 && row < static_cast<int64_t>(dense.size()) ? dense[row] : UINT32_MAX;
    auto it = std::lower_bound(row_node.begin(), row_node.end(), std::pair<int64_t, uint32_t>(row, 0));
    return it != row_node.end() && it->first == row ? it->second : UINT32_MAX;
  };
  // The reads below need only the people in id order: with a way to open connections of their own,
  // they run side by side (the names, then their collation ranks, on the caller's connection).
  // The nodes in the order of `list_people`, which is the order equal records keep: that listing
  // walks the index on names, whose equal names are in the order of their rows.
  std::vector<uint32_t> at_of_node(count, UINT32_MAX);
  std::vector<uint32_t> node_at;
  std::vector<std::string> names;
  std::vector<uint32_t> rank;
  auto read_names = [&](const Connection& c) -> Status {
    auto stmt = c.prepare("SELECT rowid,name FROM people ORDER BY name");
    if (!stmt) return fail(stmt.error());
    auto st = for_each_row(*stmt, [&](const Statement& s) {
      const uint32_t node = node_of_row(s.int64(0));
      if (node == UINT32_MAX || at_of_node[node] != UINT32_MAX) return;
      at_of_node[node] = static_cast<uint32_t>(node_at.size());
      node_at.push_back(node);
      names.emplace_back(s.text_view(1));
    });
    if (!st) return st;
    if (node_at.size() != count) return fail("The people changed while they were read");
    auto ranks = name_ranks(names, locale);
    if (!ranks) return fail(ranks.error());
    rank = std::move(*ranks);
    return {};
  };
  // By node: blank notes, and whether any fact or other name is recorded.
  std::vector<uint8_t> bare(count, 0);
  auto read_notes = [&](const Connection& c) -> Status {
    auto stmt = c.prepare("SELECT rowid,notes FROM people");
    if (!stmt) return fail(stmt.error());
    return for_each_row(*stmt, [&](const Statement& s) {
      const uint32_t node = node_of_row(s.int64(0));
      if (node != UINT32_MAX && base::is_blank(s.text_view(1))) bare[node] = 1;
    });
  };
  // Calls `found` with the node of each id the statement gives in id order (column `column`),
  // for the ids that are people's.
  auto merge_ids = [&](Statement& stmt, int column, const auto& found) {
    uint32_t node = 0;
    return for_each_row(stmt, [&](const Statement& s) {
      const std::string_view id = s.text_view(column);
      while (node < count && std::string_view(by_id[node]) < id) ++node;
      if (node < count && by_id[node] == id) found(s, node);
    });
  };
  std::array<std::vector<uint8_t>, 2> detailed_by{std::vector<uint8_t>(count, 0), std::vector<uint8_t>(count, 0)};
  auto read_detailed = [&](int which) {
    return [&, which](const Connection& c) -> Status {
      auto stmt = c.prepare(which == 0 ? "SELECT DISTINCT person_id FROM facts ORDER BY person_id"
                                       : "SELECT DISTINCT person_id FROM names ORDER BY person_id");
      if (!stmt) return fail(stmt.error());
      return merge_ids(*stmt, 0, [&](const Statement&, uint32_t node) { detailed_by[which][node] = 1; });
    };
  };
  // Each relationship's two ends (row, node), matched by the relationship's row.
  std::array<std::vector<std::pair<int64_t, uint32_t>>, 2> end_lists;
  auto read_ends = [&](int side) {
    return [&, side](const Connection& c) -> Status {
      auto stmt = c.prepare(side == 0 ? "SELECT rowid,from_id FROM relationships ORDER BY from_id"
                                      : "SELECT rowid,to_id FROM relationships ORDER BY to_id");
      if (!stmt) return fail(stmt.error());
      auto& list = end_lists[side];
      auto st = merge_ids(*stmt, 1, [&](const Statement& s, uint32_t node) { list.emplace_back(s.int64(0), node); });
      if (!st) return st;
      std::sort(list.begin(), list.end());
      return {};
    };
  };
  {
    std::vector<std::function<Status(const Connection&)>> aside = {read_ends(0), read_ends(1), read_notes,
                                                                   read_detailed(0), read_detailed(1)};
    std::vector<std::future<Status>> running;
    if (open) {
      for (auto& read : aside) {
        running.push_back(std::async(std::launch::async, [&open, read = std::move(read)]() -> Status {
          auto own = open();
          if (!own) return fail(own.error());
          return read(*own);
        }));
      }
      aside.clear();
    }
    Status st = read_names(conn);
    for (auto& read : aside) {
      if (st) st = read(conn);
    }
    for (auto& done : running) {
      Status each = done.get();
      if (st && !each) st = std::move(each);
    }
    if (!st) return fail(st.error());
  }
  std::vector<std::string> ids(count);
  for (uint32_t at = 0; at < count; ++at) ids[at] = by_id[node_at[at]];
  std::vector<uint8_t> categories(count, 0);
  std::vector<uint8_t> detailed(count, 0);
  for (uint32_t node = 0; node < count; ++node) {
    if (bare[node]) categories[at_of_node[node]] = kMinimal;
    if (detailed_by[0][node] || detailed_by[1][node]) detailed[at_of_node[node]] = 1;
  }
  detailed_by = {};
  std::vector<uint32_t> ends;
  {
    const auto& from = end_lists[0];
    const auto& to = end_lists[1];
    size_t j = 0;
    for (const auto& [row, node] : from) {
      while (j < to.size() && to[j].first < row) ++j;
      if (j < to.size() && to[j].first == row) {
        ends.push_back(at_of_node[node]);
        ends.push_back(at_of_node[to[j].second]);
      }
    }
    end_lists = {};
  }
  std::vector<uint32_t> first(count + 1, 0);
  for (uint32_t end : ends) ++first[end + 1];
  for (uint32_t i = 0; i < count; ++i) first[i + 1] += first[i];
  std::vector<uint32_t> linked(ends.size());
  {
    std::vector<uint32_t> filled(first.begin(), first.end() - 1);
    for (size_t k = 0; k < ends.size(); k += 2) {
      linked[filled[ends[k]]++] = ends[k + 1];
      linked[filled[ends[k + 1]]++] = ends[k];
    }
  }

  // How many distinct people each person is linked to, and the records with their categories.
  std::vector<uint32_t> links(count, 0);
  {
    std::vector<uint32_t> seen_by(count, UINT32_MAX);
    for (uint32_t at = 0; at < count; ++at) {
      for (uint32_t k = first[at]; k < first[at + 1]; ++k) {
        if (seen_by[linked[k]] != at) {
          seen_by[linked[k]] = at;
          ++links[at];
        }
      }
    }
  }
  std::vector<uint32_t> records;
  for (uint32_t at = 0; at < count; ++at) {
    uint8_t c = name_categories(names[at]);
    if (links[at] == 0) c |= kIsolated;
    if ((categories[at] & kMinimal) && !detailed[at]) c |= kMinimal;
    categories[at] = c;
    if (c != 0) records.push_back(at);
  }
  std::stable_sort(records.begin(), records.end(), [&](uint32_t a, uint32_t b) {
    int ca = category_count(categories[a]);
    int cb = category_count(categories[b]);
    if (ca != cb) return ca > cb;
    return rank[a] < rank[b];
  });

  // The separate branches, met in the order of the listing.
  struct Branch {
    std::vector<uint32_t> members;  // in order of their ids
    std::vector<uint32_t> head;     // the first members in name order
  };
  std::vector<Branch> branches;
  {
    std::vector<uint8_t> reached(count, 0);
    std::vector<uint32_t> stack;
    for (uint32_t i = 0; i < count; ++i) {
      if (reached[i]) continue;
      std::vector<uint32_t> group;
      stack.push_back(i);
      reached[i] = 1;
      while (!stack.empty()) {
        uint32_t at = stack.back();
        stack.pop_back();
        group.push_back(at);
        for (uint32_t k = first[at]; k < first[at + 1]; ++k) {
          if (!reached[linked[k]]) {
            reached[linked[k]] = 1;
            stack.push_back(linked[k]);
          }
        }
      }
      if (group.size() < 2 || group.size() == count) continue;
      std::sort(group.begin(), group.end(), [&](uint32_t a, uint32_t b) { return node_at[a] < node_at[b]; });
      Branch branch{std::move(group), {}};
      // The first few in name order, equal names in the order of their ids.
      std::vector<std::pair<uint32_t, uint32_t>> keyed;
      keyed.reserve(branch.members.size());
      for (uint32_t n = 0; n < branch.members.size(); ++n) keyed.emplace_back(rank[branch.members[n]], n);
      const size_t take = std::min(kCardNames, keyed.size());
      std::partial_sort(keyed.begin(), keyed.begin() + static_cast<std::ptrdiff_t>(take), keyed.end());
      for (size_t n = 0; n < take; ++n) branch.head.push_back(branch.members[keyed[n].second]);
      branches.push_back(std::move(branch));
    }
  }
  std::stable_sort(branches.begin(), branches.end(),
                   [&](const Branch& a, const Branch& b) { return rank[a.head[0]] < rank[b.head[0]]; });

  // The answer: each category's first records with the person in full, then the branches.
  std::unordered_map<uint32_t, std::string> person_text;
  auto put_person = [&](std::string& out, uint32_t at) -> Status {
    auto it = person_text.find(at);
    if (it == person_text.end()) {
      auto person = get_person_from(conn, ids[at]);
      if (!person) return fail(person.error());
      it = person_text.emplace(at, to_json_text(*person)).first;
    }
    out += it->second;
    return {};
  };
  JsonText answer;
  std::string& out = answer.text;
  out += "{\"people\":";
  out += std::to_string(count);
  out += ",\"records\":{";
  const std::array<std::pair<uint8_t, const char*>, 5> filters = {{{0, "all"},
                                                                   {kUnknown, "unknown"},
                                                                   {kMissingName, "missingName"},
                                                                   {kIsolated, "isolated"},
                                                                   {kMinimal, "minimal"}}};
  for (size_t f = 0; f < filters.size(); ++f) {
    const auto [mask, key] = filters[f];
    if (f > 0) out += ',';
    write_json(out, std::string_view(key));
    size_t total = 0;
    std::string items;
    for (uint32_t at : records) {
      if (mask != 0 && !(categories[at] & mask)) continue;
      if (total < static_cast<size_t>(shown)) {
        if (!items.empty()) items += ',';
        items += "{\"person\":";
        if (auto st = put_person(items, at); !st) return fail(st.error());
        items += ",\"categories\":[";
        bool any = false;
        for (const auto& [bit, name] : kCategoryNames) {
          if (!(categories[at] & bit)) continue;
          if (any) items += ',';
          write_json(items, std::string_view(name));
          any = true;
        }
        items += "],\"links\":";
        items += std::to_string(links[at]);
        items += '}';
      }
      ++total;
    }
    out += ":{\"total\":";
    out += std::to_string(total);
    out += ",\"shown\":[";
    out += items;
    out += "]}";
  }
  out += "},\"branches\":[";
  for (size_t b = 0; b < branches.size(); ++b) {
    if (b > 0) out += ',';
    out += "{\"memberIds\":[";
    for (size_t n = 0; n < branches[b].members.size(); ++n) {
      if (n > 0) out += ',';
      write_json(out, std::string_view(ids[branches[b].members[n]]));
    }
    out += "],\"names\":[";
    for (size_t n = 0; n < branches[b].head.size(); ++n) {
      if (n > 0) out += ',';
      const uint32_t at = branches[b].head[n];
      out += "{\"id\":";
      write_json(out, std::string_view(ids[at]));
      out += ",\"name\":";
      write_json(out, std::string_view(names[at]));
      out += '}';
    }
    out += "]}";
  }
  out += "]}";
  return answer;
}

Result<JsonText> cleanup_suggestions(const Store& store, std::string_view tree_id, const std::string& locale) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  return cleanup_suggestions_from(*conn, locale, 200, people_rows::readers_of(store, tree_id));
}

}  // namespace db
