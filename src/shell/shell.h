#pragma once
// The desktop shell: one GTK window with a WebKit view that shows the embedded page and carries
// the page's command calls to the dispatcher. Everything here runs on the main thread unless said.

#include <functional>
#include <memory>
#include <string_view>

#include <webkit2/webkit2.h>

#include "commands/dispatch.h"
#include "shell/bridge_protocol.h"

namespace shell {

// Builds and runs the program; the process's exit status.
int run(int argc, char** argv);

// Serves the embedded page on our scheme: the table's files with their MIME types, the content
// security policy with HTML, and 404 for any other path or origin.
void register_page_scheme(WebKitWebContext* context);

// Runs work on the main thread in the order it was posted, from any thread.
void post_to_main(std::function<void()> work);

// The page's calls: registers the message handler and the page script on the content manager.
// Calls are answered only once `attach_dispatcher` has run, and only for our own page.
void install_bridge(WebKitUserContentManager* manager, WebKitWebView* view);
void attach_dispatcher(std::shared_ptr<commands::Dispatcher> dispatcher);

// Hands one channel message to the page, in order; callable from any thread.
void send_channel_message(const std::string& channel_id, commands::Json message);

// The native file dialogs; `answer` is called once, on the main thread.
void run_open_dialog(GtkWindow* parent, const commands::Json& args, std::function<void(Result<commands::Json>)> answer);
void run_save_dialog(GtkWindow* parent, const commands::Json& args, std::function<void(Result<commands::Json>)> answer);

}  // namespace shell
