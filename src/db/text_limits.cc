/*
 * Checks stored text against its TextLimit, words the refusal for text that is over it, shortens
 * outside text to fit, and cleans names before they are stored.
 */
#include "db/text_limits.h"

#include <algorithm>

namespace db {

bool over_limit(std::string_view text, const TextLimit& limit) {
  // A character takes at least one byte, so text no longer in bytes than the limit cannot be over
  // it and skips the character count; with a limit of 5, "héllo" is 6 bytes but 5 characters, so
  // it is within.
  return text.size() > limit.max_chars && base::char_count(text) > limit.max_chars;
}

std::string limit_refusal(const TextLimit& limit) {
  return std::string(limit.what) + " can be at most " + std::to_string(limit.max_chars) + " characters long";
}

std::optional<std::string> first_over_limit(std::initializer_list<std::pair<std::string_view, TextLimit>> texts) {
  for (const auto& [text, limit] : texts) {
    if (over_limit(text, limit)) return limit_refusal(limit);
  }
  return std::nullopt;
}

bool clip_to_limit(std::string& text, const TextLimit& limit) { return base::clip_text(text, limit.max_chars); }

std::string clean_name(std::string_view name) {
  // Only these bytes begin a control or reordering character; a name without them is only trimmed.
  if (std::ranges::none_of(name, [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || byte == 0xC2 || byte == 0xE2;
      })) {
    return base::trim(name);
  }
  std::string out;
  out.reserve(name.size());
  for (size_t at = 0; at < name.size();) {
    size_t length = 1;
    auto lead = static_cast<unsigned char>(name[at]);
    auto code = lead < 0x80 ? std::optional<char32_t>(lead) : base::decode_utf8(name.substr(at), length);
    // A byte that does not decode is copied alone and the walk moves one byte on.
    if (!code) {
      out.push_back(name[at]);
      at += 1;
      continue;
    }
    char32_t c = *code;
    bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    bool reorders = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    if (control) {
      out.push_back(' ');
    } else if (!reorders) {
      out.append(name.substr(at, length));
    }
    at += length;
  }
  // A control at either end has become a blank, so trimming removes it: "Ann\n" becomes "Ann " and
  // then "Ann".
  return base::trim(out);
}

}  // namespace db
