#include "base/dates.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

#include "base/text.h"

namespace base {
namespace {

using std::string_view;

int32_t month_number(string_view w);

// Whether a date before a day or month of a year allows that year itself ("BEF 29 MAR 1762"): all
// but the first day of it; and one after, all but the last. `month` is 0 for a bare year, `day` 0
// for a month without its day.
bool year_before_too(int32_t month, int32_t day) { return month > 0 && !(month == 1 && day <= 1); }
bool year_after_too(int32_t month, int32_t day) { return month > 0 && !(month == 12 && (day == 0 || day == 31)); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Letters after upper-casing: A to Z and every byte of a non-ASCII character (words of other
// languages keep their accented letters as written).
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80; }

// The length of a dash at `i` (a hyphen, an en dash or an em dash), else 0.
size_t dash_at(string_view t, size_t i) {
  if (t[i] == '-') return 1;
  if (t.substr(i, 3) == "\u2013" || t.substr(i, 3) == "\u2014") return 3;
  return 0;
}

// The length of an apostrophe at `i` (straight or typographic), else 0.
size_t apostrophe_at(string_view t, size_t i) {
  if (t[i] == '\'') return 1;
  if (t.substr(i, 3) == "\u2019") return 3;
  return 0;
}

bool one_of(string_view word, std::initializer_list<string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Qualifier words, as GEDCOM writes them and as people and other programs do, in a few languages.
// Only ASCII letters are upper-cased, so accented words are listed as they then read.
bool is_about(string_view w) {
  return one_of(w, {"ABT",           "ABOUT",   "AB",         "CIRCA", "CA",    "C",         "CIR",
                    "CAL",           "CALC",    "CALCULATED", "EST",   "ESTD",  "ESTIMATED", "APPROX",
                    "APPROXIMATELY", "AROUND",  "UM",         "ETWA",  "CIRKA", "OMKRING",   "OMSTREEKS",
                    "ROND",          "ENVIRON", "VERS",       "HACIA", "CERCA", "OKOLO",     "KOLEM"});
}

bool is_before(string_view w) {
  return one_of(w, {"BEF", "BEFORE", "PRE", "PRIOR", "VOR", "VOOR", "AVANT", "F\u00f6RE", "F\u00d6RE", "F\u00f8R",
                    "F\u00d8R", "INNAN", "ANTES", "PRIMA", "PRZED", "P\u0159ED", "P\u0158ED", "ANTE"});
}

bool is_after(string_view w) {
  return one_of(w, {"AFT", "AFTER", "POST", "NACH", "NA", "APRES", "APR\u00e8S", "APR\u00c8S", "EFTER", "ETTER",
                    "DESPUES", "DESPU\u00e9S", "DESPU\u00c9S", "DOPO", "PO"});
}

// Era marks after a year, with their dots and spaces taken out ("B.C.", "v. Chr.", "av. J.-C.").
bool is_bc_mark(string_view w) {
  return one_of(w, {"BC", "BCE", "VCHR", "VORCHR", "VORCHRISTUS", "VUZ", "AVJC", "AVANTJC", "FKR", "F\u00f8RKR",
                    "F\u00d8RKR", "AC", "PNE", "ANE", "P\u0159NL", "P\u0158NL"});
}

bool is_ad_mark(string_view w) { return one_of(w, {"AD", "CE", "NCHR", "NACHCHR", "APJC", "EKR", "DC", "NE"}); }

// A range's opening word and the words that may end its first date.
struct RangeWords {
  string_view opening;
  std::array<string_view, 3> separators;  // empty ones unused
};

const RangeWords* range_opening(string_view w) {
  static const RangeWords kRanges[] = {
      {"BET", {"AND", "&"}}, {"BETWEEN", {"AND", "&"}},   {"BTW", {"AND", "&"}}, {"BETW", {"AND", "&"}},
      {"FROM", {"TO"}},      {"ZWISCHEN", {"UND"}},       {"VON", {"BIS"}},      {"TUSSEN", {"EN"}},
      {"VAN", {"TOT"}},      {"ENTRE", {"ET", "Y", "E"}}, {"MELLAN", {"OCH"}},   {"MELLOM", {"OG"}},
      {"MELLEM", {"OG"}},    {"FRA", {"TIL", "E"}},
  };
  for (const auto& r : kRanges) {
    if (r.opening == w) return &r;
  }
  return nullptr;
}

enum class Calendar { kGregorian, kJulian, kHebrew, kFrench };

// The calendar a GEDCOM escape ("@#DJULIAN@") or a GEDCOM 7 calendar word names; none for one this
// reader does not turn into years (Roman, unknown, any other).
std::optional<Calendar> calendar_named(string_view name) {
  if (name == "GREGORIAN") return Calendar::kGregorian;
  if (name == "JULIAN") return Calendar::kJulian;
  if (name == "HEBREW") return Calendar::kHebrew;
  if (name == "FRENCH R" || name == "FRENCH_R") return Calendar::kFrench;
  return std::nullopt;
}

string_view trim_spaces(string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t;
}

// The text as the reader works on it: ASCII letters in upper case, every run of white space one
// space, no space at either end. A text that is a bracketed phrase reads as the phrase; any other
// bracketed part (the phrase of an INT date, a remark) is left out.
std::string prepared(string_view text) {
  std::string spaced;
  spaced.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      if (c == ' ' || (c >= '\t' && c <= '\r')) {
        spaced.push_back(' ');
      } else if (text.substr(i, 5) == "&#39;") {
        spaced.push_back('\'');
        i += 5;
        continue;
      } else {
        spaced.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
      }
      ++i;
      continue;
    }
    size_t length = 1;
    auto code_point = decode_utf8(text.substr(i), length);
    if (code_point && is_white_space(*code_point)) {
      spaced.push_back(' ');
    } else {
      spaced.append(text.substr(i, length));
    }
    i += length;
  }

  string_view body = trim_spaces(spaced);
  std::string kept;
  kept.reserve(body.size());
  if (body.starts_with('(')) {
    const size_t close = body.rfind(')');
    kept = body.substr(1, close == string_view::npos || close == 0 ? string_view::npos : close - 1);
  } else {
    // "abt. 1276 (or 1282)": a bracketed alternative stays one.
    int depth = 0;
    bool keep = false;
    for (size_t i = 0; i < body.size(); ++i) {
      const char c = body[i];
      if (c == '(') {
        if (depth++ == 0) {
          string_view inside = trim_spaces(body.substr(i + 1));
          keep = inside.starts_with("OR ") || inside.starts_with("OR'") || inside == "OR";
          kept.push_back(' ');
        }
      } else if (c == ')' && depth > 0) {
        --depth;
        kept.push_back(' ');
      } else if (depth == 0 || keep) {
        kept.push_back(c);
      }
    }
  }

  std::string out;
  out.reserve(kept.size());
  for (char c : kept) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The first word of a text (its letters, a full stop after it skipped) and what follows it.
std::pair<string_view, string_view> first_word(string_view t) {
  size_t end = 0;
  while (end < t.size() && is_letter(t[end]) && dash_at(t, end) == 0 && apostrophe_at(t, end) == 0) ++end;
  string_view rest = t.substr(end);
  while (!rest.empty() && (rest.front() == '.' || rest.front() == ' ')) rest.remove_prefix(1);
  return {t.substr(0, end), rest};
}

// Where `word` stands in `t` as a whole word (no letter on either side), from `from` on.
size_t find_word(string_view t, string_view word, size_t from = 0) {
  for (size_t at = t.find(word, from); at != string_view::npos; at = t.find(word, at + 1)) {
    const bool open_before = at == 0 || !is_letter(t[at - 1]);
    const bool open_after = at + word.size() == t.size() || !is_letter(t[at + word.size()]);
    if (open_before && open_after) return at;
  }
  return string_view::npos;
}

struct Token {
  enum class Kind : uint8_t { kNumber, kWord, kSlash, kColon, kDash, kOther };
  Kind kind;
  bool spaced;  // white space or a full stop comes right before it
  size_t at;
  string_view text;
};

void tokenize(string_view t, std::vector<Token>& out) {
  out.clear();
  bool spaced = true;
  for (size_t i = 0; i < t.size();) {
    const char c = t[i];
    if (c == ' ' || c == '.') {
      spaced = true;
      ++i;
      continue;
    }
    Token token{Token::Kind::kOther, spaced, i, {}};
    size_t end = i + 1;
    if (is_digit(c)) {
      token.kind = Token::Kind::kNumber;
      while (end < t.size() && is_digit(t[end])) ++end;
    } else if (size_t dash = dash_at(t, i)) {
      token.kind = Token::Kind::kDash;
      end = i + dash;
    } else if (size_t quote = apostrophe_at(t, i)) {
      end = i + quote;
    } else if (is_letter(c)) {
      token.kind = Token::Kind::kWord;
      while (end < t.size() && is_letter(t[end]) && dash_at(t, end) == 0 && apostrophe_at(t, end) == 0) ++end;
    } else if (c == '/') {
      token.kind = Token::Kind::kSlash;
    } else if (c == ':') {
      token.kind = Token::Kind::kColon;
    }
    token.text = t.substr(i, end - i);
    out.push_back(token);
    spaced = false;
    i = end;
  }
}

int32_t number_value(string_view digits) {
  int32_t v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

// How one date spans years, before any qualifier.
struct Span {
  enum class Kind { kYear, kDual, kSpread, kCalendar };
  Kind kind = Kind::kYear;
  int32_t lo = 0;
  int32_t hi = 0;
  size_t year_token = 0;  // where the year stands among the tokens
};

constexpr int kMaxParts = 16;

// The era a year's number is counted in, from the marks around it ("44 BC", "A.D. 33"): -1 before
// Christ, 1 after, 0 unmarked.
int era_of(const std::vector<Token>& tokens, size_t i) {
  std::string mark;
  for (size_t j = i + 1; j < tokens.size() && j < i + 6; ++j) {
    if (tokens[j].kind == Token::Kind::kDash) continue;
    if (tokens[j].kind != Token::Kind::kWord) break;
    mark += tokens[j].text;
    if (is_bc_mark(mark)) return -1;
    if (is_ad_mark(mark)) return 1;
  }
  if (i >= 1 && tokens[i - 1].text == "AD") return 1;
  if (i >= 2 && tokens[i - 2].text == "A" && tokens[i - 1].text == "D") return 1;
  return 0;
}

// The era the whole text names when it names only one: "18 to 26 BC" and "716 BC (or 725)" count
// every bare number in it.
int era_hint(string_view t, std::vector<Token>& tokens) {
  tokenize(t, tokens);
  bool bc = false, ad = false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != Token::Kind::kNumber) continue;
    const int era = era_of(tokens, i);
    bc = bc || era < 0;
    ad = ad || era > 0;
  }
  return bc == ad ? 0 : (bc ? -1 : 1);
}

bool has_digit(string_view t) { return std::ranges::any_of(t, is_digit); }

// A number of one or two digits alone: a day left over beside a date ("24? 20? MAY 1926").
bool day_alone(string_view t) {
  t = trim_spaces(t);
  while (!t.empty() && (t.back() == '.' || t.back() == ' ')) t.remove_suffix(1);
  return !t.empty() && t.size() <= 2 && std::ranges::all_of(t, is_digit);
}

class Reader {
 public:
  Reader(std::vector<Token>& tokens, int era) : tokens_(tokens), era_(era) {}

  // Reads a text that may hold ranges and alternatives.
  std::optional<DateReading> read(string_view t, Calendar calendar) {
    t = trim_spaces(t);
    if (!leading_escapes(t, calendar)) return std::nullopt;
    if (t.empty() || t == "UNKNOWN") return std::nullopt;

    auto [word, rest] = first_word(t);
    if (is_about(word)) {
      // "EST BET 1921 AND 1994": the range itself says how far the date may lie.
      auto [next, after] = first_word(rest);
      if (range_opening(next)) {
        t = rest;
        word = next;
        rest = after;
      }
    }
    if (const RangeWords* range = range_opening(word)) {
      for (string_view separator : range->separators) {
        if (separator.empty()) continue;
        const size_t at = find_word(rest, separator);
        if (at == string_view::npos) continue;
        if (++parts_ > kMaxParts) return std::nullopt;
        const size_t left_end = static_cast<size_t>(rest.data() - t.data()) + at;
        auto from = read(without_openings(t.substr(0, left_end), word), calendar);
        if (!from) return std::nullopt;
        auto to = read(rest.substr(at + separator.size()), calendar);
        if (!to) return std::nullopt;
        return joined(*from, *to);
      }
      if (auto dashed = dash_range(rest, calendar)) return dashed;
      if (auto spread = years_apart(rest, calendar)) return spread;
      // Without its other end, a range word leaves one date.
      return single(t, calendar);
    }

    // "1750-?": from that year on, its end unknown; "?-1750": up to it.
    if (auto open = open_range(t, calendar)) return open;
    bool alternatives = false;
    auto either = alternatives_of(t, calendar, alternatives);
    if (alternatives) return either;
    if (const size_t at = find_word(t, "TO"); at != string_view::npos && at > 0) {
      auto from = single(t.substr(0, at), calendar);
      auto to = from ? single(t.substr(at + 2), calendar) : std::nullopt;
      if (from && to) return joined(*from, *to);
    }
    if (auto dashed = dash_range(t, calendar)) return dashed;
    return single(t, calendar);
  }

 private:
  // Takes the calendar escapes at the start of the text; false for a calendar this reader cannot read.
  static bool leading_escapes(string_view& t, Calendar& calendar) {
    while (t.starts_with("@#D")) {
      const size_t close = t.find('@', 3);
      if (close == string_view::npos) return false;
      auto named = calendar_named(t.substr(3, close - 3));
      if (!named) return false;
      calendar = *named;
      t = trim_spaces(t.substr(close + 1));
    }
    return true;
  }

  // A range's first date: the text before its separator without its opening words, taken off as
  // GEDCOM's own are (every "BET", then every "BETWEEN", then every "FROM"), so that a range that
  // opens the first date ("FROM BET 1800 AND 1810 TO 1850") stays one.
  static string_view without_openings(string_view t, string_view opening) {
    auto strip = [&](string_view word) {
      for (;;) {
        auto [first, rest] = first_word(trim_spaces(t));
        if (first != word) return;
        t = rest;
      }
    };
    if (opening != "BET" && opening != "BETWEEN" && opening != "FROM") strip(opening);
    strip("BET");
    strip("BETWEEN");
    strip("FROM");
    return t;
  }

  DateReading joined(const DateReading& from, const DateReading& to) const {
    DateReading out{"range interpreted as " + from.label + "\u2013" + to.label, from.lower, to.upper, from.first,
                    to.last};
    // Years before Christ count down: "18 to 26 BC" runs from 26 BC to 18 BC.
    if (era_ < 0 && from.lower && to.upper && *from.lower > *to.upper) {
      out.lower = to.lower;
      out.upper = from.upper;
    }
    return out;
  }

  // Alternatives ("1661 or 1662", "1833;1848", "CAL 1732? CAL 1736?", "1881,1883"): the years of
  // them all. One that names a year this reader cannot read ("1276 or '82", "1030 or 36") leaves
  // the whole unread: the years it can read would leave that one out.
  std::optional<DateReading> alternatives_of(string_view t, Calendar calendar, bool& found) {
    std::vector<string_view> pieces;
    bool strict = false;
    size_t start = 0;
    for (size_t i = 0; i < t.size(); ++i) {
      size_t skip = 0;
      if (t[i] == '?') {
        skip = 1;
      } else if (t[i] == ';') {
        skip = 1;
        strict = true;
      } else if (t[i] == ' ') {
        for (string_view word : {"OR", "ODER", "OU", "ELLER", "AND", "&"}) {
          if (t.substr(i + 1, word.size()) == word &&
              (i + 1 + word.size() == t.size() || t[i + 1 + word.size()] == ' ')) {
            skip = word.size() + 1;
            strict = true;
            break;
          }
        }
      }
      if (skip == 0) continue;
      pieces.push_back(t.substr(start, i - start));
      i += skip - 1;
      start = i + 1;
    }
    bool commas = false;
    if (pieces.empty()) {
      // Commas part dates only where two of the parts name years ("1881,1883"); elsewhere they
      // part a date's own words ("Nov. 29, 1861").
      for (size_t at = t.find(','); at != string_view::npos; at = t.find(',', at + 1)) {
        pieces.push_back(t.substr(start, at - start));
        start = at + 1;
      }
      if (pieces.empty()) return std::nullopt;
      commas = true;
    }
    pieces.push_back(t.substr(std::min(start, t.size())));

    std::vector<DateReading> readings;
    for (string_view piece : pieces) {
      if (!has_digit(piece)) continue;
      if (++parts_ > kMaxParts) {
        found = true;
        return std::nullopt;
      }
      auto reading = read(piece, calendar);
      if (reading) {
        readings.push_back(std::move(*reading));
      } else if (!commas && (strict || era_ != 0 || !day_alone(piece))) {
        found = true;
        return std::nullopt;
      }
    }
    if (commas && readings.size() < 2) return std::nullopt;
    found = true;
    if (readings.empty()) return std::nullopt;
    if (readings.size() == 1) return readings.front();
    const DateReading* low = nullptr;
    const DateReading* high = nullptr;
    bool open_below = false, open_above = false;
    for (const DateReading& r : readings) {
      if (!r.lower) open_below = true;
      if (!r.upper) open_above = true;
      if (r.lower && (!low || *r.lower < *low->lower)) low = &r;
      if (r.upper && (!high || *r.upper > *high->upper)) high = &r;
    }
    auto open_end = [&](bool below) -> const DateReading* {
      for (const DateReading& r : readings) {
        if (below ? !r.lower : !r.upper) return &r;
      }
      return nullptr;
    };
    const DateReading& from = open_below ? *open_end(true) : *low;
    const DateReading& to = open_above ? *open_end(false) : *high;
    return DateReading{&from == &to ? from.label : "range interpreted as " + from.label + "\u2013" + to.label,
                       open_below ? std::nullopt : from.lower, open_above ? std::nullopt : to.upper,
                       readings.front().first, readings.back().last};
  }

  std::optional<DateReading> open_range(string_view t, Calendar calendar) {
    auto ends_with_query = [](string_view side) {
      side = trim_spaces(side);
      return side == "?";
    };
    for (size_t i = 0; i < t.size(); ++i) {
      const size_t dash = dash_at(t, i);
      if (dash == 0) continue;
      const string_view left = t.substr(0, i), right = t.substr(i + dash);
      if (ends_with_query(right)) {
        auto from = single(left, calendar);
        if (!from || !from->lower) return std::nullopt;
        from->label = year_text(from->first) + " or later";
        from->upper = std::nullopt;
        return from;
      }
      if (ends_with_query(left)) {
        auto to = single(right, calendar);
        if (!to || !to->upper) return std::nullopt;
        to->label = "by " + year_text(to->last);
        to->lower = std::nullopt;
        return to;
      }
    }
    return std::nullopt;
  }

  // "1987-2020", "7 SEP 1775–1783": two dates on either side of a dash. A dash inside one date
  // (1978-05-29, 1975-Q2) leaves a side without a year and is no range.
  std::optional<DateReading> dash_range(string_view t, Calendar calendar) {
    int tried = 0;
    for (size_t i = 0; i < t.size() && tried < 8; ++i) {
      const size_t dash = dash_at(t, i);
      if (dash == 0) continue;
      ++tried;
      string_view left = trim_spaces(t.substr(0, i));
      string_view right = trim_spaces(t.substr(i + dash));
      if (left.empty() || right.empty()) continue;
      auto to = single(right, calendar);
      if (!to) continue;
      auto from = single(left, calendar);
      if (!from) continue;
      return joined(*from, *to);
    }
    return std::nullopt;
  }

  // "BETWEEN 1847 1865": a range word with two plain years and nothing between them.
  std::optional<DateReading> years_apart(string_view t, Calendar calendar) {
    if (calendar != Calendar::kGregorian && calendar != Calendar::kJulian) return std::nullopt;
    tokenize(t, tokens_);
    std::vector<int32_t> years;
    for (const Token& token : tokens_) {
      if (token.kind != Token::Kind::kNumber || token.text.size() != 4) continue;
      const int32_t year = number_value(token.text);
      if (year >= 100 && year <= 2200) years.push_back(year);
    }
    if (years.size() < 2) return std::nullopt;
    const std::string from = std::to_string(years.front());
    const std::string to = std::to_string(years.back());
    return DateReading{"range interpreted as recorded year " + from + "\u2013recorded year " + to, years.front(),
                       years.back(), years.front(), years.back()};
  }

  enum class Qualifier { kNone, kAbout, kBefore, kAfter, kBy };

  static Qualifier qualifier_of(string_view word) {
    if (is_before(word) || word.starts_with("BEF")) return Qualifier::kBefore;
    if (is_after(word) || word.starts_with("AFT")) return Qualifier::kAfter;
    if (is_about(word) || word.starts_with("ABT")) return Qualifier::kAbout;
    if (word == "BY") return Qualifier::kBy;
    return Qualifier::kNone;
  }

  // One date: a calendar escape, a qualifier, the year and what it says of the year.
  std::optional<DateReading> single(string_view t, Calendar calendar) {
    t = trim_spaces(t);
    std::string unescaped;
    if (const size_t at = t.find("@#D"); at != string_view::npos) {
      const size_t close = t.find('@', at + 3);
      if (close == string_view::npos) return std::nullopt;
      auto named = calendar_named(t.substr(at + 3, close - at - 3));
      if (!named) return std::nullopt;
      calendar = *named;
      unescaped = std::string(t.substr(0, at)) + " " + std::string(t.substr(close + 1));
      t = trim_spaces(unescaped);
    }
    tokenize(t, tokens_);
    const std::vector<Token>& tokens = tokens_;
    size_t first_token = 0;
    if (!tokens.empty() && tokens[0].kind == Token::Kind::kWord) {
      // GEDCOM 7 names the calendar with a word before the date.
      auto named = calendar_named(tokens[0].text);
      if (tokens[0].text == "FRENCH" && tokens.size() > 2 && tokens[1].text == "_" && tokens[2].text == "R") {
        named = Calendar::kFrench;
        first_token = 2;
      }
      if (named) {
        calendar = *named;
        first_token = std::max<size_t>(first_token, 1);
      }
    }

    std::optional<Span> span;
    switch (calendar) {
      case Calendar::kGregorian:
      case Calendar::kJulian: span = common_era_span(t, first_token); break;
      case Calendar::kHebrew: span = hebrew_span(first_token); break;
      case Calendar::kFrench: span = french_span(first_token); break;
    }
    if (!span) return std::nullopt;

    // The first qualifier word before the year decides ("BEF ABT 1551" is before 1551); "by" may
    // be followed by an "about" that widens it.
    Qualifier qualifier = Qualifier::kNone;
    bool about_too = false;
    for (size_t i = first_token; i < span->year_token; ++i) {
      if (tokens[i].kind != Token::Kind::kWord) continue;
      const Qualifier q = qualifier_of(tokens[i].text);
      if (qualifier == Qualifier::kNone) {
        qualifier = q;
      } else if (q == Qualifier::kAbout) {
        about_too = true;
      }
    }
    const size_t year_at = span->year_token;
    // "1593CA": "about" written onto the year's end, the date's last word.
    if (qualifier == Qualifier::kNone && year_at + 2 == tokens.size() && !tokens[year_at + 1].spaced &&
        tokens[year_at + 1].kind == Token::Kind::kWord && is_about(tokens[year_at + 1].text)) {
      qualifier = Qualifier::kAbout;
    }
    // "ABT -1699": a sign before the year says something this reader cannot tell (before Christ?
    // counted back?).
    if (year_at > 0 && !tokens[year_at].spaced && tokens[year_at - 1].kind == Token::Kind::kDash &&
        (year_at == 1 || tokens[year_at - 1].spaced)) {
      return std::nullopt;
    }
    // "<1882" and ">1882", a sign held to the year alone: before and after it.
    if (qualifier == Qualifier::kNone && year_at > 0 && !tokens[year_at].spaced) {
      const bool closed = year_at + 1 < tokens.size() && !tokens[year_at + 1].spaced &&
                          (tokens[year_at + 1].text == ">" || tokens[year_at + 1].text == "<");
      if (tokens[year_at - 1].text == "<" && !closed) qualifier = Qualifier::kBefore;
      if (tokens[year_at - 1].text == ">" && !closed) qualifier = Qualifier::kAfter;
    }
    // "1100+": that year or later.
    const size_t after_year = span->year_token + 1;
    const bool or_later = after_year < tokens.size() && !tokens[after_year].spaced && tokens[after_year].text == "+";

    const Span& s = *span;
    const std::string named = year_text(s.lo);
    // A day or month before the year ("BEF 29 MAR 1762").
    int32_t month = 0, day = 0;
    if (s.kind == Span::Kind::kYear && year_at > 0 && tokens[year_at - 1].kind == Token::Kind::kWord) {
      month = month_number(tokens[year_at - 1].text);
      if (month > 0 && year_at > 1 && tokens[year_at - 2].kind == Token::Kind::kNumber &&
          tokens[year_at - 2].text.size() <= 2)
        day = number_value(tokens[year_at - 2].text);
    }
    DateReading out;
    out.first = s.lo;
    out.last = s.hi;
    switch (qualifier) {
      case Qualifier::kBefore:
        // A year of another calendar begins and ends within two of ours: before it is before the
        // end of the first of them.
        out.label = "before " + named;
        out.upper = s.kind == Span::Kind::kCalendar || year_before_too(month, day) ? s.lo : s.lo - 1;
        break;
      case Qualifier::kBy:
        out.label = "by " + named;
        out.upper = s.hi + (about_too ? 5 : 0);
        break;
      case Qualifier::kAfter:
        out.label = "after " + named;
        out.lower = s.kind == Span::Kind::kCalendar ? s.hi
                    : year_after_too(month, day)    ? s.lo
                                                    : (s.kind == Span::Kind::kSpread ? s.hi : s.lo) + 1;
        break;
      case Qualifier::kAbout:
        out.label = "estimated around " + named;
        out.lower = s.lo - 5;
        out.upper = s.hi + 5;
        break;
      case Qualifier::kNone:
        out.lower = s.lo;
        out.upper = s.hi;
        if (s.kind == Span::Kind::kDual) {
          const int32_t two = s.hi % 100;
          out.label = "historical dual year " + named + "/" + static_cast<char>('0' + two / 10) +
                      static_cast<char>('0' + two % 10);
        } else if (s.lo == s.hi) {
          out.label = "recorded year " + named;
        } else {
          out.label = "range interpreted as recorded year " + named + "\u2013recorded year " + year_text(s.hi);
        }
        break;
    }
    if (or_later && qualifier != Qualifier::kBefore && qualifier != Qualifier::kBy) {
      out.label = named + " or later";
      out.upper = std::nullopt;
    }
    return out;
  }

  // A year of the Gregorian or Julian calendar (Julian years are read as written).
  std::optional<Span> common_era_span(string_view t, size_t first_token) const {
    const std::vector<Token>& tokens = tokens_;
    const size_t n = tokens.size();
    auto number = [&](size_t i) { return i < n && tokens[i].kind == Token::Kind::kNumber; };
    auto joined_to = [&](size_t i, Token::Kind kind) { return i < n && tokens[i].kind == kind && !tokens[i].spaced; };
    auto era_year = [&](size_t i, int era) -> std::optional<Span> {
      if (tokens[i].text.size() > 4) return std::nullopt;
      const int32_t value = number_value(tokens[i].text);
      if (value == 0) return std::nullopt;
      const int32_t year = era < 0 ? 1 - value : value;
      return Span{Span::Kind::kYear, year, year, i};
    };

    // A year marked BC or AD may have any number of digits up to four.
    for (size_t i = first_token; i < n; ++i) {
      if (!number(i)) continue;
      if (const int era = era_of(tokens, i)) return era_year(i, era);
    }
    // In a text that names one era, a bare number is a year of it: the last one of the date.
    if (era_ != 0) {
      for (size_t i = n; i-- > first_token;) {
        if (number(i)) return era_year(i, era_);
      }
      return std::nullopt;
    }

    // A dual year: four digits, a slash and the last one or two digits of the next year (or all
    // four). A second slash makes it a date written year/month/day.
    for (size_t i = first_token; i + 2 < n; ++i) {
      if (!number(i) || tokens[i].text.size() != 4 || !joined_to(i + 1, Token::Kind::kSlash) ||
          !joined_to(i + 2, Token::Kind::kNumber) || joined_to(i + 3, Token::Kind::kSlash)) {
        continue;
      }
      const int32_t f = number_value(tokens[i].text);
      const string_view suffix = tokens[i + 2].text;
      if (f < 100 || f > 2200) continue;
      if (suffix.size() == 4) {
        const int32_t g = number_value(suffix);
        if (g == f + 1) return Span{Span::Kind::kDual, f, g, i};
        // Two full years that do not follow each other: either of them.
        if (g > f && g <= 2200) return Span{Span::Kind::kSpread, f, g, i};
        return std::nullopt;
      }
      if (suffix.size() <= 2) {
        const int32_t scale = suffix.size() == 1 ? 10 : 100;
        int32_t g = f - f % scale + number_value(suffix);
        if (g < f) g += scale;
        if (g == f + 1) return Span{Span::Kind::kDual, f, g, i};
      }
      // Any other: a year and its month.
    }

    for (size_t i = first_token; i < n; ++i) {
      if (!number(i) || tokens[i].text.size() != 4) continue;
      const int32_t year = number_value(tokens[i].text);
      if (year < 100 || year > 2200) continue;
      // "1920s", "1600's": the decade, or the century of a year ending in 00.
      const size_t end = tokens[i].at + 4;
      string_view after = t.substr(end);
      if (size_t quote = after.empty() ? 0 : apostrophe_at(after, 0)) after.remove_prefix(quote);
      if (after.starts_with('S') && (after.size() == 1 || !is_letter(after[1])) && year % 10 == 0) {
        return Span{Span::Kind::kSpread, year, year + (year % 100 == 0 ? 99 : 9), i};
      }
      // "18 AUG 1822-23", "1850-51": the next year cut to its last digits. After a bare year, two
      // digits up to 12 are its month ("1997-03").
      if (joined_to(i + 1, Token::Kind::kDash) && joined_to(i + 2, Token::Kind::kNumber) && i + 3 >= n &&
          tokens[i + 2].text.size() == 2) {
        const int32_t cut = number_value(tokens[i + 2].text);
        const bool dated = std::any_of(tokens.begin() + static_cast<ptrdiff_t>(first_token),
                                       tokens.begin() + static_cast<ptrdiff_t>(i),
                                       [](const Token& token) { return token.kind == Token::Kind::kWord; });
        int32_t next = year - year % 100 + cut;
        if (next < year) next += 100;
        if ((dated || cut > 12) && next > year) return Span{Span::Kind::kSpread, year, next, i};
      }
      // Two dates in one text, written one after the other ("29 JUN 1953 30 APR 1949"): either.
      int32_t lo = year, hi = year;
      for (size_t j = i + 1; j < n; ++j) {
        if (!number(j) || tokens[j].text.size() != 4) continue;
        const int32_t other = number_value(tokens[j].text);
        if (other < 100 || other > 2200) continue;
        lo = std::min(lo, other);
        hi = std::max(hi, other);
      }
      if (lo != year || hi != year) return Span{Span::Kind::kSpread, lo, hi, i};
      return Span{Span::Kind::kYear, year, year, i};
    }

    // Three digits standing alone: a year of the first millennium as GEDCOM writes it ("ABT 968").
    for (size_t i = first_token; i < n; ++i) {
      if (!number(i) || tokens[i].text.size() != 3) continue;
      const bool joined_before =
          i > 0 && !tokens[i].spaced &&
          (tokens[i - 1].kind == Token::Kind::kSlash || tokens[i - 1].kind == Token::Kind::kColon);
      const bool joined_after = joined_to(i + 1, Token::Kind::kSlash) || joined_to(i + 1, Token::Kind::kColon);
      const int32_t year = number_value(tokens[i].text);
      if (joined_before || joined_after || year < 100) continue;
      return Span{Span::Kind::kYear, year, year, i};
    }
    return std::nullopt;
  }

  // The last number of the date and the first word that is one of `months`, at its index (or -1).
  std::optional<std::pair<size_t, int>> year_and_month(size_t first_token,
                                                       std::initializer_list<string_view> months) const {
    std::optional<size_t> year;
    int month = -1;
    for (size_t i = first_token; i < tokens_.size(); ++i) {
      const Token& token = tokens_[i];
      if (token.kind == Token::Kind::kNumber) year = i;
      if (token.kind == Token::Kind::kWord && month < 0) {
        int at = 0;
        for (string_view m : months) {
          if (m == token.text) month = at;
          ++at;
        }
      }
    }
    if (!year || tokens_[*year].text.size() > 4) return std::nullopt;
    return std::pair{*year, month};
  }

  // A Hebrew year begins in September or October: Tishri to Kislev fall in the first of its two
  // Gregorian years, Tevet in either, the rest in the second.
  std::optional<Span> hebrew_span(size_t first_token) const {
    auto found = year_and_month(
        first_token, {"TSH", "CSH", "KSL", "TVT", "SHV", "ADR", "ADS", "NSN", "IYR", "SVN", "TMZ", "AAV", "ELL"});
    if (!found) return std::nullopt;
    const int32_t year = number_value(tokens_[found->first].text);
    if (year == 0) return std::nullopt;
    const int32_t start = year - 3761;
    const int month = found->second;
    if (month < 0 || month == 3) return Span{Span::Kind::kCalendar, start, start + 1, found->first};
    const int32_t in = month < 3 ? start : start + 1;
    return Span{Span::Kind::kCalendar, in, in, found->first};
  }

  // The French republican year N began in September of 1791 + N: Vendémiaire to Frimaire fall in
  // that year, Nivôse in either, the rest in the next.
  std::optional<Span> french_span(size_t first_token) const {
    auto found = year_and_month(first_token, {"VEND", "BRUM", "FRIM", "NIVO", "PLUV", "VENT", "GERM", "FLOR", "PRAI",
                                              "MESS", "THER", "FRUC", "COMP"});
    if (!found) return std::nullopt;
    const int32_t year = number_value(tokens_[found->first].text);
    if (year < 1 || year > 99) return std::nullopt;
    const int32_t start = 1791 + year;
    const int month = found->second;
    if (month < 0 || month == 3) return Span{Span::Kind::kCalendar, start, start + 1, found->first};
    const int32_t in = month < 3 ? start : start + 1;
    return Span{Span::Kind::kCalendar, in, in, found->first};
  }

  std::vector<Token>& tokens_;
  int era_;
  int parts_ = 0;
};

// Whether `w` is `upper` in any letter case (ASCII).
bool upper_is(string_view w, string_view upper) {
  if (w.size() != upper.size()) return false;
  for (size_t k = 0; k < w.size(); ++k) {
    const char c = w[k] >= 'a' && w[k] <= 'z' ? static_cast<char>(w[k] - 'a' + 'A') : w[k];
    if (c != upper[k]) return false;
  }
  return true;
}

bool digits(string_view w, size_t least, size_t most) {
  return w.size() >= least && w.size() <= most && std::ranges::all_of(w, is_digit);
}

// The number of a month as GEDCOM writes it ("JAN" … "DEC", any letter case); 0 for another word.
int32_t month_number(string_view w) {
  static constexpr std::array<string_view, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  for (size_t m = 0; m < kMonths.size(); ++m) {
    if (upper_is(w, kMonths[m])) return static_cast<int32_t>(m) + 1;
  }
  return 0;
}

// The forms nearly every date of a file takes ("12 MAR 1851", "ABT 1850", "BEF JUN 1900"), read at
// once: Review reads every birth and death of a tree, and a large one has millions.
std::optional<DateReading> plain_date(string_view text) {
  size_t i = 0;
  auto space = [&](size_t at) { return at < text.size() && (text[at] == ' ' || text[at] == '\t'); };
  while (space(i)) ++i;
  auto word = [&]() {
    const size_t start = i;
    while (i < text.size() && !space(i)) ++i;
    const string_view w = text.substr(start, i - start);
    if (i < text.size()) ++i;
    return w;
  };
  string_view w = word();
  enum { kNone, kAbout, kBefore, kAfter } qualifier = kNone;
  if (upper_is(w, "ABT") || upper_is(w, "CAL") || upper_is(w, "EST")) {
    qualifier = kAbout;
  } else if (upper_is(w, "BEF")) {
    qualifier = kBefore;
  } else if (upper_is(w, "AFT")) {
    qualifier = kAfter;
  }
  if (qualifier != kNone) w = word();
  bool day = false;
  int32_t day_value = 0;
  if (digits(w, 1, 2)) {
    day = true;
    day_value = number_value(w);
    w = word();
  }
  const int32_t month_at = month_number(w);
  const bool month = month_at != 0;
  if (day && !month) return std::nullopt;
  if (month) w = word();
  if (!digits(w, 4, 4) || i < text.size()) return std::nullopt;
  const int32_t year = number_value(w);
  if (year < 100 || year > 2200) return std::nullopt;
  const std::string named = std::to_string(year);
  switch (qualifier) {
    case kAbout: return DateReading{"estimated around " + named, year - 5, year + 5, year, year};
    case kBefore:
      return DateReading{"before " + named, std::nullopt, year_before_too(month_at, day_value) ? year : year - 1, year,
                         year};
    case kAfter:
      return DateReading{"after " + named, year_after_too(month_at, day_value) ? year : year + 1, std::nullopt, year,
                         year};
    case kNone: break;
  }
  return DateReading{"recorded year " + named, year, year, year, year};
}

}  // namespace

std::optional<DateReading> read_date(std::string_view text) {
  if (auto plain = plain_date(text)) return plain;
  // Reused by every reading on this thread: Review reads millions of dates on a large tree.
  thread_local std::vector<Token> tokens;
  const std::string t = prepared(text);
  // A year cut to its last digits ("abt. 1276 (or '82)") cannot be read; the rest of the text
  // without it would leave that year out.
  for (size_t at = 0; at < t.size(); ++at) {
    const size_t quote = apostrophe_at(t, at);
    if (quote > 0 && at + quote < t.size() && is_digit(t[at + quote])) return std::nullopt;
  }
  Reader reader(tokens, era_hint(t, tokens));
  return reader.read(t, Calendar::kGregorian);
}

std::optional<std::pair<int32_t, int32_t>> day_span(std::string_view text) {
  std::array<string_view, 4> words{};
  size_t count = 0;
  for (size_t i = 0; i < text.size();) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i == start) break;
    if (count == words.size()) return std::nullopt;
    words[count++] = text.substr(start, i - start);
  }
  if (count < 2 || count > 3) return std::nullopt;
  const string_view day = count == 3 ? words[0] : string_view();
  const string_view year = words[count - 1];
  const int32_t month = month_number(words[count - 2]);
  if (month == 0 || !digits(year, 4, 4) || (count == 3 && !digits(day, 1, 2))) return std::nullopt;
  const int32_t y = number_value(year);
  if (y < 100 || y > 2200) return std::nullopt;
  const int32_t base_number = y * 10000 + month * 100;
  if (count == 2) return std::pair{base_number + 1, base_number + 31};
  const int32_t d = number_value(day);
  if (d < 1 || d > 31) return std::nullopt;
  return std::pair{base_number + d, base_number + d};
}

std::string year_text(int32_t year) {
  if (year >= 1) return std::to_string(year);
  return std::to_string(1 - static_cast<int64_t>(year)) + " BC";
}

}  // namespace base
