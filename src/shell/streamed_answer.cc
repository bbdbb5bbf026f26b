#include "shell/streamed_answer.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "shell/bridge_protocol.h"
#include "shell/json_dump.h"
#include "shell/json_scanner.h"

namespace shell {

std::string stream_reply_text(std::string_view token) {
  return R"({"ok":true,"stream":")" + std::string(token) + R"("})";
}

std::string stream_run_text(std::string_view member, std::string_view run) {
  std::string out;
  out.reserve(run.size() + member.size() + 16 + run.size() / 64);
  out += '[';
  out += dump(Json(std::string(member)));
  out += ",[";
  append_page_text(out, run);
  out += "]]";
  return out;
}

std::string stream_reused_run_text(std::string_view member, std::size_t number) {
  return '[' + dump(Json(std::string(member))) + ',' + std::to_string(number) + ']';
}

namespace {

std::string unreadable_answer() { return "The answer from Wendrake could not be read; please try again"; }

// The items of the list whose text starts at the scanner, without brackets or the space around
// them; the scanner ends past the list.
std::optional<std::string_view> list_items(std::string_view text, Scanner& scan) {
  if (scan.peek() != '[') return std::nullopt;
  scan.step();
  scan.skip_space();
  std::size_t from = scan.at();
  std::size_t to = from;
  if (scan.peek() != ']') {
    for (;;) {
      if (!scan.skip_value()) return std::nullopt;
      to = scan.at();
      scan.skip_space();
      if (scan.peek() == ']') break;
      if (scan.peek() != ',') return std::nullopt;
      scan.step();
    }
  }
  scan.step();
  return text.substr(from, to - from);
}

// The runs' items of one list, then the items it still holds, comma-separated.
void join_items(std::string& out, const std::vector<const ListRun*>& runs, std::string_view rest) {
  bool first = true;
  for (const ListRun* run : runs) {
    if (!first) out += ',';
    out += run->items;
    first = false;
  }
  if (!rest.empty()) {
    if (!first) out += ',';
    out += rest;
  }
}

}  // namespace

Result<std::string> rebuild_answer(const std::vector<ListRun>& runs, std::string&& rest) {
  if (runs.empty()) return std::move(rest);
  // The runs of each list, in order; lists in the order their first run came.
  std::vector<std::pair<std::string_view, std::vector<const ListRun*>>> lists;
  std::size_t size = rest.size();
  for (const ListRun& run : runs) {
    auto list = std::find_if(lists.begin(), lists.end(), [&](const auto& l) { return l.first == run.member; });
    if (list == lists.end()) list = lists.insert(lists.end(), {run.member, {}});
    list->second.push_back(&run);
    size += run.items.size() + 1;
  }
  std::string out;
  out.reserve(size);
  Scanner scan(rest);
  scan.skip_space();
  if (lists.size() == 1 && lists.front().first.empty()) {
    auto items = list_items(rest, scan);
    scan.skip_space();
    if (!items || !scan.done()) return fail(unreadable_answer());
    out += '[';
    join_items(out, lists.front().second, *items);
    out += ']';
    return out;
  }
  // Lists that are members of the top-level object: each found by its name, filled in place.
  if (scan.peek() != '{') return fail(unreadable_answer());
  std::size_t copied = 0;
  std::size_t found = 0;
  scan.step();
  scan.skip_space();
  while (scan.peek() != '}') {
    std::size_t key_start = scan.at();
    if (!scan.skip_string()) return fail(unreadable_answer());
    Json key = Json::parse(rest.substr(key_start, scan.at() - key_start), nullptr, false);
    if (!key.is_string()) return fail(unreadable_answer());
    scan.skip_space();
    if (scan.peek() != ':') return fail(unreadable_answer());
    scan.step();
    scan.skip_space();
    auto list = std::find_if(lists.begin(), lists.end(),
                             [&](const auto& l) { return l.first == key.get_ref<const std::string&>(); });
    if (list != lists.end() && !list->second.empty()) {
      std::size_t value_start = scan.at();
      auto items = list_items(rest, scan);
      if (!items) return fail(unreadable_answer());
      out.append(rest, copied, value_start - copied);
      out += '[';
      join_items(out, list->second, *items);
      out += ']';
      copied = scan.at();
      list->second.clear();  // a name given twice is filled once
      ++found;
    } else if (!scan.skip_value()) {
      return fail(unreadable_answer());
    }
    scan.skip_space();
    if (scan.peek() == ',') {
      scan.step();
      scan.skip_space();
    } else if (scan.peek() != '}') {
      return fail(unreadable_answer());
    }
  }
  scan.step();
  scan.skip_space();
  if (!scan.done() || found != lists.size()) return fail(unreadable_answer());
  out.append(rest, copied);
  return out;
}

StreamedAnswer::StreamedAnswer(AnswerStash& stash, Started started, std::size_t start_size, std::size_t run_size,
                               std::shared_ptr<const HeldRuns::Index> held, Completed completed, PageGone page_gone)
    : stash_(stash),
      started_(std::move(started)),
      start_size_(start_size),
      run_size_(run_size),
      held_(std::move(held)),
      completed_(std::move(completed)),
      page_gone_(std::move(page_gone)) {}

bool StreamedAnswer::stopped() const { return gone_.load(std::memory_order_relaxed) || (page_gone_ && page_gone_()); }

void StreamedAnswer::items(std::string_view member, std::string&& run) {
  if (run.empty() || stopped()) return;
  // Taken on the writer's thread, outside the lock.
  RunKey key = run_key(member, run);
  std::vector<ListRun> runs;
  std::vector<RunKey> keys;
  std::string token;
  std::size_t index = 0;
  bool starts = false;
  {
    std::lock_guard lock(mutex_);
    if (gone_) return;
    if (token_.empty()) {
      first_size_ += run.size();
      first_.push_back({std::string(member), std::move(run)});
      first_keys_.push_back(std::move(key));
      if (first_size_ < start_size_) return;
      auto opened = stash_.open();
      if (!opened) return;  // gathers on; the answer is put back together at the end
      token_ = std::move(*opened);
      runs = std::move(first_);
      keys = std::move(first_keys_);
      first_.clear();
      first_keys_.clear();
      first_size_ = 0;
      starts = true;
    } else {
      runs.push_back({std::string(member), std::move(run)});
      keys.push_back(std::move(key));
    }
    // Parts are numbered here, so that runs made into text at once on two threads keep their order.
    index = next_part_;
    next_part_ += runs.size();
    token = token_;
    if (keys_.size() < next_part_) keys_.resize(next_part_);
    for (std::size_t k = 0; k < keys.size(); ++k) keys_[index + k] = keys[k];
  }
  if (starts) started_(token);
  for (std::size_t k = 0; k < runs.size(); ++k) {
    ListRun& each = runs[k];
    auto same = held_ ? held_->find(keys[k]) : HeldRuns::Index::const_iterator();
    std::string text = held_ && same != held_->end() ? stream_reused_run_text(each.member, same->second)
                                                     : stream_run_text(each.member, each.items);
    std::string().swap(each.items);
    if (!stash_.supply(token, index++, ready_part(std::move(text)))) {
      std::lock_guard lock(mutex_);
      gone_ = true;
      return;
    }
  }
}

std::optional<Result<commands::Answer>> StreamedAnswer::finish(Result<commands::Answer>&& result) {
  std::string token;
  std::size_t index = 0;
  std::vector<RunKey> keys;
  {
    std::lock_guard lock(mutex_);
    if (token_.empty()) {
      std::vector<ListRun> runs = std::move(first_);
      first_.clear();
      first_size_ = 0;
      // Nobody is left to read the answer: it is not put back together.
      if (stopped()) return Result<commands::Answer>(fail(std::string(base::kListStopped)));
      if (!result || runs.empty()) return std::move(result);
      auto whole = rebuild_answer(runs, std::move(result->json));
      if (!whole) return Result<commands::Answer>(fail(std::move(whole).error()));
      return Result<commands::Answer>(commands::Answer{std::move(*whole)});
    }
    if (gone_) return std::nullopt;
    token = token_;
    index = next_part_++;
    // A page that is still there (it has left the tree) is told that the answer stopped; the runs of
    // a stopped answer are never remembered for the next call, as they may not be all of it.
    if (stopped()) result = Result<commands::Answer>(fail(std::string(base::kListStopped)));
    if (result && completed_) keys = keys_;
  }
  if (result && completed_) completed_(token, keys);
  std::string last;
  if (result) {
    last.reserve(result->json.size() + 20 + result->json.size() / 64);
    last += R"({"ok":true,"value":)";
    append_page_text(last, result->json);
    last += '}';
    std::string().swap(result->json);
  } else {
    last = reply_text(result);
  }
  stash_.supply(token, index, ready_part(std::move(last)));
  stash_.end(token, index + 1);
  return std::nullopt;
}

std::string StreamedAnswer::token() const {
  std::lock_guard lock(mutex_);
  return token_;
}

}  // namespace shell
