#pragma once
// The resolver's decisions and the lists kept for it between calls (its queue and its counts). A
// large tree's lists take seconds to read again, and the resolver asks for both after every
// decision: each decision goes through one connection kept for the tree, whose own commits leave
// its data version be and are counted here, so that a kept list follows the decision in place and
// still tells any other change of the tree from it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "db/file_watch.h"
#include "db/kept_lists.h"
#include "db/sqlite.h"
#include "db/store.h"

namespace places {

// What a list saw of its tree when it was read: the connection kept for the tree, SQLite's count of
// other connections' commits as that connection saw it, and the decisions made through it.
struct TreeMark {
  uint64_t watch = 0;
  int64_t version = 0;
  uint64_t decisions = 0;
  bool operator==(const TreeMark&) const = default;
};

// The tree's mark now, taken before a list is read: the list answers for the tree as long as the
// mark stays the same (or the list follows each decision). `path` is the tree file's and `file` what
// it names now.
Result<TreeMark> mark_tree(const Store& store, std::string_view tree_id, const std::string& path,
                           const db::FileIdentity& file);

// Whether nothing has changed the tree whose file is at `path` since it was marked, but the
// decisions its list followed.
bool tree_as_marked(const std::string& path, const TreeMark& mark);

// Makes a change of the one fact's stored decision through `write`, inside one transaction; the
// kept lists that were the tree's as it stood follow it in place, and the others are read again
// when next asked for. Without a connection kept for the tree, the change goes through one of its
// own.
Status change_decision(const Store& store, std::string_view tree_id, std::string_view fact_id,
                       const std::function<Status(const db::Connection&)>& write);

// The connections kept for the trees, one tree's at rest: letting go of a tree's lets go of every
// list kept for it too, since none of them is then as marked.
db::KeptTrees& kept_tree_watches();

}  // namespace places
