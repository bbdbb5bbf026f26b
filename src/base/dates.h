#pragma once
// Reading free-text dates as years: the one reader behind every place that needs a year from a date
// as written (Review's rules, the places map's year filter, a place question's event year). Only
// years are read; a month is read only where it decides the year (Hebrew and French republican
// dates), and by `day_span`, which orders two plain dates of one year.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace base {

// What a date text allows. Years are counted astronomically: 1 BC is 0, 2 BC is -1, so that the
// difference of two years is the number of years between them across the start of the era.
struct DateReading {
  std::string label;             // how the text was understood, for evidence lines
  std::optional<int32_t> lower;  // earliest year the date allows; absent when open below
  std::optional<int32_t> upper;  // latest year; absent when open above
  int32_t first = 0;             // the year the text names first (a range's start)
  int32_t last = 0;              // the year it names last (a range's end; `first` for one date)
};

// Reads a date text: GEDCOM qualifiers, ranges and alternatives in upper or lower case (and the
// common words of a few other languages), calendar escapes (Julian read as written, Hebrew and
// French republican turned into the years they fall in, others unread), BC and AD however written,
// dual years ("1750/51"), decades ("1920s"), bracketed phrases. A text it cannot read surely gives
// nothing: the callers then treat the date as giving no year, never as some other year.
std::optional<DateReading> read_date(std::string_view text);

// The first and last day a plain date of the Gregorian calendar allows, each as the number
// yyyymmdd (a month without its day runs from its 1st to its "31st", which orders it rightly
// among other days): "4 MAY 1885" gives 18850504 twice, "may 1885" 18850501 to 18850531. Nothing
// for any other text: a year alone, a qualifier, a range, a calendar escape.
std::optional<std::pair<int32_t, int32_t>> day_span(std::string_view text);

// A year as people write it: "1850", or "44 BC" for the astronomical year -43.
std::string year_text(int32_t year);

}  // namespace base
