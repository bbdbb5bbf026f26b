#include "shell/bridge_protocol.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/text.h"

namespace shell {

Result<Call> parse_call(std::string_view message_json) {
  Json message = Json::parse(message_json, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return fail("A call must be an object");
  auto command = message.find("command");
  if (command == message.end() || !command->is_string()) return fail("A call must name its command");
  Call call{command->get<std::string>(), Json::object(), "", {}};
  // Arguments that are not an object name no keys: the command's binding then says which one it
  // misses, and a command that reads none answers as usual.
  auto args = message.find("args");
  if (args != message.end() && args->is_object()) call.args = *args;
  auto reuse = message.find("reuse");
  if (reuse != message.end() && !reuse->is_null()) {
    const std::string refused = "The call of " + call.command + " does not say rightly what it holds";
    if (!reuse->is_object()) return fail(refused);
    auto answer = reuse->find("answer");
    auto lists = reuse->find("lists");
    if (answer == reuse->end() || !answer->is_string() || lists == reuse->end() || !lists->is_array()) {
      return fail(refused);
    }
    call.reuse = answer->get<std::string>();
    for (const Json& list : *lists) {
      if (!list.is_string()) return fail(refused);
      call.reuse_lists.push_back(list.get<std::string>());
    }
  }
  return call;
}

namespace {

std::string dump(const Json& value) {
  // ASCII only: the text also goes into script source, where U+2028 and friends must not appear raw.
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

}  // namespace

std::string reply_text(const Result<Json>& result) {
  Json answer = Json::object();
  if (result) {
    answer["ok"] = true;
    answer["value"] = *result;
  } else {
    answer["ok"] = false;
    answer["error"] = result.error();
  }
  return dump(answer);
}

std::string reply_text(const Result<commands::Answer>& result) {
  if (!result) return reply_text(Result<Json>(fail(result.error())));
  std::string text;
  text.reserve(result->json.size() + 20);
  text += R"({"ok":true,"value":)";
  text += result->json;
  text += '}';
  return text;
}

std::string fetch_reply_text(std::string_view token, std::size_t parts, const PackedAnswer& answer) {
  std::string text = R"({"ok":true,"fetch":")" + std::string(token) + R"(","parts":)" + std::to_string(parts);
  if (answer.root_list) {
    text += R"(,"list":true)";
  } else if (!answer.lists.empty()) {
    text += R"(,"head":)" + std::to_string(answer.head) + R"(,"lists":[)";
    for (std::size_t i = 0; i < answer.lists.size(); ++i) {
      if (i > 0) text += ',';
      text += '[' + answer.lists[i].key + ',' + std::to_string(answer.lists[i].parts) + ']';
    }
    text += ']';
  }
  text += '}';
  return text;
}

namespace {

constexpr std::size_t kTokenBytes = 16;

bool is_token(std::string_view text) {
  return text.size() == 2 * kTokenBytes &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Result<std::string> random_token() {
  std::array<unsigned char, kTokenBytes> bytes{};
  std::size_t have = 0;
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
  for (unsigned char b : bytes) {
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 15]);
  }
  return token;
}

// Where the parts of a text begin and end: each part decodes on its own, since a cut falls only
// before a byte that starts a character.
std::vector<std::size_t> part_bounds(std::string_view text, std::size_t part_size) {
  std::size_t parts = std::max<std::size_t>((text.size() + part_size - 1) / part_size, 1);
  std::vector<std::size_t> bounds{0};
  for (std::size_t i = 1; i < parts; ++i) {
    std::size_t cut = std::max(bounds.back(), text.size() * i / parts);
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    if (cut > bounds.back() && cut < text.size()) bounds.push_back(cut);
  }
  bounds.push_back(text.size());
  return bounds;
}

// Reads JSON text just far enough to find where its values begin and end. It trusts its input to be
// well-formed (it is our own writers' output) but never reads out of bounds: anything unexpected
// ends the scan with false, and the answer then travels uncut.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::size_t at() const { return at_; }
  bool done() const { return at_ >= text_.size(); }
  char peek() const { return done() ? '\0' : text_[at_]; }
  void step() { ++at_; }

  void skip_space() {
    while (!done() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) ++at_;
  }

  // Past the closing quote of the string that starts here.
  bool skip_string() {
    if (peek() != '"') return false;
    std::size_t from = at_ + 1;
    for (;;) {
      auto* quote = static_cast<const char*>(std::memchr(text_.data() + from, '"', text_.size() - from));
      if (!quote) return false;
      std::size_t end = static_cast<std::size_t>(quote - text_.data());
      std::size_t slashes = 0;
      while (end - slashes > at_ + 1 && text_[end - slashes - 1] == '\\') ++slashes;
      from = end + 1;
      if (slashes % 2 == 0) break;
    }
    at_ = from;
    return true;
  }

  // Past the value that starts here, however deeply nested.
  bool skip_value() {
    std::size_t depth = 0;
    do {
      skip_space();
      switch (peek()) {
        case '"':
          if (!skip_string()) return false;
          break;
        case '[':
        case '{':
          ++depth;
          ++at_;
          break;
        case ']':
        case '}':
          if (depth == 0) return false;
          --depth;
          ++at_;
          break;
        case ',':
        case ':':
          if (depth == 0) return false;
          ++at_;
          break;
        case '\0': return false;
        default: {
          std::size_t start = at_;
          while (!done() && std::string_view(",:]}[{\" \n\r\t").find(text_[at_]) == std::string_view::npos) ++at_;
          if (at_ == start) return false;
        }
      }
    } while (depth > 0);
    return true;
  }

  // Past the list that starts here; its items, in runs of about `part_size` bytes cut between
  // items, go to `runs` (one empty run for an empty list).
  bool scan_list(std::size_t part_size, std::vector<std::string_view>& runs) {
    if (peek() != '[') return false;
    ++at_;
    skip_space();
    std::size_t run = at_;
    if (peek() == ']') {
      ++at_;
      runs.emplace_back();
      return true;
    }
    for (;;) {
      if (!skip_value()) return false;
      skip_space();
      if (peek() == ']') {
        runs.push_back(text_.substr(run, at_ - run));
        ++at_;
        return true;
      }
      if (peek() != ',') return false;
      if (at_ - run >= part_size) {
        runs.push_back(text_.substr(run, at_ - run));
        run = at_ + 1;
      }
      ++at_;
    }
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// How an answer's text is cut, before compression: the skeleton's text (or the whole text when it
// is not cut), and the runs of each list's items.
struct Layout {
  bool root_list = false;
  std::string skeleton;
  struct List {
    std::string key;
    std::vector<std::string_view> runs;
  };
  std::vector<List> lists;
};

// Members smaller than this stay in the skeleton: fetching them apart would gain nothing.
constexpr std::size_t kSmallestCutList = 64 * 1024;

std::optional<Layout> lay_out(std::string_view text, std::size_t part_size) {
  Scanner scan(text);
  scan.skip_space();
  Layout layout;
  if (scan.peek() == '[') {
    layout.root_list = true;
    layout.lists.emplace_back();
    if (!scan.scan_list(part_size, layout.lists.back().runs)) return std::nullopt;
  } else if (scan.peek() == '{') {
    // Lists one level down: the members of the top-level object. The page finds each one by its
    // name, so names must be plain and distinct.
    std::vector<std::string_view> keys;
    layout.skeleton += '{';
    scan.step();
    scan.skip_space();
    if (scan.peek() == '}') return std::nullopt;
    for (;;) {
      scan.skip_space();
      std::size_t key_start = scan.at();
      if (!scan.skip_string()) return std::nullopt;
      std::string_view key = text.substr(key_start, scan.at() - key_start);
      if (key.find('\\') != std::string_view::npos || key == R"("__proto__")" ||
          std::find(keys.begin(), keys.end(), key) != keys.end()) {
        return std::nullopt;
      }
      keys.push_back(key);
      scan.skip_space();
      if (scan.peek() != ':') return std::nullopt;
      scan.step();
      scan.skip_space();
      std::size_t value_start = scan.at();
      bool cut = false;
      if (scan.peek() == '[') {
        Layout::List list{std::string(key), {}};
        if (!scan.scan_list(part_size, list.runs)) return std::nullopt;
        if (scan.at() - value_start >= kSmallestCutList) {
          layout.lists.push_back(std::move(list));
          cut = true;
        }
      } else if (!scan.skip_value()) {
        return std::nullopt;
      }
      layout.skeleton += key;
      layout.skeleton += ':';
      if (cut)
        layout.skeleton += "[]";
      else
        layout.skeleton += text.substr(value_start, scan.at() - value_start);
      scan.skip_space();
      if (scan.peek() == '}') break;
      if (scan.peek() != ',') return std::nullopt;
      layout.skeleton += ',';
      scan.step();
    }
    scan.step();
    layout.skeleton += '}';
    if (layout.lists.empty()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  scan.skip_space();
  if (!scan.done()) return std::nullopt;
  return layout;
}

}  // namespace

PackedAnswer pack_answer(std::string&& text, std::size_t part_size) {
  auto owned = std::make_shared<const std::string>(std::move(text));
  // However large the answer, the page takes a bounded number of parts.
  part_size = std::max({part_size, owned->size() / (kMaxAnswerParts / 2) + 1, std::size_t{1}});
  auto layout = lay_out(*owned, part_size);
  PackedAnswer packed;
  auto part_of = [&](const std::shared_ptr<const std::string>& whole, std::string_view piece) {
    return AnswerPart{whole, static_cast<std::size_t>(piece.data() - whole->data()), piece.size()};
  };
  if (!layout || !layout->root_list) {
    auto skeleton = layout ? std::make_shared<const std::string>(std::move(layout->skeleton)) : owned;
    auto bounds = part_bounds(*skeleton, part_size);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
      packed.parts.push_back(AnswerPart{skeleton, bounds[i], bounds[i + 1] - bounds[i]});
    }
    packed.head = packed.parts.size();
  }
  if (layout) {
    packed.root_list = layout->root_list;
    for (auto& list : layout->lists) {
      for (auto run : list.runs) {
        packed.parts.push_back(run.empty() ? AnswerPart{owned, 0, 0} : part_of(owned, run));
        packed.parts.back().items = true;
      }
      if (!packed.root_list) packed.lists.push_back({std::move(list.key), list.runs.size()});
    }
  }
  return packed;
}

namespace {

void escape(std::string& out, char32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  char buffer[6] = {'\\',           'u', kHex[(unit >> 12) & 15], kHex[(unit >> 8) & 15], kHex[(unit >> 4) & 15],
                    kHex[unit & 15]};
  out.append(buffer, 6);
}

}  // namespace

void append_page_text(std::string& out, std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    // Runs of ASCII, most of any answer, are copied eight bytes at a time.
    std::size_t run = at;
    while (run + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + run, 8);
      if (word & 0x8080808080808080ull) break;
      run += 8;
    }
    while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80) ++run;
    out.append(text.data() + at, run - at);
    at = run;
    if (at == text.size()) break;
    std::size_t length = 1;
    auto point = base::decode_utf8(text.substr(at), length);
    if (!point) {
      escape(out, 0xFFFD);
      at += 1;
    } else if (*point > 0xFFFF) {
      escape(out, 0xD800 + ((*point - 0x10000) >> 10));
      escape(out, 0xDC00 + ((*point - 0x10000) & 0x3FF));
      at += length;
    } else {
      escape(out, *point);
      at += length;
    }
  }
}

std::string page_text(const AnswerPart& part) {
  if (part.page) return *part.text;
  std::string_view text = part.view();
  std::string out;
  out.reserve(text.size() + 2 + text.size() / 64);
  if (part.items) out += '[';
  append_page_text(out, text);
  if (part.items) out += ']';
  return out;
}

AnswerPart ready_part(std::string&& page_text) {
  auto text = std::make_shared<const std::string>(std::move(page_text));
  std::size_t size = text->size();
  return AnswerPart{std::move(text), 0, size, false, true};
}

// ---------------------------------------------------------------------------------------------------
// Waiting answers.

bool AnswerStash::Entry::spent() const {
  if (!count) return false;
  for (std::size_t i = 0; i < *count; ++i) {
    if (i >= taken.size() || !taken[i]) return false;
  }
  return true;
}

void AnswerStash::refuse_waiting(Entry& entry, Answers& answers) {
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
    if (index >= kMaxParts || (entry.count && index >= *entry.count)) return true;
    if (index < entry.taken.size() && (entry.taken[index] || entry.parts[index])) return true;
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
    if (entry.parts.size() > parts) {
      entry.parts.resize(parts);
      entry.taken.resize(parts);
    }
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
      bool refused = index >= kMaxParts || (entry.count && index >= *entry.count) ||
                     (index < entry.taken.size() && entry.taken[index]) ||
                     std::any_of(entry.waiting.begin(), entry.waiting.end(),
                                 [&](const auto& waiting) { return waiting.first == index; });
      if (!refused) {
        entry.touched = now;
        if (index >= entry.parts.size() || !entry.parts[index]) {
          entry.waiting.emplace_back(index, std::move(request));
          return;
        }
        part = std::move(entry.parts[index]);
        entry.parts[index].reset();
        entry.taken[index] = true;
        if (entry.spent()) {
          Answers answers;
          refuse_waiting(entry, answers);
          entries_.erase(it);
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

// ---------------------------------------------------------------------------------------------------
// Streamed answers.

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
                               std::shared_ptr<const HeldRuns::Index> held, Completed completed)
    : stash_(stash),
      started_(std::move(started)),
      start_size_(start_size),
      run_size_(run_size),
      held_(std::move(held)),
      completed_(std::move(completed)) {}

void StreamedAnswer::items(std::string_view member, std::string&& run) {
  if (run.empty()) return;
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
      if (!result || runs.empty()) return std::move(result);
      auto whole = rebuild_answer(runs, std::move(result->json));
      if (!whole) return Result<commands::Answer>(fail(std::move(whole).error()));
      return Result<commands::Answer>(commands::Answer{std::move(*whole)});
    }
    if (gone_) return std::nullopt;
    token = token_;
    index = next_part_++;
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

Result<std::string> channel_delivery_script(std::string_view channel_id, const Json& message) {
  bool numeric = !channel_id.empty() && channel_id.size() <= 15 &&
                 std::all_of(channel_id.begin(), channel_id.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!numeric) return fail("Invalid channel " + std::string(channel_id));
  return "window.__wendrakeChannelMessage(" + std::string(channel_id) + ", " + dump(message) + ");";
}

namespace {

Status read_text(const Json& options, const char* key, std::string& out) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return {};
  if (!it->is_string()) return fail(std::string("The dialog option ") + key + " must be text");
  out = it->get<std::string>();
  return {};
}

Status read_flag(const Json& options, const char* key, bool& out) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return {};
  if (!it->is_boolean()) return fail(std::string("The dialog option ") + key + " must be true or false");
  out = it->get<bool>();
  return {};
}

}  // namespace

Result<DialogOptions> parse_dialog_options(const Json& args) {
  DialogOptions out;
  auto it = args.find("options");
  if (it == args.end() || it->is_null()) return out;
  const Json& options = *it;
  if (!options.is_object()) return fail("The dialog options must be an object");
  if (auto s = read_text(options, "title", out.title); !s) return fail(s.error());
  if (auto s = read_text(options, "defaultPath", out.default_path); !s) return fail(s.error());
  if (auto s = read_flag(options, "multiple", out.multiple); !s) return fail(s.error());
  if (auto s = read_flag(options, "directory", out.directory); !s) return fail(s.error());
  auto filters = options.find("filters");
  if (filters != options.end() && !filters->is_null()) {
    const char* bad = "The dialog filters must be a list of names with extensions";
    if (!filters->is_array()) return fail(bad);
    for (const Json& f : *filters) {
      if (!f.is_object() || !f.contains("extensions") || !f["extensions"].is_array()) return fail(bad);
      DialogFilter filter;
      if (f.contains("name")) {
        if (!f["name"].is_string()) return fail(bad);
        filter.name = f["name"].get<std::string>();
      }
      for (const Json& ext : f["extensions"]) {
        if (!ext.is_string()) return fail(bad);
        auto text = ext.get<std::string>();
        if (text.starts_with('.')) text.erase(0, 1);
        if (!text.empty()) filter.extensions.push_back(std::move(text));
      }
      out.filters.push_back(std::move(filter));
    }
  }
  return out;
}

Json open_dialog_answer(const DialogOptions& options, const std::vector<std::string>& chosen) {
  if (chosen.empty()) return nullptr;
  if (!options.multiple) return chosen.front();
  Json list = Json::array();
  for (const auto& path : chosen) list.push_back(path);
  return list;
}

}  // namespace shell
