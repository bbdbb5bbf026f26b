#include "base/program.h"

#include <algorithm>
#include <system_error>

// Set for this file alone by CMakeLists.txt; the fallbacks keep a build by other means compiling.
#ifndef WENDRAKE_VERSION
#define WENDRAKE_VERSION "0.0.0"
#define WENDRAKE_VERSION_MAJOR 0
#define WENDRAKE_VERSION_MINOR 0
#define WENDRAKE_VERSION_PATCH 0
#endif
#ifndef WENDRAKE_SHARE_FROM_BIN
#define WENDRAKE_SHARE_FROM_BIN "../share"
#endif
#ifndef WENDRAKE_BUILD_TREE
#define WENDRAKE_BUILD_TREE ""
#endif

namespace fs = std::filesystem;

namespace base {

std::string_view version() { return WENDRAKE_VERSION; }

VersionNumbers version_numbers() { return {WENDRAKE_VERSION_MAJOR, WENDRAKE_VERSION_MINOR, WENDRAKE_VERSION_PATCH}; }

Result<fs::path> program_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(os_error_text(ec));
  return exe.parent_path();
}

fs::path installed_data_dir(const fs::path& program_dir) {
  return (program_dir / WENDRAKE_SHARE_FROM_BIN / "wendrake").lexically_normal();
}

fs::path installed_icons_dir(const fs::path& program_dir) {
  return (program_dir / WENDRAKE_SHARE_FROM_BIN / "icons").lexically_normal();
}

fs::path own_build_tree(const fs::path& program_dir) {
  const fs::path tree = WENDRAKE_BUILD_TREE;
  if (tree.empty() || !tree.is_absolute()) return {};
  std::error_code ec;
  // /proc/self/exe names the binary by its real path; the build tree may have been named through a link.
  const fs::path real = fs::weakly_canonical(tree, ec);
  if (ec) return {};
  const fs::path dir = program_dir.lexically_normal();
  auto [tree_end, dir_at] = std::mismatch(real.begin(), real.end(), dir.begin(), dir.end());
  if (tree_end != real.end()) return {};
  return real;
}

}  // namespace base
