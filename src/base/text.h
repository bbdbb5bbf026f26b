#pragma once
// Small text helpers shared by every subsystem.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

// Removes leading and trailing Unicode white space (the White_Space property) from UTF-8 text.
std::string trim(std::string_view text);

// The same, as a view into `text`.
std::string_view trim_view(std::string_view text);

// True for the code points Unicode counts as white space (what `trim` and `is_blank` drop).
bool is_white_space(char32_t c);

// True when the text is empty or made only of Unicode white space.
bool is_blank(std::string_view text);

// The code point of the well-formed UTF-8 sequence at the start of `text` (not empty) and its length
// in bytes; nothing where the bytes are not one (overlong forms, surrogates and values past U+10FFFF
// included), which the caller counts as one bad byte.
std::optional<char32_t> decode_utf8(std::string_view text, size_t& length);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// A hash for maps keyed by text that are searched with a text view (with std::equal_to<>), so that
// a lookup straight from a statement row or a key's slice copies nothing.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// ASCII-only lower-casing; other bytes pass through unchanged.
std::string ascii_lower(std::string_view text);

// Full Unicode lower case in the root locale, as the page's toLowerCase gives it (final sigma and
// one-to-many mappings included); bytes that are not UTF-8 become U+FFFD. ASCII text takes a short way.
std::string lower_case(std::string_view text);

// Each text's place in the collation order of `locale` (a BCP 47 tag; empty for the root locale), as
// the page's `Intl.Collator` with its default options orders them: tertiary strength, canonically
// equivalent texts equal. Texts it finds equal share a place. Nothing when ICU has no such locale.
std::optional<std::vector<uint32_t>> collation_ranks(const std::vector<std::string_view>& texts,
                                                     const std::string& locale);

// Each key's place in the byte order of the distinct keys, at the number paired with it (below
// `count`; numbers no key has get 0). Equal keys share a place.
std::vector<uint32_t> ranks_in_order(std::vector<std::pair<std::string, uint32_t>> keyed, size_t count);

// What one stored text may hold, in characters (code points). A name is not megabytes: a text of a
// few megabytes keeps the page busy for most of a minute wherever it shows it, at every start.
// Short texts are names and name variants, sex, and a fact's kind, date and place (GEDCOM's own
// limits for these are 120 characters or fewer); long texts are notes, a fact's detail and a
// source's title.
inline constexpr size_t kMaxShortTextChars = 500;
inline constexpr size_t kMaxLongTextChars = 100'000;

// The number of characters of UTF-8 text (bytes that begin a character).
size_t char_count(std::string_view text);

// Shortens `text` to at most `max_chars` characters, cutting between characters; true when it cut.
bool clip_text(std::string& text, size_t max_chars);

}  // namespace base
