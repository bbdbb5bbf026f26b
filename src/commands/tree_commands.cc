#include "commands/tree_commands.h"

#include "db/home_person.h"
#include "db/relationships.h"
#include "db/trees.h"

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

}  // namespace commands
