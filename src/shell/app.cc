// Start-up: the window first, then the process-wide state (store, then gazetteer), then the page
// and the event loop until the window closes.

#include <glib-unix.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/program.h"
#include "base/user_environment.h"
#include "db/store.h"
#include "net/outside.h"
#include "places/gazetteer.h"
#include "shell/instance_lock.h"
#include "shell/page_memory.h"
#include "shell/policy.h"
#include "shell/process_env.h"
#include "shell/shell.h"

namespace shell {

namespace {

constexpr int kWidth = 1360;
constexpr int kHeight = 900;
constexpr int kMinWidth = 900;
constexpr int kMinHeight = 640;

// The page's heap grows by a hundred megabytes and more while it parses a large tree, and the system
// hands it over a page of 4 KiB at a time, each on a fault of its own; on a virtual machine a fault
// costs several times what it does on bare hardware. Where the system lends transparent huge pages
// on request, the allocator of the web processes asks for them, and its heap grows 2 MiB at a
// time: the page then parses the 86 MB core of a 100,000-person tree in about 0.4 s instead of
// 0.6-0.85 s, for the same memory. Where the system lends none, the request does nothing.
void ask_huge_pages_for_web_processes() {
  const char* set = std::getenv("GLIBC_TUNABLES");
  if (auto tunables = tunables_with_huge_pages(set ? set : "")) base::set_for_engine("GLIBC_TUNABLES", *tunables, true);
}

// Mesa keeps the shaders it compiles in the user's cache folder and writes the index of that cache
// through a mapping of a file: on a disk with no room left, where the user's trees may well be too,
// the first such write killed the page's process, and the window showed nothing of the trees. There
// the page's processes go without that cache and compile their shaders afresh.
void spare_the_shader_cache_on_a_full_disk() {
  constexpr std::uintmax_t kRoomForTheCache = 64 << 20;
  if (std::getenv("MESA_SHADER_CACHE_DISABLE")) return;  // the user's own choice stays
  std::error_code ec;
  std::filesystem::path folder = g_get_user_cache_dir();
  while (!folder.empty() && !std::filesystem::exists(folder, ec) && folder.has_relative_path()) {
    folder = folder.parent_path();
  }
  auto space = std::filesystem::space(folder, ec);
  if (!ec && space.available < kRoomForTheCache) base::set_for_engine("MESA_SHADER_CACHE_DISABLE", "true", true);
}

// The program's own allocator. glibc gives every thread that allocates at once an arena of its own
// (up to eight per core), and each keeps what its thread freed: after a 500,000-person tree's views
// the program held 1.1 GB of arenas, two thirds of it free. Fewer arenas let a command reuse what
// another freed; fixed limits keep the top of each arena from growing with the largest block ever
// freed (the allocator otherwise raises them to 32 and 64 MB), so a free of more than 16 MB at an
// arena's top goes back at once. Blocks of 32 MB and more are mapped on their own, as before.
void limit_program_allocator() {
  mallopt(M_ARENA_MAX, static_cast<int>(std::max(4u, std::thread::hardware_concurrency())));
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
}

void fail_to_run(const std::string& text) { std::fprintf(stderr, "error while running Wendrake: %s\n", text.c_str()); }

// Whichever start-up step fails first (the data folder, the instance lock, the store, the
// gazetteer), the user reads its text behind the same prefix.
void fail_to_start(const std::string& text) {
  std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", text.c_str());
}

// What the window shows when start-up fails: the same text as standard error, in the place the
// user is looking. The page itself never loads, so no command can reach a store that is not there.
void show_start_failure(WebKitWebView* view, const std::string& text) {
  gchar* escaped = g_markup_escape_text(text.c_str(), -1);
  std::string html =
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Wendrake could not start</title>"
      "<style>body{font:16px/1.5 sans-serif;margin:3em;color:#222}h1{font-size:1.4em}"
      "p{white-space:pre-wrap;overflow-wrap:anywhere}</style></head><body>"
      "<h1>Wendrake could not start</h1><p id=\"start-failure\">" +
      std::string(escaped) +
      "</p><p>Close this window, put right what the message names, and start Wendrake again.</p></body></html>";
  g_free(escaped);
  // The page's own origin, so that the window's navigation policy lets the document in.
  webkit_web_view_load_html(view, html.c_str(), "wendrake://app/start-failure");
}

// How long running work may go on after the window has closed: enough for a save the user just
// made to commit, never so long that a restart finds the program still running.
constexpr auto kCloseGrace = std::chrono::milliseconds(500);

// The engine opens the system's random device without marking it to be closed when a program
// starts, once at start-up and once on a thread of its own soon after; both are open by the time a
// page has loaded.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) close_random_devices_on_exec();
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The window shows our page and nothing else; outside links go through the open_external command.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !uri || !is_own_uri(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// The page's script dialogs (the merge's and the relationship removal's questions) shown as the
// program's own: its name as title, modal to its window, the page's question as the text, instead of
// the engine's box titled "JavaScript - wendrake://app/index.html".
void on_script_dialog_response(GtkDialog* box, int response, gpointer data) {
  auto* dialog = static_cast<WebKitScriptDialog*>(data);
  const bool accepted = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, accepted);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: {
      auto* entry = GTK_ENTRY(g_object_get_data(G_OBJECT(box), "entry"));
      webkit_script_dialog_prompt_set_text(dialog, accepted ? gtk_entry_get_text(entry) : nullptr);
      break;
    }
    case WEBKIT_SCRIPT_DIALOG_ALERT: break;
  }
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
  gtk_widget_destroy(GTK_WIDGET(box));
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer window) {
  // Under automation the engine's own dialog stays: it is the one WebDriver's alert calls answer.
  if (webkit_web_view_is_controlled_by_automation(view)) return FALSE;
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  // A question of several paragraphs shows its first as the heading and the rest below it.
  const std::string message = webkit_script_dialog_get_message(dialog);
  const size_t split = message.find("\n\n");
  const std::string heading = message.substr(0, split);
  const std::string rest = split == std::string::npos ? "" : message.substr(split + 2);
  const bool alert = type == WEBKIT_SCRIPT_DIALOG_ALERT;
  GtkWidget* box =
      gtk_message_dialog_new(GTK_WINDOW(window), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             alert ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                             alert ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s", heading.c_str());
  if (!rest.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", rest.c_str());
  gtk_window_set_title(GTK_WINDOW(box), "Wendrake");
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(dialog));
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))), entry);
    g_object_set_data(G_OBJECT(box), "entry", entry);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  g_signal_connect(box, "response", G_CALLBACK(on_script_dialog_response), webkit_script_dialog_ref(dialog));
  gtk_widget_show_all(box);
  return TRUE;
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Wendrake");
  const base::VersionNumbers version = base::version_numbers();
  webkit_application_info_set_version(info, version.major, version.minor, version.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view);
}

// The id a launcher hands the program it starts, so that the window it shows may come to the
// front; read before the toolkit starts, which takes it out of the environment.
std::string launcher_startup_id() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* id = std::getenv(name);
    if (id && *id) return id;
  }
  return {};
}

// Every window of the program carries its icon. Installed system-wide it comes from the desktop's
// icon theme; a build tree's program, or one installed under another prefix, brings its own.
void use_program_icon() {
  if (auto dir = base::program_dir()) {
    for (const auto& icons : {*dir / "icons", base::installed_icons_dir(*dir)}) {
      std::error_code ec;
      if (std::filesystem::is_directory(icons / "hicolor", ec)) {
        gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icons.c_str());
      }
    }
  }
  gtk_window_set_default_icon_name(std::string(db::kBundleIdentifier).c_str());
}

// A later start knocked at the door: the window comes forward, with the launcher's id that lets
// the desktop raise it (and end that launch's busy cursor).
gboolean on_show_request(int door, GIOCondition, gpointer window) {
  auto startup_id = take_show_request(door);
  if (!startup_id) return G_SOURCE_CONTINUE;
  if (!startup_id->empty()) gtk_window_set_startup_id(GTK_WINDOW(window), startup_id->c_str());
  gtk_window_present(GTK_WINDOW(window));
  return G_SOURCE_CONTINUE;
}

// How long a second start waits for the running copy to take its request: longer than a busy
// start-up of that copy, short enough that a copy that hangs is soon reported.
constexpr auto kShowWait = std::chrono::seconds(10);

// A second start: the running window comes forward, or, when the running copy does not answer, the
// refusal is shown where the user looks, not only on a standard error nobody reads.
int show_running_copy(const std::filesystem::path& data_dir, const std::string& startup_id) {
  if (ask_running_copy_to_show(data_dir, startup_id, kShowWait)) {
    std::fprintf(stderr, "Wendrake is already running: its window was brought forward.\n");
    return 0;
  }
  fail_to_start(kAlreadyRunning);
  GtkWidget* box =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", kAlreadyRunning);
  gtk_window_set_title(GTK_WINDOW(box), "Wendrake");
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  return 1;
}

struct Setup {
  Store store;
  Gazetteer gazetteer;
};

Result<Setup> setup(const Result<std::filesystem::path>& data_dir, const base::Clock& clock) {
  if (!data_dir) return fail(data_dir.error());
  auto store = Store::create(*data_dir, clock);
  if (!store) return fail(store.error());
  auto gazetteer = Gazetteer::from_app();
  if (!gazetteer) return fail(gazetteer.error());
  return Setup{std::move(*store), std::move(*gazetteer)};
}

// The engine runs its web processes in bubblewrap, at the path it was built with, when asked to. It
// cannot tell beforehand whether the sandbox works here (without bubblewrap, or where the system
// refuses it the namespaces and mounts it makes, the web process fails to start), so a sandbox
// like the engine's is tried once first.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";

bool sandbox_works() {
  if (!g_file_test(kBubblewrap, G_FILE_TEST_IS_EXECUTABLE)) return false;
  const char* argv[] = {kBubblewrap,
                        "--die-with-parent",
                        "--unshare-pid",
                        "--unshare-uts",
                        "--unshare-ipc",
                        "--unshare-net",
                        "--ro-bind",
                        "/",
                        "/",
                        "--dev",
                        "/dev",
                        "--proc",
                        "/proc",
                        "--tmpfs",
                        "/tmp",
                        "--",
                        "true",
                        nullptr};
  int status = 0;
  gboolean ran = g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                              static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                              nullptr, nullptr, nullptr, nullptr, &status, nullptr);
  return ran && g_spawn_check_wait_status(status, nullptr);
}

// The page runs only our own script, but it parses files the user opens: its processes get no
// more of the system than they need where the system allows it.
void sandbox_web_processes(WebKitWebContext* context) {
  if (sandbox_works()) {
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    return;
  }
  std::fprintf(stderr,
               "Wendrake: the web page runs without a sandbox: bubblewrap (%s) is missing or cannot make one here\n",
               kBubblewrap);
}

WebKitWebContext* make_context(const Result<std::filesystem::path>& data_dir, bool usable) {
  if (!data_dir || !usable) return webkit_web_context_new();
  // The page's own storage (theme, review sort, ...) lives with the rest of the program's data.
  auto web_data = (*data_dir / "webview").string();
  auto web_cache = (std::filesystem::path(g_get_user_cache_dir()) / db::kBundleIdentifier / "webview").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

}  // namespace

int run(int argc, char** argv) {
  // The page's engine keeps its own allocator. With the system's in its processes (the engine's
  // "Malloc" switch) a large tree's core reached the page faster, but nothing the page let go of
  // ever went back to the system: after every view of a 500,000-person tree and a close, the page
  // kept 2.4 GB for good. The engine's allocator also holds a third less while the views are open,
  // and gives the memory of a closed tree back once the page's collector has run.
  // Set before the web processes start, which inherit it; programs started for the user do not.
  ask_huge_pages_for_web_processes();
  spare_the_shader_cache_on_a_full_disk();
  limit_program_allocator();
  g_set_prgname(std::string(db::kBundleIdentifier).c_str());
  g_set_application_name("Wendrake");
  const std::string startup_id = launcher_startup_id();
  if (!gtk_init_check(&argc, &argv)) {
    fail_to_run("cannot open the display");
    return 1;
  }
  use_program_icon();
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--automation") {
      automation = true;
    } else {
      fail_to_run("unknown option " + std::string(arg));
      return 1;
    }
  }
  // Only a run driven by the end-to-end tests may point the services, the opener and the clock at
  // stand-ins; any other run ignores the variables that would.
  auto outside = net::outside_for_run(automation, net::process_environment());
  if (!outside) {
    fail_to_run(outside.error());
    return 1;
  }

  // A second copy stops here, before anything in the data directory but the lock is touched: its
  // sweep of unfinished imports would otherwise delete the import the first copy is running. It
  // brings the first copy's window forward instead. Any other failure from here on is shown in the
  // window.
  auto data_dir = db::app_data_dir();
  std::optional<InstanceLock> lock;
  std::optional<std::string> start_failure;
  if (!data_dir) start_failure = data_dir.error();
  if (data_dir) {
    auto taken = InstanceLock::acquire(*data_dir);
    if (!taken && taken.error() == kAlreadyRunning) return show_running_copy(*data_dir, startup_id);
    if (taken) {
      lock.emplace(std::move(*taken));
    } else {
      start_failure = taken.error();
    }
  }

  WebKitWebContext* context = make_context(data_dir, !start_failure);
  // The page that says why the start failed shows only our own text, and the sandbox would need
  // the very folders that could not be made.
  if (!start_failure) {
    sandbox_web_processes(context);
    use_page_extension(context);
  }
  register_page_scheme(context);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                   "settings", settings, "is-controlled-by-automation", automation, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  install_bridge(webkit_web_view_get_user_content_manager(view), view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window, "main");
  gtk_window_set_role(GTK_WINDOW(window), "main");
  gtk_window_set_title(GTK_WINDOW(window), "Wendrake");
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // The view asks to close when WebDriver closes its window; that ends the program like the user would.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  if (lock && lock->door() >= 0) g_unix_fd_add(lock->door(), G_IO_IN, on_show_request, window);

  auto state = start_failure ? Result<Setup>(fail(*start_failure)) : setup(data_dir, outside->clock);
  if (!state) {
    fail_to_start(state.error());
    show_start_failure(view, state.error());
    gtk_main();
    lock.reset();
    std::fflush(nullptr);
    _exit(1);
  }
  auto dispatcher = std::make_shared<commands::Dispatcher>(
      commands::Services{state->store, state->gazetteer, send_channel_message, std::move(*outside)});
  attach_dispatcher(dispatcher);
  const std::string start(kStartUri);
  webkit_web_view_load_uri(view, start.c_str());

  gtk_main();
  // The window is gone and with it every caller: no call is taken any more. Work still running is
  // not waited for beyond a short grace. Ending the process here loses nothing: a write
  // transaction either committed or is rolled back by SQLite's journal at the next open, and an
  // unfinished import or restore is a tree in state "importing" that the next start sweeps away.
  // Destructors are skipped on purpose: none of them may flush a half-done state to disk.
  attach_dispatcher(nullptr);
  dispatcher->wait_until_settled(kCloseGrace);
  // The web view's own storage in the data folder is made by WebKit, which knows nothing of it
  // being private.
  db::make_private(state->store.data_dir);
  lock.reset();  // the next start may begin at once
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace shell
