#pragma once
// Large answers kept under a token until the page has taken each of their parts.

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "shell/answer_parts.h"

namespace shell {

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

}  // namespace shell
