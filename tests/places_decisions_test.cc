// Place decisions per fact and the tree-wide place overrides, through the page's commands.

#include <gtest/gtest.h>

#include "places_tree_fixture.h"

using places_tree_fixture::Json;
using places_tree_fixture::PlacesTree;

namespace {

TEST(PlaceDecisions, SaveReplaceAndRevert) {
  PlacesTree t;
  auto p = t.person("Ann Lee");
  auto f = t.fact(p, "birth", "1900", "Springfield");

  // An approval at 0, 0 is a location like any other.
  auto saved = t.decide(PlacesTree::decision(f, "approved", 0, 0, "loc:springfield-il"));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(saved->is_null());
  auto first_at = db::query_text(t.conn, "SELECT created_at FROM place_resolutions WHERE fact_id=?1", f);
  ASSERT_TRUE(first_at) << first_at.error();

  Json skipped = PlacesTree::decision(f, "skipped");
  skipped["label"] = "kept as sent";
  ASSERT_TRUE(t.decide(skipped));
  ASSERT_TRUE(t.decide(skipped));
  EXPECT_EQ(*db::query_int(t.conn, "SELECT count(*) FROM place_resolutions"), 1);
  auto stmt = t.conn.prepare(
      "SELECT status,gazetteer_id IS NULL,latitude IS NULL,label,context_key,created_at FROM place_resolutions");
  ASSERT_TRUE(stmt->step().value());
  EXPECT_EQ(stmt->text(0), "skipped");
  EXPECT_EQ(stmt->int64(1), 1);
  EXPECT_EQ(stmt->int64(2), 1);
  EXPECT_EQ(stmt->text(3), "kept as sent");
  EXPECT_EQ(stmt->text(4), "");
  EXPECT_GE(stmt->text(5), *first_at);
  stmt = {};

  // No change record and no revision step for a decision.
  EXPECT_EQ(*db::query_int(t.conn, "SELECT count(*) FROM changes"), 0);

  for (const std::string& id : {f, f, std::string("no-such-fact")}) {
    auto reverted = t.call("revert_place_resolution", {{"treeId", t.tree_id}, {"factId", id}});
    ASSERT_TRUE(reverted) << reverted.error();
    EXPECT_TRUE(reverted->is_null());
  }
  EXPECT_EQ(*db::query_int(t.conn, "SELECT count(*) FROM place_resolutions"), 0);
}

TEST(PlaceDecisions, Refusals) {
  PlacesTree t;
  auto p = t.person("Ann Lee");
  auto f = t.fact(p, "birth", "1900", "Springfield");
  const std::string unknown_tree = "00000000-0000-4000-8000-000000000000";
  struct Case {
    std::string tree;
    Json input;
    std::string error;
  };
  Json missing_lng = PlacesTree::decision(f, "approved", 1.5);
  missing_lng.erase("longitude");
  Json missing_label = PlacesTree::decision(f, "skipped");
  missing_label.erase("label");
  missing_label.erase("rationale");
  const Case cases[] = {
      // The status is judged before the tree is opened.
      {unknown_tree, PlacesTree::decision(f, "pending"), "Invalid place review status"},
      {t.tree_id, PlacesTree::decision(f, ""), "Invalid place review status"},
      {t.tree_id, PlacesTree::decision(f, "Approved", 1, 1), "Invalid place review status"},
      {t.tree_id, PlacesTree::decision(f, "approved", nullptr, 2), "Choose a map location before approving this place"},
      {t.tree_id, missing_lng, "Choose a map location before approving this place"},
      {unknown_tree, PlacesTree::decision(f, "skipped"), "Tree not found"},
      {t.tree_id, PlacesTree::decision("not-a-fact", "skipped"), "Place event no longer exists"},
      // A position off the globe is refused whatever the status: the map could not show it.
      {t.tree_id, PlacesTree::decision(f, "approved", 90.0001, 0),
       "Latitude must be a number between -90 and 90 degrees"},
      {t.tree_id, PlacesTree::decision(f, "approved", -400, 0), "Latitude must be a number between -90 and 90 degrees"},
      {t.tree_id, PlacesTree::decision(f, "approved", 10, 180.5),
       "Longitude must be a number between -180 and 180 degrees"},
      {t.tree_id, PlacesTree::decision(f, "skipped", 10, -1e300),
       "Longitude must be a number between -180 and 180 degrees"},
      {t.tree_id, missing_label, "invalid args `input` for command `save_place_resolution`: missing field `label`"},
  };
  for (const auto& c : cases) {
    auto r = t.call("save_place_resolution", {{"treeId", c.tree}, {"input", c.input}});
    ASSERT_FALSE(r) << c.input.dump();
    EXPECT_EQ(r.error(), c.error) << c.input.dump();
  }
  EXPECT_EQ(*db::query_int(t.conn, "SELECT count(*) FROM place_resolutions"), 0);

  // Integer coordinates are numbers too, and an id the gazetteer does not know is kept as sent.
  ASSERT_TRUE(t.decide(PlacesTree::decision(f, "approved", 40, -89, "nowhere:1")));
  EXPECT_EQ(*db::query_text(t.conn, "SELECT gazetteer_id FROM place_resolutions"), "nowhere:1");
  // The edges of the globe are on it.
  ASSERT_TRUE(t.decide(PlacesTree::decision(f, "approved", -90, 180)));
  ASSERT_TRUE(t.decide(PlacesTree::decision(f, "approved", 90, -180)));
}

TEST(PlaceDecisions, FollowTheFact) {
  PlacesTree t;
  auto p = t.person("Ann Lee");
  auto kept = t.fact(p, "birth", "1900", "Springfield");
  auto dropped = t.fact(p, "death", "1950", "Paris");
  ASSERT_TRUE(t.decide(PlacesTree::decision(kept, "permanently_unresolved")));
  ASSERT_TRUE(t.decide(PlacesTree::decision(dropped, "skipped")));

  ASSERT_TRUE(db::execute(t.conn, "UPDATE facts SET place='Elsewhere' WHERE id=?1", kept));
  ASSERT_TRUE(db::execute(t.conn, "DELETE FROM facts WHERE id=?1", dropped));
  EXPECT_EQ(*db::query_text(t.conn, "SELECT group_concat(fact_id) FROM place_resolutions"), kept);
  ASSERT_TRUE(db::execute(t.conn, "DELETE FROM people WHERE id=?1", p));
  EXPECT_EQ(*db::query_int(t.conn, "SELECT count(*) FROM place_resolutions"), 0);
}

TEST(PlaceOverrides, KeyedByNormalizedTextAndCheckedAgainstTheGazetteer) {
  PlacesTree t;
  auto save = [&](const std::string& raw, const std::string& id) {
    return t.call("save_place_override", {{"treeId", t.tree_id}, {"rawPlace", raw}, {"gazetteerId", id}});
  };
  auto rows = [&] {
    return *db::query_text(t.conn,
                           "SELECT coalesce(group_concat(raw_place_key || '=' || gazetteer_id, ';'), '') FROM "
                           "(SELECT * FROM place_overrides ORDER BY raw_place_key)");
  };

  ASSERT_TRUE(save("Springfield, Illinois", "loc:springfield-il"));
  // Alike after normalizing: one row, the later id.
  auto again = save("  SPRINGFIELD ;  illinois!", "loc:springfield-mo");
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->is_null());
  // A two-character id is a country code and is stored as given.
  ASSERT_TRUE(save("Somewhere", "US"));
  // An unknown id passes when the text alone settles one place.
  ASSERT_TRUE(save("Paris, France", "nowhere:1"));
  EXPECT_EQ(rows(), "paris france=nowhere:1;somewhere=US;springfield illinois=loc:springfield-mo");

  for (const char* raw : {"Springfield", "Nowhere at all", ""}) {
    auto r = save(raw, "nowhere:1");
    ASSERT_FALSE(r) << raw;
    EXPECT_EQ(r.error(), "Unknown map place") << raw;
  }
  // The gazetteer is asked before the tree is opened.
  EXPECT_EQ(t.call("save_place_override", {{"treeId", "bad"}, {"rawPlace", "x"}, {"gazetteerId", "nowhere:1"}}).error(),
            "Unknown map place");
  EXPECT_EQ(save("x", "us").error(), "Unknown map place");
  // A gazetteer place whose stored position is off the globe is not tied to any text.
  EXPECT_EQ(save("Offglobe", "loc:offglobe").error(), "Latitude must be a number between -90 and 90 degrees");

  for (const char* raw : {"springfield - ILLINOIS", "never saved"}) {
    auto cleared = t.call("clear_place_override", {{"treeId", t.tree_id}, {"rawPlace", raw}});
    ASSERT_TRUE(cleared) << cleared.error();
    EXPECT_TRUE(cleared->is_null());
  }
  EXPECT_EQ(rows(), "paris france=nowhere:1;somewhere=US");
  EXPECT_EQ(t.call("clear_place_override", {{"treeId", "bad"}, {"rawPlace", "x"}}).error(), "Invalid tree ID");
}

}  // namespace
