/*
 * Checks the page's dialog options key by key and fills DialogOptions, keeping the defaults for
 * anything absent or null. It also shapes the open dialog's chosen paths into the page's answer.
 * The two readers share one rule: a missing or null key leaves the output untouched, and a wrong
 * type fails with a sentence naming the key. parse_dialog_options returns at the first failure.
 */
#include "shell/dialog_options.h"

namespace shell {

namespace {

Status read_text(const Json& options, const char* key, std::string& out) {
  auto it = options.find(key);
  // Absent or null leaves out as it was, so the field keeps its default.
  if (it == options.end() || it->is_null()) return {};
  if (!it->is_string()) return fail(std::string("The dialog option ") + key + " must be text");
  out = it->get<std::string>();
  return {};
}

Status read_flag(const Json& options, const char* key, bool& out) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return {};
  if (!it->is_boolean()) return fail(std::string("The dialog option ") + key + " must be true or false");
  out = it->get<bool>();
  return {};
}

}  // namespace

Result<DialogOptions> parse_dialog_options(const Json& args) {
  DialogOptions out;
  auto it = args.find("options");
  // With no options or null options, every default holds: empty title and path, no filters, and
  // both flags false.
  if (it == args.end() || it->is_null()) return out;
  const Json& options = *it;
  if (!options.is_object()) return fail("The dialog options must be an object");
  if (auto s = read_text(options, "title", out.title); !s) return fail(s.error());
  if (auto s = read_text(options, "defaultPath", out.default_path); !s) return fail(s.error());
  if (auto s = read_flag(options, "multiple", out.multiple); !s) return fail(s.error());
  if (auto s = read_flag(options, "directory", out.directory); !s) return fail(s.error());
  auto filters = options.find("filters");
  if (filters != options.end() && !filters->is_null()) {
    const char* bad = "The dialog filters must be a list of names with extensions";
    if (!filters->is_array()) return fail(bad);
    for (const Json& f : *filters) {
      // Each filter must be an object with an extensions array, while its name may be missing and
      // is then left empty.
      if (!f.is_object() || !f.contains("extensions") || !f["extensions"].is_array()) return fail(bad);
      DialogFilter filter;
      if (f.contains("name")) {
        if (!f["name"].is_string()) return fail(bad);
        filter.name = f["name"].get<std::string>();
      }
      for (const Json& ext : f["extensions"]) {
        if (!ext.is_string()) return fail(bad);
        auto text = ext.get<std::string>();
        // One leading dot is dropped, so ".ged" and "ged" are the same. "." becomes empty and is
        // skipped, so a filter can end up with no extensions.
        if (text.starts_with('.')) text.erase(0, 1);
        if (!text.empty()) filter.extensions.push_back(std::move(text));
      }
      out.filters.push_back(std::move(filter));
    }
  }
  return out;
}

Json open_dialog_answer(const DialogOptions& options, const std::vector<std::string>& chosen) {
  // Nothing chosen, as on cancel, answers null whether or not multiple is set.
  if (chosen.empty()) return nullptr;
  // Without multiple, only the first path is returned: ["/a","/b"] gives "/a".
  if (!options.multiple) return chosen.front();
  Json list = Json::array();
  for (const auto& path : chosen) list.push_back(path);
  return list;
}

}  // namespace shell
