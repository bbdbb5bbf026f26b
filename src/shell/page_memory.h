#pragma once
// Giving a closed tree's memory in the page's process back to the system. Main thread only.

#include <filesystem>
#include <optional>

#include <webkit2/webkit2.h>

namespace shell {

// The folder of the module the page's process loads (src/shell/extension): beside the program in its
// build tree, or <prefix>/lib/wendrake/page-extension for <prefix>/bin; none where neither holds it.
std::optional<std::filesystem::path> page_extension_dir();

// Has the page's processes load the module, also inside their sandbox (set it up first).
void use_page_extension(WebKitWebContext* context);

// The page has left a tree: once it has let go of the tree's lists, the module collects them and
// gives their memory back.
void collect_after_leaving_tree(WebKitWebView* view);

}  // namespace shell
