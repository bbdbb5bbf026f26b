#pragma once
// The messages between the page's `window.wendrakeShell` and the shell, as plain data: what a call
// from the page carries, how its answer travels back, and how channel messages reach the page.
// Nothing here touches GTK, so all of it is tested directly.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/list_stream.h"
#include "base/result.h"
#include "commands/dispatch.h"
#include "shell/run_reuse.h"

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

// Answers from this size on are not written into the reply message whole: they wait in parts
// under a token and the page takes the parts one call at a time, a few at once, parsing each as it
// arrives while the next ones are on their way.
inline constexpr std::size_t kFetchedAnswerSize = 256 * 1024;

// Parts travel as text in the reply of a call of their own, which crosses to the page in one
// message. WebKit carries a response of our scheme (or of a loopback HTTP server) in 8 KiB
// pieces, each moved across processes on its own, which holds it to about a tenth of that speed,
// even compressed. Smaller parts overlap carrying and parsing more finely, larger ones cost fewer
// calls. Every part passes through the main thread, where one of under about 1.5 MB was made into
// a script value (as parts then were) three to four times as fast per byte as a larger one;
// streamed runs, which come to about this size and now and then to four times as much, are mostly
// under it at this size.
// On a 100,000-person tree the core then opened in 1.1-1.5 s instead of 1.3-1.8 s, and the place
// queue came whole in 1.4-2.2 s instead of 1.6-2.9 s; half this size opened sooner still but
// brought the queue later.
inline constexpr std::size_t kAnswerPartSize = 1024 * 1024;
inline constexpr std::size_t kMaxAnswerParts = 1024;

// The call by which the page script takes one part of a waiting answer: args {token, part}. It is
// answered with the part's text, or an empty text for a token or part that is not (or no longer)
// there.
inline constexpr std::string_view kAnswerPartCommand = "__answer_part";

// One part of a waiting answer: a stretch of a text that the answer's parts share, which lives as
// long as any of them does.
struct AnswerPart {
  std::shared_ptr<const std::string> text;
  std::size_t offset = 0;
  std::size_t size = 0;
  bool items = false;  // a run of a list's items, which the page receives as a list of its own
  bool page = false;   // already the page's text: the whole of `text`, as it stands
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

// The page's text of answer text as page_text writes a part's, without brackets, appended to `out`.
void append_page_text(std::string& out, std::string_view text);

// A part already made into the page's text, as it stands (what page_text gives for it).
AnswerPart ready_part(std::string&& page_text);

// Large answers waiting for the page to take them, each under a token of 128 random bits. Each part
// is handed out once, and the answer is gone when its last part is. An answer may be kept before its
// parts exist (a listing still being written): a request for a part not yet there waits and is
// answered when the part comes. An answer left alone for the lifetime (a page that reloaded or went
// away) is freed by `expire`. Every request is answered exactly once: with its part, or with nothing
// for an unknown token, a part out of range or already taken, or an answer freed while it waited.
// Safe from any thread; a request is answered outside the stash's lock, on the thread that asked,
// supplied its part or freed its answer.
class AnswerStash {
 public:
  using Clock = std::chrono::steady_clock;
  using Request = std::move_only_function<void(std::optional<AnswerPart>&&)>;

  struct Kept {
    std::string token;
    std::size_t parts = 0;
  };

  // Requests for parts this far along are refused at once: no answer comes in nearly so many.
  static constexpr std::size_t kMaxParts = std::size_t{1} << 16;

  explicit AnswerStash(Clock::duration lifetime) : lifetime_(lifetime) {}

  // Keeps the parts and answers their new token. Fails only when the system has no random bytes.
  Result<Kept> put(std::vector<AnswerPart>&& parts, Clock::time_point now = Clock::now());
  // A new answer whose parts come later, under its new token; its end is told by `end`.
  Result<std::string> open(Clock::time_point now = Clock::now());
  // Keeps part `index` of the answer, or hands it to the request waiting for it. False when the
  // answer is gone (freed, or never there); the part is then dropped.
  bool supply(std::string_view token, std::size_t index, AnswerPart&& part, Clock::time_point now = Clock::now());
  // The answer has `parts` parts: requests for parts beyond them are answered with nothing.
  void end(std::string_view token, std::size_t parts);
  // Hands part `index` to `request`: at once when it is there or never can be, else when it comes.
  void take(std::string_view token, std::size_t index, Request request, Clock::time_point now = Clock::now());
  // Frees one answer.
  void forget(std::string_view token);
  // Frees every answer left alone (nothing supplied or taken) for the lifetime.
  void expire(Clock::time_point now = Clock::now());
  // Frees every answer.
  void clear();
  std::size_t size() const;

 private:
  struct Entry {
    std::vector<std::optional<AnswerPart>> parts;  // those supplied and not yet taken
    std::vector<bool> taken;
    std::optional<std::size_t> count;  // once the end is known
    std::vector<std::pair<std::size_t, Request>> waiting;
    Clock::time_point touched;
    bool spent() const;
  };
  using Answers = std::vector<std::pair<Request, std::optional<AnswerPart>>>;
  static void refuse_waiting(Entry& entry, Answers& answers);
  static void answer(Answers& answers);

  Clock::duration lifetime_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

// The reply that tells the page its answer comes as a stream under this token: the page takes parts
// 0, 1, ... until the last. Each part but the last is a run of one list's items, as the text
// ["<member>",[<items>]] (member "" for an answer that is itself the list). The last part is the
// rest of the answer as an unstreamed reply would carry it, {"ok":true,"value":<rest>} or
// {"ok":false,"error":<sentence>}; in its value each streamed list holds the items that were not
// handed on, which follow the runs' items.
std::string stream_reply_text(std::string_view token);

// A run of items of `member` as the page receives it in a streamed answer.
std::string stream_run_text(std::string_view member, std::string_view run);
// Instead of a run's items, the number of the run, among the runs of the answer the page named
// with its call, whose items are the same: ["<member>",<number>].
std::string stream_reused_run_text(std::string_view member, std::size_t number);

// The answer whose listed members (or itself, for member "") were handed on in these runs, whole
// again: each list's runs' items, in order, followed by the items the rest still holds. Fails when
// the rest has no such list.
struct ListRun {
  std::string member;
  std::string items;
};
Result<std::string> rebuild_answer(const std::vector<ListRun>& runs, std::string&& rest);

// The stream a listing command hands its runs to, on the page's behalf. The first runs are kept as
// they are; once they reach `start_size`, the answer is opened in the stash as a stream, `started`
// is called (once, on the writer's thread) with its token, and from then on each run is
// made into the page's text on the writer's thread and kept as the next part. An answer that never
// started (a small tree) is put back together when the command ends and answered as any other.
// Given the runs of an answer the page holds (`held`), a run equal to one of them goes as its
// number. A stream that reaches its end with an answer tells `completed` its runs' keys, in order,
// before the page is given its last part.
class StreamedAnswer : public base::ListStream {
 public:
  using Started = std::function<void(std::string_view token)>;
  using Completed = std::function<void(std::string_view token, const std::vector<RunKey>& runs)>;

  StreamedAnswer(AnswerStash& stash, Started started, std::size_t start_size = kFetchedAnswerSize,
                 std::size_t run_size = kAnswerPartSize, std::shared_ptr<const HeldRuns::Index> held = nullptr,
                 Completed completed = nullptr);

  std::size_t run_size() const override { return run_size_; }
  void items(std::string_view member, std::string&& run) override;

  // The command has ended with `result`. Before the stream started: the answer as the command would
  // have given it unstreamed, for the caller to answer. After: nothing, the rest went to the page
  // as the last part.
  std::optional<Result<commands::Answer>> finish(Result<commands::Answer>&& result);

  // The token of a stream that has started ("" before).
  std::string token() const;

 private:
  AnswerStash& stash_;
  Started started_;
  std::size_t start_size_;
  std::size_t run_size_;
  mutable std::mutex mutex_;
  std::shared_ptr<const HeldRuns::Index> held_;
  Completed completed_;
  std::vector<ListRun> first_;  // runs before the start
  std::vector<RunKey> first_keys_;
  std::size_t first_size_ = 0;
  std::string token_;  // once started
  bool gone_ = false;  // the page let the answer go: later runs are dropped
  std::size_t next_part_ = 0;
  std::vector<RunKey> keys_;  // by part number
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
