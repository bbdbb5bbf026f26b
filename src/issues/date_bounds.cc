#include "issues/date_bounds.h"

#include <string>

#include "base/text.h"

namespace issues {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  for (auto p : prefixes) {
    if (text.starts_with(p)) return true;
  }
  return false;
}

std::string_view strip_repeated(std::string_view text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

int32_t four_digits(std::string_view t, size_t i) {
  return (t[i] - '0') * 1000 + (t[i + 1] - '0') * 100 + (t[i + 2] - '0') * 10 + (t[i + 3] - '0');
}

struct Year {
  int32_t first = 0;
  std::optional<int32_t> second;  // set for a dual year
};

// A dual year wins over a plain year even when the plain year comes first in the text.
std::optional<Year> find_year(std::string_view t) {
  const size_t n = t.size();
  if (n >= 6) {
    for (size_t i = 0; i + 6 <= n; ++i) {
      if (!(is_digit(t[i]) && is_digit(t[i + 1]) && is_digit(t[i + 2]) && is_digit(t[i + 3]) && t[i + 4] == '/' &&
            is_digit(t[i + 5]))) {
        continue;
      }
      int32_t suffix = t[i + 5] - '0';
      int32_t scale = 10;
      if (i + 6 < n && is_digit(t[i + 6])) {
        suffix = suffix * 10 + (t[i + 6] - '0');
        scale = 100;
      }
      int32_t first = four_digits(t, i);
      int32_t second = first - first % scale + suffix;
      if (second < first) second += scale;
      return Year{first, second};
    }
  }
  for (size_t i = 0; i + 4 <= n; ++i) {
    if (!(is_digit(t[i]) && is_digit(t[i + 1]) && is_digit(t[i + 2]) && is_digit(t[i + 3]))) continue;
    int32_t value = four_digits(t, i);
    if (value >= 100 && value <= 2200) return Year{value, std::nullopt};
  }
  return std::nullopt;
}

std::string two_digits(int32_t value) {
  int32_t v = value % 100;
  return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10);
}

// A date with more ranges than this gives no bounds: no real date nests like that, and each range
// adds to the label that evidence lines show.
constexpr int kMaxRanges = 16;

// One date without range keywords: the year scan and the qualifier. `t` is trimmed and upper-cased.
std::optional<DateBounds> single(std::string_view t) {
  auto year = find_year(t);
  if (!year) return std::nullopt;
  const int32_t f = year->first;
  const std::string fs = std::to_string(f);

  if (starts_with_any(t, {"BEF ", "BEFORE "})) return DateBounds{"before " + fs, std::nullopt, f - 1};
  if (starts_with_any(t, {"AFT ", "AFTER "})) return DateBounds{"after " + fs, f + 1, std::nullopt};
  if (starts_with_any(t, {"ABT ", "ABOUT ", "CIRCA ", "CAL ", "EST ", "CA ", "CA. "})) {
    return DateBounds{"estimated around " + fs, f - 5, year->second.value_or(f) + 5};
  }
  if (year->second) {
    return DateBounds{"historical dual year " + fs + "/" + two_digits(*year->second), f, *year->second};
  }
  return DateBounds{"recorded year " + fs, f, f};
}

// Reads an upper-cased date text. A range's right part may itself be a range ("BET 1 AND BET 2 AND
// 3"), so the right parts are followed in a loop, never by a call per level. A left part ends before
// the first separator of its range, so it holds none of its own and nests at most twice: only left
// parts are read by a call. `ranges` counts the ranges met so far over the whole text.
std::optional<DateBounds> read(std::string_view text, int& ranges) {
  std::string label;
  std::optional<int32_t> lower;
  bool in_range = false;
  std::string_view rest = text;
  while (true) {
    const std::string_view t = base::trim_view(rest);
    if (t.size() < 4 || t == "UNKNOWN") return std::nullopt;
    if (!starts_with_any(t, {"BET ", "BETWEEN ", "FROM "})) break;
    const std::string_view separator = t.starts_with("FROM ") ? " TO " : " AND ";
    const size_t at = t.find(separator);
    if (at == std::string_view::npos) break;
    if (++ranges > kMaxRanges) return std::nullopt;
    std::string_view left = t.substr(0, at);
    left = strip_repeated(left, "BET ");
    left = strip_repeated(left, "BETWEEN ");
    left = strip_repeated(left, "FROM ");
    auto from = read(left, ranges);
    if (!from) return std::nullopt;
    label += "range interpreted as ";
    label += from->label;
    label += "\u2013";
    if (!in_range) lower = from->lower;
    in_range = true;
    rest = t.substr(at + separator.size());
  }
  auto last = single(base::trim_view(rest));
  if (!last || !in_range) return last;
  return DateBounds{label + last->label, lower, last->upper};
}

}  // namespace

std::optional<DateBounds> bounds(std::string_view text) {
  // One upper-cased copy for the whole reading: every part below is a view into it.
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  int ranges = 0;
  return read(upper, ranges);
}

}  // namespace issues
