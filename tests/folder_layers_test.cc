// The folders of src/ run one way: a folder includes its own headers and those of folders below it,
// never a folder beside it or above it, so that any folder can be read, built and tested with only
// what lies under it.

#include <gtest/gtest.h>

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

TEST(FolderLayers, every_include_under_src_runs_down) {
  const fs::path src = fs::path(WENDRAKE_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::is_directory(src)) << src;
  const std::regex include_line(R"(^\s*#\s*include\s*"([^"]+)\")");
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
      std::smatch match;
      if (!std::regex_search(line, match, include_line)) continue;
      const std::string to = top_folder(match[1].str());
      if (to.empty()) continue;  // a file beside this one
      ++includes;
      if (auto why = forbidden(from, to)) {
        wrong.push_back("src/" + relative + ":" + std::to_string(number) + " includes \"" + match[1].str() +
                        "\": " + *why);
      }
    }
  }
  EXPECT_GT(includes, 100u);
  std::string listed;
  for (const auto& w : wrong) listed += w + "\n";
  EXPECT_TRUE(wrong.empty()) << listed;
}

}  // namespace
