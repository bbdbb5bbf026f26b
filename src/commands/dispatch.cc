#include "commands/dispatch.h"

#include <asio.hpp>
#include <malloc.h>

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <future>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "base/json_fields.h"
#include "base/list_stream.h"
#include "commands/binding.h"

namespace commands {

// ---------------------------------------------------------------------------------------------------
// Binding texts.

namespace detail {

std::string binding_error(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string missing_key(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

}  // namespace detail

template <>
Result<std::string> read_value<std::string>(const Json& value) {
  if (!value.is_string()) return fail(base::json::fields::invalid_type_text(value, "a string"));
  return value.get<std::string>();
}

template <>
Result<bool> read_value<bool>(const Json& value) {
  if (!value.is_boolean()) return fail(base::json::fields::invalid_type_text(value, "a boolean"));
  return value.get<bool>();
}

template <>
Result<int64_t> read_value<int64_t>(const Json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    uint64_t n = value.get<uint64_t>();
    if (n <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(n);
    return fail("invalid value: integer `" + std::to_string(n) + "`, expected i64");
  }
  return fail(base::json::fields::invalid_type_text(value, "i64"));
}

template <>
Result<std::vector<std::string>> read_value<std::vector<std::string>>(const Json& value) {
  if (!value.is_array()) return fail(base::json::fields::invalid_type_text(value, "a sequence"));
  std::vector<std::string> items;
  items.reserve(value.size());
  for (const Json& item : value) {
    auto text = read_value<std::string>(item);
    if (!text) return fail(text.error());
    items.push_back(std::move(*text));
  }
  return items;
}

// ---------------------------------------------------------------------------------------------------
// Progress channel.

Result<std::string> parse_channel_id(std::string_view text) {
  auto refuse = [&] {
    return fail("invalid channel value `" + std::string(text) + "`, expected a string in the `" +
                std::string(kChannelPrefix) + "ID` format");
  };
  if (!text.starts_with(kChannelPrefix)) return refuse();
  std::string_view digits = text.substr(kChannelPrefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return refuse();
  uint32_t number = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec != std::errc() || end != digits.data() + digits.size()) return refuse();
  return std::to_string(number);
}

Channel::Channel(ChannelSend send, std::string id) : state_(std::make_unique<State>()) {
  state_->send = std::move(send);
  state_->id = std::move(id);
}

Channel& Channel::operator=(Channel&& other) noexcept {
  if (this != &other) {
    finish();
    state_ = std::move(other.state_);
  }
  return *this;
}

Channel::~Channel() { finish(); }

const std::string& Channel::id() const { return state_->id; }

Status Channel::send(Json message) {
  if (!state_ || !state_->send) return fail("The progress channel is closed");
  uint64_t index = state_->counter.fetch_add(1);
  Json envelope = {{"message", std::move(message)}, {"index", index}};
  try {
    state_->send(state_->id, std::move(envelope));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return {};
}

void Channel::finish() {
  if (!state_) return;
  auto state = std::move(state_);
  if (!state->send) return;
  try {
    state->send(state->id, Json{{"end", true}, {"index", state->counter.load()}});
  } catch (...) {
    // The page may be gone; the end marker is best effort like every message.
  }
}

// ---------------------------------------------------------------------------------------------------
// Dispatcher.

namespace {

std::string hex_escape(unsigned char c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
  return buffer;
}

// A panic message as a quoted literal: quotes, backslashes and unprintable characters escaped.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += hex_escape(c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// The runtime's sentence for a task that threw.
std::unexpected<std::string> panicked(uint64_t task, std::exception_ptr thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    return fail("task " + std::to_string(task) + " panicked with message " + quoted(e.what()));
  } catch (...) {
    return fail("task " + std::to_string(task) + " panicked");
  }
}

// Runs a job and turns anything it throws into the runtime's sentence for a failed task; a listing
// stopped by its stream is answered so.
Result<Answer> run_guarded(uint64_t task, Job& job) {
  try {
    return job();
  } catch (const base::ListStopped&) {
    return fail(std::string(base::kListStopped));
  } catch (...) {
    return panicked(task, std::current_exception());
  }
}

// Answers its call exactly once; a call dropped unanswered (its task never ran) is answered as cancelled.
class CallReply {
 public:
  CallReply(uint64_t task, Reply reply) : task_(task), reply_(std::move(reply)) {}
  CallReply(CallReply&& other) noexcept : task_(other.task_), reply_(std::exchange(other.reply_, nullptr)) {}
  CallReply& operator=(CallReply&&) = delete;
  ~CallReply() {
    if (reply_) send(fail("task " + std::to_string(task_) + " was cancelled"));
  }

  void send(Result<Answer> result) {
    Reply reply = std::exchange(reply_, nullptr);
    if (reply) reply(std::move(result));
  }
  uint64_t task() const { return task_; }

 private:
  uint64_t task_;
  Reply reply_;
};

// What a call meets when the tree it works on is deleted under it: its folder moved away, its files
// gone. The user asked about a tree that no longer exists, and is told so.
bool lost_with_its_files(std::string_view text) {
  for (std::string_view lost : {"disk I/O error", "unable to open database file", "No such file or directory",
                                "attempt to write a readonly database", db::kMissingTree}) {
    if (text.find(lost) != std::string_view::npos) return true;
  }
  return false;
}

bool tree_is_gone(const Store& store, const std::string& tree_id) {
  auto dir = store.tree_dir(tree_id);
  if (!dir) return dir.error() == "Tree not found";
  std::error_code ec;
  return std::filesystem::symlink_status(*dir, ec).type() == std::filesystem::file_type::not_found;
}

unsigned pool_size(unsigned wanted) { return std::max(wanted, std::thread::hardware_concurrency()); }

}  // namespace

struct Dispatcher::Impl {
  Services services;
  std::unordered_map<std::string_view, const CommandRow*> rows;
  std::atomic<uint64_t> next_task{1};
  asio::thread_pool runtime{pool_size(4)};
  asio::thread_pool blocking{pool_size(16)};
  // Two: pictures are decoded one by one anyway, and the rest of the processors stay free.
  asio::thread_pool pictures{2};

  void run_on_pool(asio::thread_pool& pool, const CommandRow& row, std::string name, Json args, CallReply reply,
                   std::shared_ptr<base::ListStream> stream) {
    asio::post(runtime, [this, &pool, &row, name = std::move(name), args = std::move(args), reply = std::move(reply),
                         stream = std::move(stream)]() mutable {
      Result<Job> job = bind_guarded(row, name, args, reply.task(), std::move(stream));
      if (!job) return reply.send(fail(std::move(job).error()));
      // Keeps the runtime alive while the job is out, so the task always comes back to answer.
      auto work = asio::make_work_guard(runtime);
      asio::post(pool, [this, job = std::move(*job), reply = std::move(reply), work = std::move(work)]() mutable {
        Result<Answer> result = run_guarded(reply.task(), job);
        job = nullptr;  // releases the job's copies (a progress channel sends its end marker here)
        asio::post(runtime,
                   [result = std::move(result), reply = std::move(reply)]() mutable { reply.send(std::move(result)); });
      });
    });
  }

  // The task's coroutine runs on the runtime's workers between its waits and holds none of them
  // while it waits for an HTTP reply.
  void run_task(const CommandRow& row, std::string name, Json args, CallReply reply) {
    asio::post(runtime,
               [this, &row, name = std::move(name), args = std::move(args), reply = std::move(reply)]() mutable {
                 Result<Task> task = bind_task_guarded(row, name, args, reply.task());
                 if (!task) return reply.send(fail(std::move(task).error()));
                 asio::co_spawn(runtime, std::move(*task),
                                [reply = std::move(reply)](std::exception_ptr thrown, Result<Answer> result) mutable {
                                  if (thrown) result = panicked(reply.task(), thrown);
                                  reply.send(std::move(result));
                                });
               });
  }

  void run_on_runtime(const CommandRow& row, std::string name, Json args, CallReply reply,
                      std::shared_ptr<base::ListStream> stream) {
    asio::post(runtime, [this, &row, name = std::move(name), args = std::move(args), reply = std::move(reply),
                         stream = std::move(stream)]() mutable {
      Result<Job> job = bind_guarded(row, name, args, reply.task(), std::move(stream));
      if (!job) return reply.send(fail(std::move(job).error()));
      Result<Answer> result = run_guarded(reply.task(), *job);
      *job = nullptr;
      reply.send(std::move(result));
    });
  }

  // A stream reaches only a command that can hand its listing on; the job owns it until it is done.
  // A listing whose stream stopped while it waited for a thread is not started.
  Result<Job> bind_guarded(const CommandRow& row, const std::string& name, const Json& args, uint64_t task,
                           std::shared_ptr<base::ListStream> stream) {
    try {
      if (stream && row.bind_streamed && stream->stopped()) return fail(std::string(base::kListStopped));
      if (stream && row.bind_streamed) return row.bind_streamed(services, name, args, std::move(stream));
      return row.bind(services, name, args);
    } catch (...) {
      return panicked(task, std::current_exception());
    }
  }

  Result<Task> bind_task_guarded(const CommandRow& row, const std::string& name, const Json& args, uint64_t task) {
    try {
      return row.bind_task(services, name, args);
    } catch (...) {
      return panicked(task, std::current_exception());
    }
  }

  // Calls taken and not yet answered, so that the program can tell when its work has settled.
  std::mutex busy_mutex;
  std::condition_variable settled;
  size_t in_flight = 0;

  // A failure of a call on a tree that was deleted while it ran answers "Tree not found".
  Reply naming_a_deleted_tree(Reply reply, const Json& args) {
    if (!args.is_object()) return reply;
    auto it = args.find("treeId");
    if (it == args.end() || !it->is_string()) return reply;
    return [this, tree_id = it->get<std::string>(), reply = std::move(reply)](Result<Answer> result) {
      if (!result && lost_with_its_files(result.error()) && tree_is_gone(services.store, tree_id)) {
        result = fail("Tree not found");
      }
      reply(std::move(result));
    };
  }

  // Memory freed by long calls is handed back once the program is quiet, not while others still run
  // (they would take it again at once).
  std::function<void()> release = [] { malloc_trim(0); };
  std::chrono::milliseconds release_after{200};
  bool worked = false;  // under busy_mutex: a call since the last release took release_after or more

  Reply counted(Reply reply) {
    {
      std::lock_guard lock(busy_mutex);
      ++in_flight;
    }
    auto started = std::chrono::steady_clock::now();
    return [this, started, reply = std::move(reply)](Result<Answer> result) {
      reply(std::move(result));
      std::function<void()> quiet;
      {
        std::lock_guard lock(busy_mutex);
        if (std::chrono::steady_clock::now() - started >= release_after) worked = true;
        if (--in_flight == 0) {
          settled.notify_all();
          if (worked && release) quiet = release;
          worked = false;
        }
      }
      if (quiet) quiet();
    };
  }
};

Dispatcher::Dispatcher(Services services) : Dispatcher(std::move(services), command_table()) {}

Dispatcher::Dispatcher(Services services, const std::vector<CommandRow>& table) : impl_(std::make_unique<Impl>()) {
  impl_->services = std::move(services);
  for (const CommandRow& row : table) impl_->rows.emplace(row.name, &row);
}

Dispatcher::~Dispatcher() {
  // Tasks may still hand jobs to the other pools, so the runtime drains first.
  impl_->runtime.join();
  impl_->blocking.join();
  impl_->pictures.join();
}

bool Dispatcher::streams(const std::string& name) const {
  auto it = impl_->rows.find(name);
  return it != impl_->rows.end() && it->second->bind_streamed != nullptr;
}

bool Dispatcher::dispatch_command(const std::string& name, const Json& args, Reply reply,
                                  std::shared_ptr<base::ListStream> stream) {
  auto it = impl_->rows.find(name);
  if (it == impl_->rows.end()) return false;
  const CommandRow& row = *it->second;
  CallReply call(impl_->next_task.fetch_add(1), impl_->counted(impl_->naming_a_deleted_tree(std::move(reply), args)));
  if (row.bind_task) {
    impl_->run_task(row, name, args, std::move(call));
    return true;
  }
  switch (row.shape) {
    case Shape::main_thread: {
      Result<Job> job = impl_->bind_guarded(row, name, args, call.task(), std::move(stream));
      if (!job) {
        call.send(fail(std::move(job).error()));
      } else {
        call.send(run_guarded(call.task(), *job));
      }
      break;
    }
    case Shape::blocking_pool:
      impl_->run_on_pool(impl_->blocking, row, name, args, std::move(call), std::move(stream));
      break;
    case Shape::picture_pool:
      impl_->run_on_pool(impl_->pictures, row, name, args, std::move(call), std::move(stream));
      break;
    case Shape::async_runtime: impl_->run_on_runtime(row, name, args, std::move(call), std::move(stream)); break;
  }
  return true;
}

void Dispatcher::release_when_quiet(std::function<void()> release, std::chrono::milliseconds work) {
  std::lock_guard lock(impl_->busy_mutex);
  impl_->release = std::move(release);
  impl_->release_after = work;
}

bool Dispatcher::wait_until_settled(std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->busy_mutex);
  return impl_->settled.wait_for(lock, limit, [this] { return impl_->in_flight == 0; });
}

Result<Json> call_and_wait(Dispatcher& d, const std::string& name, const Json& args) {
  auto promise = std::make_shared<std::promise<Result<Answer>>>();
  auto answer = promise->get_future();
  bool taken =
      d.dispatch_command(name, args, [promise](Result<Answer> result) { promise->set_value(std::move(result)); });
  if (!taken) return fail("Command " + name + " not found");
  Result<Answer> text = answer.get();
  if (!text) return fail(std::move(text).error());
  return Json::parse(text->json);
}

}  // namespace commands
