#pragma once
// The messages between the page's `window.wendrakeShell` and the shell, as plain data: what a call
// from the page carries, how its answer travels back, and how channel messages reach the page.
// Nothing here touches GTK, so all of it is tested directly.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// Answers from this size on are fetched by the page from our scheme instead of riding the reply
// message, whose way (a script value, serialised and copied across processes) carries about
// 10 MB/s and makes several copies on the way.
inline constexpr std::size_t kFetchedAnswerSize = 256 * 1024;

// WebKit reads a scheme response in small pieces and moves each across processes on its own, at
// a cost by the byte; the answer goes compressed (gzip, which the page inflates natively), in parts
// of about this size that are compressed side by side and fetched at once.
inline constexpr std::size_t kAnswerPartSize = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxAnswerParts = 32;

// The path under which a waiting answer is served: kAnswerPath, its token, "/", the part's index.
inline constexpr std::string_view kAnswerPath = "/__answer/";

// The reply that tells the page to fetch its answer, in `parts` parts, under this token.
std::string fetch_reply_text(std::string_view token, std::size_t parts);

struct AnswerPartName {
  std::string_view token;
  std::size_t index = 0;
};

// The token and part of a path under kAnswerPath, or nothing for any other path or a malformed one.
std::optional<AnswerPartName> answer_part_of(std::string_view path);

// The answer text cut into parts of about `part_size` bytes (at most kMaxAnswerParts, never inside
// a UTF-8 sequence), each compressed as a gzip stream of its own. The text is let go as soon as it
// is compressed. Fails only when the compressor does.
Result<std::vector<std::string>> pack_answer(std::string&& text, std::size_t part_size = kAnswerPartSize);

// Large answers waiting for the page's fetch, each under a token of 128 random bits. Each part of
// an answer is handed out once, and the answer is gone when its last part is; one that is not
// fetched within the lifetime (a page that reloaded or went away) is freed by `expire`. Safe from
// any thread.
class AnswerStash {
 public:
  using Clock = std::chrono::steady_clock;

  struct Kept {
    std::string token;
    std::size_t parts = 0;
  };

  explicit AnswerStash(Clock::duration lifetime) : lifetime_(lifetime) {}

  // Keeps the parts and answers their new token. Fails, leaving the parts with the caller, only
  // when the system has no random bytes.
  Result<Kept> put(std::vector<std::string>&& parts, Clock::time_point now = Clock::now());
  // The part, spent; nothing for an unknown token, a part out of range or one already taken.
  std::optional<std::string> take(std::string_view token, std::size_t index);
  // Frees every answer kept longer than the lifetime.
  void expire(Clock::time_point now = Clock::now());
  // Frees every answer.
  void clear();
  std::size_t size() const;

 private:
  struct Entry {
    std::vector<std::optional<std::string>> parts;  // empty once taken
    std::size_t left = 0;
    Clock::time_point kept;
  };
  Clock::duration lifetime_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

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
