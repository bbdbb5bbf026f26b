#include "db/cleanup_suggestions.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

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

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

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
        space = is_white_space(lead);
      } else if (auto c = base::decode_utf8(name.substr(at), length)) {
        space = is_white_space(*c);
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

// Each name's place in the collation order of `locale`, as the page's `Intl.Collator` with its
// default options orders them (tertiary strength, canonically equivalent texts equal); names it
// finds equal share one.
Result<std::vector<uint32_t>> name_ranks(const std::vector<std::string>& names, const std::string& locale) {
  if (locale.size() > 100) return fail(kInvalidLocale);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale where = locale.empty() ? icu::Locale::getRoot() : icu::Locale::forLanguageTag(locale, status);
  if (U_FAILURE(status)) return fail(kInvalidLocale);
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(where, status));
  if (U_FAILURE(status) || !collator) return fail(kInvalidLocale);
  collator->setAttribute(UCOL_STRENGTH, UCOL_TERTIARY, status);
  collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
  collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_OFF, status);
  collator->setAttribute(UCOL_CASE_LEVEL, UCOL_OFF, status);
  if (U_FAILURE(status)) return fail(kInvalidLocale);

  // A tree repeats its names many times over: each distinct one is weighed once.
  std::unordered_map<std::string_view, uint32_t> distinct;
  std::vector<std::string_view> texts;
  std::vector<uint32_t> of(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    auto [it, added] = distinct.try_emplace(names[i], static_cast<uint32_t>(texts.size()));
    if (added) texts.push_back(names[i]);
    of[i] = it->second;
  }
  std::vector<std::pair<std::string, uint32_t>> keys;
  keys.reserve(texts.size());
  std::vector<uint8_t> buffer(256);
  for (uint32_t n = 0; n < texts.size(); ++n) {
    const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(texts[n].data(), static_cast<int32_t>(texts[n].size())));
    int32_t size = collator->getSortKey(text, buffer.data(), static_cast<int32_t>(buffer.size()));
    if (size > static_cast<int32_t>(buffer.size())) {
      buffer.resize(static_cast<size_t>(size));
      size = collator->getSortKey(text, buffer.data(), size);
    }
    keys.emplace_back(std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(size)), n);
  }
  std::sort(keys.begin(), keys.end());
  std::vector<uint32_t> rank_of(texts.size(), 0);
  uint32_t rank = 0;
  for (size_t k = 0; k < keys.size(); ++k) {
    if (k > 0 && keys[k].first != keys[k - 1].first) ++rank;
    rank_of[keys[k].second] = rank;
  }
  for (auto& r : of) r = rank_of[r];
  return of;
}

// The people (by place in the listing) who appear in a column of a table, such as those with facts.
Status mark_people(const Connection& conn, const std::unordered_map<std::string_view, uint32_t>& index,
                   const char* sql, std::vector<uint8_t>& marked) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(stmt.error());
  return for_each_row(*stmt, [&](const Statement& s) {
    if (auto it = index.find(s.text_view(0)); it != index.end()) marked[it->second] = 1;
  });
}

}  // namespace

Result<JsonText> cleanup_suggestions_from(const Connection& conn, const std::string& locale, int shown) {
  // The people in the order of `list_people`, which is the order equal records keep.
  std::vector<std::string> ids;
  std::vector<std::string> names;
  std::vector<uint8_t> categories;
  {
    auto stmt = people_rows::prepare_people_search(conn, std::nullopt);
    if (!stmt) return fail(stmt.error());
    auto st = for_each_row(*stmt, [&](const Statement& s) {
      ids.emplace_back(s.text_view(0));
      names.emplace_back(s.text_view(1));
      categories.push_back(base::is_blank(s.text_view(2)) ? kMinimal : 0);
    });
    if (!st) return fail(st.error());
  }
  const auto count = static_cast<uint32_t>(ids.size());
  std::unordered_map<std::string_view, uint32_t> index;
  index.reserve(count);
  for (uint32_t i = 0; i < count; ++i) index.emplace(ids[i], i);

  std::vector<uint8_t> detailed(count, 0);
  if (auto st = mark_people(conn, index, "SELECT person_id FROM facts", detailed); !st) return fail(st.error());
  if (auto st = mark_people(conn, index, "SELECT person_id FROM names", detailed); !st) return fail(st.error());

  // Each person's linked people as one run of `linked`, from first[i] to first[i + 1].
  std::vector<uint32_t> ends;
  {
    auto stmt = conn.prepare("SELECT from_id,to_id FROM relationships");
    if (!stmt) return fail(stmt.error());
    auto st = for_each_row(*stmt, [&](const Statement& s) {
      auto from = index.find(s.text_view(0));
      auto to = index.find(s.text_view(1));
      if (from == index.end() || to == index.end()) return;
      ends.push_back(from->second);
      ends.push_back(to->second);
    });
    if (!st) return fail(st.error());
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

  auto ranks = name_ranks(names, locale);
  if (!ranks) return fail(ranks.error());
  const std::vector<uint32_t>& rank = *ranks;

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
      std::sort(group.begin(), group.end(), [&](uint32_t a, uint32_t b) { return ids[a] < ids[b]; });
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
  const std::array<std::pair<uint8_t, const char*>, 5> filters = {
      {{0, "all"}, {kUnknown, "unknown"}, {kMissingName, "missingName"}, {kIsolated, "isolated"}, {kMinimal, "minimal"}}};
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
  return cleanup_suggestions_from(*conn, locale);
}

}  // namespace db
