#pragma once
// What each kind of stored text may hold, in one place for every way into a tree: what the user
// types is refused with the text's sentence, what comes from outside (a GEDCOM file, a record
// service's hit) is shortened to fit. A record already longer (written by an earlier version, or
// restored from its backup) is kept as it is, and can be saved again once the edit brings it within.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/text.h"

namespace db {

struct TextLimit {
  const char* what;  // the text as the refusal names it
  size_t max_chars;
};

inline constexpr TextLimit kPersonNameLimit{"A name", base::kMaxShortTextChars};
inline constexpr TextLimit kNameVariantLimit{"A name variant", base::kMaxShortTextChars};
inline constexpr TextLimit kSexLimit{"Sex", base::kMaxShortTextChars};
inline constexpr TextLimit kPersonNotesLimit{"Notes", base::kMaxLongTextChars};
inline constexpr TextLimit kFactKindLimit{"A fact's kind", base::kMaxShortTextChars};
inline constexpr TextLimit kFactDateLimit{"A fact's date", base::kMaxShortTextChars};
inline constexpr TextLimit kFactPlaceLimit{"A fact's place", base::kMaxShortTextChars};
inline constexpr TextLimit kFactDetailLimit{"A fact's detail", base::kMaxLongTextChars};
inline constexpr TextLimit kSourceTitleLimit{"A source's title", base::kMaxLongTextChars};
inline constexpr TextLimit kSourceUrlLimit{"A source's link", base::kMaxLongTextChars};
inline constexpr TextLimit kSourceCitationLimit{"A source's citation", base::kMaxLongTextChars};
inline constexpr TextLimit kSourceNotesLimit{"A source's notes", base::kMaxLongTextChars};
inline constexpr TextLimit kTreeNameLimit{"A tree name", base::kMaxShortTextChars};

// Whether the text holds more characters than the limit allows.
bool over_limit(std::string_view text, const TextLimit& limit);

// "{what} can be at most {max_chars} characters long".
std::string limit_refusal(const TextLimit& limit);

// The refusal of the first text that is over its limit; nothing when all are within.
std::optional<std::string> first_over_limit(std::initializer_list<std::pair<std::string_view, TextLimit>> texts);

// Shortens the text to its limit, cutting between characters; true when it cut.
bool clip_to_limit(std::string& text, const TextLimit& limit);

// A name as it is stored: control characters (a line break, a tab) become blanks, the characters
// that reorder the text around them (U+202A to U+202E, U+2066 to U+2069, which can make a name read
// backwards) are dropped, and the blanks around it are trimmed. Bytes that are not UTF-8 stay.
std::string clean_name(std::string_view name);

}  // namespace db
