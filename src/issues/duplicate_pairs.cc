#include "issues/duplicate_pairs.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

#include "issues/duplicate_keys.h"
#include "issues/parallel.h"

namespace issues {
namespace {

// More people than this under one name make it a crowded name (see duplicate_issues).
constexpr size_t kCrowdedName = 50;

}  // namespace

std::vector<uint64_t> duplicate_pairs(const TreeIndex& index) {
  const auto& people = index.rows().people;
  std::vector<PersonKeys> keys(people.size());
  in_parallel(people.size(), [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) keys[i] = keys_of(people[i], &index);
  });

  // Each person once per distinct key, in list order: the keys are numbered, and the members of
  // each number laid out one after another, without a list of its own for each of a tree's names.
  base::TextNumbers numbers(keys.size(), base::TextNumbers::Keep::views);
  std::vector<std::pair<uint32_t, uint32_t>> memberships;  // key number, person
  memberships.reserve(keys.size());
  std::vector<std::string_view> own;
  for (uint32_t i = 0; i < keys.size(); ++i) {
    own.clear();
    if (!keys[i].name.empty()) own.push_back(keys[i].name);
    for (const auto& v : keys[i].variants) {
      if (!v.empty()) own.push_back(v);
    }
    std::sort(own.begin(), own.end());
    own.erase(std::unique(own.begin(), own.end()), own.end());
    for (auto key : own) memberships.emplace_back(numbers.number(key), i);
  }
  std::vector<uint32_t> starts(numbers.size() + 1, 0);
  for (const auto& [n, i] : memberships) ++starts[n + 1];
  for (size_t n = 0; n < numbers.size(); ++n) starts[n + 1] += starts[n];
  std::vector<uint32_t> members_of(memberships.size());
  {
    std::vector<uint32_t> fill(starts.begin(), starts.end() - 1);
    for (const auto& [n, i] : memberships) members_of[fill[n]++] = i;
  }

  // Pairs whose known birth years lie three or more apart are never reported, so they are never
  // made: members with a year are walked in year order and paired only with those at most two years
  // on. Inside a name shared by more than kCrowdedName people, a pair with an unknown birth year is
  // left out: it could only say that the names align, and such a name gives thousands of them.
  std::vector<uint64_t> pairs;
  auto add_pair = [&](uint32_t x, uint32_t y) {
    pairs.push_back(x < y ? (static_cast<uint64_t>(x) << 32) | y : (static_cast<uint64_t>(y) << 32) | x);
  };
  std::vector<std::pair<int32_t, uint32_t>> dated;
  std::vector<uint32_t> undated;
  for (size_t n = 0; n < numbers.size(); ++n) {
    const std::span<const uint32_t> members(members_of.data() + starts[n], starts[n + 1] - starts[n]);
    if (members.size() < 2) continue;
    dated.clear();
    undated.clear();
    for (uint32_t m : members) {
      if (keys[m].birth_year) {
        dated.emplace_back(*keys[m].birth_year, m);
      } else {
        undated.push_back(m);
      }
    }
    std::sort(dated.begin(), dated.end());
    for (size_t x = 0; x < dated.size(); ++x) {
      for (size_t y = x + 1; y < dated.size(); ++y) {
        if (static_cast<int64_t>(dated[y].first) - dated[x].first >= 3) break;
        add_pair(dated[x].second, dated[y].second);
      }
    }
    if (members.size() > kCrowdedName) continue;
    for (size_t x = 0; x < undated.size(); ++x) {
      for (uint32_t other : members) {
        // Two undated members are paired once, from the first of them.
        if (other == undated[x] || (!keys[other].birth_year && other < undated[x])) continue;
        add_pair(undated[x], other);
      }
    }
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());

  std::erase_if(pairs, [&](uint64_t pair) {
    const uint32_t i = first_of(pair);
    const uint32_t j = second_of(pair);
    if (!name_matches(keys[i], keys[j])) return true;
    if (people[i].name.empty()) return true;
    return keys[i].birth_year && keys[j].birth_year &&
           std::abs(static_cast<int64_t>(*keys[i].birth_year) - *keys[j].birth_year) >= 3;
  });
  return pairs;
}

}  // namespace issues
