#pragma once
// For tests only: replaces the build's capture settings for this process and lets a test wait for
// background sends. The program's commands and options never reach these.

#include <string>

namespace analytics::testing {

struct Settings {
  std::string host;     // stands in for the build's capture host
  std::string key;      // stands in for the build's project key
  std::string ca_file;  // certificate authorities trusted for the capture service (verification stays on)
};

void override_settings(Settings settings);
void clear_override();

// Blocks until every send started so far has ended.
void wait_for_sends();

}  // namespace analytics::testing
