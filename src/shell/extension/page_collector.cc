// A module of ours that the page's process loads, the one way the program can reach into that
// process: when the program says the page has left a tree, it collects the page's garbage at once,
// has the engine drop the caches it filled while the tree was shown, and hands the freed memory back
// to the system. The engine on its own collects only once the page allocates again or after a minute
// or more, and keeps its caches until the system runs short: after a large tree was closed the page
// held hundreds of megabytes more than a fresh one.

#include "shell/extension/page_collector.h"

#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>

#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

namespace {

// JavaScriptCore's synchronous full collection: exported by the engine's library, declared only in
// its private headers, so it is looked up rather than linked: an engine without it still loads this
// module, and the public JSGarbageCollect (which only hints that a collection would pay) stands in.
using Collect = void (*)(JSContextRef);
Collect full_collection() {
  static const Collect found =
      reinterpret_cast<Collect>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
  return found ? found : &JSGarbageCollect;
}

// What the engine does when the system runs short of memory, done at once: it empties its caches of
// fonts, decoded pictures, style and drawn layers, collects, and returns its allocator's free pages.
// A closed tree's views leave most of what the page holds after its garbage is collected in these
// (100 MB and more after a day of switching trees). The handler is the engine's own, declared only in
// its private headers, so it too is looked up: without it the collection and the trim below still run.
bool release_engine_caches() {
  using Singleton = void* (*)();
  // Critical and Synchronous are the engine's yes-or-no kinds, passed as a bool each.
  using Release = void (*)(void* handler, bool critical, bool synchronous);
  static const auto singleton =
      reinterpret_cast<Singleton>(dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler9singletonEv"));
  static const auto release = reinterpret_cast<Release>(
      dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE"));
  if (!singleton || !release) return false;
  release(singleton(), true, true);
  return true;
}

// The process's resident memory in bytes, or 0 when it cannot be read.
guint64 resident_bytes() {
  unsigned long long size = 0;
  unsigned long long resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  if (std::fscanf(statm, "%llu %llu", &size, &resident) != 2) resident = 0;
  std::fclose(statm);
  return resident * static_cast<guint64>(sysconf(_SC_PAGESIZE));
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), shell::kCollectMessage) != 0) return FALSE;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  // The page is one document in one frame; the engine's newer calls for it only wrap these.
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  JSGlobalContextRef context = frame ? webkit_frame_get_javascript_global_context(frame) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  const guint64 before = resident_bytes();
  if (context) full_collection()(context);
  const bool emptied = release_engine_caches();
  // The engine's own allocator returns what the collection freed by itself; the libraries beside it
  // (fonts, pictures, the system's allocator) do so only when asked.
  malloc_trim(0);
  webkit_user_message_send_reply(
      message,
      webkit_user_message_new(shell::kCollectMessage, g_variant_new("(ttb)", before, resident_bytes(), emptied)));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
