/*
 * Keeps answers in a map from random hex token to entry, guarded by one mutex. `put` runs `open`,
 * then `supply` for each part, then `end`; a caller whose parts arrive later makes the same calls
 * itself. `take` hands a stored part over, parks the request in the entry's waiting list, or
 * answers with nothing, and `supply` gives a new part straight to a parked request. Once every
 * part below the known count is taken, the entry is erased and any remaining waiters are refused.
 * Requests are gathered into a local list under the lock and called only after it is released, so
 * a callback may call back into the stash.
 */
#include "shell/answer_stash.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace shell {

namespace {

constexpr std::size_t kTokenBytes = 16;

// A token is exactly 32 lowercase hex digits, the form random_token writes; take checks this
// before building a string key for the lookup.
bool is_token(std::string_view text) {
  return text.size() == 2 * kTokenBytes &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Result<std::string> random_token() {
  std::array<unsigned char, kTokenBytes> bytes{};
  std::size_t have = 0;
  // getrandom may fill fewer bytes than asked or fail with EINTR, so the loop retries until all 16
  // are filled; any other error fails.
  while (have < bytes.size()) {
    ssize_t got = getrandom(bytes.data() + have, bytes.size() - have, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail("No random bytes for an answer token");
    }
    have += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(2 * kTokenBytes);
  // Each byte becomes two digits, high nibble first: 0x3c gives "3c".
  for (unsigned char b : bytes) {
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 15]);
  }
  return token;
}

}  // namespace

// An entry is spent only once its count is known and every index below it is taken; a count of 0
// is spent at once, so end erases an answer of no parts.
bool AnswerStash::Entry::spent() const {
  if (!count) return false;
  for (std::size_t i = 0; i < *count; ++i) {
    if (i >= taken.size() || !taken[i]) return false;
  }
  return true;
}

void AnswerStash::refuse_waiting(Entry& entry, Answers& answers) {
  // Each waiter is queued with nothing; callers erase the entry and call answer only after
  // releasing the lock.
  for (auto& [index, request] : entry.waiting) answers.emplace_back(std::move(request), std::nullopt);
  entry.waiting.clear();
}

void AnswerStash::answer(Answers& answers) {
  for (auto& [request, part] : answers) request(std::move(part));
  answers.clear();
}

Result<AnswerStash::Kept> AnswerStash::put(std::vector<AnswerPart>&& parts, Clock::time_point now) {
  auto token = open(now);
  if (!token) return fail(token.error());
  std::size_t count = parts.size();
  for (std::size_t i = 0; i < count; ++i) supply(*token, i, std::move(parts[i]), now);
  parts.clear();
  end(*token, count);
  return Kept{std::move(*token), count};
}

Result<std::string> AnswerStash::open(Clock::time_point now) {
  auto token = random_token();
  if (!token) return fail(token.error());
  // Each new answer also sweeps stale ones; expire takes the lock itself, so it must run before
  // this lock is held.
  expire(now);
  Entry entry;
  entry.touched = now;
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(*token, std::move(entry));
  return std::move(*token);
}

bool AnswerStash::supply(std::string_view token, std::size_t index, AnswerPart&& part, Clock::time_point now) {
  Answers answers;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(std::string(token));
    if (it == entries_.end()) return false;
    Entry& entry = it->second;
    entry.touched = now;
    // Parts out of range, already taken or already supplied are dropped, yet the call still
    // returns true because the answer exists.
    if (index >= kMaxParts || (entry.count && index >= *entry.count)) return true;
    if (index < entry.taken.size() && (entry.taken[index] || entry.parts[index])) return true;
    // taken and parts always grow together, so the two vectors keep the same length.
    if (entry.taken.size() <= index) {
      entry.taken.resize(index + 1, false);
      entry.parts.resize(index + 1);
    }
    auto waiting = std::find_if(entry.waiting.begin(), entry.waiting.end(),
                                [&](const auto& request) { return request.first == index; });
    if (waiting == entry.waiting.end()) {
      entry.parts[index] = std::move(part);
      return true;
    }
    // A waiting request takes the part directly; the part is never stored.
    answers.emplace_back(std::move(waiting->second), std::move(part));
    entry.waiting.erase(waiting);
    entry.taken[index] = true;
    if (entry.spent()) {
      refuse_waiting(entry, answers);
      entries_.erase(it);
    }
  }
  answer(answers);
  return true;
}

void AnswerStash::end(std::string_view token, std::size_t parts) {
  Answers answers;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(std::string(token));
    if (it == entries_.end()) return;
    Entry& entry = it->second;
    entry.count = parts;
    // Parts beyond the count are dropped; shorter vectors stay short, and spent counts a missing
    // index as not taken.
    if (entry.parts.size() > parts) {
      entry.parts.resize(parts);
      entry.taken.resize(parts);
    }
    // Waiters beyond the count are refused now, since their parts can never come.
    std::erase_if(entry.waiting, [&](auto& request) {
      if (request.first < parts) return false;
      answers.emplace_back(std::move(request.second), std::nullopt);
      return true;
    });
    if (entry.spent()) {
      refuse_waiting(entry, answers);
      entries_.erase(it);
    }
  }
  answer(answers);
}

void AnswerStash::take(std::string_view token, std::size_t index, Request request, Clock::time_point now) {
  std::optional<AnswerPart> part;
  if (is_token(token)) {
    std::unique_lock lock(mutex_);
    auto it = entries_.find(std::string(token));
    if (it != entries_.end()) {
      Entry& entry = it->second;
      // Refusing an index another request already awaits means each part goes to at most one
      // caller.
      bool refused = index >= kMaxParts || (entry.count && index >= *entry.count) ||
                     (index < entry.taken.size() && entry.taken[index]) ||
                     std::any_of(entry.waiting.begin(), entry.waiting.end(),
                                 [&](const auto& waiting) { return waiting.first == index; });
      if (!refused) {
        entry.touched = now;
        // Not yet supplied: the request waits until supply answers it, or until forget, expire or
        // clear refuses it.
        if (index >= entry.parts.size() || !entry.parts[index]) {
          entry.waiting.emplace_back(index, std::move(request));
          return;
        }
        part = std::move(entry.parts[index]);
        // Moving out of an optional leaves it engaged, so reset is what empties the slot.
        entry.parts[index].reset();
        entry.taken[index] = true;
        if (entry.spent()) {
          Answers answers;
          refuse_waiting(entry, answers);
          entries_.erase(it);
          // Waiters are answered after unlocking; this request itself is answered below, also
          // outside the lock.
          lock.unlock();
          answer(answers);
        }
      }
    }
  }
  request(std::move(part));
}

void AnswerStash::forget(std::string_view token) {
  Answers answers;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(std::string(token));
    if (it == entries_.end()) return;
    refuse_waiting(it->second, answers);
    entries_.erase(it);
  }
  answer(answers);
}

void AnswerStash::expire(Clock::time_point now) {
  Answers answers;
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      // An entry idle for the lifetime or longer is freed: with a lifetime of 60 s and touched at
      // t=0, it goes at t=60 s.
      if (now - it->second.touched < lifetime_) {
        ++it;
        continue;
      }
      refuse_waiting(it->second, answers);
      it = entries_.erase(it);
    }
  }
  answer(answers);
}

void AnswerStash::clear() {
  Answers answers;
  {
    std::lock_guard lock(mutex_);
    for (auto& entry : entries_) refuse_waiting(entry.second, answers);
    entries_.clear();
  }
  answer(answers);
}

std::size_t AnswerStash::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace shell
