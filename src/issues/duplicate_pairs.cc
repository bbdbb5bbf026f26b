#include "issues/duplicate_pairs.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "base/huge_pages.h"
#include "issues/duplicate_keys.h"
#include "issues/parallel.h"

namespace issues {
namespace {

// More people than this under one name make it a crowded name (see duplicate_issues).
constexpr size_t kCrowdedName = 50;

}  // namespace

void each_duplicate_pair(const TreeIndex& index, const std::function<void(size_t count)>& room,
                         const std::function<void(size_t at, uint32_t first, std::span<const uint32_t> later)>& put) {
  const auto& people = index.rows().people;
  std::vector<PersonKeys> keys(people.size());
  in_parallel(people.size(), [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) keys[i] = keys_of(people[i], &index);
  });

  // Each person once per distinct key, in list order: the keys are numbered, and the members of
  // each number laid out one after another, without a list of its own for each of a tree's names.
  base::TextNumbers numbers(keys.size(), base::TextNumbers::Keep::views);
  std::vector<uint32_t> memberships;     // key numbers, each person's in turn
  std::vector<uint32_t> own_keys_start;  // person i's are memberships[own_keys_start[i] .. [i + 1])
  memberships.reserve(keys.size());
  own_keys_start.reserve(keys.size() + 1);
  std::vector<std::string_view> own;
  for (uint32_t i = 0; i < keys.size(); ++i) {
    own_keys_start.push_back(static_cast<uint32_t>(memberships.size()));
    own.clear();
    if (!keys[i].name.empty()) own.push_back(keys[i].name);
    for (const auto& v : keys[i].variants) {
      if (!v.empty()) own.push_back(v);
    }
    std::sort(own.begin(), own.end());
    own.erase(std::unique(own.begin(), own.end()), own.end());
    for (auto key : own) memberships.push_back(numbers.number(key));
  }
  own_keys_start.push_back(static_cast<uint32_t>(memberships.size()));
  std::vector<uint32_t> starts(numbers.size() + 1, 0);
  for (uint32_t n : memberships) ++starts[n + 1];
  for (size_t n = 0; n < numbers.size(); ++n) starts[n + 1] += starts[n];
  std::vector<uint32_t> members_of(memberships.size());
  {
    std::vector<uint32_t> fill(starts.begin(), starts.end() - 1);
    for (uint32_t i = 0; i < keys.size(); ++i) {
      for (uint32_t k = own_keys_start[i]; k < own_keys_start[i + 1]; ++k) members_of[fill[memberships[k]]++] = i;
    }
  }
  // Each name's members with a birth year first, in year order (then list order), then the others
  // in list order; beside each of the first, its year.
  std::vector<uint32_t> dated_end(numbers.size());
  std::vector<int32_t> year_at(members_of.size(), 0);
  in_parallel(numbers.size(), [&](size_t begin, size_t end) {
    for (size_t n = begin; n < end; ++n) {
      const auto first = members_of.begin() + starts[n];
      const auto last = members_of.begin() + starts[n + 1];
      std::sort(first, last, [&](uint32_t a, uint32_t b) {
        const auto& ya = keys[a].birth_year;
        const auto& yb = keys[b].birth_year;
        if (ya.has_value() != yb.has_value()) return ya.has_value();
        if (ya && *ya != *yb) return *ya < *yb;
        return a < b;
      });
      const auto dated = std::partition_point(first, last, [&](uint32_t m) { return keys[m].birth_year.has_value(); });
      dated_end[n] = static_cast<uint32_t>(dated - members_of.begin());
      for (auto at = first; at != dated; ++at) year_at[at - members_of.begin()] = *keys[*at].birth_year;
    }
  });

  // Pairs whose known birth years lie three or more apart are never reported, so they are never
  // made: a person with a year is paired only with those of its names at most two years off. Inside a
  // name shared by more than kCrowdedName people, a pair with an unknown birth year is left out: it
  // could only say that the names align, and such a name gives thousands of them.
  // Each pair is made from its earlier person, so that the pairs come out in order with no sort of
  // them all: each person's are counted first on several threads, then written in their places.
  auto partners = [&](uint32_t p, std::vector<uint32_t>& out) {
    out.clear();
    const auto& year = keys[p].birth_year;
    for (uint32_t k = own_keys_start[p]; k < own_keys_start[p + 1]; ++k) {
      const uint32_t n = memberships[k];
      const uint32_t begin = starts[n], end = starts[n + 1], dated = dated_end[n];
      if (end - begin < 2) continue;
      const bool crowded = end - begin > kCrowdedName;
      if (year) {
        const auto years = std::span<const int32_t>(year_at.data() + begin, dated - begin);
        const auto from = std::lower_bound(years.begin(), years.end(), *year - 2) - years.begin();
        const auto to = std::upper_bound(years.begin(), years.end(), *year + 2) - years.begin();
        for (auto at = begin + from; at < begin + to; ++at) {
          if (members_of[at] > p) out.push_back(members_of[at]);
        }
        if (crowded) continue;
        for (uint32_t at = dated; at < end; ++at) {
          if (members_of[at] > p) out.push_back(members_of[at]);
        }
      } else if (!crowded) {
        for (uint32_t at = begin; at < end; ++at) {
          if (members_of[at] > p) out.push_back(members_of[at]);
        }
      }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    std::erase_if(out, [&](uint32_t q) {
      if (!name_matches(keys[p], keys[q])) return true;
      if (people[p].name.empty()) return true;
      return year && keys[q].birth_year && std::abs(static_cast<int64_t>(*year) - *keys[q].birth_year) >= 3;
    });
  };
  // Each part of the people keeps the partners it found, one person's after another, so that they
  // are worked out once: counted, then handed over from there once their places are known. They
  // are kept in blocks, one person's in one block, rather than in a list that grows: a one-name
  // study's hundreds of megabytes were copied again at each growth.
  constexpr size_t kBlock = size_t{1} << 20;
  struct Block {
    std::unique_ptr<uint32_t[]> partners;
    size_t used = 0, room = 0;
  };
  std::vector<uint64_t> first_pair(people.size() + 1, 0);  // where each person's pairs start
  const size_t parts = parts_for(people.size());
  std::vector<std::vector<Block>> found_by_part(parts);
  in_parts(people.size(), parts, [&](size_t part, size_t begin, size_t end) {
    std::vector<uint32_t> found;
    auto& blocks = found_by_part[part];
    for (size_t p = begin; p < end; ++p) {
      partners(static_cast<uint32_t>(p), found);
      first_pair[p + 1] = found.size();
      if (found.empty()) continue;
      if (blocks.empty() || blocks.back().room - blocks.back().used < found.size()) {
        const size_t room = std::max(kBlock, found.size());
        blocks.push_back(Block{std::unique_ptr<uint32_t[]>(new uint32_t[room]), 0, room});
      }
      Block& block = blocks.back();
      std::copy(found.begin(), found.end(), block.partners.get() + block.used);
      block.used += found.size();
    }
  });
  for (size_t p = 0; p < people.size(); ++p) first_pair[p + 1] += first_pair[p];
  room(first_pair.back());
  in_parts(people.size(), parts, [&](size_t part, size_t begin, size_t end) {
    auto blocks = std::move(found_by_part[part]);
    size_t block = 0, at = 0;
    for (size_t p = begin; p < end; ++p) {
      const size_t count = first_pair[p + 1] - first_pair[p];
      if (count == 0) continue;
      if (blocks[block].used - at < count) {
        blocks[block].partners.reset();
        ++block;
        at = 0;
      }
      put(first_pair[p], static_cast<uint32_t>(p), std::span<const uint32_t>(blocks[block].partners.get() + at, count));
      at += count;
    }
  });
}

std::vector<uint64_t> duplicate_pairs(const TreeIndex& index) {
  std::vector<uint64_t> pairs;
  each_duplicate_pair(
      index,
      [&](size_t count) {
        pairs.reserve(count);
        base::advise_huge_pages(pairs);
        pairs.resize(count);
      },
      [&](size_t at, uint32_t first, std::span<const uint32_t> later) {
        for (uint32_t q : later) pairs[at++] = (static_cast<uint64_t>(first) << 32) | q;
      });
  return pairs;
}

}  // namespace issues
