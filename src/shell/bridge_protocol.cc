/*
 * Turns the page's posted JSON into a Call, builds the text the page's promise receives, and
 * writes the script that delivers a channel message. parse_call checks, in order, the object, its
 * command, args and reuse, and it stops at the first failure with a sentence. reply_text wraps a
 * result in {"ok":...}, either through the JSON library or, for an answer that is already JSON
 * text, by concatenation without parsing it again.
 */
#include "shell/bridge_protocol.h"

#include <algorithm>

#include "shell/json_dump.h"

namespace shell {

Result<Call> parse_call(std::string_view message_json) {
  // This is the non-throwing parse: bad text gives a discarded value instead of an exception,
  // which the next line refuses along with non-objects.
  Json message = Json::parse(message_json, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return fail("A call must be an object");
  auto command = message.find("command");
  if (command == message.end() || !command->is_string()) return fail("A call must name its command");
  // reuse starts empty with no lists, so a call without reuse asks for no earlier answer.
  Call call{command->get<std::string>(), Json::object(), "", {}};
  // Arguments that are not an object name no keys: the command's binding then says which one it
  // misses, and a command that reads none answers as usual.
  auto args = message.find("args");
  if (args != message.end() && args->is_object()) call.args = *args;
  auto reuse = message.find("reuse");
  // A null reuse counts as absent. Any other reuse must carry both keys with the right types, and
  // a single list name that is not text refuses the whole call.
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
  // The 20 covers the 19-character prefix and the closing brace.
  text.reserve(result->json.size() + 20);
  text += R"({"ok":true,"value":)";
  // The text is inserted as it stands, so it must already be exactly one valid JSON value.
  text += result->json;
  text += '}';
  return text;
}

Result<std::string> channel_delivery_script(std::string_view channel_id, const Json& message) {
  // Only 1 to 15 ASCII digits pass, so the id can be written into the script as a bare number, and
  // 15 digits stay below 2^53, so the script reads it exactly; "12a" and "" are refused.
  bool numeric = !channel_id.empty() && channel_id.size() <= 15 &&
                 std::all_of(channel_id.begin(), channel_id.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!numeric) return fail("Invalid channel " + std::string(channel_id));
  return "window.__wendrakeChannelMessage(" + std::string(channel_id) + ", " + dump(message) + ");";
}

}  // namespace shell
