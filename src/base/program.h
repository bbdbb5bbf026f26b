#pragma once
// The running program: its version, and where the files it ships lie, as a build tree and as the
// install rules lay them out.

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace base {

// The program's version ("0.1.0"). Its one source is the project's version in CMakeLists.txt,
// which also gives it to the page, the package and the desktop's software listing.
std::string_view version();

struct VersionNumbers {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
};
VersionNumbers version_numbers();

// The folder of the running program's binary (read from /proc/self/exe); the system's text when
// it cannot be had.
Result<std::filesystem::path> program_dir();

// The folder of the data an installed program ships, found from its binary's folder:
// "<prefix>/share/wendrake" beside "<prefix>/bin", wherever the prefix is.
std::filesystem::path installed_data_dir(const std::filesystem::path& program_dir);

// The icon themes' folder of an installed program, "<prefix>/share/icons".
std::filesystem::path installed_icons_dir(const std::filesystem::path& program_dir);

// The build tree this program was built in, when `program_dir` lies inside it (the program, its
// tests, benchmarks and tools); empty for a program anywhere else, such as an installed one, which
// must not come to depend on a build tree that happens to be on the machine.
std::filesystem::path own_build_tree(const std::filesystem::path& program_dir);

}  // namespace base
