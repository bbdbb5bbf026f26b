// The provider catalogue: its fixed entries and order, the manual-search kinds and the JSON answer of
// the source_registry command.

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "commands/dispatch.h"
#include "research/providers.h"
#include "support/support.h"

namespace {

using commands::Json;

TEST(Providers, CatalogueHoldsTwentyOneUniqueEntriesWithHttpsDocumentation) {
  auto list = research::providers();
  ASSERT_EQ(list.size(), 21u);
  std::set<std::string_view> ids;
  std::set<std::string_view> searchable;
  for (const auto& p : list) {
    EXPECT_TRUE(ids.insert(p.id).second) << "twice: " << p.id;
    EXPECT_TRUE(p.documentation.starts_with("https://")) << p.id;
    for (auto field : {p.name, p.region, p.status, p.access, p.coverage}) EXPECT_FALSE(field.empty()) << p.id;
    if (p.status == "enabled" || p.status == "key_required") searchable.insert(p.id);
  }
  EXPECT_EQ(searchable, (std::set<std::string_view>{"wikitree", "wikidata", "chronicling_america", "europeana"}));
  EXPECT_EQ(list, research::providers()) << "two calls answer the same list in the same order";
}

TEST(Providers, ManualSearchKindComparesIdsExactly) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"familysearch_wiki", "researchGuide"},
      {"findagrave", "person"},
      {"familysearch", std::nullopt},
      {"FindAGrave", std::nullopt},
      {"findagrave ", std::nullopt},
      {"FAMILYSEARCH_WIKI", std::nullopt},
      {"", std::nullopt},
      {"wikitree", std::nullopt},
  };
  for (const auto& [id, kind] : cases) EXPECT_EQ(research::manual_search_for(id), kind) << "'" << id << "'";
}

TEST(Providers, SourceRegistryAnswersEveryEntryInOrderWithItsKeys) {
  testing_support::TestStore t;
  commands::Dispatcher dispatcher{commands::Services{t.store, Gazetteer{}, nullptr}};
  // The command reads no argument, so whatever the page sends does not matter.
  for (const Json& args : {Json::object(), Json{{"unused", 1}}}) {
    auto answer = commands::call_and_wait(dispatcher, "source_registry", args);
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_TRUE(answer->is_array());
    ASSERT_EQ(answer->size(), 21u);
    EXPECT_EQ(answer->front()["id"], "familysearch");
    EXPECT_EQ(answer->back()["id"], "wikidata");

    std::set<std::string> with_manual_search;
    for (const Json& entry : *answer) {
      std::vector<std::string> keys;
      for (const auto& item : entry.items()) keys.push_back(item.key());
      EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "region", "status", "access", "coverage", "documentation",
                                                "manualSearch"}));
      if (!entry["manualSearch"].is_null()) with_manual_search.insert(entry["id"].get<std::string>());
    }
    EXPECT_EQ(with_manual_search, (std::set<std::string>{"findagrave", "familysearch_wiki"}));

    const Json& guide = (*answer)[18];
    EXPECT_EQ(guide["id"], "familysearch_wiki");
    EXPECT_EQ(guide["manualSearch"], "researchGuide");
    const Json& newspapers = (*answer)[10];
    EXPECT_EQ(newspapers, (Json{{"id", "chronicling_america"},
                                {"name", "Chronicling America"},
                                {"region", "United States"},
                                {"status", "enabled"},
                                {"access", "Public loc.gov API"},
                                {"coverage", "Historic US newspapers"},
                                {"documentation", "https://www.loc.gov/apis/additional-apis/chronicling-america-api/"},
                                {"manualSearch", nullptr}}));
  }
}

}  // namespace
