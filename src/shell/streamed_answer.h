#pragma once
// Streamed answers: a listing's runs of items handed to the page while the rest is still written.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/list_stream.h"
#include "base/result.h"
#include "commands/dispatch.h"
#include "shell/answer_parts.h"
#include "shell/answer_stash.h"
#include "shell/run_reuse.h"

namespace shell {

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
//
// The stream stops (its writer is told so, and no later run is kept) once the page lets the answer
// go or `page_gone` says that the page that asked has gone or left the tree; a stopped stream ends
// with `base::kListStopped`, and its runs are never remembered for reuse.
class StreamedAnswer : public base::ListStream {
 public:
  using Started = std::function<void(std::string_view token)>;
  using Completed = std::function<void(std::string_view token, const std::vector<RunKey>& runs)>;
  // Called from any thread.
  using PageGone = std::function<bool()>;

  StreamedAnswer(AnswerStash& stash, Started started, std::size_t start_size = kFetchedAnswerSize,
                 std::size_t run_size = kAnswerPartSize, std::shared_ptr<const HeldRuns::Index> held = nullptr,
                 Completed completed = nullptr, PageGone page_gone = nullptr);

  std::size_t run_size() const override { return run_size_; }
  bool stopped() const override;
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
  PageGone page_gone_;
  std::vector<ListRun> first_;  // runs before the start
  std::vector<RunKey> first_keys_;
  std::size_t first_size_ = 0;
  std::string token_;               // once started
  std::atomic<bool> gone_ = false;  // the page let the answer go, or has gone: later runs are dropped
  std::size_t next_part_ = 0;
  std::vector<RunKey> keys_;  // by part number
};

}  // namespace shell
