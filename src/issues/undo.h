#pragma once
// Undo of the repairs recorded with undo data: merges, birthplace reviews and fact repairs.

#include <string>
#include <string_view>

#include "base/result.h"
#include "db/store.h"

namespace issues {

// Reverts one recorded repair while the tree still holds what it wrote, marks it undone and records
// an "undo" change; refuses otherwise and changes nothing.
Status undo_change(const Store& store, const std::string& tree_id, const std::string& change_id);

}  // namespace issues
