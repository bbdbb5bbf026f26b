#pragma once
// The messages between the page's `window.wendrakeShell` and the shell, as plain data: what a call
// from the page carries, how its answer travels back, and how channel messages reach the page.
// Nothing here touches GTK, so all of it is tested directly.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatch.h"
#include "db/result.h"

namespace shell {

using Json = nlohmann::ordered_json;

// The name of the script message handler the page posts its calls to.
inline constexpr const char* kMessageHandler = "wendrake";

// The user script, run at document start in the page's own frame, that defines
// window.wendrakeShell = { invoke(command, args), channel(onMessage) }.
extern const char* const kPageScript;

struct Call {
  std::string command;
  Json args;  // always an object
};

// Reads one posted call: an object with a text `command` and an optional object `args`.
Result<Call> parse_call(std::string_view message_json);

// The text handed back to the page's promise; the page script resolves with the value or rejects
// with the sentence itself.
std::string reply_text(const Result<Json>& result);
// The same for a command's answer, whose value is already JSON text.
std::string reply_text(const Result<commands::Answer>& result);

// The script that hands one channel message to the page. Fails for an id that is not a decimal
// number, since the id is written into script text.
Result<std::string> channel_delivery_script(std::string_view channel_id, const Json& message);

// The options of the two file dialogs as the page sends them.
struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without dots: "ged", "zip"
};

struct DialogOptions {
  std::string title;
  std::vector<DialogFilter> filters;
  std::string default_path;  // a folder, a file name, or a path to a file
  bool multiple = false;     // open only
  bool directory = false;    // open only
};

// Reads the `options` argument of plugin:dialog|open and plugin:dialog|save; absent keys and null
// take the defaults, a value of the wrong type is refused.
Result<DialogOptions> parse_dialog_options(const Json& args);

// The answer of the open dialog: null when cancelled, the path when one file was asked for, a list
// of paths with `multiple`.
Json open_dialog_answer(const DialogOptions& options, const std::vector<std::string>& chosen);

}  // namespace shell
