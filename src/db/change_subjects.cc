#include "db/store.h"

namespace db {

Status enrich_change_subjects(const Connection&) { return {}; }

}  // namespace db
