#pragma once
// The messages between the page's `window.wendrakeShell` and the shell, as plain data: what a call
// from the page carries, the reply its promise takes, and how channel messages reach the page.
// A large answer travels in parts (answer_parts.h) kept in the stash (answer_stash.h), or as a
// stream of list runs (streamed_answer.h). Nothing here touches GTK, so all of it is tested directly.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "commands/dispatch.h"

namespace shell {

using Json = nlohmann::ordered_json;

// The name of the script message handler the page posts its calls to.
inline constexpr const char* kMessageHandler = "wendrake";

// The user script, run at document start in the page's own frame, that defines
// window.wendrakeShell = { invoke(command, args, onRun), channel(onMessage) }: the page build's
// web/src/shell-bridge, whose text embed_assets.mjs writes into a generated source of the program
// (so the shell's logic library, and its tests, go without it).
extern const char* const kPageScript;

struct Call {
  std::string command;
  Json args;  // always an object: arguments of any other kind stand for none
  // An earlier streamed answer to this command whose lists the page holds, by its token, and which
  // of its lists ("" for an answer that is itself the list).
  std::string reuse;
  std::vector<std::string> reuse_lists;
};

// Reads one posted call: an object with a text `command`, optional `args` (an object; anything else
// is read as an object with no keys) and an optional `reuse`, {"answer": token, "lists": [names]}.
Result<Call> parse_call(std::string_view message_json);

// The text handed back to the page's promise; the page script resolves with the value or rejects
// with the sentence itself.
std::string reply_text(const Result<Json>& result);
// The same for a command's answer, whose value is already JSON text.
std::string reply_text(const Result<commands::Answer>& result);

// The script that hands one channel message to the page. Fails for an id that is not a decimal
// number, since the id is written into script text.
Result<std::string> channel_delivery_script(std::string_view channel_id, const Json& message);

}  // namespace shell
