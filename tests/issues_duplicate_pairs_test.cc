// Which pairs the duplicate rule reports: every pair of people sharing a name key whose known birth
// years are under three apart, checked against a plain all-pairs search on a generated tree; and the
// one exception, pairs with an unknown birth year inside a name shared by more than 50 people.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "issues/duplicates.h"
#include "issues/normalize.h"
#include "issues/rules.h"
#include "issues/tree_rows.h"
#include "issues_fixture.h"

using issues_fixture::Tree;

namespace {

std::vector<std::string> rule_keys(Tree& t) {
  auto rows = issues::load_tree_rows(t.conn);
  EXPECT_TRUE(rows) << rows.error();
  const issues::TreeIndex index(*rows);
  std::vector<std::string> out;
  for (const auto& issue : issues::duplicate_issues(index, 1)) out.push_back(issue.key);
  return out;
}

// Every pair in list order that shares a non-empty key and whose names match, unless both birth
// years are known and three or more apart.
std::vector<std::string> all_pairs_keys(Tree& t) {
  auto rows = issues::load_tree_rows(t.conn);
  EXPECT_TRUE(rows) << rows.error();
  struct Keys {
    std::string name;
    std::set<std::string> all;
    std::set<std::string> variants;
    std::optional<int32_t> year;
  };
  std::vector<Keys> keys;
  for (const auto& p : rows->people) {
    Keys k{issues::normalize(p.name), {}, {}, issues::birth(p.facts)};
    if (!k.name.empty()) k.all.insert(k.name);
    for (const auto& v : p.variants) {
      k.variants.insert(issues::normalize(v));
      if (!issues::normalize(v).empty()) k.all.insert(issues::normalize(v));
    }
    keys.push_back(std::move(k));
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < keys.size(); ++i) {
    for (size_t j = i + 1; j < keys.size(); ++j) {
      const auto& a = keys[i];
      const auto& b = keys[j];
      if (std::ranges::none_of(a.all, [&](const auto& key) { return b.all.contains(key); })) continue;
      if (a.name != b.name && !a.variants.contains(b.name) && !b.variants.contains(a.name)) continue;
      if (rows->people[i].name.empty()) continue;
      if (a.year && b.year && std::abs(*a.year - *b.year) >= 3) continue;
      out.push_back(issues::concat({"duplicate:", rows->people[i].id, ":", rows->people[j].id}));
    }
  }
  return out;
}

TEST(DuplicatePairs, SameAsAllPairsWhereNoNameIsCrowded) {
  for (uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    Tree t;
    std::mt19937_64 rng(seed);
    const char* names[] = {"Ann Lee",  "ann lee",   "Bob Ray",   "Cy Ray", "Di Moss", "Ed Moss", "Flo Hart",
                           "Gus Hart", "Hal Finch", "Ivy Finch", "",       "?",       "Jo Lake", "Kit Lake"};
    std::map<std::string, int> per_key;
    for (int i = 0; i < 260; ++i) {
      std::string name = names[rng() % std::size(names)];
      auto id = t.person(name);
      ++per_key[issues::normalize(name)];
      if (rng() % 8 == 0) {
        std::string variant = names[rng() % std::size(names)];
        t.variant(id, variant);
        ++per_key[issues::normalize(variant)];
      }
      switch (rng() % 5) {
        case 0: break;                                   // no birth at all
        case 1: t.fact(id, "birth", "BEF 1820"); break;  // no lower year
        case 2: t.fact(id, "birth", ""); break;          // undated birth
        default: t.fact(id, "birth", std::to_string(1800 + rng() % 25)); break;
      }
      if (rng() % 6 == 0) t.fact(id, "birth", "ABT " + std::to_string(1790 + rng() % 40));
    }
    per_key.erase("");
    for (const auto& [key, count] : per_key) ASSERT_LE(count, 50) << key;
    auto expected = all_pairs_keys(t);
    EXPECT_GT(expected.size(), 200u);
    EXPECT_EQ(rule_keys(t), expected);
  }
}

// A one-name study: every name crowded, every birth year known, names that differ only in case or
// are known by another's variant, and years from one to a few apart.
TEST(DuplicatePairs, SameAsAllPairsInAOneNameStudy) {
  for (uint64_t seed : {4u, 5u}) {
    SCOPED_TRACE(seed);
    Tree t;
    std::mt19937_64 rng(seed);
    const char* names[] = {"Ann Ashworth",  "ann ashworth", "Ann Mary Ashworth",
                           "John Ashworth", "Jon Ashworth", "Mary Ashworth"};
    for (int i = 0; i < 420; ++i) {
      auto id = t.person(names[rng() % std::size(names)]);
      if (rng() % 10 == 0) t.variant(id, names[rng() % std::size(names)]);
      t.fact(id, "birth", (rng() % 2 ? "ABT " : "") + std::to_string(1800 + rng() % 12));
      if (rng() % 7 == 0) t.fact(id, "birth", std::to_string(1790 + rng() % 30));
    }
    auto expected = all_pairs_keys(t);
    EXPECT_GT(expected.size(), 3000u);
    EXPECT_EQ(rule_keys(t), expected);
  }
}

TEST(DuplicatePairs, UnknownBirthYearsInACrowdedNameMakeNoPair) {
  for (int crowd : {50, 51}) {
    SCOPED_TRACE(crowd);
    Tree t;
    // `crowd` people named Ann Lee; the dated ones lie ten years apart, so no two of them pair.
    for (int i = 0; i < crowd - 3; ++i) t.fact(t.person("Ann Lee"), "birth", std::to_string(1500 + 10 * i));
    auto undated = t.person("Ann Lee");
    t.fact(undated, "death", "1900");
    auto close = t.person("Ann Lee");
    t.fact(close, "birth", "1501");
    // An undated person who is also known by a small name keeps its pairs there.
    auto also_small = t.person("Ann Lee");
    t.variant(also_small, "Nan Lee");
    auto nan = t.person("Nan Lee");
    t.fact(nan, "birth", "1700");

    auto keys = rule_keys(t);
    auto pairs_with = [&](const std::string& id) {
      return std::ranges::count_if(keys, [&](const std::string& k) { return k.find(id) != std::string::npos; });
    };
    // 1500 and 1501 stay a pair whatever the crowd.
    const bool crowded = crowd > 50;
    EXPECT_EQ(pairs_with(close), 1 + (crowded ? 0 : 2));
    EXPECT_EQ(pairs_with(undated), crowded ? 0 : crowd - 1);
    EXPECT_EQ(pairs_with(also_small), crowded ? 1 : crowd);
    EXPECT_EQ(pairs_with(nan), 1);
  }
}

}  // namespace
