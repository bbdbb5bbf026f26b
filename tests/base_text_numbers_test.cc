#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/text_numbers.h"

namespace {

using namespace std::string_literals;
using Keep = base::TextNumbers::Keep;

// Thousands of texts, each added twice and some differing only in their last byte or in length,
// keep the numbers of their first adding across the table's growth, with or without room made first,
// whether the table copies them or views them; a text never added is not found.
TEST(TextNumbers, KeepTheOrderOfFirstAdding) {
  std::vector<std::string> texts = {"", " ", "a", "a\0b"s, "a\0c"s};
  for (int i = 0; i < 5000; ++i) texts.push_back("person-" + std::to_string(i) + (i % 3 ? "" : "x"));
  for (Keep keep : {Keep::copies, Keep::views}) {
    for (size_t room : {size_t{0}, size_t{6000}}) {
      base::TextNumbers numbers(0, keep);
      numbers.reserve(room);
      for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(numbers.add(texts[i]), std::pair(static_cast<uint32_t>(i), true)) << texts[i];
      }
      EXPECT_EQ(numbers.size(), texts.size());
      for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(numbers.add(texts[i]), std::pair(static_cast<uint32_t>(i), false)) << texts[i];
        EXPECT_EQ(numbers.number(texts[i]), static_cast<uint32_t>(i)) << texts[i];
        EXPECT_EQ(numbers.find(texts[i]), std::optional<uint32_t>(static_cast<uint32_t>(i))) << texts[i];
        EXPECT_EQ(numbers.text(static_cast<uint32_t>(i)), texts[i]);
      }
      for (const std::string& missing : {"person-"s, "person-1x"s, "person-5000"s, "a\0"s, "b"s, "Person-1"s}) {
        EXPECT_EQ(numbers.find(missing), std::nullopt) << missing;
      }
    }
  }
}

// A copying table keeps its own texts: what it was handed may change or go.
TEST(TextNumbers, CopiesOutliveWhatWasAdded) {
  base::TextNumbers numbers(2);
  {
    std::string id = "id-0";
    for (int i = 0; i < 3000; ++i) {
      id = "id-" + std::to_string(i);
      ASSERT_EQ(numbers.number(id), static_cast<uint32_t>(i));
    }
    id.assign(id.size(), '?');
  }
  for (int i = 0; i < 3000; ++i) {
    const std::string id = "id-" + std::to_string(i);
    ASSERT_EQ(numbers.text(static_cast<uint32_t>(i)), id);
    ASSERT_EQ(numbers.find(id), std::optional<uint32_t>(static_cast<uint32_t>(i)));
  }
}

}  // namespace
