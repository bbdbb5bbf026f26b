#include "commands/tree_commands.h"

#include <malloc.h>

#include "base/ids.h"
#include "db/home_person.h"
#include "db/relationships.h"
#include "db/tree_route.h"
#include "db/trees.h"
#include "issues/issue_window.h"
#include "places/map_compact.h"
#include "places/review_counts.h"
#include "places/review_watch.h"
#include "places/review_window.h"

namespace commands {

Result<db::Tree> create_tree(const Store& store, const std::string& name) {
  return db::create_tree_with_state(store, name, "ready");
}

Result<std::vector<db::Relationship>> list_relationships(const Store& store, const std::string& tree_id) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  return db::list_relationships_from(*conn);
}

Result<std::optional<std::string>> get_home_person(const Store& store, const std::string& tree_id) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  return db::home_person_id_from(*conn);
}

Result<std::vector<std::string>> close_tree(const Store& store, const std::string& tree_id) {
  if (!base::is_uuid(tree_id)) return fail("Invalid tree ID");
  // The kept lists name their tree by its file; a deleted tree is no longer in the catalogue.
  const std::string file = (store.trees_dir() / tree_id / "tree.sqlite").string();
  const std::pair<const char*, db::KeptTrees&> kinds[] = {{"placeReviewQueue", places::kept_review_windows()},
                                                          {"placeReviewCounts", places::kept_review_summaries()},
                                                          {"placeMap", places::kept_maps()},
                                                          {"issueList", issues::kept_issue_windows()},
                                                          {"routeLinks", db::kept_route_links()}};
  std::vector<std::string> released;
  for (const auto& [name, lists] : kinds) {
    if (lists.forget(file)) released.emplace_back(name);
  }
  // The connection the resolver's decisions go through; no list of the tree is kept without it.
  places::kept_tree_watches().forget(file);
  // The lists' memory is spread over the heaps of the threads that read them, which glibc keeps.
  if (!released.empty()) malloc_trim(0);
  return released;
}

}  // namespace commands
