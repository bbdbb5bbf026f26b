#include "places/piece_places.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <set>

#include "places/piece_forms.h"

namespace places::matching_detail {

bool is_division(const ResolvedPlace& place) {
  return place.level == "region" || place.level == "county" || place.level == "country";
}

double distance_km(const ResolvedPlace& a, const ResolvedPlace& b) {
  constexpr double kRadians = 3.14159265358979323846 / 180;
  const double dlat = (b.latitude - a.latitude) * kRadians;
  const double dlon = (b.longitude - a.longitude) * kRadians;
  const double h = std::sin(dlat / 2) * std::sin(dlat / 2) + std::cos(a.latitude * kRadians) *
                                                                 std::cos(b.latitude * kRadians) * std::sin(dlon / 2) *
                                                                 std::sin(dlon / 2);
  return 2 * 6371 * std::asin(std::min(1.0, std::sqrt(h)));
}

std::string first_form(const std::string& forms) { return forms.substr(0, forms.find('|')); }

namespace {

// Whether a text whose first piece names only regions or counties is written from there inwards
// ("Краснодарский край, г. Сочи", "Norfolk, Norwich"): its last piece names no region or country,
// and a town of the region of one of them.
Result<bool> region_first(GazetteerLookups& lookups, const std::vector<std::string>& encoded) {
  const std::string head = first_form(encoded.front());
  const std::string tail = first_form(encoded.back());
  if (tail.empty() || tail[0] == '~') return false;
  auto regions = lookups.named(head);
  if (!regions) return fail(regions.error());
  auto towns = lookups.named(tail);
  if (!towns) return fail(towns.error());
  bool inside = false;
  for (const auto& town : *towns) {
    if (town.namesake) continue;
    if (town.place.level == "region" || town.place.level == "country" || town.place.level == "historic") return false;
    if (town.place.level != "locality") continue;
    inside |= std::any_of(regions->begin(), regions->end(), [&](const GazetteerLookups::Named& region) {
      return !region.namesake && region.place.country_code == town.place.country_code && region.place.admin1_code &&
             region.place.admin1_code == town.place.admin1_code;
    });
  }
  return inside;
}

// Whether the text is written from the country inwards ("Россия, Заринск", "Denmark, Højer, Tønder"):
// its first piece names only countries and its last a town or county, and no country.
Result<bool> country_first(GazetteerLookups& lookups, const std::vector<std::string>& encoded) {
  if (encoded.size() < 2) return false;
  // (A town of the first piece's country that gave its name up to a division abroad is still a town:
  // "Canada, Ontario, Kingston" ends in the town of Ontario, not the parish of Jamaica.)
  std::set<std::string> first_countries;
  auto levels = [&](const std::string& forms, bool towns_too = false) -> Result<std::set<std::string>> {
    std::set<std::string> out;
    std::string form = first_form(forms);
    if (form.empty() || form[0] == '~') return out;
    auto found = lookups.named(form);
    if (!found) return fail(found.error());
    for (const auto& named : *found) {
      // An Italian province's code counts only beside Italian places (see below).
      if (form.size() == 2 && named.place.country_code == "IT" && named.place.level == "county") continue;
      if (!named.namesake) {
        out.insert(named.place.level);
        if (!towns_too && named.place.level == "country") first_countries.insert(named.place.country_code);
      } else if (towns_too && named.place.level == "locality" && first_countries.contains(named.place.country_code)) {
        out.insert(named.place.level);
      }
    }
    return out;
  };
  auto first = levels(encoded.front());
  if (!first) return fail(first.error());
  if (!first->empty() &&
      std::all_of(first->begin(), first->end(), [](const std::string& l) { return l == "region" || l == "county"; }))
    return region_first(lookups, encoded);
  // A country that a land of older maps is also named after ("Poland", "Russia") is still the country.
  if (!first->contains("country") ||
      std::any_of(first->begin(), first->end(), [](const std::string& l) { return l != "country" && l != "historic"; }))
    return false;
  auto last = levels(encoded.back(), true);
  if (!last) return fail(last.error());
  // Last pieces that name nothing ("Россия, Алтайский край, Кытмановский район", the district not
  // being known) are read by the nearest piece before them that names something.
  for (size_t k = encoded.size() - 1; last->empty() && k-- > 1;) {
    auto before = levels(encoded[k]);
    if (!before) return fail(before.error());
    if (before->empty()) continue;
    return before->contains("region") && !before->contains("country") && !before->contains("historic");
  }
  return !last->contains("country") && !last->contains("historic") &&
         (last->contains("locality") || last->contains("county"));
}

// Edits between two names, a swap of neighbours counting as one.
size_t edits(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// A name given by the larger place it lies by: "Dosson di Casier" (the hamlet Dosson of the comune
// Casier), "Sachsen bei Ansbach", "Ashby near Partney", "Lhota u Kolína". The place and its holder as written; none
// when the form has no such word between two names.
struct ByHolder {
  std::string place, holder;
  // The word has other meanings too ("u" is also German "und"): the holder alone is no reading.
  bool loose = false;
};
std::optional<ByHolder> by_holder(std::string_view form) {
  static constexpr std::string_view kWords[] = {" di ",     " bei ",  " b ",    " near ", " nr ", " nächst ",
                                                " presso ", " près ", " pres ", " by ",   " u ",  " bij "};
  for (std::string_view word : kWords) {
    // The last such word: "San Pietro di Feletto di Treviso" is a place of Treviso.
    size_t at = form.rfind(word);
    if (at == std::string_view::npos || at == 0 || at + word.size() >= form.size()) continue;
    std::string place(form.substr(0, at));
    std::string holder(form.substr(at + word.size()));
    if (joining_word(place) || joining_word(holder) || digits_only(place) || digits_only(holder)) continue;
    return ByHolder{std::move(place), std::move(holder), word == " u " || word == " bij "};
  }
  return std::nullopt;
}

// A country's spelling of its names since a reform, from the spelling before it: the Dutch spellings
// of Indonesian names ("Soerabaja", "Bandoeng", "Tjimahi", "Modjokerto") as Indonesia writes them
// now (Surabaya, Bandung, Cimahi, Mojokerto). Only tried where a later piece names a place of that
// country, and only its places are taken, so a spelling of ours never moves a place abroad.
struct Respelling {
  std::string_view country;
  std::string (*respell)(std::string_view normalized);
};

std::string indonesian_spelling(std::string_view form) {
  std::string out;
  out.reserve(form.size());
  for (size_t i = 0; i < form.size(); ++i) {
    const char c = form[i];
    const char next = i + 1 < form.size() ? form[i + 1] : '\0';
    if (c == 'o' && next == 'e') {
      out += 'u';
      ++i;
    } else if (c == 'd' && next == 'j') {
      out += 'j';
      ++i;
    } else if (c == 't' && next == 'j') {
      out += 'c';
      ++i;
    } else if (c == 'j') {
      out += 'y';
    } else {
      out += c;
    }
  }
  return out;
}

constexpr Respelling kRespellings[] = {{"ID", indonesian_spelling}};

// A country's name with "Republic" after it where another country's name is that name's adjective
// and "Republic" ("Dominica Republic" for the Dominican Republic): that other country, the one whose
// name begins so and ends in "republic" with no more than three letters between.
Result<std::optional<ResolvedPlace>> republic_of(GazetteerLookups& lookups, const std::string& form) {
  constexpr std::string_view kRepublic = " republic";
  if (!form.ends_with(kRepublic) || form.size() <= kRepublic.size()) return std::optional<ResolvedPlace>();
  const std::string stem = form.substr(0, form.size() - kRepublic.size());
  auto named = lookups.named(stem);
  if (!named) return fail(named.error());
  if (std::none_of(named->begin(), named->end(),
                   [](const auto& n) { return !n.namesake && n.place.level == "country"; }))
    return std::optional<ResolvedPlace>();
  auto stmt = lookups.connection().prepare(
      "SELECT DISTINCT n.normalized,n.place_id FROM place_names n JOIN places p ON p.id=n.place_id "
      "WHERE n.normalized > ?1 AND n.normalized < ?2 AND p.level='country' AND n.namesake=0");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, stem);
  stmt->bind(2, stem + '\xFF');
  std::set<std::string> ids;
  while (true) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    const std::string name = stmt->text(0);
    if (!name.ends_with(kRepublic)) continue;
    const size_t between = name.size() - kRepublic.size() - stem.size();
    if (between >= 1 && between <= 3 && name.find(' ', stem.size()) == name.size() - kRepublic.size())
      ids.insert(stmt->text(1));
  }
  if (ids.size() != 1) return std::optional<ResolvedPlace>();
  return lookups.place(*ids.begin());
}

// Pieces that name nothing read again as their writers may have meant them: a country written with
// "Republic" after another's name, and a name in the spelling its country wrote before a reform. The
// first piece that found something so, if any.
Result<std::optional<size_t>> read_again(GazetteerLookups& lookups, const std::vector<std::string>& encoded,
                                         std::vector<Piece>& pieces) {
  std::optional<size_t> first;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string form = encoded[i].substr(0, encoded[i].find('|'));
    if (form.empty() || form[0] == '~' || form[0] == '^' || trivial_piece(encoded[i])) continue;
    if (pieces[i].noise) {
      auto country = republic_of(lookups, form);
      if (!country) return fail(country.error());
      if (*country) {
        pieces[i].found.push_back(Match{std::move(**country), {}, 0});
        pieces[i].noise = false;
        pieces[i].weak = false;
        pieces[i].reread = true;
        if (!first) first = i;
        continue;
      }
    }
    // A state or province written with a letter dropped, doubled or swapped after a town that lies in
    // it ("Longmont, Colrado", "Sherman, Kanas"): that state, where one of the piece before's places
    // lies in it and in no other so written.
    if (pieces[i].noise && i > 0 && form.size() >= 4) {
      std::set<std::string> regions;
      for (const Match& m : pieces[i - 1].found) {
        if (m.namesake || !m.place.admin1_code || (m.place.level != "locality" && m.place.level != "county")) continue;
        regions.insert("admin1:" + m.place.country_code + "." + *m.place.admin1_code);
      }
      std::optional<ResolvedPlace> slip;
      size_t slips = 0;
      for (const std::string& id : regions) {
        auto region = lookups.place(id);
        if (!region) return fail(region.error());
        if (!*region || edits(form, normalize((*region)->name)) != 1) continue;
        slip = std::move(**region);
        ++slips;
      }
      if (slips == 1) {
        pieces[i].found.push_back(Match{std::move(*slip), {}, 0});
        pieces[i].noise = false;
        pieces[i].weak = false;
        pieces[i].reread = true;
        if (!first) first = i;
        continue;
      }
    }
    for (const auto& respelling : kRespellings) {
      auto in_country = [&](const Piece& piece) {
        return std::any_of(piece.found.begin(), piece.found.end(),
                           [&](const Match& m) { return !m.namesake && m.place.country_code == respelling.country; });
      };
      if (in_country(pieces[i])) continue;
      if (std::none_of(pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1, pieces.end(), in_country)) continue;
      const std::string spelled = respelling.respell(form);
      if (spelled == form) continue;
      auto found = lookups.named(spelled);
      if (!found) return fail(found.error());
      bool any = false;
      for (auto& [place, namesake] : *found) {
        if (place.country_code != respelling.country) continue;
        pieces[i].found.push_back(Match{std::move(place), {}, 0, namesake});
        any = true;
      }
      if (!any) continue;
      pieces[i].noise = false;
      pieces[i].weak = false;
      if (!first) first = i;
    }
  }
  return first;
}

// The largest town of Finland or Sweden whose name begins and ends as `form` ("h ki": the letters
// before the colon and those after) with more letters between.
Result<std::optional<ResolvedPlace>> shortened_town(GazetteerLookups& lookups, const std::string& form) {
  const size_t space = form.find(' ');
  if (space == std::string::npos) return std::optional<ResolvedPlace>();
  const std::string first = without_accents(form.substr(0, space)), last = without_accents(form.substr(space + 1));
  std::optional<ResolvedPlace> best;
  int64_t most = -1;
  for (const std::string country : {"FI", "SE"}) {
    auto regions = lookups.towns_by_region(country);
    if (!regions) return fail(regions.error());
    for (const auto& [region, count] : **regions) {
      auto towns = lookups.localities_in(country, region);
      if (!towns) return fail(towns.error());
      for (const auto& town : **towns) {
        if (town.normalized.size() < first.size() + last.size() + 2 || town.normalized.find(' ') != std::string::npos)
          continue;
        const std::string plain = without_accents(town.normalized);
        if (plain.size() < first.size() + last.size() + 2 || !plain.starts_with(first) || !plain.ends_with(last))
          continue;
        auto extra = lookups.extra(town.place.id);
        if (!extra) return fail(extra.error());
        if (extra->population > most) {
          most = extra->population;
          best = town.place;
        }
      }
    }
  }
  return best;
}

// Whether `word` could be `written_short` written out: it begins with the same letter and holds the
// short one's letters in order, accents aside ("wlkp" of "wielkopolski", "t" of "tauber").
bool written_out(std::string_view written_short, std::string_view word) {
  const std::string letters = without_accents(written_short), full = without_accents(word);
  if (letters.empty() || full.empty() || full[0] != letters[0]) return false;
  size_t at = 0;
  for (char c : full) {
    if (at < letters.size() && c == letters[at]) ++at;
  }
  return at == letters.size();
}

// Whether `short_form` is `name` with vowels left out, and perhaps its end: "nrwy" of "norway",
// "fnln" of "finland", "scotlnd" of "scotland"; not "annie" of "argentinie".
bool letters_of(std::string_view short_form, std::string_view name) {
  size_t at = 0;
  for (char c : name) {
    if (at == short_form.size()) break;
    if (short_form[at] == c) {
      ++at;
    } else if (std::string_view("aeiouy").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return at == short_form.size();
}

// The country that a last piece the gazetteer does not know writes short: its name's first letters
// ("Denm", "Norw.", "Ire") or its letters with some left out ("Nrwy", "Fnln", "Scotlnd"), where the
// form so read names one country and no division or land of older maps ("Col" is as likely
// Colorado as Colombia); or its name with one slip ("Belqique"), where a place before it lies in
// that country.
Result<std::optional<ResolvedPlace>> shortened_country(GazetteerLookups& lookups, const std::string& form,
                                                       const std::set<std::string>& countries_before) {
  const std::string written = without_accents(form);
  const auto latin = [](std::string_view word) {
    return std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  };
  if (written.size() < 3 || !latin(written)) return std::optional<ResolvedPlace>();
  auto names = lookups.land_names();
  if (!names) return fail(names.error());
  std::set<std::string> short_of, slip_of;
  bool rival = false;
  for (const auto& land : **names) {
    const std::string& name = land.name;
    if (name.size() < 5 || !latin(name)) continue;
    const bool shortened =
        name.size() > written.size() &&
        (name.starts_with(written) || (written.size() >= 4 && written[0] == name[0] &&
                                       2 * written.size() >= name.size() && letters_of(written, name)));
    // A region whose name holds the letters is as likely meant, however long its name ("Mssc" is
    // Massachusetts as much as Messico).
    const bool region_too = !land.country && written.size() >= 4 && written[0] == name[0] && letters_of(written, name);
    if (shortened || region_too) {
      if (land.country && shortened)
        short_of.insert(land.id);
      else
        rival = true;
    } else if (land.country && written.size() >= 6 && name.size() + 1 >= written.size() &&
               written.size() + 1 >= name.size() && edits(written, name) == 1) {
      slip_of.insert(land.id);
    }
  }
  std::string id;
  if (!rival && short_of.size() == 1) id = *short_of.begin();
  if (short_of.empty() && slip_of.size() == 1) id = *slip_of.begin();
  if (id.empty()) return std::optional<ResolvedPlace>();
  auto place = lookups.place(id);
  if (!place) return fail(place.error());
  if (!*place) return std::optional<ResolvedPlace>();
  if (short_of.empty() && !countries_before.contains((*place)->country_code)) return std::optional<ResolvedPlace>();
  return place;
}

}  // namespace

Result<ReadPieces> read_pieces(GazetteerLookups& lookups, const std::vector<std::string>& encoded_as_written) {
  // The pieces written in brackets after another, without their mark.
  std::vector<std::string> written = encoded_as_written;
  std::vector<bool> bracketed(written.size(), false);
  for (size_t i = 0; i < written.size(); ++i) {
    if (!written[i].empty() && written[i].front() == kBracketMark) {
      written[i].erase(0, 1);
      bracketed[i] = true;
    }
  }
  auto reversed = country_first(lookups, written);
  if (!reversed) return fail(reversed.error());
  ReadPieces out;
  if (*reversed) {
    std::reverse(written.begin(), written.end());
    std::reverse(bracketed.begin(), bracketed.end());
  }
  out.encoded = std::move(written);
  const std::vector<std::string>& encoded = out.encoded;
  std::vector<Piece>& pieces = out.pieces;
  pieces.resize(encoded.size());
  for (size_t i = 0; i < pieces.size(); ++i) pieces[i].bracket = bracketed[i];
  bool& seen_strong = out.seen_strong;
  size_t& first_strong = out.first_strong;
  for (size_t i = 0; i < encoded.size(); ++i) {
    Piece& piece = pieces[i];
    std::vector<std::string> strong, weak, by_kind, held, shortened, romanized, cut_short, river_short;
    size_t start = 0;
    while (start <= encoded[i].size()) {
      size_t bar = encoded[i].find('|', start);
      if (bar == std::string::npos) bar = encoded[i].size();
      std::string form = encoded[i].substr(start, bar - start);
      if (!form.empty() && form[0] == '~') {
        weak.push_back(form.substr(1));
      } else if (!form.empty() && form[0] == '^') {
        held.push_back(form.substr(1));
      } else if (!form.empty() && form[0] == '=') {
        by_kind.push_back(form.substr(1));
      } else if (!form.empty() && form[0] == '*') {
        shortened.push_back(form.substr(1));
      } else if (!form.empty() && form[0] == '%') {
        romanized.push_back(form.substr(1));
      } else if (!form.empty() && form[0] == '+') {
        cut_short.push_back(form.substr(1));
      } else if (!form.empty() && form[0] == '>') {
        river_short.push_back(form.substr(1));
      } else if (!form.empty()) {
        strong.push_back(form);
      }
      start = bar + 1;
    }
    const auto only_building = [](const std::string& form) {
      const auto words = words_of(form);
      // (A division named by such a word is a division: "Hall County", "Church Township".)
      static constexpr std::string_view kDivisions[] = {"county", "co", "cty", "township", "twp"};
      if (words.size() >= 2 &&
          std::find(std::begin(kDivisions), std::end(kDivisions), words.back()) != std::end(kDivisions))
        return false;
      return !words.empty() && std::all_of(words.begin(), words.end(),
                                           [](const std::string& w) { return building_word(w) || digits_only(w); });
    };
    if (strong.empty() || (encoded.size() > 1 && joining_word(strong.front())) || unknown_word(strong.front()) ||
        only_building(strong.front()) || std::all_of(strong.front().begin(), strong.front().end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c)) || c == ' ';
        })) {
      piece.noise = true;
      continue;
    }
    auto look = [&](std::string form, bool is_weak) -> Status {
      for (std::string_view prefix : {"near ", "nr "}) {
        if (form.starts_with(prefix) && form.size() > prefix.size()) {
          form = form.substr(prefix.size());
          piece.near = true;
        }
      }
      auto found = lookups.named(form);
      if (!found) return fail(found.error());
      for (auto& [place, namesake] : *found) {
        if (std::any_of(piece.found.begin(), piece.found.end(), [&](const Match& m) { return m.place.id == place.id; }))
          continue;
        piece.found.push_back(Match{std::move(place), {}, 0, namesake});
      }
      if (!piece.found.empty()) piece.weak = is_weak;
      return {};
    };
    // "Neustadt a.d. Aisch", "Rothenburg o.d.T.", "Weißenburg i. Bay.": the names of as many words
    // whose first is the town's and whose others begin as the short words do and hold their letters in
    // order (Neustadt an der Aisch), before the town's name alone, which its namesakes share. Not exact.
    for (const auto& form : river_short) {
      const auto written_words = words_of(form);
      if (written_words.size() < 2) continue;
      auto names = lookups.names_starting(written_words[0] + " " + written_words[1].substr(0, 1), 200);
      if (!names) return fail(names.error());
      for (const auto& name : *names) {
        const auto name_words = words_of(name);
        if (name_words.size() != written_words.size()) continue;
        bool fits = name_words[0] == written_words[0];
        for (size_t w = 1; fits && w < name_words.size(); ++w) fits = written_out(written_words[w], name_words[w]);
        if (!fits) continue;
        if (auto st = look(name, false); !st) return fail(st.error());
      }
      if (!piece.found.empty()) piece.reread = true;
    }
    for (const auto& form : strong) {
      if (!piece.found.empty()) break;
      if (auto st = look(form, false); !st) return fail(st.error());
    }
    // A name written with some of its accents and not others, or with other ones ("Margny-les-
    // Compiègne" for Margny-lès-Compiègne, "OrlÈans") is the place whose own accented name it is once
    // every accent is dropped; not a place abroad written without them (Kąty is no Katy). An answer
    // of it is not exact.
    if (piece.found.empty() && !strong.empty()) {
      const std::string plain = without_accents(strong.front());
      if (plain != strong.front()) {
        if (auto st = look(plain, false); !st) return fail(st.error());
        // (Or a place whose own name bears accents, known also by a form without them: "Prešovský
        // kraj" is the region GeoNames calls "Presovsky kraj".)
        std::erase_if(piece.found, [&](const Match& m) {
          const std::string own = normalize(m.place.name);
          const bool accented = without_accents(own) != own;
          return own == plain || (without_accents(own) != plain && !accented);
        });
        if (!piece.found.empty()) piece.reread = true;
      }
    }
    // A Cyrillic name the gazetteer holds only in Latin letters: a place of a land that writes or
    // wrote Cyrillic ("Гора" is no Góra of Poland); one elsewhere only where the rest of the text
    // bears it out ("Ґдиня (Польща)").
    for (const auto& form : romanized) {
      if (!piece.found.empty()) break;
      static const std::set<std::string_view> kCyrillicLands = {"RU", "UA", "BY", "KZ", "KG", "TJ", "UZ",
                                                                "TM", "AZ", "AM", "GE", "MD", "LT", "LV",
                                                                "EE", "BG", "RS", "MK", "ME", "BA", "MN"};
      if (auto st = look(form, false); !st) return fail(st.error());
      const auto abroad = [&](const Match& m) { return !kCyrillicLands.contains(m.place.country_code); };
      if (std::all_of(piece.found.begin(), piece.found.end(), abroad)) {
        piece.weak = !piece.found.empty();
      } else {
        std::erase_if(piece.found, abroad);
      }
    }
    // "Gorzów Wlkp.": the names that begin with the words before the short one and go on with a word
    // that begins with its first letter and holds its other letters in order (Gorzów Wielkopolski).
    // Not exact.
    for (const auto& form : cut_short) {
      if (!piece.found.empty()) break;
      const size_t space = form.rfind(' ');
      if (space == std::string::npos || space + 1 >= form.size()) continue;
      const std::string written_short = form.substr(space + 1);
      size_t first_letter = 1;
      while (space + 1 + first_letter < form.size() && (form[space + 1 + first_letter] & 0xC0) == 0x80) ++first_letter;
      auto names = lookups.names_starting(form.substr(0, space + 1 + first_letter), 200);
      if (!names) return fail(names.error());
      const size_t words = words_of(form).size(), letters = without_accents(written_short).size();
      for (const auto& name : *names) {
        const auto name_words = words_of(name);
        if (name_words.size() != words) continue;
        if (without_accents(name_words.back()).size() <= letters || !written_out(written_short, name_words.back()))
          continue;
        if (auto st = look(name, false); !st) return fail(st.error());
      }
      if (!piece.found.empty()) piece.reread = true;
    }
    // "Everghem", "Maldeghem", "Vechmael", "Thielt": a Flemish or Dutch name in the spelling of the
    // older records ("gh" for "g", "ae" for "aa", "ck" for "k", "th" for "t"), a place of Belgium or the
    // Netherlands as it is spelt now. Not exact.
    if (piece.found.empty() && !strong.empty()) {
      std::string modern;
      const std::string& old = strong.front();
      for (size_t at = 0; at < old.size();) {
        const std::string_view rest = std::string_view(old).substr(at);
        const bool word_start = at == 0 || old[at - 1] == ' ' || old[at - 1] == '-';
        if (rest.starts_with("gh")) {
          modern += 'g';
          at += 2;
        } else if (rest.starts_with("ae")) {
          modern += "aa";
          at += 2;
        } else if (rest.starts_with("ck")) {
          modern += 'k';
          at += 2;
        } else if (word_start && rest.starts_with("th")) {
          modern += 't';
          at += 2;
        } else {
          modern += old[at++];
        }
      }
      if (modern != old) {
        if (auto st = look(modern, false); !st) return fail(st.error());
        std::erase_if(piece.found,
                      [](const Match& m) { return m.place.country_code != "BE" && m.place.country_code != "NL"; });
        if (!piece.found.empty()) piece.reread = true;
      }
    }
    // "Scillla": a letter struck three times in a row is a slip of the keys for two. Not exact.
    if (piece.found.empty() && !strong.empty()) {
      std::string collapsed;
      for (char c : strong.front()) {
        const size_t n = collapsed.size();
        if (n >= 2 && std::isalpha(static_cast<unsigned char>(c)) && collapsed[n - 1] == c && collapsed[n - 2] == c)
          continue;
        collapsed += c;
      }
      if (collapsed != strong.front()) {
        if (auto st = look(collapsed, false); !st) return fail(st.error());
        if (!piece.found.empty()) piece.reread = true;
      }
    }
    // "Dosson di Casier": the place where it lies by its holder, else the holder itself. A namesake of
    // the place elsewhere is no reading of it ("Sant'Elena di Silea" is not the Sant'Elena near Padua).
    if (piece.found.empty() && !strong.empty() && !dedicated_church(strong.front())) {
      if (auto split = by_holder(strong.front())) {
        auto holders = lookups.named(split->holder);
        if (!holders) return fail(holders.error());
        auto places = lookups.named(split->place);
        if (!places) return fail(places.error());
        constexpr double kByItsHolderKm = 20;
        for (auto& [place, namesake] : *places) {
          if (is_division(place)) continue;
          const bool by = std::any_of(holders->begin(), holders->end(), [&](const auto& h) {
            return !h.namesake && h.place.country_code == place.country_code &&
                   distance_km(h.place, place) <= kByItsHolderKm;
          });
          if (by) piece.found.push_back(Match{std::move(place), {}, 0, false});
        }
        if (piece.found.empty() && !split->loose) {
          for (auto& [place, namesake] : *holders) piece.found.push_back(Match{std::move(place), {}, 0, namesake});
          piece.holder_only = !piece.found.empty();
        }
      }
    }
    // "Tichau (Tychy)": the other name in brackets, where the piece's own is unknown; an answer of
    // it is not exact, for the name before it was not read.
    if (piece.found.empty()) {
      for (const auto& form : held) {
        if (auto st = look(form, false); !st) return fail(st.error());
        if (!piece.found.empty()) {
          piece.holder_only = true;
          break;
        }
      }
    }
    if (piece.found.empty()) {
      for (const auto& form : weak) {
        if (auto st = look(form, true); !st) return fail(st.error());
      }
    }
    if (piece.found.empty()) {
      for (const auto& form : by_kind) {
        if (auto st = look(form, true); !st) return fail(st.error());
        // Only under the place's own name: "Parish of Killean" is no other spelling of Killeen.
        piece.by_kind =
            !piece.found.empty() && std::all_of(piece.found.begin(), piece.found.end(), [&](const Match& m) {
              return without_accents(normalize(m.place.name)) == without_accents(form);
            });
        if (!piece.found.empty()) break;
      }
    }
    // "H:ki", "L:ranta": Finnish and Swedish records shorten a well-known town's name to its first
    // letter and its ending; the largest town of those countries so written is meant.
    if (piece.found.empty()) {
      for (const auto& form : shortened) {
        auto town = shortened_town(lookups, form);
        if (!town) return fail(town.error());
        if (*town) {
          piece.found.push_back(Match{std::move(**town), {}, 0, false});
          piece.reread = true;
          break;
        }
      }
    }
    // A last code of three letters that names only a British or Irish county ("DEN", "KEN") is that
    // county beside a place of those islands; beside none, it is the writer's shortening of a
    // country ("Copenhagen, Den" is in Denmark, not Denbighshire).
    if (!piece.found.empty() && i > 0 && i + 1 == encoded.size() && !strong.empty() && strong.front().size() == 3 &&
        std::all_of(piece.found.begin(), piece.found.end(), [](const Match& m) {
          return m.place.level == "county" && (m.place.country_code == "GB" || m.place.country_code == "IE");
        })) {
      bool isles = false;
      for (size_t j = 0; j < i; ++j) {
        for (const auto& m : pieces[j].found)
          isles |= !m.namesake && (m.place.country_code == "GB" || m.place.country_code == "IE");
      }
      if (!isles) piece.found.clear();
    }
    if (piece.found.empty() && i > 0 && i + 1 == encoded.size() && !strong.empty() && !trivial_piece(encoded[i])) {
      std::set<std::string> countries_before;
      for (size_t j = 0; j < i; ++j) {
        for (const auto& m : pieces[j].found) {
          if (!m.namesake) countries_before.insert(m.place.country_code);
        }
      }
      auto country = shortened_country(lookups, strong.front(), countries_before);
      if (!country) return fail(country.error());
      if (*country) {
        piece.found.push_back(Match{std::move(**country), {}, 0, false});
        piece.reread = true;
      }
    }
    if (!piece.found.empty() && !piece.weak && !seen_strong) {
      seen_strong = true;
      first_strong = i;
    }
    if (piece.found.empty()) piece.noise = true;
  }

  // An Italian province's two-letter code ("Sciacca, AG") is read so only beside another Italian
  // place of the text: "Lebanon, CT" is in Connecticut, not the province of Catania. The same holds
  // when the text's order is read.
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (first_form(encoded[i]).size() != 2) continue;
    auto italian = [](const Match& m) { return m.place.country_code == "IT" && m.place.level == "county"; };
    if (std::none_of(pieces[i].found.begin(), pieces[i].found.end(), italian)) continue;
    bool beside = false;
    for (size_t j = 0; j < pieces.size(); ++j) {
      if (j == i || first_form(encoded[j]).size() == 2) continue;
      beside |= std::any_of(pieces[j].found.begin(), pieces[j].found.end(),
                            [](const Match& m) { return m.place.country_code == "IT"; });
    }
    if (beside) continue;
    std::erase_if(pieces[i].found, italian);
    if (pieces[i].found.empty()) pieces[i].noise = true;
  }

  // A French department written by its number ("Lyon (69)", "Chartres, 28, Eure-et-Loir"), or by the
  // first digits of a commune's code or postcode (", Nantes, 44109, Loire-Atlantique"), beside a
  // French place of the text.
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string form = first_form(encoded[i]);
    if (!pieces[i].noise || form.empty() || !digits_only(form) || form.find(' ') != std::string::npos) continue;
    std::string department;
    if (form.size() == 2 || form.size() == 3)
      department = form;
    else if (form.size() == 5)
      department = form.substr(0, form.starts_with("97") ? 3 : 2);
    else
      continue;
    // Not where another piece names a region or country elsewhere ("Paris, Texas, 75460").
    bool french = false, elsewhere = false;
    for (size_t j = 0; j < pieces.size(); ++j) {
      if (j == i) continue;
      const auto in_france = [](const Match& m) { return m.place.country_code == "FR"; };
      french |= std::any_of(pieces[j].found.begin(), pieces[j].found.end(),
                            [&](const Match& m) { return in_france(m) && m.place.level == "locality"; });
      if (std::any_of(pieces[j].found.begin(), pieces[j].found.end(), in_france)) continue;
      elsewhere |= std::any_of(pieces[j].found.begin(), pieces[j].found.end(), [](const Match& m) {
        return !m.namesake && (m.place.level == "region" || m.place.level == "country");
      });
    }
    if (!french || elsewhere) continue;
    auto found = lookups.named(department);
    if (!found) return fail(found.error());
    for (auto& [place, namesake] : *found) {
      if (place.country_code == "FR" && place.level == "county")
        pieces[i].found.push_back(Match{std::move(place), {}, 0});
    }
    if (!pieces[i].found.empty()) pieces[i].noise = false;
  }

  // A town that gave its bare name to a larger place elsewhere is still found under its name and
  // region ("Santa Fe" and "New Mexico"), once the text names that region.
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (encoded[i].empty() || (pieces[i].noise && encoded[i].find('|') == std::string::npos && encoded[i][0] == '~'))
      continue;
    std::string own = encoded[i].substr(0, encoded[i].find('|'));
    if (own.empty() || own[0] == '~' || joining_word(own)) continue;
    std::set<std::string> tried;
    for (size_t j = i + 1; j < pieces.size(); ++j) {
      for (const auto& m : pieces[j].found) {
        if (m.place.level != "region" && m.place.level != "country") continue;
        std::string longer = own + " " + normalize(m.place.name);
        if (!tried.insert(longer).second) continue;
        auto found = lookups.named_places(longer);
        if (!found) return fail(found.error());
        for (auto& place : *found) {
          if (is_division(place)) continue;
          // Found under its own longer name, a namesake is that name's place.
          auto same = std::find_if(pieces[i].found.begin(), pieces[i].found.end(),
                                   [&](const Match& x) { return x.place.id == place.id; });
          if (same != pieces[i].found.end()) {
            same->namesake = false;
            continue;
          }
          pieces[i].found.push_back(Match{std::move(place), {}, 0});
          pieces[i].noise = false;
          pieces[i].weak = false;
        }
      }
    }
  }

  // A name found nowhere may be misspelt ("Stony Creak, Ontario"): the one town of the division that a
  // later piece names whose name is a letter or two away is tried, never a town elsewhere, so a
  // slip of the pen cannot move a person abroad.
  // A name found only outside that division is tried there too, written with its words run together
  // or apart ("Starigrad, Hvar": Stari Grad on Hvar, not the Starigrad of another county).
  for (size_t i = 0; i < pieces.size(); ++i) {
    const bool unfound = pieces[i].noise;
    if ((!unfound && pieces[i].found.empty()) || trivial_piece(encoded[i])) continue;
    std::string form = encoded[i].substr(0, encoded[i].find('|'));
    if (form.empty() || form[0] == '~' || form.size() < 5 || digits_only(form)) continue;
    // The divisions of the first later piece that names no more than two ("Kent" names counties in
    // five states as well as England's; "England" only England).
    std::set<std::pair<std::string, std::string>> divisions;
    for (size_t j = i + 1; j < pieces.size(); ++j) {
      divisions.clear();
      for (const auto& m : pieces[j].found) {
        // A name found elsewhere is also tried in the region of a town named after it ("Starigrad,
        // Hvar": the island's town).
        const bool level =
            m.place.level == "region" || m.place.level == "county" || (!unfound && m.place.level == "locality");
        if (level && m.place.admin1_code && !m.namesake) divisions.emplace(m.place.country_code, *m.place.admin1_code);
      }
      if (!divisions.empty() && divisions.size() <= 2) break;
    }
    if (!unfound) {
      const bool inside = std::any_of(pieces[i].found.begin(), pieces[i].found.end(), [&](const Match& m) {
        return !m.place.admin1_code || divisions.contains({m.place.country_code, *m.place.admin1_code});
      });
      if (divisions.empty() || divisions.size() > 2 || inside) continue;
    }
    // A letter or two in one word of the name: each word as written is the town's word, or one
    // letter added, dropped, changed or swapped ("Stony Creak" for Stoney Creek); a made-up name
    // two letters from a real town's is no slip ("Unknownville" is no Unionville).
    const auto written = words_of(form);
    auto slip = [&](const std::string& name) -> std::optional<size_t> {
      const auto words = words_of(name);
      if (words.size() != written.size()) return std::nullopt;
      size_t total = 0;
      for (size_t w = 0; w < words.size(); ++w) {
        const size_t n = edits(written[w], words[w]);
        if (n > 1 || (n == 1 && (written[w].size() < 4 || written[w][0] != words[w][0]))) return std::nullopt;
        total += n;
      }
      return total;
    };
    // A country of few towns is searched as a division is, for one letter slipped in a long name
    // ("Christchurh, NZL"); a larger one has too many towns a letter apart.
    constexpr size_t kFewTowns = 2500;
    bool country_wide = false;
    if (divisions.empty()) {
      std::set<std::string> countries;
      for (size_t j = i + 1; j < pieces.size(); ++j) {
        for (const auto& m : pieces[j].found)
          if (m.place.level == "country" && !m.namesake) countries.insert(m.place.country_code);
      }
      if (countries.size() != 1) continue;
      const std::string plain = without_accents(form);
      if (plain != form) {
        // Where a later piece names only a country, a name written with other accents than its
        // town's ("Stjördal, Norge" for Stjørdal, typed with the Swedish and German letter) is that
        // country's town of the same letters once the accents are dropped.
        auto found = lookups.named_places(plain);
        if (!found) return fail(found.error());
        // The town of those letters, else the municipality ("Öyer, Norge" for Øyer).
        std::vector<ResolvedPlace> same, municipalities;
        for (auto& place : *found) {
          if (place.country_code != *countries.begin()) continue;
          if (place.level == "locality") same.push_back(std::move(place));
          if (place.level == "county") municipalities.push_back(std::move(place));
        }
        if (same.empty()) same = std::move(municipalities);
        if (same.size() != 1) continue;
        pieces[i].found.push_back(Match{std::move(same.front()), {}, 0});
        pieces[i].noise = false;
        pieces[i].weak = true;
        continue;
      }
      if (!unfound || form.size() < 6) continue;
      auto held = lookups.towns_by_region(*countries.begin());
      if (!held) return fail(held.error());
      size_t towns = 0;
      for (const auto& [code, count] : **held) towns += count;
      if (towns > kFewTowns) {
        // A larger one has too many, but few divisions and large cities: one letter slipped in one of
        // their names is read so ("Saint Petersberg, Russia", "Pennsylvannia, US").
        auto large = lookups.large_places_in(*countries.begin());
        if (!large) return fail(large.error());
        std::vector<ResolvedPlace> slipped;
        for (const auto& town : **large) {
          const auto n = slip(town.normalized);
          if (n && *n == 1) slipped.push_back(town.place);
        }
        if (slipped.size() == 1) {
          pieces[i].found.push_back(Match{std::move(slipped.front()), {}, 0});
          pieces[i].noise = false;
          pieces[i].weak = true;
          pieces[i].reread = true;
        }
        continue;
      }
      for (const auto& [code, count] : **held) divisions.emplace(*countries.begin(), code);
      country_wide = true;
    }
    if (divisions.size() > 2 && !country_wide) continue;
    std::vector<ResolvedPlace> nearest;
    size_t best = written.size() + 1;
    // A name written with accents its place does not carry ("Édéa" for Edéa), or without those it
    // does: the same letters once both drop them, which no slip of the pen comes closer to.
    const std::string plain = without_accents(form);
    auto run_together = [](std::string text) {
      std::erase(text, ' ');
      return text;
    };
    const std::string joined = run_together(plain);
    // The name with "St" written out, as a commune's name has it ("St Die" for Saint-Dié-des-Vosges).
    std::string written_out = plain;
    if (written_out.starts_with("st ")) written_out = "saint " + written_out.substr(3);
    if (written_out.starts_with("ste ")) written_out = "sainte " + written_out.substr(4);
    std::vector<ResolvedPlace> same_letters, longer;
    // A name known only abroad, beside a division of few towns it has no town of, is read as a slip
    // too ("Waverly, Nova Scotia" for Waverley: Waverly lies in the United States).
    // (Not after a piece that named a place: "Campbeltown, Kintyre" names the peninsula; nor beside a
    // land of older maps, whose towns now lie abroad: "Stettin, Pommern".)
    const bool named_before = std::any_of(pieces.begin(), pieces.begin() + i,
                                          [](const Piece& p) { return !p.noise && !p.weak && !p.found.empty(); }) ||
                              std::any_of(pieces.begin() + i + 1, pieces.end(), [](const Piece& p) {
                                return std::any_of(p.found.begin(), p.found.end(),
                                                   [](const Match& m) { return m.place.level == "historic"; });
                              });
    bool abroad_only = !unfound && !country_wide && !named_before &&
                       std::none_of(pieces[i].found.begin(), pieces[i].found.end(), [&](const Match& m) {
                         return !m.namesake && std::any_of(divisions.begin(), divisions.end(), [&](const auto& d) {
                           return d.first == m.place.country_code;
                         });
                       });
    if (abroad_only) {
      size_t towns = 0;
      for (const auto& [country, admin1] : divisions) {
        auto held = lookups.towns_by_region(country);
        if (!held) return fail(held.error());
        for (const auto& [code, count] : **held) towns += code == admin1 ? count : 0;
      }
      abroad_only = towns <= kFewTowns;
    }
    // A building's word written apart is the building ("Christ Church, Spitalfields" is no
    // Christchurch).
    const bool building = written.size() > 1 && (written.back() == "church" || written.back() == "chapel" ||
                                                 written.back() == "cathedral" || written.back() == "abbey");
    for (const auto& [country, admin1] : divisions) {
      auto towns = lookups.localities_in(country, admin1);
      if (!towns) return fail(towns.error());
      for (const auto& town : **towns) {
        const std::string& name = town.normalized;
        if (name != form && !building && name.size() + 4 >= plain.size() && plain.size() + 4 >= name.size() &&
            run_together(without_accents(name)) == joined) {
          same_letters.push_back(town.place);
          continue;
        }
        if (!unfound && !abroad_only) continue;
        // A French commune named by the first part of its name, as before a merger or a renaming
        // ("Châlons, Marne" for Châlons-en-Champagne, "Carhaix, Finistère" for Carhaix-Plouguer),
        // where no other town there begins so.
        if (country == "FR" && unfound && name.size() > form.size() + 2 && !country_wide) {
          const std::string folded = without_accents(name);
          if (folded.size() > written_out.size() && folded.starts_with(written_out) &&
              folded[written_out.size()] == ' ')
            longer.push_back(town.place);
        }
        // A slip of the pen seldom touches a word's first letter ("Tower Green" is no Seer Green).
        if (name.empty() || name[0] != form[0] || name.size() + 3 < form.size() || form.size() + 3 < name.size())
          continue;
        const auto slipped = slip(name);
        if (!slipped || *slipped == 0) continue;
        const size_t n = *slipped;
        if (n < best) {
          best = n;
          nearest.clear();
        }
        if (n == best) nearest.push_back(town.place);
      }
    }
    if (!same_letters.empty()) nearest = std::move(same_letters);
    if (nearest.empty() && longer.size() == 1) nearest = std::move(longer);
    if (nearest.size() != 1 || (country_wide && same_letters.empty() && best > 1)) continue;
    pieces[i].found.push_back(Match{std::move(nearest.front()), {}, 0});
    if (!unfound) {
      pieces[i].reread = true;
      continue;
    }
    pieces[i].noise = false;
    pieces[i].weak = true;
  }

  auto again = read_again(lookups, encoded, pieces);
  if (!again) return fail(again.error());
  if (*again && (!seen_strong || **again < first_strong)) {
    seen_strong = true;
    first_strong = **again;
  }

  for (auto& piece : pieces) {
    for (auto& m : piece.found) {
      auto extra = lookups.extra(m.place.id);
      if (!extra) return fail(extra.error());
      m.parent = std::move(extra->parent_id);
      m.population = extra->population;
      m.reach_km = extra->reach_km;
    }
  }
  return out;
}

}  // namespace places::matching_detail
