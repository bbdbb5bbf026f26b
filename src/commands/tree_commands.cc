#include "commands/tree_commands.h"

#include <malloc.h>

#include "base/ids.h"
#include "db/home_person.h"
#include "db/relationships.h"
#include "db/tree_route.h"
#include "db/trees.h"
#include "issues/issue_window.h"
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
  std::vector<std::string> released;
  if (places::forget_review_window(file)) released.emplace_back("placeReviewQueue");
  if (issues::forget_issue_window(file)) released.emplace_back("issueList");
  if (db::forget_kept_links(file)) released.emplace_back("routeLinks");
  // The lists' memory is spread over the heaps of the threads that read them, which glibc keeps.
  if (!released.empty()) malloc_trim(0);
  return released;
}

}  // namespace commands
