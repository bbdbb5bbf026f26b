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

// Answers from this size on are not written into the reply message whole: they wait in parts
// under a token and the page takes the parts one call at a time, a few at once, parsing each as it
// arrives while the next ones are on their way.
inline constexpr std::size_t kFetchedAnswerSize = 256 * 1024;

// Parts travel as text in the reply of a call of their own: a script value that crosses to the page
// in one message. WebKit carries a response of our scheme (or of a loopback HTTP server) in 8 KiB
// pieces, each moved across processes on its own, which holds it to about a tenth of that speed,
// even compressed. Smaller parts would overlap carrying and parsing more finely, larger ones cost
// fewer calls; about this size, this many at once, was fastest.
inline constexpr std::size_t kAnswerPartSize = 2 * 1024 * 1024;
inline constexpr std::size_t kMaxAnswerParts = 1024;

// The call by which the page script takes one part of a waiting answer: args {token, part}. It is
// answered with the part's text, or null for a token or part that is not (or no longer) there.
inline constexpr std::string_view kAnswerPartCommand = "__answer_part";

// One part of a waiting answer: a stretch of a text that the answer's parts share, which lives as
// long as any of them does.
struct AnswerPart {
  std::shared_ptr<const std::string> text;
  std::size_t offset = 0;
  std::size_t size = 0;
  bool items = false;  // a run of a list's items, which the page receives as a list of its own
  std::string_view view() const { return std::string_view(*text).substr(offset, size); }
};

// The part's text as the page receives it: a run of items in brackets, and in ASCII only, every
// other character written as a JSON escape (which JSON.parse reads back as the same character).
// The page's string then takes one byte a character, not two, on its way and in the parser; bytes
// that are not UTF-8 become U+FFFD, as a decoder of the whole text would make them.
std::string page_text(const AnswerPart& part);

// A large answer as the page receives it. A list never travels as one text: its items are cut into
// parts between items (the page parses each part as a list of its own), so that the page never
// holds the whole answer as one string (an engine's strings end at 2^31 characters) and can parse a
// part while it takes the next. The answer is either
//  - a list (`root_list`): all parts are its items, in order;
//  - or a skeleton, in the first `head` parts, which the page joins and parses; in it, each of the
//    `lists` (lists that are members of the top-level object) stands empty, and its items follow in
//    the given number of parts, in order.
struct PackedAnswer {
  struct List {
    std::string key;  // the member's name as the JSON text writes it, quotes included
    std::size_t parts = 0;
  };
  std::vector<AnswerPart> parts;
  bool root_list = false;
  std::size_t head = 0;
  std::vector<List> lists;
};

// The reply that tells the page to take its answer of `parts` parts, laid out as `answer` says,
// under this token.
std::string fetch_reply_text(std::string_view token, std::size_t parts, const PackedAnswer& answer);

// The answer text cut into parts of about `part_size` bytes (at most kMaxAnswerParts): between the
// items of a list as laid out above, else never inside a UTF-8 sequence. The parts share the text,
// uncopied, but for an object's small skeleton.
PackedAnswer pack_answer(std::string&& text, std::size_t part_size = kAnswerPartSize);

// Large answers waiting for the page to take them, each under a token of 128 random bits. Each part of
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

  // Keeps the parts and answers their new token. Fails only when the system has no random bytes.
  Result<Kept> put(std::vector<AnswerPart>&& parts, Clock::time_point now = Clock::now());
  // The part, spent; nothing for an unknown token, a part out of range or one already taken.
  std::optional<AnswerPart> take(std::string_view token, std::size_t index);
  // Frees every answer kept longer than the lifetime.
  void expire(Clock::time_point now = Clock::now());
  // Frees every answer.
  void clear();
  std::size_t size() const;

 private:
  struct Entry {
    std::vector<std::optional<AnswerPart>> parts;  // empty once taken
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
