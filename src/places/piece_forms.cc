#include "places/piece_forms.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>

#include "base/text.h"
#include "places/gazetteer.h"
#include "places/matching.h"

namespace places {

namespace {

// The character references that escaped text carries, decoded once; the text itself where it has
// none.
std::string decoded_once(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const size_t semi = text.find(';', i + 1);
    if (semi == std::string_view::npos || semi - i > 10) {
      out += text[i];
      continue;
    }
    const std::string_view name = text.substr(i + 1, semi - i - 1);
    std::string replaced;
    for (const auto& [from, to] : kNamed) {
      if (name == from) replaced = to;
    }
    if (replaced.empty() && name.size() >= 2 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      uint32_t code = 0;
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      const bool ok =
          !digits.empty() && digits.size() <= 7 && error == std::errc() && end == digits.data() + digits.size();
      if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF))
        base::append_utf8(replaced, static_cast<char32_t>(code));
    }
    if (replaced.empty()) {
      out += text[i];
      continue;
    }
    out += replaced;
    i = semi;
  }
  return out;
}

// The word or abbreviation of a settlement's kind that Russian, Ukrainian and Belarusian records
// write before its name ("г. Иркутск", "п.г.т. Онохой", "с Урлук", "ст-ца", "смт"), normalized: the
// name is what follows it.
constexpr std::string_view kSettlementKinds[] = {
    "п г т",   "с м т",   "р п", "ст ца",   "пгт",     "смт",   "рп",  "город", "гор",      "село", "деревня", "дер",
    "посёлок", "поселок", "пос", "станция", "станица", "хутор", "хут", "аул",   "местечко", "мест", "місто",   "селище",
    "вёска",   "веска",   "г",   "с",       "д",       "п",     "ст",  "х",     "м",        "в"};

// A piece without the kind of settlement written before its name; the piece itself where it has
// none, or nothing but the kind.
std::string_view without_kind(std::string_view piece) {
  const size_t first = piece.find_first_not_of(" \t");
  // Every kind is written in Cyrillic, whose letters all begin with one of these two bytes.
  if (first == std::string_view::npos ||
      (static_cast<unsigned char>(piece[first]) != 0xD0 && static_cast<unsigned char>(piece[first]) != 0xD1))
    return piece;
  constexpr size_t kLongest = 16;  // bytes of the longest kind, "местечко"
  size_t cut = 0, best = 0;
  for (size_t at = first; at < piece.size() && at <= first + kLongest + 8; ++at) {
    if (piece[at] != ' ' && piece[at] != '.') continue;
    const std::string before = normalize(piece.substr(0, at + 1));
    if (before.size() > kLongest) break;
    // The longest kind that the words so far spell ("п.г.т.", not "п").
    if (before.size() > best &&
        std::find(std::begin(kSettlementKinds), std::end(kSettlementKinds), before) != std::end(kSettlementKinds)) {
      best = before.size();
      cut = at + 1;
    }
  }
  if (!cut || normalize(piece.substr(cut)).empty()) return piece;
  return piece.substr(cut);
}

std::string_view trimmed_view(std::string_view text) {
  const size_t from = text.find_first_not_of(" \t");
  if (from == std::string_view::npos) return {};
  return text.substr(from, text.find_last_not_of(" \t") - from + 1);
}

std::string trimmed(std::string_view text) { return std::string(trimmed_view(text)); }

// A date written into the piece before or after the name ("23.05.1740 Espoo", "Karjalohja
// 9.7.1826", "1595-1600 Streefkerk"): digits with two separators, or with one and a year. A postal
// code ("27-220") or a house's number is no date.
bool date_like(std::string_view word) {
  if (word.size() < 6) return false;
  int separators = 0, run = 0, longest = 0;
  for (char c : word) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      longest = std::max(longest, ++run);
    } else if (c == '.' || c == '/' || c == '-') {
      ++separators;
      run = 0;
    } else {
      return false;
    }
  }
  return separators >= 2 || (separators == 1 && longest == 4);
}

std::string_view without_date(std::string_view piece) {
  std::string_view rest = trimmed_view(piece);
  if (const size_t space = rest.find(' '); space != std::string_view::npos && date_like(rest.substr(0, space)))
    rest = trimmed_view(rest.substr(space + 1));
  if (const size_t space = rest.rfind(' '); space != std::string_view::npos && date_like(rest.substr(space + 1)))
    rest = trimmed_view(rest.substr(0, space));
  // What is left must be a name, not a word beside the date ("by 1311/12").
  return rest.size() < 4 ? piece : rest;
}

// "г. Иркутск (Иркутск, Иркутская область, Россия)": the full form in brackets, with the name
// before it where the form does not begin with that name ("Бонково (Кольбуды, …, Польша)"); a form
// the field cut off before its closing bracket loses its last piece, which may be cut mid-word
// ("…, Забайкальский край, Росси") and would name some namesake.
std::string with_full_form(const std::string& text) {
  const size_t open = text.find('(');
  if (open == std::string::npos) return text;
  size_t close = std::string::npos;
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    if (text[i] == ')' && --depth == 0) {
      close = i;
      break;
    }
  }
  const std::string inner = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  if (inner.find(',') == std::string::npos) return text;
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t comma = inner.find(',', start);
    parts.push_back(trimmed(inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (close == std::string::npos) parts.pop_back();
  std::erase_if(parts, [](const std::string& p) { return normalize(p).empty(); });
  const std::string head = trimmed(text.substr(0, open));
  std::string out;
  if (parts.empty() || normalize(without_kind(head)) != normalize(without_kind(parts.front()))) out = head;
  for (const auto& part : parts) {
    if (!out.empty()) out += ", ";
    out += part;
  }
  if (close != std::string::npos) {
    const std::string tail = trimmed(text.substr(close + 1));
    if (!normalize(tail).empty()) out += (tail.front() == ',' ? "" : ", ") + tail;
  }
  return out;
}

// A division that Russian and Ukrainian records write after the place, without a comma and in the
// genitive ("г. Мозырь Гомельской области", "д. Ваганичи Добрянского р-на Черниговской обл."), or
// shortened ("Гомельская обл."): the word for its kind, as normalized, with the kind's name as
// lists name divisions and whether that name is feminine. A governorate of the empire is read as
// the region of its name ("Самарская губ." is the Samara region): its name alone follows.
struct DivisionKind {
  std::string_view written;
  std::string_view named;  // empty: the division's name alone
  bool feminine;
};
constexpr DivisionKind kDivisionKinds[] = {
    {"области", "область", true}, {"обл", "область", true},   {"області", "область", true},
    {"облость", "область", true}, {"губернии", "", true},     {"губернія", "", true},
    {"губернії", "", true},       {"губерния", "", true},     {"губ", "", true},
    {"края", "край", false},      {"района", "район", false}, {"району", "район", false},
    {"р на", "район", false},     {"р н", "район", false},    {"р он", "район", false},
    {"уезда", "уезд", false},     {"повіту", "повіт", false}, {"волости", "волость", true},
    {"округа", "округ", false}};

// The letters before an ending of the masculine adjective that take "-ий" rather than "-ый".
constexpr std::string_view kSoftBefore[] = {"к", "г", "х", "ж", "ш", "ч", "щ"};

bool cyrillic_word(std::string_view word) {
  return !word.empty() && (static_cast<unsigned char>(word[0]) == 0xD0 || static_cast<unsigned char>(word[0]) == 0xD1);
}

// The adjective of a division's name in the nominative, where `word` is one in the genitive or
// already in the nominative; nothing where it is no such adjective.
std::string nominative_adjective(std::string_view word, bool feminine) {
  auto ends = [&](std::string_view tail) { return word.size() > tail.size() + 2 && word.ends_with(tail); };
  const std::string_view stem_of = word;
  auto stem = [&](std::string_view tail) { return std::string(stem_of.substr(0, stem_of.size() - tail.size())); };
  if (feminine) {
    if (ends("ой")) return stem("ой") + "ая";  // Гомельской, Черниговской
    if (ends("ей")) return stem("ей") + "яя";  // Верхней
    if (ends("ої")) return stem("ої") + "а";   // Житомирської
    if (ends("ая") || ends("яя")) return std::string(word);
    if (ends("ська") || ends("цька")) return std::string(word);
    return {};
  }
  for (std::string_view tail : {"ого", "его"}) {
    if (!ends(tail)) continue;
    const std::string base = stem(tail);
    const bool soft = tail == "его" || std::any_of(std::begin(kSoftBefore), std::end(kSoftBefore),
                                                   [&](std::string_view letter) { return base.ends_with(letter); });
    // Ukrainian writes "-ий" after every letter: its "і", "ї", "є" and "ґ" tell it apart.
    const bool ukrainian = base.find("і") != std::string::npos || base.find("ї") != std::string::npos ||
                           base.find("є") != std::string::npos || base.find("ґ") != std::string::npos;
    return base + (soft || ukrainian ? "ий" : "ый");
  }
  if (ends("ий") || ends("ый") || ends("ой")) return std::string(word);
  return {};
}

// The piece with each division written after its place set apart and in the nominative:
// "г. Мозырь Гомельской области" is "г. Мозырь, Гомельская область".
std::string with_divisions_apart(std::string_view piece) {
  const std::vector<std::string_view> words = words_as_written(piece);
  std::vector<std::string> parts;
  std::string run;
  bool changed = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const DivisionKind* kind = nullptr;
    std::string next;
    if (i + 1 < words.size() && cyrillic_word(words[i])) {
      next = normalize(words[i + 1]);
      for (const auto& k : kDivisionKinds) {
        if (next == k.written) kind = &k;
      }
    }
    const std::string adjective =
        kind ? nominative_adjective(std::string_view(words[i]).substr(0, words[i].find_last_not_of(".") + 1),
                                    kind->feminine)
             : std::string();
    // Only a kind written otherwise than in a list's own form calls for a new reading.
    if (adjective.empty() || next == kind->named) {
      if (!run.empty()) run += ' ';
      run += words[i];
      continue;
    }
    if (!run.empty()) parts.push_back(std::move(run));
    run.clear();
    parts.push_back(kind->named.empty() ? adjective : adjective + " " + std::string(kind->named));
    changed = true;
    ++i;
  }
  if (!changed) return std::string(piece);
  if (!run.empty()) parts.push_back(std::move(run));
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : ", ") + part;
  return out;
}

// The text with `with_divisions_apart` applied to each of its comma pieces.
std::string with_slavic_divisions(const std::string& text) {
  // Every word it reads is written in Cyrillic.
  if (text.find('\xD0') == std::string::npos && text.find('\xD1') == std::string::npos) return text;
  std::string out;
  for (size_t start = 0;;) {
    const size_t comma = text.find(',', start);
    const std::string_view piece =
        std::string_view(text).substr(start, comma == std::string::npos ? comma : comma - start);
    std::string read = with_divisions_apart(piece);
    // Keep the spaces the piece had around it.
    if (read != piece) read = (piece.starts_with(' ') ? " " : "") + read;
    out += read;
    if (comma == std::string::npos) break;
    out += ',';
    start = comma + 1;
  }
  return out;
}

// The text with its letters composed: a program that writes "Zürich" as "u" and a combining
// diaeresis (as files written on a Mac may) names the same place. The
// normalized form keeps such a mark as it is written; the reading of a text composes it first.
std::optional<std::string> composed(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  bool marks = false;
  for (int32_t i = 0; i < length && !marks;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    marks = c >= 0 && u_getCombiningClass(c) != 0;
  }
  if (!marks) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* compose = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::nullopt;
  const icu::UnicodeString done =
      compose->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size())), status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  done.toUTF8String(out);
  return out;
}

// "Austin TX 78701": an American address's town, state code and ZIP code in one piece; the code is
// read past, so that the town and its state are read apart as they are without it.
std::string without_zip_after_state(std::string text) {
  size_t run = 0;
  bool five = false;
  for (char c : text) {
    run = std::isdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
    five |= run == 5;
  }
  if (!five) return text;
  static const std::regex kZip(R"((^|,)([^,]*[A-Za-z][^,]* [A-Z]{2}\.?) \d{5}(-\d{4})?(?=\s*(,|$)))");
  return std::regex_replace(text, kZip, "$1$2");
}

}  // namespace

std::string readable_text(std::string_view text) {
  std::string out = composed(text).value_or(std::string(text));
  for (int round = 0; round < 4 && out.find('&') != std::string::npos; ++round) {
    std::string next = decoded_once(out);
    if (next == out) break;
    out = std::move(next);
  }
  return with_slavic_divisions(with_full_form(without_zip_after_state(std::move(out))));
}

namespace {

// Where a piece of the text ends: at a comma, and at the other marks that exports put between the
// parts of a place ("Town ; code ; Province ; Country", "Place - Island - Country", the province in
// square brackets of "Town (Municipality) [Province] Country", the town beside it of "Gjellerup /
// Hammerum"). A hyphen or slash without spaces belongs to a name ("Stratford-upon-Avon", "Bad
// Tölz/Obb."), so only a spaced one counts.
std::vector<std::string_view> raw_pieces(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0, i = 0;
  auto cut = [&](size_t end, size_t next) {
    out.push_back(text.substr(start, end - start));
    start = next;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == ',' || c == ';' || c == '[' || c == ']') {
      cut(i, i + 1);
    } else if (c == ' ' && i + 2 < text.size() && (text[i + 1] == '-' || text[i + 1] == '/') && text[i + 2] == ' ') {
      cut(i, i + 3);
      i += 2;
    } else if (c == ' ' && text.substr(i).starts_with(" \u2013 ")) {
      // An en dash between spaces.
      cut(i, i + 5);
      i += 4;
    }
    ++i;
  }
  out.push_back(text.substr(start));
  // "Tysvær: Hervig": a parish, a colon, and the farm or household in it, as census transcripts write
  // them; read as the farm and then its parish.
  {
    std::vector<std::string_view> turned;
    for (std::string_view piece : out) {
      // (The parish is one word: "Residence code: PE" or "or: Inverness" is no parish and its farm.)
      const size_t colon = piece.find(": ");
      const std::string parish = colon == std::string_view::npos ? std::string() : normalize(piece.substr(0, colon));
      if (colon == std::string_view::npos || parish.size() < 3 || parish.find(' ') != std::string::npos ||
          joining_word(parish) || piece.find(':', colon + 1) != std::string_view::npos ||
          piece.find('(') != std::string_view::npos ||
          std::any_of(piece.begin(), piece.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        turned.push_back(piece);
        continue;
      }
      turned.push_back(piece.substr(colon + 2));
      turned.push_back(piece.substr(0, colon));
    }
    out = std::move(turned);
  }
  // "Adams Co. Ohio", "Marion CO. W.V.", "Rock County Wisconsin": a county written before its state
  // without a comma.
  std::vector<std::string_view> split;
  for (std::string_view piece : out) {
    size_t from = 0;
    for (size_t at = 0; at < piece.size(); ++at) {
      if (at == 0 || piece[at - 1] != ' ') continue;
      std::string_view rest = piece.substr(at);
      size_t word = 0;
      for (std::string_view county : {"Co. ", "CO. ", "Co ", "CO ", "County ", "COUNTY ", "Cty. ", "Cty ", "CTY. "}) {
        if (rest.starts_with(county)) word = county.size();
      }
      if (!word) continue;
      // Something must follow, and something must stand before it other than a lone word "of".
      std::string_view before = piece.substr(from, at - from);
      std::string_view after = piece.substr(at + word);
      if (normalize(before).empty() || normalize(after).empty()) continue;
      split.push_back(piece.substr(from, at + word - 1 - from));
      from = at + word;
      at = from;
    }
    // "Lauderdale County Alabama USA": the country after the state as well.
    std::string_view last = piece.substr(from);
    if (from > 0) {
      for (std::string_view country : {" USA", " U.S.A.", " U.S.A", " United States"}) {
        if (last.size() > country.size() && last.ends_with(country) &&
            !normalize(last.substr(0, last.size() - country.size())).empty()) {
          split.push_back(last.substr(0, last.size() - country.size()));
          last = last.substr(last.size() - country.size() + 1);
          break;
        }
      }
    }
    split.push_back(last);
  }
  return split;
}

}  // namespace

std::vector<std::string> place_pieces(std::string_view written) {
  const std::string text = readable_text(written);
  std::vector<std::string> pieces;
  for (std::string_view raw : raw_pieces(text)) {
    std::string piece = normalize(raw);
    if (!piece.empty()) pieces.push_back(std::move(piece));
  }
  return pieces;
}

// Pieces that are only a joining word ("Parish, of, Kent") name no place of their own; the word
// alone would match a town somewhere (Of in Trabzon) and take part in every answer. "In" and "on"
// are not among them: they are Indiana and Ontario.
bool joining_word(std::string_view piece) {
  static constexpr std::string_view kWords[] = {"of", "the", "and", "at", "near", "nr", "by", "ob"};
  return std::find(std::begin(kWords), std::end(kWords), piece) != std::end(kWords);
}

// Words of a building or a plot that stand before or after the town's name in a piece ("Putnam
// Cemetery", "St Philip Neri Church Mansfield"): what is left may name the town.
bool building_word(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "church", "chapel", "cemetery", "cemetary", "churchyard", "hospital", "castle", "hall", "abbey", "cathedral",
      "minster", "priory", "farm", "house", "cottage", "lodge", "palace", "crematorium", "workhouse", "school",
      "university", "college", "manor", "infirmary", "asylum", "barracks", "parish", "basilique", "abbaye", "kirche",
      "friedhof", "krankenhaus", "schloss", "kloster", "église", "cimetière", "cem", "office", "register", "general",
      "generals", "base", "home", "street", "st", "road",
      // Divisions and parishes written around the town's name ("Tuna socken", "Vejby sogn",
      // "Adams Co", "Ward 2", "Plantation Content") and the kirk of a Nordic parish.
      "plantation", "estate", "ward", "district", "dist", "township", "twp", "hundred", "precinct", "village", "town",
      "co", "county", "cty", "socken", "församling", "forsamling", "landsförsamling", "stadsförsamling", "sogn", "sokn",
      "amt", "herred", "härad", "prestegjeld", "prestegield", "prgj", "kirke", "kirkja", "kyrka", "kirkegård",
      "kirkegaard", "gemeinde", "kreis", "landkreis", "bezirk", "kommune", "municipality", "parroquia", "paroisse",
      // The census's districts of a city ("Manhattan Assembly District 4", "Election District 12").
      "assembly", "election", "enumeration",
      // Churches, graveyards and hospitals as the languages of central, eastern and southern Europe
      // write them ("Lozovik, crkva sv. Petra", "Kerepesi temető").
      "crkva", "cerkev", "kościół", "kosciol", "templom", "chiesa", "iglesia", "igreja", "церковь", "церкви", "храм",
      "groblje", "pokopališče", "pokopalisce", "cmentarz", "temető", "temeto", "cimitero", "cementerio", "cemitério",
      "cemiterio", "кладбище", "hautausmaa", "kirkko", "bolnica", "szpital", "kórház", "ziekenhuis", "ospedale",
      "больница", "hřbitov", "nemocnice",
      // A street of a Russian address ("ул. Горная").
      "ул", "улица",
      // Swedish abbreviations of a parish ("Svarttorp sn", "Tuna förs.").
      "sn", "förs", "fs", "lfs", "sfs", "kyrkoförsamling", "domkyrkoförsamling", "landsförs", "stadsförs",
      "domkyrkoförs",
      // The faith of a church or graveyard ("Hammonds Plains Anglican Cemetery"), and the urban and
      // rural districts of Britain and Ireland ("Ballinasloe Urban").
      "anglican", "catholic", "methodist", "baptist", "presbyterian", "lutheran", "episcopal", "wesleyan",
      "congregational", "evangelical", "mennonite", "moravian", "urban", "rural"};
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

bool street_word(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "street",   "st",     "road",    "rd",      "lane",  "ln",    "avenue",  "ave",   "av",     "alley", "terrace",
      "crescent", "drive",  "square",  "quay",    "row",   "close", "gardens", "grove", "parade", "place", "boulevard",
      "blvd",     "way",    "court",   "avenida", "calle", "plaza", "rue",     "rua",   "via",    "viale", "piazza",
      "str",      "straße", "strasse", "gasse",   "weg",   "ulica", "utca",    "út"};
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

bool digits_only(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == ' '; });
}

std::vector<std::string_view> words_as_written(std::string_view piece) {
  std::vector<std::string_view> words;
  for (size_t at = 0; at < piece.size();) {
    const size_t from = piece.find_first_not_of(" \t", at);
    if (from == std::string_view::npos) break;
    const size_t to = std::min(piece.find_first_of(" \t", from), piece.size());
    words.push_back(piece.substr(from, to - from));
    at = to;
  }
  return words;
}

std::vector<std::string> words_of(std::string_view normalized) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < normalized.size()) {
    size_t space = normalized.find(' ', start);
    if (space == std::string_view::npos) space = normalized.size();
    out.emplace_back(normalized.substr(start, space - start));
    start = space + 1;
  }
  return out;
}

bool unknown_word(std::string_view piece) {
  static constexpr std::string_view kWords[] = {"unknown",     "inconnu", "inconnue",    "unbekannt",    "onbekend",
                                                "sconosciuto", "ignoto",  "desconocido", "desconhecido", "okänd",
                                                "ukendt",      "ukjent",  "nieznane",    "nieznany"};
  return std::find(std::begin(kWords), std::end(kWords), piece) != std::end(kWords);
}

bool dedicated_church(std::string_view normalized) {
  static constexpr std::string_view kChurches[] = {"kirche",  "kerk",    "église",  "eglise",  "chiesa",  "iglesia",
                                                   "igreja",  "crkva",   "cerkev",  "kościół", "kosciol", "kostel",
                                                   "templom", "parafia", "церковь", "церкви",  "храм"};
  static constexpr std::string_view kSaints[] = {
      "san",      "santa",    "santo",   "são",     "sao",     "sant",     "st",    "saint",   "sainte",  "sankt", "sv",
      "sveti",    "svetog",   "svetega", "svete",   "svatého", "svaté",    "svatý", "svatej",  "svätého", "św",    "sw",
      "świętego", "swietego", "świętej", "swietej", "heilige", "heiligen", "szent", "святого", "святой",  "святых"};
  const auto words = words_of(normalized);
  const auto any_of = [&](const auto& list) {
    return std::any_of(words.begin(), words.end(), [&](const std::string& w) {
      return std::find(std::begin(list), std::end(list), w) != std::end(list);
    });
  };
  return any_of(kChurches) && any_of(kSaints);
}

// A piece that names nothing by itself and leaves nothing unread: a joining word, a word for
// "unknown", a number (a postal code), a building's word alone.
bool trivial_piece(std::string_view encoded) {
  std::string_view form = encoded.substr(0, encoded.find('|'));
  if (form.starts_with('~')) form.remove_prefix(1);
  if (joining_word(form) || unknown_word(form) || digits_only(form)) return true;
  const auto words = words_of(form);
  return !words.empty() && std::all_of(words.begin(), words.end(),
                                       [](const std::string& w) { return building_word(w) || digits_only(w); });
}

namespace {

// The words `from` up to `to` joined by single spaces.
std::string joined_words(const std::vector<std::string>& words, size_t from, size_t to) {
  std::string out;
  for (size_t w = from; w < to; ++w) out += (out.empty() ? "" : " ") + words[w];
  return out;
}

// The letters of a text, spaces left out, each character once however many bytes it takes.
size_t letters_in(std::string_view text) {
  size_t letters = 0;
  for (unsigned char c : text) letters += c != ' ' && (c & 0xC0) != 0x80;
  return letters;
}

// Whether the text holds a Cyrillic letter: UTF-8 writes U+0400 to U+04FF with a first byte of
// 0xD0 to 0xD3, and most texts have none.
bool has_cyrillic(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0xD0 && byte <= 0xD3;
  });
}

// The Cyrillic alphabet a text is written in, by the letters only one of them has: Serbian,
// Belarusian, Ukrainian, else Russian; empty for a text of no Cyrillic letters.
std::string_view cyrillic_language(std::string_view text) {
  if (!has_cyrillic(text)) return {};
  const icu::UnicodeString letters = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  const auto has_any = [&](std::u16string_view list) {
    return std::any_of(list.begin(), list.end(), [&](char16_t c) { return letters.indexOf(c) >= 0; });
  };
  if (has_any(u"ђјљњћџЂЈЉЊЋЏ")) return "sr";
  if (has_any(u"ўЎ")) return "be";
  if (has_any(u"іїєґІЇЄҐ")) return "uk";
  return "ru";
}

// A name written in Cyrillic letters that the gazetteer holds only in Latin ones ("село Бердюжье" is
// Berdyuzh’ye, "Вижниця, Чернівецька область" Vyzhnytsya): the romanizations GeoNames' names of those
// lands follow, the BGN/PCGN one of the text's language (see `cyrillic_language`), and for Ukrainian
// also the national one of 2010 ("Kropyvnytskyi"). Tried only after the name as written.
std::vector<std::string> romanized(std::string_view normalized, std::string_view language) {
  std::vector<std::string> out;
  if (language.empty() || !has_cyrillic(normalized)) return out;
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(normalized.data(), normalized.size()));
  const std::vector<const char*> ids = language == "sr"   ? std::vector<const char*>{"Serbian-Latin/BGN"}
                                       : language == "be" ? std::vector<const char*>{"Belarusian-Latin/BGN"}
                                       : language == "uk"
                                           ? std::vector<const char*>{"Ukrainian-Latin/BGN", "ukrainian-national"}
                                           : std::vector<const char*>{"Russian-Latin/BGN"};
  // Transliterators are made once per thread: making one reads ICU's rule data, and one object is
  // not to be shared between threads.
  thread_local std::map<std::string, std::unique_ptr<icu::Transliterator>> made;
  for (const char* id : ids) {
    auto& romanizer = made[id];
    if (!romanizer) {
      UErrorCode status = U_ZERO_ERROR;
      UParseError parse_error{};
      if (std::string_view(id) == "ukrainian-national") {
        // The letters at a word's start and inside it, as the law of 2010 spells them; the soft
        // sign and the apostrophe are dropped.
        static const icu::UnicodeString kRules = icu::UnicodeString::fromUTF8(
            "$start = [^[:L:][:M:]] ;"
            "$start { є > ye ; $start { ї > yi ; $start { й > y ; $start { ю > yu ; $start { я > ya ;"
            "є > ie ; ї > i ; й > i ; ю > iu ; я > ia ; зг > zgh ;"
            "а > a ; б > b ; в > v ; г > h ; ґ > g ; д > d ; е > e ; ж > zh ; з > z ; и > y ; і > i ;"
            "к > k ; л > l ; м > m ; н > n ; о > o ; п > p ; р > r ; с > s ; т > t ; у > u ; ф > f ;"
            "х > kh ; ц > ts ; ч > ch ; ш > sh ; щ > shch ; ь > ; ъ > ; ы > y ; э > e ; ё > io ;");
        romanizer.reset(icu::Transliterator::createFromRules(id, kRules, UTRANS_FORWARD, parse_error, status));
      } else {
        romanizer.reset(icu::Transliterator::createInstance(id, UTRANS_FORWARD, status));
      }
      if (U_FAILURE(status)) romanizer.reset();
    }
    if (!romanizer) continue;
    // (A space before the name, so that its first letter is read as a word's start.)
    icu::UnicodeString latin = icu::UnicodeString(u' ') + text;
    romanizer->transliterate(latin);
    // The soft and hard signs as GeoNames writes them (Berdyuzh’ye).
    latin.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x02B9)), icu::UnicodeString(u'\u2019'));
    latin.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x02BA)), icu::UnicodeString(u'\u201D'));
    std::string utf8;
    latin.toUTF8String(utf8);
    for (std::string form : {normalize(utf8), without_accents(normalize(utf8))}) {
      if (!form.empty() && std::find(out.begin(), out.end(), form) == out.end()) out.push_back(std::move(form));
    }
  }
  return out;
}

// German letters written out as records typed without them ("Tuebingen", "Muenchen"): the same
// name with the letter, tried only after the name as written.
std::string with_umlauts(std::string_view normalized) {
  std::string out;
  bool changed = false;
  for (size_t i = 0; i < normalized.size(); ++i) {
    const char c = normalized[i];
    const bool in_word = i > 0 && normalized[i - 1] != ' ';
    if (in_word && i + 1 < normalized.size() && normalized[i + 1] == 'e' && (c == 'u' || c == 'o' || c == 'a') &&
        !(i >= 1 && (normalized[i - 1] == 'q' || (c == 'u' && normalized[i - 1] == 'g')))) {
      out += c == 'u' ? "ü" : c == 'o' ? "ö" : "ä";
      ++i;
      changed = true;
    } else {
      out += c;
    }
  }
  return changed ? out : std::string();
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// One comma piece of a recorded text as name forms, best first; see `piece_forms`. With `bracket`,
// the place named in brackets after the name ("Oostwold (Leek)") is written there as written.
std::string forms_of_piece(std::string_view raw, std::string* bracket = nullptr, std::string_view language = {},
                           bool alone = false, bool first = false) {
  raw = without_kind(without_date(raw));
  std::vector<std::string> strong, weak, by_kind, held_short;
  std::string river_short;  // the whole name, its river or land written short
  auto add = [](std::vector<std::string>& list, std::string form) {
    if (!form.empty() && std::find(list.begin(), list.end(), form) == list.end()) list.push_back(std::move(form));
  };
  // A present name given beside the old one: "Kotzenau (heute Chocianów)", "Danzig now Gdańsk".
  std::string lower = lower_ascii(raw);
  std::string main(raw);
  for (std::string_view word : {"heute ", "now ", "jetzt ", "today ", "nowadays ", "modern ", "present "}) {
    size_t at = lower.find(word);
    while (at != std::string::npos && at > 0 && std::isalnum(static_cast<unsigned char>(lower[at - 1]))) {
      at = lower.find(word, at + 1);
    }
    if (at == std::string::npos || at == 0) continue;
    std::string present(raw.substr(at + word.size()));
    std::erase(present, ')');
    add(strong, normalize(present));
    main = std::string(raw.substr(0, at));
    break;
  }
  // A qualifier in brackets or after a slash: "Lingen (Ems)", "Bad Tölz/Obb.".
  std::string unbracketed;
  int depth = 0;
  for (char c : main) {
    if (c == '(' || c == '[')
      ++depth;
    else if ((c == ')' || c == ']') && depth > 0)
      --depth;
    else if (depth == 0)
      unbracketed.push_back(c);
  }
  add(strong, normalize(main));
  add(strong, normalize(unbracketed));
  // Another name of the place in brackets ("Tichau (Tychy)", "Республика Саха (Якутия)"), tried
  // where the name before it is unknown; a short one is a qualifier ("(G)", "(Ems)"), not a name.
  std::vector<std::string> held;
  if (size_t open = main.find('('); open != std::string::npos) {
    const size_t close = main.find(')', open);
    const std::string inside = normalize(main.substr(open + 1, close == std::string::npos ? close : close - open - 1));
    size_t letters = 0;
    for (unsigned char c : inside) letters += (c & 0xC0) != 0x80;
    const auto words = words_of(inside);
    // A French department's number in brackets ("Brest (29)") is read where the text is French.
    const bool department = digits_only(inside) && (inside.size() == 2 || inside.size() == 3);
    if (department ||
        (letters >= 4 && !joining_word(inside) && !unknown_word(inside) && !digits_only(inside) &&
         !std::all_of(words.begin(), words.end(), [](const std::string& w) { return building_word(w); }))) {
      if (!department) held.push_back(inside);
      if (bracket) *bracket = main.substr(open + 1, close == std::string::npos ? close : close - open - 1);
    }
  }
  if (size_t slash = unbracketed.find('/'); slash != std::string::npos) {
    add(strong, normalize(unbracketed.substr(0, slash)));
    add(weak, normalize(unbracketed.substr(unbracketed.rfind('/') + 1)));
  }
  // "of Burzyn": the text says where someone was from.
  std::string plain = normalize(unbracketed);
  if (plain.starts_with("of ")) {
    plain = plain.substr(3);
    add(strong, plain);
    unbracketed = unbracketed.substr(std::min(unbracketed.size(), unbracketed.find_first_not_of(" \t") + 3));
  }
  // "Lutín 29", "Václavovice č.69", "Neusiedl Nr. 7": a village written with its house's number, as
  // records of Central Europe number the houses of a village. The name so read out of the piece
  // counts only where another piece bears it out ("Vieremä 12, Iisalmi, Finland"): alone, a village's
  // name is as likely a namesake's abroad.
  {
    auto words = words_of(plain);
    const auto number = [](const std::string& w) {
      size_t digits = 0;
      while (digits < w.size() && std::isdigit(static_cast<unsigned char>(w[digits]))) ++digits;
      return digits > 0 && digits <= 4 && w.size() - digits <= 1;
    };
    // "9 Cieza": a house's number before the name, as Spanish records write it.
    if (words.size() >= 2 && number(words.front()) && !number(words.back())) {
      const std::string name = joined_words(words, 1, words.size());
      const auto rest = words_of(name);
      if (letters_in(name) >= 4 && !joining_word(name) &&
          std::none_of(rest.begin(), rest.end(),
                       [](const std::string& w) { return building_word(w) || street_word(w); }))
        add(weak, name);
    }
    // "Karislojo 1883", "1850 Boston": a year written beside the place, not a house's number.
    const auto year = [](const std::string& w) {
      return w.size() == 4 && digits_only(w) && w >= "1400" && w <= "2029";
    };
    if (words.size() >= 2 && (year(words.back()) || year(words.front())) &&
        !(year(words.back()) && year(words.front()))) {
      const bool year_first = year(words.front());
      const std::string name = joined_words(words, year_first ? 1 : 0, words.size() - (year_first ? 0 : 1));
      if (letters_in(name) >= 4 && !joining_word(name) && !digits_only(name)) add(strong, name);
    }
    if (words.size() >= 2 && number(words.back())) {
      words.pop_back();
      static constexpr std::string_view kNumberWords[] = {"č", "čp", "c", "cp", "nr", "no", "num", "hausnr", "hs"};
      if (words.size() >= 2 &&
          std::find(std::begin(kNumberWords), std::end(kNumberWords), words.back()) != std::end(kNumberWords))
        words.pop_back();
      const std::string name = joined_words(words, 0, words.size());
      if (letters_in(name) >= 4 && !joining_word(name) && !digits_only(name)) add(weak, name);
    }
    // "Paris 16e", "Lyon 3ème arrondissement", "Budapest VIII. ker.": a city with the number of its
    // district, which is a part of the city and no house's number.
    {
      auto district = words_of(plain);
      static constexpr std::string_view kDistrictWords[] = {"arrondissement", "arr", "ker", "kerulet", "kerület"};
      if (district.size() >= 2 && std::find(std::begin(kDistrictWords), std::end(kDistrictWords), district.back()) !=
                                      std::end(kDistrictWords)) {
        district.pop_back();
        std::string named;
        for (const auto& w : district) named += (named.empty() ? "" : " ") + w;
        if (district.size() >= 2) add(strong, named);
      }
      const auto ordinal = [](const std::string& w) {
        size_t stem = 0;
        while (stem < w.size() && (std::isdigit(static_cast<unsigned char>(w[stem])) ||
                                   std::string_view("ivxl").find(w[stem]) != std::string_view::npos))
          ++stem;
        const std::string_view ending = std::string_view(w).substr(stem);
        return stem > 0 && stem <= 5 &&
               (ending == "e" || ending == "er" || ending == "eme" || ending == "ème" || ending == "è");
      };
      if (district.size() >= 2 && ordinal(district.back())) {
        district.pop_back();
        const std::string name = joined_words(district, 0, district.size());
        if (name.size() >= 3 && !joining_word(name) && !digits_only(name)) add(strong, name);
      }
    }
    // "IN 47909", "VA. 22181", "Florida 33511-2204": a state with the postal code of an American
    // address after it.
    auto zip = words_of(plain);
    const auto digits_of = [](const std::string& w, size_t n) { return w.size() == n && digits_only(w); };
    if (zip.size() >= 3 && digits_of(zip.back(), 4) && digits_of(zip[zip.size() - 2], 5)) zip.pop_back();
    if (zip.size() >= 2 && zip.size() <= 4 && digits_of(zip.back(), 5)) {
      zip.pop_back();
      std::string state;
      for (const auto& w : zip) state += (state.empty() ? "" : " ") + w;
      if (std::none_of(state.begin(), state.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) &&
          !joining_word(state))
        add(strong, state);
    }
  }
  // "prob. Lynn", "vermutlich Bruchsal": a word of doubt before the name leaves the name itself.
  {
    static constexpr std::string_view kDoubts[] = {
        "prob",         "probably",     "poss",           "possibly",       "perhaps",  "likely",    "maybe",
        "vermutl",      "vermutlich",   "wahrsch",        "wahrscheinlich", "evtl",     "eventuell", "prawdopodobnie",
        "probablement", "vermoedelijk", "waarschijnlijk", "sannolikt",      "troligen", "antagelig", "muligvis"};
    for (std::string_view doubt : kDoubts) {
      if (plain.size() <= doubt.size() + 1 || !plain.starts_with(doubt) || plain[doubt.size()] != ' ') continue;
      const std::string rest = plain.substr(doubt.size() + 1);
      if (!joining_word(rest) && !digits_only(rest)) {
        add(strong, rest);
        plain = rest;
      }
      break;
    }
  }
  // Tried only where another piece confirms them: the town before a hyphenated district
  // ("Duisburg-Hamborn"), and the words left beside a building ("Cardiff Castle").
  // (Not the first word of a name made of several: "Thornton-in-Craven", "Sainte-Famille".)
  if (size_t hyphen = unbracketed.find('-'); hyphen != std::string::npos && hyphen > 0) {
    static constexpr std::string_view kNameWords[] = {
        "saint", "sainte", "st", "ste", "san",  "santa", "santo", "sankt", "sint", "sao",   "são", "in", "on",
        "upon",  "under",  "le", "la",  "les",  "de",    "des",   "du",    "sur",  "sous",  "en",  "am", "an",
        "bei",   "ob",     "by", "cum", "with", "next",  "juxta", "di",    "del",  "della", "y",   "et", "and"};
    const std::string stem = normalize(unbracketed.substr(0, hyphen));
    const auto after = words_of(normalize(unbracketed.substr(hyphen + 1)));
    const auto name_word = [&](const std::string& w) {
      return std::find(std::begin(kNameWords), std::end(kNameWords), w) != std::end(kNameWords);
    };
    if (!name_word(stem) && (after.empty() || !name_word(after.front()))) add(weak, stem);
  }
  // "Tomb i Råde", "Lay-Saint-Christophe bei Nancy", "Hattem bij Zwolle": a farm or village written with
  // the parish or town it lies in or near, which counts where another piece confirms it. (The text's
  // first piece only: further on, "Konga härad i Småland" names the land around the pieces after it.)
  if (first) {
    static constexpr std::string_view kNear[] = {"i", "bei", "bij", "ved", "nära", "unweit", "près", "pres", "nahe"};
    const auto words = words_of(plain);
    for (size_t k = 1; k + 1 < words.size(); ++k) {
      if (std::find(std::begin(kNear), std::end(kNear), words[k]) == std::end(kNear)) continue;
      const std::string rest = joined_words(words, k + 1, words.size());
      if (rest.size() >= 3 && !joining_word(rest) && !digits_only(rest)) add(weak, rest);
      break;
    }
  }
  // "Pretoria North", "Durban Nord", "Berlin Ost": a quarter of a town named by its quarter of the
  // compass, written after the town without a hyphen; so, in a text of nothing else, the postal
  // districts of Danish towns ("København K", "Aarhus C", "Odense SØ"; "Surry C" is a county).
  {
    static constexpr std::string_view kCompass[] = {"north", "south", "east", "west", "noord", "zuid", "oost",
                                                    "nord",  "sud",   "süd",  "ost",  "wes",   "suid", "oos"};
    static constexpr std::string_view kPostalDistricts[] = {"k", "c", "v", "ø", "sv", "sø", "nv", "nø"};
    const auto words = words_of(plain);
    const auto listed = [&](const auto& list) {
      return std::find(std::begin(list), std::end(list), words.back()) != std::end(list);
    };
    if (words.size() >= 2 && (listed(kCompass) || (alone && listed(kPostalDistricts)))) {
      const std::string stem = joined_words(words, 0, words.size() - 1);
      if (stem.size() >= 4 && !joining_word(stem) && !digits_only(stem)) add(weak, stem);
    }
  }

  // A church's saint is no reading of the piece (see `dedicated_church`).
  const bool dedicated = dedicated_church(plain);
  std::string run;
  bool building = false;
  auto flush = [&] {
    if (!run.empty() && building && !joining_word(run) && !digits_only(run) && !dedicated) add(weak, run);
    run.clear();
  };
  // The words before a road's word name the road, not the place it runs through: "Cardiff Road,
  // Newport" is in Newport, and the town the road leads to is no reading of the piece.
  auto road_word = [](std::string_view word) {
    return word == "street" || word == "road" || word == "rd" || word == "lane" || word == "avenue" || word == "ave";
  };
  for (const auto& word : words_of(plain)) {
    if (road_word(word)) {
      run.clear();
      building = true;
    } else if (building_word(word)) {
      building = true;
      flush();
      building = true;
    } else {
      run += run.empty() ? word : " " + word;
    }
  }
  flush();
  // "Tuna socken", "Vejby sogn", "Haslum kirke", "Hedmark fylke": a Nordic parish, its church, or a
  // county, is named after its place, which the name before the word is, whatever else the text
  // says; Swedish writes the county's name in the genitive before "län" ("Dalarnas län").
  {
    static constexpr std::string_view kParishWords[] = {"socken",
                                                        "sn",
                                                        "församling",
                                                        "forsamling",
                                                        "förs",
                                                        "fs",
                                                        "landsförsamling",
                                                        "lfs",
                                                        "kirke",
                                                        "kirkja",
                                                        "sfs",
                                                        "kyrkoförsamling",
                                                        "sogn",
                                                        "sokn",
                                                        "prestegjeld",
                                                        "prestegield",
                                                        "prgj",
                                                        "kyrka",
                                                        "stadsförsamling",
                                                        "domkyrkoförsamling",
                                                        "landsförs",
                                                        "stadsförs",
                                                        "domkyrkoförs"};
    // The parishes of a town and of the land around it are named in the town's genitive ("Lunds
    // domkyrkoförsamling", "Umeå landsförs.", "Vadstena stadsförsamling").
    static constexpr std::string_view kTownParishWords[] = {"landsförsamling",
                                                            "stadsförsamling",
                                                            "domkyrkoförsamling",
                                                            "kyrkoförsamling",
                                                            "landsförs",
                                                            "stadsförs",
                                                            "domkyrkoförs",
                                                            "lfs",
                                                            "sfs"};
    static constexpr std::string_view kCountyWords[] = {"län", "lan", "fylke", "amt"};
    const auto words = words_of(plain);
    const auto listed = [&](const auto& list) {
      return std::find(std::begin(list), std::end(list), words.back()) != std::end(list);
    };
    if (words.size() >= 2 && (listed(kParishWords) || listed(kCountyWords))) {
      std::string name;
      for (size_t w = 0; w + 1 < words.size(); ++w) name += (w ? " " : "") + words[w];
      // "Kristianstad Lan": the genitive left out is the county still, not the town.
      if ((words.back() == "län" || words.back() == "lan") && name.size() > 3 && !name.ends_with('s') &&
          !joining_word(name) && !digits_only(name))
        add(strong, name + "s lan");
      // (The town first: "Lunds" is also its municipality's name, "Borås" the town's own.)
      if (listed(kTownParishWords) && name.size() > 4 && name.ends_with('s') && !name.ends_with("ss"))
        add(strong, name.substr(0, name.size() - 1));
      if (!joining_word(name) && !digits_only(name)) add(strong, name);
      // So a Danish or Norwegian county of old ("Hedemarkens amt", "Smaalenenes Amt").
      const bool county = words.back() == "län" || words.back() == "lan" || words.back() == "amt";
      if (county && name.size() > 4 && name.ends_with('s')) add(strong, name.substr(0, name.size() - 1));
    }
  }
  // "Alytaus apskritis", "Alytaus rajono savivaldybė", "Kauno miesto savivaldybė": a Lithuanian county
  // or municipality, its town's name in the genitive before the word for its kind; the district
  // municipality is the district ("Alytaus rajonas"), the others are named after the town itself.
  {
    static constexpr std::string_view kLithuanianKinds[] = {
        "rajono savivaldybė", "rajono sav", "r sav",     "miesto savivaldybė", "m sav", "savivaldybė", "sav",
        "apskritis",          "apskr",      "apskrities"};
    for (std::string_view kind : kLithuanianKinds) {
      if (plain.size() <= kind.size() + 1 || !plain.ends_with(kind) || plain[plain.size() - kind.size() - 1] != ' ')
        continue;
      const std::string genitive = plain.substr(0, plain.size() - kind.size() - 1);
      if (genitive.find(' ') != std::string::npos || genitive.size() < 4) break;
      if (kind.starts_with("r")) add(strong, genitive + " rajonas");
      // The nominatives the genitive may stand for ("Alytaus" Alytus, "Kauno" Kaunas, "Šiaulių"
      // Šiauliai, "Klaipėdos" Klaipėda, "Tauragės" Tauragė, "Panevėžio" Panevėžys).
      static constexpr std::pair<std::string_view, std::string_view> kEndings[] = {
          {"aus", "us"}, {"io", "ys"}, {"o", "as"}, {"ų", "ai"}, {"os", "a"}, {"ės", "ė"}};
      for (const auto& [ending, nominative] : kEndings) {
        if (genitive.ends_with(ending))
          add(strong, genitive.substr(0, genitive.size() - ending.size()) + std::string(nominative));
      }
      break;
    }
  }
  // "gmina Mirzec", "par. Mirzec", "Gemeinde Ochtrup", "distrito de Lisboa": a municipality, parish
  // or district written with the word for its kind before its name, which is its own or its seat's;
  // "pow. radomski" is the powiat.
  {
    static constexpr std::string_view kKindsBefore[] = {
        "gmina", "gm", "parafia", "par", "województwo", "wojewodztwo", "woj", "gubernia", "gub", "gemeinde", "gem",
        "gemeente", "comune di", "commune de", "municipio de", "município de", "concelho de", "distrito de",
        "freguesia de", "parroquia de", "parish of", "municipality of", "oberamt", "oa", "kr", "lkr", "landkreis",
        "kreis", "bezirksamt", "amt", "amtshauptmannschaft", "dorf",
        // The churchyard, church or parish of a place, and its district, as German, Dutch, Afrikaans,
        // Romance and Czech records write them before its name ("Friedhof Echsenbach", "Pf.
        // Waldenstein", "Geref Kerk Reddersburg", "Dist Boshof", "hřbitov Třebíč").
        "friedhof", "kirche", "pfarre", "pfarrei", "pfarramt", "pfarrkirche", "kirchengemeinde", "pf", "kirchspiel",
        "ksp", "ned geref kerk", "geref kerk", "gereformeerde kerk", "hervormde kerk", "ng kerk", "kerk", "kerkhof",
        "begraafplaas", "dist", "distr", "distrik", "cimetière de", "cimetière", "église de", "église", "paroisse de",
        "paroisse", "iglesia de", "cementerio de", "cimitero di", "chiesa di", "parrocchia di", "hřbitov", "farnost",
        "kostel"};
    bool kind_read = false;
    // "Röm.-kath. Pfarre Gmünd", "Evang. Pfarramt Bielefeld", "R.K. Kerk Tilburg": the faith of the
    // church or parish before its kind.
    std::string faithless = plain;
    for (bool more = true; more;) {
      more = false;
      for (std::string_view faith :
           {"röm",        "römisch", "kath",        "katholisch",   "katholische", "r k",        "rk",
            "ev",         "evang",   "evangelisch", "evangelische", "luth",        "lutherisch", "ref",
            "reformiert", "altluth", "griech",      "orth",         "herv",        "geref"}) {
        if (faithless.size() > faith.size() + 1 && faithless.starts_with(faith) && faithless[faith.size()] == ' ') {
          faithless = faithless.substr(faith.size() + 1);
          more = true;
          break;
        }
      }
    }
    const std::string& plain_kind = faithless;
    // "Stadt Hannover", "Hansestadt Lübeck": the town itself, as its own name is.
    for (std::string_view kind : {"stadt", "hansestadt", "landeshauptstadt", "kreisstadt"}) {
      if (plain.size() <= kind.size() + 1 || !plain.starts_with(kind) || plain[kind.size()] != ' ') continue;
      const std::string rest = plain.substr(kind.size() + 1);
      if (!joining_word(rest) && !digits_only(rest)) add(strong, rest);
      kind_read = true;
      break;
    }
    for (std::string_view kind : kKindsBefore) {
      if (kind_read) break;
      if (plain_kind.size() <= kind.size() + 1 || !plain_kind.starts_with(kind) || plain_kind[kind.size()] != ' ')
        continue;
      const std::string rest = plain_kind.substr(kind.size() + 1);
      if (!joining_word(rest) && !digits_only(rest) && !dedicated) add(by_kind, rest);
      kind_read = true;
      break;
    }
    // So after its name ("Reddersburg Gereformeerde Kerk", "Echsenbach Friedhof").
    static constexpr std::string_view kKindsAfter[] = {
        "gereformeerde kerk", "hervormde kerk", "geref kerk", "ng kerk", "kerk",   "kerkhof",
        "begraafplaas",       "friedhof",       "kirche",     "pfarre",  "distrik"};
    for (std::string_view kind : kKindsAfter) {
      if (kind_read) break;
      if (plain.size() <= kind.size() + 1 || !plain.ends_with(kind) || plain[plain.size() - kind.size() - 1] != ' ')
        continue;
      const std::string rest = plain.substr(0, plain.size() - kind.size() - 1);
      if (!joining_word(rest) && !digits_only(rest)) add(by_kind, rest);
      kind_read = true;
    }
    // A village or farm written with its parish, commune or district in the same piece ("Osiny par
    // Mirzec", "Brzeziny gm. Halinów", "Koelenhof distrik Ladybrand"): the parish's, commune's or
    // district's town, as written in lower case (an English "Par" is a parish's word after its name).
    // So a German village with its district ("Grögersdorf Krs. Nimptsch", "Deutsch Krawarn Kreis Ratibor"),
    // and a Dutch building or village in its town ("Nieuwe Kerk te Amsterdam").
    for (std::string_view kind :
         {" parafia ", " par. ", " par.", " par ", " gmina ", " gm. ", " gm ", " distrik ", " dist. ", " dist ",
          " distr. ", " Kreis ", " Landkreis ", " Krs. ", " Krs ", " Kr. ", " te "}) {
      if (kind_read) break;
      const size_t at = raw.find(kind);
      if (at == std::string_view::npos || at == 0) continue;
      const std::string rest = normalize(raw.substr(at + kind.size()));
      if (!rest.empty() && !joining_word(rest) && !digits_only(rest)) add(by_kind, rest);
      kind_read = true;
    }
    if (plain.starts_with("pow ") && plain.size() > 4) add(strong, "powiat " + plain.substr(4));
    // "Vehmaan pitäjä", "Kangasalan kunta", "Porin srk": a Finnish parish, municipality or town, its
    // name in the genitive before the word for its kind.
    static constexpr std::string_view kFinnishKinds[] = {"pitäjä",   "kunta",        "seurakunta", "srk",
                                                         "kaupunki", "maalaiskunta", "mlk"};
    const auto finnish = words_of(plain);
    if (!kind_read && finnish.size() == 2 && finnish[0].size() >= 4 && finnish[0].ends_with('n') &&
        std::find(std::begin(kFinnishKinds), std::end(kFinnishKinds), finnish[1]) != std::end(kFinnishKinds))
      add(by_kind, finnish[0].substr(0, finnish[0].size() - 1));
  }
  // "C.R.", "R. D.": a code written with full stops after its letters.
  {
    const auto words = words_of(plain);
    if (words.size() >= 2 && words.size() <= 3 && std::all_of(words.begin(), words.end(), [](const std::string& w) {
          return w.size() == 1 && std::isalpha(static_cast<unsigned char>(w[0]));
        })) {
      std::string code;
      for (const auto& w : words) code += w;
      add(strong, code);
    }
  }
  // "H:ki", "L:ranta": a town's name shortened to its first letters and its ending.
  {
    const std::string whole = trimmed(raw);
    const size_t colon = whole.find(':');
    if (colon != std::string::npos && colon > 0 && whole.find(':', colon + 1) == std::string::npos &&
        whole.find(' ') == std::string::npos) {
      const std::string first = normalize(whole.substr(0, colon)), last = normalize(whole.substr(colon + 1));
      size_t letters = 0;
      for (unsigned char c : first) letters += (c & 0xC0) != 0x80;
      const auto letter_only = [](const std::string& part) {
        return !part.empty() &&
               std::none_of(part.begin(), part.end(), [](unsigned char c) { return c == ' ' || std::isdigit(c); });
      };
      if (letter_only(first) && letter_only(last) && letters <= 3 && last.size() >= 2)
        add(held_short, first + " " + last);
    }
  }
  // "Colony of Virginia", "Colonial Virginia", "Province of New York", "Massachusetts Bay Colony",
  // "Dakota Territory": a colony, province or territory of older maps, written with the word for its
  // kind, is the division of its name.
  {
    static constexpr std::string_view kDivisionsBefore[] = {
        "colony of ", "colony and dominion of ", "province of ",     "territory of ",
        "state of ",  "commonwealth of ",        "dominion of ",     "kingdom of ",
        "duchy of ",  "grand duchy of ",         "principality of ", "colonial "};
    static constexpr std::string_view kDivisionsAfter[] = {" colony", " province", " territory", " bay colony"};
    // (So with the crown it belonged to: "English Colony of Virginia", "Colony and Dominion of
    // Virginia".)
    std::string_view bare = plain;
    for (std::string_view crown : {"english ", "british ", "royal "}) {
      if (bare.size() > crown.size() && bare.starts_with(crown)) bare.remove_prefix(crown.size());
    }
    for (std::string_view kind : kDivisionsBefore) {
      if (bare.size() <= kind.size() || !bare.starts_with(kind)) continue;
      const std::string rest(bare.substr(kind.size()));
      if (!joining_word(rest) && !digits_only(rest)) add(strong, rest);
      break;
    }
    for (std::string_view kind : kDivisionsAfter) {
      if (plain.size() <= kind.size() || !plain.ends_with(kind)) continue;
      std::string rest = plain.substr(0, plain.size() - kind.size());
      // (So with the crown it belonged to: "English Virginia Colony".)
      for (std::string_view crown : {"english ", "british ", "royal "}) {
        if (rest.size() > crown.size() && rest.starts_with(crown)) rest.erase(0, crown.size());
      }
      if (!joining_word(rest) && !digits_only(rest)) add(strong, rest);
    }
  }
  // "Frankfurt a.M.", "Halle a.d. Saale", "Freiburg i. Br.", "Rothenburg o.d.T.", "Bad Homburg v.d.H.":
  // a German town written with its river or land shortened after it is the town.
  {
    const auto words = words_of(plain);
    for (size_t k = 1; k + 1 < words.size(); ++k) {
      const std::string& w = words[k];
      if (w != "a" && w != "i" && w != "o" && w != "v" && w != "b") continue;
      // Shortened with a full stop ("a.M.", "i. Br."), not a word of its own ("Badia a Ripoli").
      if (lower.find(" " + w + ".") == std::string::npos) break;
      std::string stem;
      for (size_t j = 0; j < k; ++j) stem += (j ? " " : "") + words[j];
      if (stem.size() >= 3 && !joining_word(stem) && !digits_only(stem)) {
        add(strong, stem);
        river_short = plain;
      }
      break;
    }
  }
  // "Adams Cty": the county's own name.
  if (plain.ends_with(" cty")) add(strong, plain.substr(0, plain.size() - 3) + "county");
  // "King & Queen Co.", "Middleboro", "Gt. Yarmouth", "Cd. Juárez": the words as the gazetteer
  // spells them out.
  {
    auto words = words_of(plain);
    bool changed = false;
    static constexpr std::pair<std::string_view, std::string_view> kShortWords[] = {
        {"gt", "great"},  {"lr", "lower"},  {"lwr", "lower"}, {"upr", "upper"}, {"nth", "north"},
        {"sth", "south"}, {"lt", "little"}, {"nw", "nieuw"},  {"cd", "ciudad"}};
    for (size_t w = 0; w < words.size(); ++w) {
      for (const auto& [short_word, long_word] : kShortWords) {
        // (The words of a name's start only: "Gt" and "Lr" elsewhere may be anything.)
        if (words[w] == short_word && w == 0 && words.size() > 1) {
          words[w] = long_word;
          changed = true;
        }
      }
      if (words[w].size() > 6 && words[w].ends_with("boro")) {
        words[w] += "ugh";
        changed = true;
      }
    }
    if (const size_t amp = unbracketed.find('&'); amp != std::string::npos && !words.empty()) {
      std::string with_and(unbracketed);
      with_and.replace(amp, 1, " and ");
      add(strong, normalize(with_and));
    }
    if (changed) {
      add(strong, joined_words(words, 0, words.size()));
    }
  }
  if (std::string spelled = with_umlauts(plain); !spelled.empty()) add(strong, spelled);
  std::string out;
  for (const auto& form : strong) {
    if (!out.empty()) out += '|';
    out += form;
  }
  for (const auto& form : held) {
    if (std::find(strong.begin(), strong.end(), form) != strong.end()) continue;
    if (!out.empty()) out += '|';
    out += '^' + form;
  }
  for (const auto& form : weak) {
    if (std::find(strong.begin(), strong.end(), form) != strong.end()) continue;
    // Read as the place of a kind written beside it, it stands on its own.
    if (std::find(by_kind.begin(), by_kind.end(), form) != by_kind.end()) continue;
    if (!out.empty()) out += '|';
    out += '~' + form;
  }
  for (const auto& form : by_kind) {
    if (std::find(strong.begin(), strong.end(), form) != strong.end()) continue;
    if (!out.empty()) out += '|';
    out += '=' + form;
  }
  for (const auto& form : held_short) {
    if (!out.empty()) out += '|';
    out += '*' + form;
  }
  if (!river_short.empty()) {
    if (!out.empty()) out += '|';
    out += '>' + river_short;
  }
  // "Gorzów Wlkp.", "Mińsk Maz.", "Ruda Śl.": a name whose last word is written short with a full
  // stop, to be found among the names that begin like it.
  if (const std::string as_written = trimmed(unbracketed); as_written.ends_with('.')) {
    const auto words = words_of(plain);
    const size_t letters = words.empty() ? 0 : letters_in(words.back());
    // (Not after a word that says where, "in Co. F.", which names no place.)
    static constexpr std::string_view kWhere[] = {"in", "at", "on", "near", "nr", "of", "im", "bei", "a", "i", "w"};
    const bool where =
        !words.empty() && std::find(std::begin(kWhere), std::end(kWhere), words.front()) != std::end(kWhere);
    if (words.size() >= 2 && letters >= 2 && letters <= 5 && !digits_only(words.back()) && !where &&
        unbracketed.find('/') == std::string::npos && std::find(strong.begin(), strong.end(), plain) != strong.end()) {
      if (!out.empty()) out += '|';
      out += '+' + plain;
    }
  }
  std::vector<std::string> latin;
  for (const auto& form : strong) {
    for (std::string& romanization : romanized(form, language)) add(latin, std::move(romanization));
  }
  for (const auto& form : latin) {
    if (std::find(strong.begin(), strong.end(), form) != strong.end()) continue;
    if (!out.empty()) out += '|';
    out += '%' + form;
  }
  return out;
}

}  // namespace

std::vector<std::string> piece_forms(std::string_view written) {
  const std::string text = readable_text(written);
  std::vector<std::string> pieces;
  const std::string_view language = cyrillic_language(text);
  const auto raws = raw_pieces(text);
  const bool alone = std::count_if(raws.begin(), raws.end(), [](std::string_view raw) {
                       return std::any_of(raw.begin(), raw.end(), [](char c) {
                         return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
                       });
                     }) == 1;
  for (std::string_view raw : raws) {
    std::string bracket;
    std::string piece = forms_of_piece(raw, &bracket, language, alone, pieces.empty());
    if (piece.empty()) continue;
    pieces.push_back(std::move(piece));
    // "Oostwold (Leek)", "Cool (Rotterdam)", "Hendersonville (Sumner County)": the place in brackets
    // is a piece of its own after the name, that says where the name lies.
    if (bracket.empty()) continue;
    std::string held = forms_of_piece(bracket, nullptr, language);
    if (!held.empty() && held.front() != '~') pieces.push_back(kBracketMark + held);
  }
  return pieces;
}

}  // namespace places
