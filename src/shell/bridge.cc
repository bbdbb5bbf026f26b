// The page's calls into the backend and the backend's answers and channel messages back out.
// WebKit objects are touched on the main thread only; answers from worker threads hop there
// through one queue, which keeps them in the order they were sent. A large answer does not ride the
// reply message: it waits in memory under a one-time token and the page takes it in parts. A
// whole-tree listing starts on its way to the page while it is still being written; its runs are
// made into the page's text on the thread that writes them.

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "shell/answer_parts.h"
#include "shell/answer_stash.h"
#include "shell/bridge_protocol.h"
#include "shell/page_memory.h"
#include "shell/policy.h"
#include "shell/shell.h"
#include "shell/streamed_answer.h"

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

// The page fetches its answer as soon as the reply arrives, but a page busy drawing a list of a
// hundred thousand rows can take over a minute to get to it; a reload frees the answers at once,
// so this only bounds what a page that stopped listening leaves behind.
constexpr auto kAnswerLifetime = std::chrono::minutes(10);
AnswerStash g_answers(kAnswerLifetime);
// What the page holds of its latest streamed answers, for the next call of the same command.
HeldRuns g_held;
// The page's word that it has left a tree: what it asked of that tree before is of no use to it.
constexpr std::string_view kLeaveTreeCommand = "close_tree";

// Counts the documents the view has shown: an answer for an earlier one is never kept, and a listing
// still being written for one stops. Written on the main thread, read on any.
std::atomic<unsigned> g_page = 0;

// A new document in the view, or none: the old one's waiting answers are let go, and its listings
// stop at their next item.
void end_page() {
  ++g_page;
  g_answers.clear();
  g_held.clear();
}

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
//
// Every reply, short or a part of a large answer, goes back as the text of the reply's error
// message, the one form of reply the engine carries without a script value of this process. A
// script value would have to be made in the script context the engine read the call in, and the
// engine reads it in the context it shares at the moment of the reply: it lets that one go once no
// message has come for ten seconds, and a value made in the old one (an import's answer, half a
// minute later) was then read across two engines, which left the heap broken and ended the
// program with a segmentation fault a little later. The page's bridge takes the text from the
// rejected promise; an empty text is "no part".
class PendingReply {
 public:
  explicit PendingReply(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    auto release = [reply = reply_] { webkit_script_message_reply_unref(reply); };
    if (std::this_thread::get_id() == g_main_thread)
      release();
    else
      post_to_main(release);
  }

  bool for_this_page() const { return page_ == g_page; }

  // A reply's text is JSON, and a part's text is ASCII: neither holds a NUL before its end.
  void answer(const std::string& text) { webkit_script_message_reply_return_error_message(reply_, text.c_str()); }

  // Hands the page one part of a waiting answer as text, or an empty text when there is none;
  // main thread.
  void answer_part(const std::optional<AnswerPart>& part) {
    if (!part) return answer(std::string());
    if (part->page) return answer(*part->text);
    answer(page_text(*part));
  }

  // Tells the page the token its answer waits under (a large answer's `reply`, already written);
  // main thread. An answer for a page that has gone since is let go at once.
  void answer_waiting(const std::string& token, const std::string& reply) {
    if (page_ != g_page) {
      g_answers.forget(token);
      return answer(reply_text(Result<commands::Json>(fail("The page has been reloaded"))));
    }
    answer(reply);
    schedule_expiry();
  }

  static void schedule_expiry() {
    g_timeout_add_seconds(
        std::chrono::duration_cast<std::chrono::seconds>(kAnswerLifetime).count() + 1,
        [](gpointer) {
          g_answers.expire();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }

 private:
  WebKitScriptMessageReply* reply_;
  unsigned page_ = g_page;
};

// The reply's text is written on the thread that has the answer, so a large listing is not
// serialised on the main thread.
template <class T>
void answer_on_main(std::shared_ptr<PendingReply> pending, const Result<T>& result) {
  post_to_main([pending = std::move(pending), text = reply_text(result)] { pending->answer(text); });
}

// A command's answer: a large one moves, uncopied, into the stash for the page to take in parts.
void answer_command_on_main(std::shared_ptr<PendingReply> pending, Result<commands::Answer>&& result) {
  if (result && result->json.size() >= kFetchedAnswerSize) {
    // Cut here, on the thread that has the answer, not on the main thread.
    auto packed = pack_answer(std::move(result->json));
    std::size_t parts = packed.parts.size();
    auto kept = g_answers.put(std::move(packed.parts));
    if (!kept) return answer_on_main(std::move(pending), Result<commands::Json>(fail(kept.error())));
    post_to_main([pending = std::move(pending), token = kept->token,
                  reply = fetch_reply_text(kept->token, parts, packed)] { pending->answer_waiting(token, reply); });
    // A large answer's command leaves much freed memory in the heap of the worker thread that ran
    // it, which glibc keeps for that thread; given back now, it does not add to what the next
    // command's thread takes.
    malloc_trim(0);
    return;
  }
  answer_on_main(std::move(pending), result);
}

// Hands a part to the page, on the main thread. A part of a packed answer is made into the page's
// text there, as it is handed over: that takes about a quarter of a millisecond for a part of 2 MB,
// less than handing the part to another thread and back.
void hand_part(std::shared_ptr<PendingReply> pending, std::optional<AnswerPart>&& part) {
  if (std::this_thread::get_id() == g_main_thread) return pending->answer_part(part);
  post_to_main([pending = std::move(pending), part = std::move(part)] { pending->answer_part(part); });
}

// One part of a large answer, for the page's own script (the caller has checked the page). A part of
// a stream not yet written is answered when it is.
void hand_answer_part(const Call& call, const std::shared_ptr<PendingReply>& pending) {
  auto token = call.args.find("token");
  auto index = call.args.find("part");
  if (!pending->for_this_page() || token == call.args.end() || !token->is_string() || index == call.args.end() ||
      !index->is_number_unsigned()) {
    return pending->answer_part(std::nullopt);
  }
  g_answers.take(token->get<std::string>(), index->get<std::size_t>(),
                 [pending](std::optional<AnswerPart>&& part) { hand_part(pending, std::move(part)); });
}

// How often the page has left each tree (`close_tree`), by tree id: a listing of a tree the page
// asked for before leaving it stops as one of a page that has gone. Main thread; the counts are read
// on any.
std::shared_ptr<std::atomic<unsigned>> times_left(const std::string& tree_id) {
  static std::unordered_map<std::string, std::shared_ptr<std::atomic<unsigned>>> counts;
  auto& count = counts[tree_id];
  if (!count) count = std::make_shared<std::atomic<unsigned>>(0);
  return count;
}

// The stream a whole-tree listing hands its runs to: once it starts, the page is told to take the
// answer as a stream.
// Its runs are remembered for the page's next call of the command as the answer ends, before the
// page can have all of it. (A token remembered for a page that has reloaded meanwhile is never named.)
std::shared_ptr<StreamedAnswer> stream_for(const Call& call, const std::shared_ptr<PendingReply>& pending) {
  auto started = [pending](std::string_view token) {
    post_to_main([pending, token = std::string(token)] { pending->answer_waiting(token, stream_reply_text(token)); });
  };
  auto completed = [command = call.command](std::string_view token, const std::vector<RunKey>& runs) {
    g_held.remember(command, token, runs);
  };
  std::shared_ptr<const std::atomic<unsigned>> left;
  unsigned left_before = 0;
  if (auto tree = call.args.find("treeId"); tree != call.args.end() && tree->is_string()) {
    left = times_left(tree->get_ref<const std::string&>());
    left_before = left->load();
  }
  auto page_gone = [page = g_page.load(), left = std::move(left), left_before] {
    return g_page.load(std::memory_order_relaxed) != page ||
           (left && left->load(std::memory_order_relaxed) != left_before);
  };
  return std::make_shared<StreamedAnswer>(g_answers, started, kFetchedAnswerSize, kAnswerPartSize,
                                          g_held.find(call.command, call.reuse, call.reuse_lists), completed,
                                          page_gone);
}

void handle_call(const Call& call, std::shared_ptr<PendingReply> pending) {
  if (call.command == kAnswerPartCommand) return hand_answer_part(call, pending);
  if (call.command == kLeaveTreeCommand) {
    if (auto tree = call.args.find("treeId"); tree != call.args.end() && tree->is_string()) {
      ++*times_left(tree->get_ref<const std::string&>());
    }
    collect_after_leaving_tree(g_view);
  }
  auto answer = [pending](Result<commands::Json> result) { answer_on_main(pending, result); };
  std::shared_ptr<StreamedAnswer> stream;
  if (g_dispatcher && g_dispatcher->streams(call.command)) stream = stream_for(call, pending);
  auto command_answer = [pending, stream](Result<commands::Answer> result) {
    if (stream) {
      auto unstreamed = stream->finish(std::move(result));
      if (!unstreamed) {
        // The rest went to the page as the stream's last part.
        post_to_main(PendingReply::schedule_expiry);
        malloc_trim(0);
        return;
      }
      result = std::move(*unstreamed);
    }
    answer_command_on_main(pending, std::move(result));
  };
  if (call.command.starts_with("plugin:")) {
    GtkWindow* parent = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(g_view)));
    if (call.command == "plugin:dialog|open") return run_open_dialog(parent, call.args, answer);
    if (call.command == "plugin:dialog|save") return run_save_dialog(parent, call.args, answer);
    return answer(fail("Command " + call.command + " not allowed"));
  }
  if (!g_dispatcher) return answer(fail("Wendrake is still starting"));
  if (!g_dispatcher->dispatch_command(call.command, call.args, command_answer, stream)) {
    answer(fail("Command " + call.command + " not found"));
  }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  auto pending = std::make_shared<PendingReply>(reply);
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

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) end_page();
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  // Said where a crash report would be looked for: the window alone shows only a blank page.
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "it crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit"
                                                                         : "the program ended it";
  std::fprintf(stderr, "Wendrake: the page's process ended: %s\n", why);
  end_page();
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
  WebKitUserScript* script = webkit_user_script_new(kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  const std::string signal = std::string("script-message-with-reply-received::") + kMessageHandler;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandler, nullptr);
}

void attach_dispatcher(std::shared_ptr<commands::Dispatcher> dispatcher) {
  // Without a dispatcher (the window has closed) nobody reads what the page asked for.
  if (!dispatcher) end_page();
  g_dispatcher = std::move(dispatcher);
}

void send_channel_message(const std::string& channel_id, commands::Json message) {
  post_to_main([channel_id, message = std::move(message)] {
    auto script = channel_delivery_script(channel_id, message);
    if (!script || !g_view) return;
    webkit_web_view_evaluate_javascript(g_view, script->c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

}  // namespace shell
