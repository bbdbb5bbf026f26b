#pragma once
// The process-wide handle of the offline gazetteer: only the path of its file.

#include <filesystem>

struct Gazetteer {
  std::filesystem::path path;
};
