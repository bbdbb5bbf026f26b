/*
 * Checks the JSON form of repair records. A resolution is written with all eight keys in a fixed
 * order, with unset values as null, and reads back equal. The reader accepts unknown keys and
 * explicit nulls but refuses missing or duplicate required fields and wrong value types, with
 * messages matched by substring. A birthplace snapshot round-trips, and it may leave out its
 * resolution but not its person id.
 */
#include <gtest/gtest.h>

#include "issues/repair_records.h"

using issues::Json;

namespace {

TEST(RepairRecords, ResolutionIsWrittenWithEveryKey) {
  // The eight fields follow the key order of the expected text, from operation to mergePlan, and
  // each empty brace leaves an optional unset, which is written as null rather than left out.
  issues::ResolutionInput r{"remove_fact", "f1", {}, {}, {}, {}, {}, {}};
  EXPECT_EQ(issues::to_text(Json(r)),
            "{\"operation\":\"remove_fact\",\"factId\":\"f1\",\"dateText\":null,\"place\":null,\"detail\":null,"
            "\"survivorId\":null,\"duplicateId\":null,\"mergePlan\":null}");
  // Setting only the plan shows that a nested MergePlanInput writes its own nulls too: the unset
  // preferred birth fact becomes null, while decisions stay an object of strings.
  r.merge_plan = issues::MergePlanInput{"Ann", std::nullopt, {{"name", "left"}}};
  EXPECT_EQ(Json(r)["mergePlan"].dump(),
            "{\"primaryName\":\"Ann\",\"preferredBirthFactId\":null,\"decisions\":{\"name\":\"left\"}}");
}

TEST(RepairRecords, ResolutionReadsBackFromText) {
  // Padded date text and an empty place come back exactly as given, so the round trip neither
  // trims strings nor turns empty ones into null.
  issues::ResolutionInput r{
      "merge_people", {}, " 1850 ", "", {}, "s", "d", issues::MergePlanInput{"Ann", "b1", {{"birth", "both"}}}};
  auto back = issues::parse_resolution(issues::to_text(Json(r)));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, r);
}

TEST(RepairRecords, ResolutionReaderRules) {
  struct Case {
    const char* text;
    std::optional<issues::ResolutionInput> expected;
    const char* error;
  } cases[] = {
      {R"({"operation":"update_fact","factId":null,"extra":[1,2]})",
       issues::ResolutionInput{"update_fact", {}, {}, {}, {}, {}, {}, {}}, nullptr},
      {R"({"operation":"x","dateText":""})", issues::ResolutionInput{"x", {}, "", {}, {}, {}, {}, {}}, nullptr},
      {R"({"factId":"f"})", std::nullopt, "missing field `operation` at line 1 column 14"},
      {R"({"operation":"a","operation":"b"})", std::nullopt, "duplicate field `operation`"},
      {R"({"operation":"a","mergePlan":{"primaryName":"A","decisions":{"name":1}}})", std::nullopt,
       "invalid type: integer `1`, expected a string"},
      {R"([])", std::nullopt, "invalid type: sequence, expected struct ResolutionInput"},
  };
  // A case with an expected value must parse to exactly that value. One without must fail with an
  // error that contains the quoted text, so a message may carry more context, such as a position.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = issues::parse_resolution(c.text);
    if (c.expected) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, *c.expected);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_NE(got.error().find(c.error), std::string::npos) << got.error();
    }
  }
}

// A snapshot keeps alternatives_json as a string, so its JSON is escaped inside the written text
// rather than nested, and its keys are snake_case, unlike a resolution's camelCase.
TEST(RepairRecords, BirthplaceSnapshotRoundTrip) {
  issues::BirthplaceResolutionSnapshot s{"birthplace_resolution", "p", std::nullopt,
                                         issues::StoredBirthplaceResolution{"fp", "f", "[{\"factId\":\"g\"}]"}};
  const std::string text = issues::to_text(Json(s));
  EXPECT_EQ(text,
            "{\"kind\":\"birthplace_resolution\",\"person_id\":\"p\",\"preferred_birth_fact_id\":null,"
            "\"resolution\":{\"fingerprint\":\"fp\",\"preferred_fact_id\":\"f\",\"alternatives_json\":"
            "\"[{\\\"factId\\\":\\\"g\\\"}]\"}}");
  EXPECT_EQ(*issues::parse_birthplace_snapshot(text), s);
  // Only kind and person_id are required: a missing preferred fact and resolution parse as unset,
  // while a text without person_id is refused.
  auto lean = issues::parse_birthplace_snapshot(R"({"kind":"birthplace_resolution","person_id":"p"})");
  ASSERT_TRUE(lean.has_value());
  EXPECT_FALSE(lean->resolution);
  EXPECT_FALSE(issues::parse_birthplace_snapshot(R"({"kind":"birthplace_resolution"})").has_value());
}

}  // namespace
