// The page's calls into the backend and the backend's answers and channel messages back out.
// WebKit objects are touched on the main thread only; answers from worker threads hop there
// through one queue, which keeps them in the order they were sent.

#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "app/shell/bridge_protocol.h"
#include "app/shell/policy.h"
#include "app/shell/shell.h"

namespace shell {

namespace {

struct MainQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> work;
  bool scheduled = false;
};

MainQueue& main_queue() {
  static auto* queue = new MainQueue;  // never destroyed: workers may post while the process ends
  return *queue;
}

std::thread::id g_main_thread;
WebKitWebView* g_view = nullptr;
std::shared_ptr<commands::Dispatcher> g_dispatcher;

gboolean drain_main_queue(gpointer) {
  MainQueue& queue = main_queue();
  for (;;) {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.work.empty()) {
        queue.scheduled = false;
        return G_SOURCE_REMOVE;
      }
      batch.swap(queue.work);
    }
    for (auto& work : batch) work();
  }
}

// One call's way back to the page's promise.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    auto release = [reply = reply_, context = context_] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    if (std::this_thread::get_id() == g_main_thread) release();
    else post_to_main(release);
  }

  void answer(const std::string& text) {
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// The reply's text is written on the thread that has the answer, so a large listing is not
// serialised on the main thread.
template <class T>
void answer_on_main(std::shared_ptr<PendingReply> pending, const Result<T>& result) {
  post_to_main([pending = std::move(pending), text = reply_text(result)] { pending->answer(text); });
}

void handle_call(const Call& call, std::shared_ptr<PendingReply> pending) {
  auto answer = [pending](Result<commands::Json> result) { answer_on_main(pending, result); };
  auto command_answer = [pending](Result<commands::Answer> result) { answer_on_main(pending, result); };
  if (call.command.starts_with("plugin:")) {
    GtkWindow* parent = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(g_view)));
    if (call.command == "plugin:dialog|open") return run_open_dialog(parent, call.args, answer);
    if (call.command == "plugin:dialog|save") return run_save_dialog(parent, call.args, answer);
    return answer(fail("Command " + call.command + " not allowed"));
  }
  if (!g_dispatcher) return answer(fail("Wendrake is still starting"));
  if (!g_dispatcher->dispatch_command(call.command, call.args, command_answer)) {
    answer(fail("Command " + call.command + " not found"));
  }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  // Only our own page may call: anything else in the view is refused before its call is read.
  const char* uri = g_view ? webkit_web_view_get_uri(g_view) : nullptr;
  if (!uri || !is_own_uri(uri)) {
    answer_on_main(pending, Result<commands::Json>(fail("Commands are accepted only from Wendrake's own page")));
    return TRUE;
  }
  char* text = jsc_value_to_json(value, 0);
  auto call = parse_call(text ? text : "");
  g_free(text);
  if (!call) {
    answer_on_main(pending, Result<commands::Json>(fail(call.error())));
    return TRUE;
  }
  handle_call(*call, std::move(pending));
  return TRUE;
}

}  // namespace

void post_to_main(std::function<void()> work) {
  MainQueue& queue = main_queue();
  std::lock_guard lock(queue.mutex);
  queue.work.push_back(std::move(work));
  if (!queue.scheduled) {
    queue.scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drain_main_queue, nullptr, nullptr);
  }
}

void install_bridge(WebKitUserContentManager* manager, WebKitWebView* view) {
  g_main_thread = std::this_thread::get_id();
  g_view = view;
  WebKitUserScript* script = webkit_user_script_new(
      kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  const std::string signal = std::string("script-message-with-reply-received::") + kMessageHandler;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandler, nullptr);
}

void attach_dispatcher(std::shared_ptr<commands::Dispatcher> dispatcher) { g_dispatcher = std::move(dispatcher); }

void send_channel_message(const std::string& channel_id, commands::Json message) {
  post_to_main([channel_id, message = std::move(message)] {
    auto script = channel_delivery_script(channel_id, message);
    if (!script || !g_view) return;
    webkit_web_view_evaluate_javascript(g_view, script->c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  });
}

}  // namespace shell
