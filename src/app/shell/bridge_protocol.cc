/*
 * Implements the text exchanged between the page and the backend: the injected page script, call
 * parsing, reply texts, and the cutting of large answers into parts that the page fetches one at a
 * time. A small JSON scanner lays an answer out either as a top-level list cut into runs of items,
 * or as an object skeleton whose large lists are cut into runs. pack_answer turns that layout into
 * AnswerParts over shared text, AnswerStash keeps the parts under a random token until each is
 * taken, fetch_reply_text tells the page how to rebuild them, and page_text escapes each part to
 * ASCII.
 */
#include "app/shell/bridge_protocol.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "db/text.h"

namespace shell {

// The script runs once per top frame and exposes invoke and channel through a frozen, non-writable
// window property. A reply that carries a fetch token is rebuilt by asking for __answer_part by
// index, with at most 16 requests outstanding. Parts are consumed in index order and each is
// parsed when its turn comes. Channel packets are buffered by index and handed over in order, and
// the index of an end packet marks when the channel is dropped.
const char* const kPageScript = R"JS((() => {
  'use strict';
  if (window.top !== window || window.wendrakeShell) return;
  const handler = window.webkit.messageHandlers.wendrake;
  const post = handler.postMessage.bind(handler);
  const parse = JSON.parse;
  const describe = Object.getOwnPropertyDescriptor;
  const ownValue = (object, key) => describe(object, key)?.value;
  const isList = Array.isArray;
  const unreadable = 'The answer from Wendrake could not be read; please try again';
  const takePart = async (token, index) => {
    const text = await post({ command: '__answer_part', args: { token, part: index } });
    if (typeof text !== 'string') throw unreadable;
    return text;
  };
  const ignore = () => {};
  // A few parts are on their way at any time; each is handed to `use` in order as it arrives, so
  // that the page parses one while the next ones are carried.
  const inFlight = 16;
  const takeParts = async (token, count, use) => {
    const pending = [];
    let next = 0;
    const start = () => {
      const part = takePart(token, next);
      part.catch(ignore);  // one that fails after an earlier failure is not reported again
      pending[next++] = part;
    };
    while (next < count && next < inFlight) start();
    for (let i = 0; i < count; i++) {
      const text = await pending[i];
      pending[i] = null;
      if (next < count) start();
      use(i, text);
    }
  };
  const append = (list, more) => {
    let n = list.length;
    for (let i = 0; i < more.length; i++) list[n++] = more[i];
  };
  // A large answer comes in parts. A list's items come in runs, each parsed on its own as it
  // arrives and appended; an object comes as a skeleton, whose large lists follow it in such runs.
  const collect = async (reply) => {
    const { fetch: token, parts } = reply;
    if (reply.list === true) {
      let value = null;
      await takeParts(token, parts, (i, text) => {
        if (value === null) value = parse(text);
        else append(value, parse(text));
      });
      return value;
    }
    const lists = isList(reply.lists) ? reply.lists : [];
    const head = lists.length > 0 ? reply.head : parts;
    const texts = [];
    let value;
    let list = 0;
    let target = null;
    let left = 0;
    await takeParts(token, parts, (i, text) => {
      if (i < head) {
        texts[i] = text;
        if (i === head - 1) value = parse(head === 1 ? text : texts.join(''));
        return;
      }
      while (left === 0) {
        const [key, count] = lists[list++];
        target = ownValue(value, key);
        left = count;
      }
      if (!isList(target)) throw unreadable;
      append(target, parse(text));
      left -= 1;
    });
    return value;
  };
  const unpack = (text) => {
    const answer = parse(text);
    if (!answer.ok) throw answer.error;
    return typeof answer.fetch === 'string' ? collect(answer) : answer.value;
  };
  const invoke = (command, args) => {
    try {
      return post({ command: String(command), args: args ?? {} }).then(unpack);
    } catch (error) {
      return Promise.reject(error);
    }
  };
  const channels = new Map();
  let nextChannel = 1;
  const channel = (onMessage) => {
    const id = nextChannel++;
    channels.set(id, { onMessage, next: 0, waiting: new Map(), end: null });
    return `__CHANNEL__:${id}`;
  };
  const hand = (state, message) => {
    try {
      state.onMessage(message);
    } catch (error) {
      reportError(error);
    }
  };
  // Messages are handed over by their index, each once, even if two were to arrive swapped.
  const deliver = (id, packet) => {
    const state = channels.get(id);
    if (!state || typeof packet !== 'object' || packet === null) return;
    if (packet.end) state.end = packet.index;
    else if (packet.index >= state.next) state.waiting.set(packet.index, packet.message);
    while (state.waiting.has(state.next)) {
      const message = state.waiting.get(state.next);
      state.waiting.delete(state.next);
      state.next += 1;
      hand(state, message);
    }
    if (state.end !== null && state.next >= state.end) channels.delete(id);
  };
  const shell = Object.freeze({ invoke, channel });
  Object.defineProperty(window, 'wendrakeShell', { value: shell, enumerable: true });
  Object.defineProperty(window, '__wendrakeChannelMessage', { value: deliver });
})();
)JS";

Result<Call> parse_call(std::string_view message_json) {
  // Parsing with exceptions off marks bad text as discarded instead of throwing. A missing or null
  // args becomes an empty object, so a handler always receives an object.
  Json message = Json::parse(message_json, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return fail("A call must be an object");
  auto command = message.find("command");
  if (command == message.end() || !command->is_string()) return fail("A call must name its command");
  Call call{command->get<std::string>(), Json::object()};
  auto args = message.find("args");
  if (args != message.end() && !args->is_null()) {
    if (!args->is_object()) return fail("The arguments of " + call.command + " must be an object");
    call.args = *args;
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
    // The failure text goes under "error", and the page script throws it unchanged.
    answer["error"] = result.error();
  }
  return dump(answer);
}

// The command's JSON text is spliced in without being parsed again, so it must already be one
// valid JSON value; a failure goes through the Json form above.
std::string reply_text(const Result<commands::Answer>& result) {
  if (!result) return reply_text(Result<Json>(fail(result.error())));
  std::string text;
  text.reserve(result->json.size() + 20);
  text += R"({"ok":true,"value":)";
  text += result->json;
  text += '}';
  return text;
}

// Each list key is written exactly as it appeared in the answer, quotes included. For example, a
// skeleton of 2 parts plus one list "people" of 3 runs, with parts 5, gives
// {"ok":true,"fetch":"<token>","parts":5,"head":2,"lists":[["people",3]]}.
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

// Accepts only the 32 lowercase hex characters that random_token writes, so a malformed token is
// refused before the map is searched.
bool is_token(std::string_view text) {
  return text.size() == 2 * kTokenBytes &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Result<std::string> random_token() {
  std::array<unsigned char, kTokenBytes> bytes{};
  std::size_t have = 0;
  while (have < bytes.size()) {
    // getrandom may return fewer bytes than asked or be interrupted. The loop retries on EINTR and
    // continues from the bytes already gathered.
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
    // Each byte becomes two hex digits, high nibble first, so 16 bytes give 32 characters.
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 15]);
  }
  return token;
}

// Where the parts of a text begin and end: each part decodes on its own, since a cut falls only
// before a byte that starts a character.
std::vector<std::size_t> part_bounds(std::string_view text, std::size_t part_size) {
  // There is at least one part, even for empty text. Each cut aims at an equal share and then
  // moves forward past UTF-8 continuation bytes, and a cut that fails to pass the previous one or
  // reaches the end is dropped. For example, 10 bytes with part_size 4 give 3 parts aimed at 3 and
  // 6, and the bounds 0,3,6,10.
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
    // Each candidate quote is found with memchr, and the backslashes before it are counted. An odd
    // count means the quote is escaped and the search goes on; in "a\\" the two backslashes are
    // even, so that quote ends the string.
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
    // A scalar is any run of characters up to a delimiter, so numbers, true and null pass
    // unchecked. A closing bracket or separator at depth zero fails, because no value can start
    // with one.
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
        case '\0':
          return false;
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
    // The list's items are split into runs that exclude both brackets and the commas between runs,
    // so each run is a comma-joined sequence of items that page_text later wraps in brackets.
    if (peek() != '[') return false;
    ++at_;
    skip_space();
    std::size_t run = at_;
    if (peek() == ']') {
      ++at_;
      // An empty list still gives one empty run, so the page receives one part and parses it as an
      // empty list.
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
      // A run closes at the first comma after it reaches part_size bytes, so it can exceed
      // part_size by up to one item.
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
  // For a top-level list, root_list is set, the skeleton stays empty and the single List entry
  // holds the runs.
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

// Returns none whenever the answer should travel as one text: a value that is neither a list nor
// an object, an empty object, a key with an escape, the key "__proto__", a repeated key, trailing
// text, or an object with no large enough list.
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
        // A list is cut only when its whole text, brackets included, reaches kSmallestCutList
        // bytes; a smaller one is copied into the skeleton unchanged.
        if (scan.at() - value_start >= kSmallestCutList) {
          layout.lists.push_back(std::move(list));
          cut = true;
        }
      } else if (!scan.skip_value()) {
        return std::nullopt;
      }
      layout.skeleton += key;
      layout.skeleton += ':';
      // A cut list appears in the skeleton as an empty list, which the page fills by appending
      // each run, in the order the lists are named.
      if (cut) layout.skeleton += "[]";
      else layout.skeleton += text.substr(value_start, scan.at() - value_start);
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

// The skeleton, or the whole text when nothing is cut, is split by part_bounds, and these parts
// form the head. Each run of a cut list then follows as one part marked as items. A top-level list
// has no head, so its first run becomes the value that the later runs are appended to.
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
    // The skeleton gets a string of its own, while an uncut answer and every run point into the
    // original shared text.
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
        // An empty run points at no bytes, and page_text turns it into "[]".
        packed.parts.push_back(run.empty() ? AnswerPart{owned, 0, 0} : part_of(owned, run));
        packed.parts.back().items = true;
      }
      // Only an object answer names its lists; each list's run count tells the page when to move
      // on to the next key.
      if (!packed.root_list) packed.lists.push_back({std::move(list.key), list.runs.size()});
    }
  }
  return packed;
}

namespace {

void escape(std::string& out, char32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  char buffer[6] = {'\\', 'u', kHex[(unit >> 12) & 15], kHex[(unit >> 8) & 15], kHex[(unit >> 4) & 15], kHex[unit & 15]};
  out.append(buffer, 6);
}

}  // namespace

std::string page_text(const AnswerPart& part) {
  std::string_view text = part.view();
  std::string out;
  out.reserve(text.size() + 2 + text.size() / 64);
  if (part.items) out += '[';
  std::size_t at = 0;
  while (at < text.size()) {
    // Runs of ASCII, most of any answer, are copied eight bytes at a time.
    std::size_t run = at;
    while (run + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + run, 8);
      // The mask tests the high bit of all eight bytes at once, and memcpy reads the word without
      // needing aligned memory.
      if (word & 0x8080808080808080ull) break;
      run += 8;
    }
    while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80) ++run;
    out.append(text.data() + at, run - at);
    at = run;
    if (at == text.size()) break;
    std::size_t length = 1;
    auto point = db::decode_utf8(text.substr(at), length);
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
  if (part.items) out += ']';
  return out;
}

// expire takes the lock itself, so it runs before this function locks, and old entries are dropped
// each time a new answer is stored. The part count is taken before the entry is moved into the
// map.
Result<AnswerStash::Kept> AnswerStash::put(std::vector<AnswerPart>&& parts, Clock::time_point now) {
  auto token = random_token();
  if (!token) return fail(token.error());
  expire(now);
  Entry entry;
  entry.left = parts.size();
  entry.kept = now;
  for (auto& part : parts) entry.parts.emplace_back(std::move(part));
  parts.clear();
  std::size_t count = entry.left;
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(*token, std::move(entry));
  return Kept{std::move(*token), count};
}

// Each part can be taken only once: it is moved out and its slot emptied. The entry goes when its
// last part is taken, so a repeated or out-of-range index gets none.
std::optional<AnswerPart> AnswerStash::take(std::string_view token, std::size_t index) {
  if (!is_token(token)) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto it = entries_.find(std::string(token));
  if (it == entries_.end()) return std::nullopt;
  Entry& entry = it->second;
  if (index >= entry.parts.size() || !entry.parts[index]) return std::nullopt;
  AnswerPart part = std::move(*entry.parts[index]);
  entry.parts[index].reset();
  if (--entry.left == 0) entries_.erase(it);
  return part;
}

void AnswerStash::expire(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // Entries that reach the lifetime are removed whole, whether or not some of their parts were
  // taken.
  std::erase_if(entries_, [&](const auto& entry) { return now - entry.second.kept >= lifetime_; });
}

void AnswerStash::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::size_t AnswerStash::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

// Only a decimal id of at most 15 digits passes, so it can be written into the script as a number
// literal that JavaScript holds exactly. The message is written with dump, which produces ASCII
// only.
Result<std::string> channel_delivery_script(std::string_view channel_id, const Json& message) {
  bool numeric = !channel_id.empty() && channel_id.size() <= 15 &&
                 std::all_of(channel_id.begin(), channel_id.end(),
                             [](char c) { return c >= '0' && c <= '9'; });
  if (!numeric) return fail("Invalid channel " + std::string(channel_id));
  return "window.__wendrakeChannelMessage(" + std::string(channel_id) + ", " + dump(message) + ");";
}

namespace {

// An absent or null option leaves out unchanged, so the default in DialogOptions stands.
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

// Every option may be absent. A filter needs an extensions list; each extension loses one leading
// dot and is dropped when empty, so ".ged" and "ged" give the same entry, and "." gives none.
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

// When nothing is chosen the answer is null. A single-choice dialog answers the first path as
// text, and a multiple-choice dialog answers a list, even of one path.
Json open_dialog_answer(const DialogOptions& options, const std::vector<std::string>& chosen) {
  if (chosen.empty()) return nullptr;
  if (!options.multiple) return chosen.front();
  Json list = Json::array();
  for (const auto& path : chosen) list.push_back(path);
  return list;
}

}  // namespace shell
