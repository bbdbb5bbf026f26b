/*
 * Text helpers over UTF-8 bytes: trimming Unicode white space, strict decoding and checking,
 * counting and clipping by character, lower-casing, and ranking texts in collation order. Trimming
 * uses its own lenient decoder, so malformed bytes stop a trim instead of being dropped, while
 * decode_utf8 and is_valid_utf8 refuse overlong forms, surrogates and points above U+10FFFF.
 * Character counts and clipping count the bytes that are not continuation bytes. lower_case uses
 * ICU only when a byte is outside ASCII. collation_ranks builds one ICU sort key per text and
 * hands them to ranks_in_order, which gives equal keys one rank.
 */
#include "base/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace base {

bool is_white_space(char32_t c) {
  // U+200B lies just past the 0x2000..0x200A range, so a zero-width space is not white space here
  // and trimming keeps it.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

// Decodes the code point starting at text[i]; sets len to its byte length. Malformed bytes decode
// as themselves with length 1 so that trimming never drops them.
char32_t decode_at(std::string_view text, size_t i, size_t& len) {
  auto b = static_cast<unsigned char>(text[i]);
  // The lead byte gives the length: 0xC3 (110xxxxx) needs 2 bytes, 0xE2 (1110xxxx) needs 3; a
  // continuation byte or 0xF8 and above gives 0.
  size_t need = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  // A lead byte without room for its continuation bytes, such as 0xE2 as the last byte, decodes as
  // U+FFFD of length 1, which is not white space, so a trim stops at it.
  if (need == 0 || i + need > text.size()) {
    len = 1;
    return 0xFFFD;
  }
  char32_t c = need == 1 ? b : need == 2 ? (b & 0x1F) : need == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < need; ++k) {
    auto cb = static_cast<unsigned char>(text[i + k]);
    if ((cb >> 6) != 0x2) {
      len = 1;
      return 0xFFFD;
    }
    c = (c << 6) | (cb & 0x3F);
  }
  len = need;
  return c;
}

// Byte offset of the start of the code point that ends just before `end`.
size_t previous_start(std::string_view text, size_t end) {
  // Steps back over at most three continuation bytes; end must be above 0. For bytes 61 C2 A0 with
  // end 3, i goes from 2 to 1 and 1 is returned.
  size_t i = end - 1;
  size_t steps = 0;
  while (i > 0 && steps < 3 && (static_cast<unsigned char>(text[i]) >> 6) == 0x2) {
    --i;
    ++steps;
  }
  return i;
}

}  // namespace

std::string trim(std::string_view text) { return std::string(trim_view(text)); }

std::string_view trim_view(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t len = 0;
    if (!is_white_space(decode_at(text, begin, len))) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start = previous_start(text, end);
    size_t len = 0;
    char32_t c = decode_at(text, start, len);
    // When the bytes from start do not decode to exactly one code point ending at end, such as a
    // stray continuation byte, the trim stops and keeps them.
    if (start + len != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim(text).empty(); }

// Decodes only multi-byte sequences: an ASCII byte, a continuation byte, 0xC0, 0xC1 or 0xF5 and
// above give nullopt. text must not be empty, and length is set before the sequence is checked.
std::optional<char32_t> decode_utf8(std::string_view text, size_t& length) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  char32_t point = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07;
    least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (length > text.size()) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    point = (point << 6) | (byte(i) & 0x3F);
  }
  // The least value refuses overlong forms: E0 80 80 decodes to 0, below 0x800, and gives nullopt.
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return std::nullopt;
  return point;
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    // Fast path over ASCII, eight bytes at a time.
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      // The mask holds the high bit of each of the eight bytes, so any non-ASCII byte leaves the
      // fast path.
      if (word & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p >= end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    char32_t min;
    char32_t cp;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    // The sequence needs extra bytes after p, so p + extra must still lie before end.
    if (end - p <= extra) return false;
    for (int k = 1; k <= extra; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

// The byte count follows cp's range: U+00E9 becomes C3 A9 and U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

namespace {

bool starts_char(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

}  // namespace

// Every byte that is not a continuation byte counts, so each malformed byte counts as one
// character.
size_t char_count(std::string_view text) {
  size_t count = 0;
  for (char byte : text) count += starts_char(byte);
  return count;
}

bool clip_text(std::string& text, size_t max_chars) {
  // A text of no more bytes than max_chars cannot hold more characters than that.
  if (text.size() <= max_chars) return false;
  size_t seen = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if (!starts_char(text[at])) continue;
    // The cut falls at the start of the next character after max_chars. For "héllo" (68 C3 A9 6C
    // 6C 6F) with max 2, the byte at offset 3 is reached with seen 2, and the text is cut to "hé".
    if (seen == max_chars) {
      text.resize(at);
      return true;
    }
    ++seen;
  }
  return false;
}

std::string lower_case(std::string_view text) {
  std::string out;
  // With ASCII alone, the result is the same as ascii_lower and ICU is not used.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    out.reserve(text.size());
    for (char c : text) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    return out;
  }
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::optional<std::vector<uint32_t>> collation_ranks(const std::vector<std::string_view>& texts,
                                                     const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  // An empty locale means the root collation; a language tag ICU cannot read gives nullopt.
  const icu::Locale where = locale.empty() ? icu::Locale::getRoot() : icu::Locale::forLanguageTag(locale, status);
  if (U_FAILURE(status)) return std::nullopt;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(where, status));
  if (U_FAILURE(status) || !collator) return std::nullopt;
  // ICU calls do nothing once status holds a failure, so one check after all four settings covers
  // them. Tertiary strength tells case and accents apart, and numeric collation off orders "10"
  // before "9".
  collator->setAttribute(UCOL_STRENGTH, UCOL_TERTIARY, status);
  collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
  collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_OFF, status);
  collator->setAttribute(UCOL_CASE_LEVEL, UCOL_OFF, status);
  if (U_FAILURE(status)) return std::nullopt;

  // Sort keys compare as the collator does, so each text is weighed once.
  std::vector<std::pair<std::string, uint32_t>> keys;
  keys.reserve(texts.size());
  std::vector<uint8_t> buffer(256);
  for (uint32_t n = 0; n < texts.size(); ++n) {
    const auto text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(texts[n].data(), static_cast<int32_t>(texts[n].size())));
    // getSortKey returns the length it needs, so a key longer than the buffer is taken again after
    // the buffer grows to that length.
    int32_t size = collator->getSortKey(text, buffer.data(), static_cast<int32_t>(buffer.size()));
    if (size > static_cast<int32_t>(buffer.size())) {
      buffer.resize(static_cast<size_t>(size));
      size = collator->getSortKey(text, buffer.data(), size);
    }
    keys.emplace_back(std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(size)), n);
  }
  return ranks_in_order(std::move(keys), texts.size());
}

std::vector<uint32_t> ranks_in_order(std::vector<std::pair<std::string, uint32_t>> keyed, size_t count) {
  // Sorting the pairs orders by key and then by index. Ranks are dense: keys A, A, B give 0, 0, 1.
  // count must exceed every index.
  std::sort(keyed.begin(), keyed.end());
  std::vector<uint32_t> ranks(count, 0);
  uint32_t rank = 0;
  for (size_t k = 0; k < keyed.size(); ++k) {
    if (k > 0 && keyed[k].first != keyed[k - 1].first) ++rank;
    ranks[keyed[k].second] = rank;
  }
  return ranks;
}

}  // namespace base
