// The folders of src/ run one way: a folder includes its own headers and those of folders below it,
// never a folder beside it or above it, so that any folder can be read, built and tested with only
// what lies under it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The one statement of the order, lowest first. Folders of one layer know nothing of each other.
const std::vector<std::vector<std::string>> kLayers = {
    {"base"},                                                 // result, text, JSON reader, ids, local files
    {"net"},                                                  // outgoing HTTP and its waiting
    {"db"},                                                   // the tree store and the change log
    {"gedcom", "issues", "places", "research", "analytics"},  // what is done with a tree
    {"ai"},                                                   // the model helpers, over issues and places
    {"commands"},                                             // the command table and dispatch
    {"shell"},                                                // the window, on top of everything
};

std::optional<size_t> layer_of(const std::string& folder) {
  for (size_t i = 0; i < kLayers.size(); ++i) {
    for (const auto& name : kLayers[i]) {
      if (name == folder) return i;
    }
  }
  return std::nullopt;
}

// Why `from` may not include `to`, or nothing when it may.
std::optional<std::string> forbidden(const std::string& from, const std::string& to) {
  if (from == to) return std::nullopt;
  auto from_layer = layer_of(from);
  auto to_layer = layer_of(to);
  if (!from_layer) return "src/" + from + " has no layer";
  if (!to_layer) return "src/" + to + " has no layer";
  if (*to_layer == *from_layer) return from + " and " + to + " are of one layer";
  if (*to_layer > *from_layer) return to + " is above " + from;
  return std::nullopt;
}

// The first folder of a path under src/: "db" for "db/people.h", "" for "people.h".
std::string top_folder(const std::string& path) {
  auto slash = path.find('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

TEST(FolderLayers, order_rules) {
  struct Case {
    std::string from, to;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"db", "db", true},
      {"db", "base", true},
      {"shell", "commands", true},
      {"ai", "issues", true},
      {"commands", "analytics", true},
      {"base", "db", false},
      {"db", "issues", false},
      {"commands", "shell", false},
      {"issues", "places", false},
      {"research", "ai", false},
      {"analytics", "commands", false},
      {"db", "app", false},
      {"newfolder", "base", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!forbidden(c.from, c.to).has_value(), c.allowed) << c.from << " -> " << c.to;
  }
}

// The folder an include line reaches, when it reaches one of ours: `"db/people.h"` always names a
// folder of src/ (an unknown one has no layer), `<db/people.h>` only when `db` is one of ours, since
// `<nlohmann/json.hpp>` and the like are libraries. Nothing for a file beside this one or no include.
std::optional<std::string> included_folder(const std::string& line, const std::vector<std::string>& ours) {
  static const std::regex include_line(R"re(^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>))re");
  std::smatch match;
  if (!std::regex_search(line, match, include_line)) return std::nullopt;
  const bool quoted = match[1].matched;
  const std::string to = top_folder(quoted ? match[1].str() : match[2].str());
  if (to.empty()) return std::nullopt;
  if (!quoted && std::find(ours.begin(), ours.end(), to) == ours.end()) return std::nullopt;
  return to;
}

TEST(FolderLayers, include_lines_of_both_forms) {
  const std::vector<std::string> ours = {"base", "db", "shell"};
  struct Case {
    std::string line;
    std::optional<std::string> folder;
  };
  const std::vector<Case> cases = {
      {R"(#include "db/people.h")", "db"},
      {R"(#include <shell/shell.h>)", "shell"},
      {R"(  #  include <base/result.h>  // why)", "base"},
      {R"(#include "newfolder/x.h")", "newfolder"},
      {R"(#include <nlohmann/json.hpp>)", std::nullopt},
      {R"(#include <string>)", std::nullopt},
      {R"(#include "people_rows.h")", std::nullopt},
      {R"(// #include <shell/shell.h> in a comment)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(included_folder(c.line, ours), c.folder) << c.line;
  // So an angle include of the shell in the store is refused like a quoted one.
  EXPECT_TRUE(forbidden("db", *included_folder("#include <shell/shell.h>", ours)));
}

TEST(FolderLayers, every_include_under_src_runs_down) {
  const fs::path src = fs::path(WENDRAKE_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::is_directory(src)) << src;
  std::vector<std::string> ours;
  for (const auto& entry : fs::directory_iterator(src)) {
    if (entry.is_directory()) ours.push_back(entry.path().filename().string());
  }
  std::vector<std::string> wrong;
  size_t includes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    auto ext = entry.path().extension();
    if (ext != ".h" && ext != ".cc") continue;
    const std::string relative = fs::relative(entry.path(), src).generic_string();
    const std::string from = top_folder(relative);
    std::ifstream in(entry.path());
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number) {
      const auto to = included_folder(line, ours);
      if (!to) continue;
      ++includes;
      if (auto why = forbidden(from, *to)) {
        wrong.push_back("src/" + relative + ":" + std::to_string(number) + ": " + line + ": " + *why);
      }
    }
  }
  EXPECT_GT(includes, 100u);
  std::string listed;
  for (const auto& w : wrong) listed += w + "\n";
  EXPECT_TRUE(wrong.empty()) << listed;
}

}  // namespace
