#include "app/shell/bridge_protocol.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <thread>

#include <zlib.h>

namespace shell {

const char* const kPageScript = R"JS((() => {
  'use strict';
  if (window.top !== window || window.wendrakeShell) return;
  const handler = window.webkit.messageHandlers.wendrake;
  const post = handler.postMessage.bind(handler);
  // Taken now, so that nothing the page does later can read or swap a fetched answer.
  const fetchAnswer = window.fetch.bind(window);
  const responseText = Function.prototype.call.bind(Response.prototype.text);
  const Inflate = window.DecompressionStream;
  const Body = window.Response;
  const all = Promise.all.bind(Promise);
  const parse = JSON.parse;
  const fetchPart = async (token, index) => {
    const response = await fetchAnswer(`wendrake://app/__answer/${token}/${index}`, { cache: 'no-store' });
    if (!response.ok) throw 'The answer from Wendrake could not be read; please try again';
    return responseText(new Body(response.body.pipeThrough(new Inflate('gzip'))));
  };
  // A large answer comes in parts, all fetched at once, and is parsed as one text.
  const collect = async (token, parts) => {
    const pending = [];
    for (let i = 0; i < parts; i++) pending.push(fetchPart(token, i));
    const texts = await all(pending);
    return parse(texts.length === 1 ? texts[0] : texts.join(''));
  };
  const unpack = (text) => {
    const answer = parse(text);
    if (!answer.ok) throw answer.error;
    return typeof answer.fetch === 'string' ? collect(answer.fetch, answer.parts) : answer.value;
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

std::string fetch_reply_text(std::string_view token, std::size_t parts) {
  return R"({"ok":true,"fetch":")" + std::string(token) + R"(","parts":)" + std::to_string(parts) + "}";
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

// Where the parts begin and end: each part decodes on its own, since a cut falls only before a
// byte that starts a character.
std::vector<std::size_t> part_bounds(std::string_view text, std::size_t part_size) {
  std::size_t parts = std::clamp<std::size_t>((text.size() + part_size - 1) / std::max<std::size_t>(part_size, 1), 1,
                                              kMaxAnswerParts);
  std::vector<std::size_t> bounds{0};
  for (std::size_t i = 1; i < parts; ++i) {
    std::size_t cut = std::max(bounds.back(), text.size() * i / parts);
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    if (cut > bounds.back() && cut < text.size()) bounds.push_back(cut);
  }
  bounds.push_back(text.size());
  return bounds;
}

// One gzip stream of the bytes; the fastest level, since the time saved is in the transfer.
bool gzip(std::string_view bytes, std::string& out) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out.resize(deflateBound(&z, static_cast<uLong>(bytes.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int done = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return done == Z_STREAM_END;
}

}  // namespace

std::optional<AnswerPartName> answer_part_of(std::string_view path) {
  if (!path.starts_with(kAnswerPath)) return std::nullopt;
  auto rest = path.substr(kAnswerPath.size());
  auto slash = rest.find('/');
  if (slash == std::string_view::npos || !is_token(rest.substr(0, slash))) return std::nullopt;
  auto digits = rest.substr(slash + 1);
  if (digits.empty() || digits.size() > 2 || (digits.size() > 1 && digits[0] == '0') ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::size_t index = 0;
  for (char c : digits) index = index * 10 + static_cast<std::size_t>(c - '0');
  return AnswerPartName{rest.substr(0, slash), index};
}

Result<std::vector<std::string>> pack_answer(std::string&& text, std::size_t part_size) {
  std::string owned = std::move(text);
  auto bounds = part_bounds(owned, part_size);
  std::size_t count = bounds.size() - 1;
  std::vector<std::string> parts(count);
  std::vector<char> ok(count, 0);
  auto work = [&](std::size_t first, std::size_t step) {
    for (std::size_t i = first; i < count; i += step) {
      ok[i] = gzip(std::string_view(owned).substr(bounds[i], bounds[i + 1] - bounds[i]), parts[i]);
    }
  };
  std::size_t threads = std::min<std::size_t>(count, std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u));
  {
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work, t, threads);
    work(0, threads);
  }
  if (std::find(ok.begin(), ok.end(), 0) != ok.end()) return fail("The answer could not be compressed");
  return parts;
}

Result<AnswerStash::Kept> AnswerStash::put(std::vector<std::string>&& parts, Clock::time_point now) {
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

std::optional<std::string> AnswerStash::take(std::string_view token, std::size_t index) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(std::string(token));
  if (it == entries_.end()) return std::nullopt;
  Entry& entry = it->second;
  if (index >= entry.parts.size() || !entry.parts[index]) return std::nullopt;
  std::string part = std::move(*entry.parts[index]);
  entry.parts[index].reset();
  if (--entry.left == 0) entries_.erase(it);
  return part;
}

void AnswerStash::expire(Clock::time_point now) {
  std::lock_guard lock(mutex_);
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

Result<std::string> channel_delivery_script(std::string_view channel_id, const Json& message) {
  bool numeric = !channel_id.empty() && channel_id.size() <= 15 &&
                 std::all_of(channel_id.begin(), channel_id.end(),
                             [](char c) { return c >= '0' && c <= '9'; });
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
