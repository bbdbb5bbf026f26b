#include "app/shell/bridge_protocol.h"

#include <algorithm>

namespace shell {

const char* const kPageScript = R"JS((() => {
  'use strict';
  if (window.top !== window || window.wendrakeShell) return;
  const handler = window.webkit.messageHandlers.wendrake;
  const post = handler.postMessage.bind(handler);
  const unpack = (text) => {
    const answer = JSON.parse(text);
    if (answer.ok) return answer.value;
    throw answer.error;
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
