#include "shell/page_memory.h"

#include <cstdio>
#include <system_error>

#include "base/program.h"
#include "shell/extension/page_collector.h"

namespace shell {

namespace {

namespace fs = std::filesystem;

// The page lets go of a tree's lists as it draws the welcome page or the next tree, and its views
// take their maps and lists down a moment after that: a collection asked for at once would find
// most of the tree still held.
constexpr guint kCollectAfterMs = 1500;

guint g_collect_source = 0;

// Shown with G_MESSAGES_DEBUG=Wendrake.
constexpr const char* kLogDomain = "Wendrake";

void on_collected(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // A page reloaded or closed meanwhile has nothing of the tree left to collect.
  if (error && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    std::fprintf(stderr, "Wendrake: the page could not give back a closed tree's memory: %s\n", error->message);
  }
  if (reply) {
    GVariant* sizes = webkit_user_message_get_parameters(reply);
    if (sizes && g_variant_is_of_type(sizes, G_VARIANT_TYPE("(ttb)"))) {
      guint64 before = 0;
      guint64 after = 0;
      gboolean emptied = FALSE;
      g_variant_get(sizes, "(ttb)", &before, &after, &emptied);
      g_log(kLogDomain, G_LOG_LEVEL_DEBUG,
            "the page collected a closed tree's memory: %" G_GUINT64_FORMAT " MB resident before, %" G_GUINT64_FORMAT
            " MB after; %s",
            before >> 20, after >> 20,
            emptied ? "the engine's caches emptied" : "the engine's caches kept (its release was not found)");
    }
    g_object_unref(reply);
  }
  g_clear_error(&error);
}

gboolean collect_now(gpointer data) {
  g_collect_source = 0;
  webkit_web_view_send_message_to_page(WEBKIT_WEB_VIEW(data), webkit_user_message_new(kCollectMessage, nullptr),
                                       nullptr, on_collected, nullptr);
  return G_SOURCE_REMOVE;
}

}  // namespace

std::optional<fs::path> page_extension_dir() {
  auto program = base::program_dir();
  if (!program) return std::nullopt;
  for (const fs::path& dir :
       {*program / "page-extension", (*program / ".." / "lib" / "wendrake" / "page-extension").lexically_normal()}) {
    std::error_code ec;
    if (fs::is_regular_file(dir / kPageExtensionFile, ec)) return dir;
  }
  return std::nullopt;
}

void use_page_extension(WebKitWebContext* context) {
  auto dir = page_extension_dir();
  if (!dir) {
    std::fprintf(stderr, "Wendrake: %s is missing: a closed tree's memory stays with the page until it next needs it\n",
                 kPageExtensionFile);
    return;
  }
  webkit_web_context_set_web_extensions_directory(context, dir->c_str());
  if (webkit_web_context_get_sandbox_enabled(context))
    webkit_web_context_add_path_to_sandbox(context, dir->c_str(), TRUE);
}

void collect_after_leaving_tree(WebKitWebView* view) {
  if (!view) return;
  // Leaving several trees in a row is one collection, after the last.
  if (g_collect_source) g_source_remove(g_collect_source);
  g_collect_source =
      g_timeout_add_full(G_PRIORITY_DEFAULT, kCollectAfterMs, collect_now, g_object_ref(view), g_object_unref);
}

}  // namespace shell
