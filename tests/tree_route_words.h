#pragma once
// A route's hops written as "from>relationship>to", for tests that compare routes by eye. Each hop's
// relationship is checked to be one of the tree core's items, written as the core writes it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tree_route_words {

using Words = std::vector<std::string>;

inline Words words_of(const nlohmann::json& steps, const nlohmann::json& core_relationships) {
  Words words;
  for (const auto& step : steps) {
    words.push_back(step["fromId"].get<std::string>() + ">" + step["relationship"]["id"].get<std::string>() + ">" +
                    step["toId"].get<std::string>());
    bool same = false;
    for (const auto& r : core_relationships) same = same || r == step["relationship"];
    EXPECT_TRUE(same) << step.dump();
  }
  return words;
}

}  // namespace tree_route_words
