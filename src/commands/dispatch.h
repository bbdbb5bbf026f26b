#pragma once
// The one entry of the page's commands into the backend: a call is picked by its exact name, its
// arguments are bound from the JSON object by their camelCase keys, and it is answered once, with a
// JSON value or one sentence, on the thread its command's shape names.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "db/store.h"
#include "net/outside.h"
#include "places/gazetteer.h"

namespace base {
class ListStream;
}

namespace commands {

using Json = nlohmann::ordered_json;

// A command's answer as the page receives it: compact JSON text, written once by the command layer
// (large listings are written straight from their records, never through an intermediate tree).
struct Answer {
  std::string json;
};

// Called exactly once per taken call.
using Reply = std::function<void(Result<Answer>)>;

// Hands one message of a progress channel to the shell, in order per channel. The id is the page's
// callback number in decimal ("17" for "__CHANNEL__:17"); the message is either
// {"message": <value>, "index": n} or, last, the end marker {"end": true, "index": <count sent>}.
using ChannelSend = std::function<void(const std::string& channel_id, Json message)>;

struct CommandRow;

struct Services {
  Store store;
  Gazetteer gazetteer;
  ChannelSend send_channel;
  net::Outside outside = {};  // what the commands reach outside the program
};

class Dispatcher {
 public:
  // Owns the worker pool of the asynchronous commands and the blocking pool of their jobs.
  explicit Dispatcher(Services services);
  // The same over a table of one's own instead of the program's commands (tests of the dispatcher).
  Dispatcher(Services services, const std::vector<CommandRow>& table);
  // Lets started tasks finish, however long they take.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // False (reply never called) when the name is not one of the commands; the shell then rejects the
  // page's promise with "Command {} not found". Synchronous commands reply before this returns, on
  // the calling thread; the others reply later from a worker thread (the shell hops to its main thread).
  //
  // A whole-tree listing can hand its items on while it writes them: given a `stream`, a command that
  // can do so (see `streams`) hands its runs to it on the thread that runs it, all before its reply;
  // any other command leaves the stream alone. Once the stream says it has stopped (`stopped`), the
  // listing is not started, or ends at its next item, and is answered with `base::kListStopped`; no
  // other command is ever stopped.
  bool dispatch_command(const std::string& name, const Json& args, Reply reply,
                        std::shared_ptr<base::ListStream> stream = nullptr);

  // Whether the named command hands its listing on to a stream it is given.
  bool streams(const std::string& name) const;

  // Waits until every call taken so far has been answered, or `limit` has passed; true when all
  // were answered.
  bool wait_until_settled(std::chrono::milliseconds limit);

  // Once no call is left unanswered and one of them took `work` or longer, `release` runs (once for
  // that quiet spell), on the thread of the last answer, after it. By default it hands the memory
  // the calls freed back to the system (`malloc_trim`) after a call of 200 ms or more: a large
  // tree's commands free hundreds of megabytes, which the allocator would otherwise keep for the
  // threads that ran them.
  void release_when_quiet(std::function<void()> release, std::chrono::milliseconds work);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Tests and benchmarks: dispatch, wait for the answer ("Command {} not found" for an unknown name).
// The answer's text is read back into a JSON value.
Result<Json> call_and_wait(Dispatcher& d, const std::string& name, const Json& args);

}  // namespace commands
