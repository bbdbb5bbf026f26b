// Start-up of the desktop program. The window shell lands on top of this; for now the program
// prepares its data directory and exits.

#include <cstdio>

#include "db/store.h"

int main() {
  auto dir = db::app_data_dir();
  if (!dir) {
    std::fprintf(stderr, "error while running Wendrake: %s\n", dir.error().c_str());
    return 1;
  }
  auto store = Store::create(*dir);
  if (!store) {
    std::fprintf(stderr, "error while running Wendrake: %s\n", store.error().c_str());
    return 1;
  }
  return 0;
}
