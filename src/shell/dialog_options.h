#pragma once
// The options the page sends with the native file dialogs, and the answer of the open dialog.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace shell {

using Json = nlohmann::ordered_json;

// The options of the two file dialogs as the page sends them.
struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without dots: "ged", "zip"
};

struct DialogOptions {
  std::string title;
  std::vector<DialogFilter> filters;
  std::string default_path;  // a folder, a file name, or a path to a file
  bool multiple = false;     // open only
  bool directory = false;    // open only
};

// Reads the `options` argument of plugin:dialog|open and plugin:dialog|save; absent keys and null
// take the defaults, a value of the wrong type is refused.
Result<DialogOptions> parse_dialog_options(const Json& args);

// The answer of the open dialog: null when cancelled, the path when one file was asked for, a list
// of paths with `multiple`.
Json open_dialog_answer(const DialogOptions& options, const std::vector<std::string>& chosen);

}  // namespace shell
