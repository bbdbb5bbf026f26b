/*
 * Finds the gazetteer database, opens it read-only and answers place questions from it. normalize
 * folds free text to the lower-case, single-spaced form the gazetteer's names are stored under,
 * and without_accents folds it further. Every place row is read through row_to_place, which checks
 * each column's storage class. GazetteerLookups prepares each statement on first use, keeps it for
 * reuse and caches per-country lists for the object's life, while land names are shared across the
 * whole program. search is the one-shot path: its own connection, a prefix range query, then a
 * label for each result.
 */
#include "places/gazetteer.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <tuple>
#include <unordered_set>

#include "base/program.h"

namespace fs = std::filesystem;

Result<Gazetteer> Gazetteer::from_app() {
  auto dir = base::program_dir();
  // The resource directory's error text is kept, after a prefix saying which step failed.
  if (!dir) return fail("Could not find the program's resource directory: " + dir.error());
  return from_resource_dir(*dir, base::own_build_tree(*dir));
}

Result<Gazetteer> Gazetteer::from_resource_dir(const fs::path& resource_dir, const fs::path& build_dir) {
  // Tried in this order; the first regular file wins.
  const fs::path candidates[] = {
      resource_dir / "resources" / "gazetteer.sqlite",
      resource_dir / "gazetteer.sqlite",
      base::installed_data_dir(resource_dir) / "gazetteer.sqlite",
      build_dir / "resources" / "gazetteer.sqlite",
  };
  for (const auto& candidate : candidates) {
    // An empty build folder (a program outside its build tree) must not turn into a path
    // relative to wherever the program happens to be started.
    if (!candidate.is_absolute()) continue;
    std::error_code ec;
    // The error_code form keeps an unreadable folder from throwing; such a candidate is simply
    // passed over.
    if (fs::is_regular_file(candidate, ec)) return Gazetteer{candidate};
  }
  return fail(places::kMissingGazetteer);
}

Result<db::Connection> Gazetteer::connection() const {
  // Called before each open.
  db::configure_sqlite();
  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
  db::Connection conn(handle);
  if (rc != SQLITE_OK) {
    // sqlite3_open_v2 may hand back a handle even on failure, and that handle's message is more
    // precise. Without a handle, only the generic text for the code is left.
    std::string text = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
    return fail(text);
  }
  return conn;
}

namespace places {

void to_json(nlohmann::ordered_json& out, const GazetteerPlace& place) {
  // ordered_json keeps the keys in this order, longitude before latitude.
  out = nlohmann::ordered_json{
      {"id", place.id},
      {"name", place.name},
      {"label", place.label},
      {"level", place.level},
      {"countryCode", place.country_code},
      {"longitude", place.longitude},
      {"latitude", place.latitude},
  };
}

namespace {

bool is_letter_or_digit(UChar32 c) {
  // The alphabetic property covers letters and the marks that belong to them. Of everything else,
  // only the three number categories count, so punctuation, spaces and symbols all separate words.
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER: return true;
    default: return false;
  }
}

// The full lower-case mapping of one character, without language rules, appended as UTF-8.
void append_lower(UChar32 c, std::string& out) {
  UChar source[2];
  int32_t source_length = 0;
  // One code point takes at most two UTF-16 units, which is all that source holds.
  U16_APPEND_UNSAFE(source, source_length, c);
  UChar lowered[8];
  UErrorCode status = U_ZERO_ERROR;
  // An empty locale means no language-specific rules apply. The buffer leaves room for a mapping
  // that yields several units, and on failure the character is dropped.
  int32_t length = u_strToLower(lowered, 8, source, source_length, "", &status);
  if (U_FAILURE(status)) length = 0;
  for (int32_t i = 0; i < length;) {
    UChar32 mapped;
    U16_NEXT(lowered, i, length, mapped);
    char bytes[4];
    int32_t n = 0;
    UBool error = false;
    // A code point that cannot be written as UTF-8 adds nothing.
    U8_APPEND(bytes, n, 4, mapped, error);
    if (!error) out.append(bytes, static_cast<size_t>(n));
  }
}

}  // namespace

// A run of separators becomes one space, and only between two kept characters, so no space leads
// and none trails. For example, "  St. Mary's--Town " becomes "st mary s town".
std::string normalize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    // U8_NEXT always advances i, even past an invalid sequence.
    U8_NEXT(bytes, i, length, c);
    // Invalid UTF-8 reads as a negative value and counts as "another character": a separator.
    if (c >= 0 && is_letter_or_digit(c)) {
      if (pending_space && !out.empty()) out.push_back(' ');
      pending_space = false;
      // Romanian s and t with the comma below, as Romanian is written, are the same letters as the
      // older forms with the cedilla that much data still has ("Brașov", "Braşov").
      if (c >= 0x0218 && c <= 0x021B) c = c == 0x0218 ? 0x015E : c == 0x0219 ? 0x015F : c == 0x021A ? 0x0162 : 0x0163;
      append_lower(c, out);
    } else {
      pending_space = true;
    }
  }
  return out;
}

// Decomposes to NFD, drops every non-spacing mark and spells the letters that do not decompose
// with plain ones: "łódź" gives "lodz" and "ß" gives "ss". Any ICU failure returns the text as it
// came.
std::string without_accents(std::string_view normalized) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* decompose = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return std::string(normalized);
  const icu::UnicodeString decomposed = decompose->normalize(
      icu::UnicodeString::fromUTF8(icu::StringPiece(normalized.data(), normalized.size())), status);
  if (U_FAILURE(status)) return std::string(normalized);
  // Only lower-case forms are listed, so the input should already be normalized; an upper-case "Ł"
  // would pass through unchanged.
  static const std::map<UChar32, std::string_view> kPlain = {{u'ł', "l"},  {u'ø', "o"}, {u'đ', "d"}, {u'ß', "ss"},
                                                             {u'æ', "ae"}, {u'ı', "i"}, {u'œ', "oe"}};
  std::string plain;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    // Steps by the character's UTF-16 length, so a character outside the basic plane is read once,
    // not twice.
    i += U16_LENGTH(c);
    if (u_charType(c) == U_NON_SPACING_MARK) continue;
    if (auto it = kPlain.find(c); it != kPlain.end()) {
      plain += it->second;
    } else {
      icu::UnicodeString(c).toUTF8String(plain);
    }
  }
  return plain;
}

namespace {

// Any other type, SQLITE_NULL included, is named null.
const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "an integer";
    case SQLITE_FLOAT: return "a real number";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "a blob";
    default: return "null";
  }
}

// Gives a message such as "Column name (index 2) holds an integer where text was expected".
Status wrong_class(const db::Statement& row, int column, const char* wanted) {
  const char* name = sqlite3_column_name(row.get(), column);
  return fail("Column " + std::string(name ? name : "?") + " (index " + std::to_string(column) + ") holds " +
              storage_class_name(sqlite3_column_type(row.get(), column)) + " where " + wanted + " was expected");
}

Result<std::string> text_column(const db::Statement& row, int column) {
  // Strict: an integer or real stored where text is wanted is refused, not converted.
  if (sqlite3_column_type(row.get(), column) != SQLITE_TEXT) {
    auto status = wrong_class(row, column, "text");
    return fail(status.error());
  }
  return row.text(column);
}

Result<std::optional<std::string>> optional_text_column(const db::Statement& row, int column) {
  int type = sqlite3_column_type(row.get(), column);
  // NULL is the only other class allowed, and it reads as none.
  if (type == SQLITE_NULL) return std::optional<std::string>();
  if (type != SQLITE_TEXT) {
    auto status = wrong_class(row, column, "text or null");
    return fail(status.error());
  }
  return std::optional<std::string>(row.text(column));
}

Result<double> number_column(const db::Statement& row, int column) {
  int type = sqlite3_column_type(row.get(), column);
  // Integers are accepted here and read as real numbers.
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) {
    auto status = wrong_class(row, column, "a number");
    return fail(status.error());
  }
  return row.real(column);
}

}  // namespace

// Every query that feeds this function selects id, level, name, country_code, admin1_code,
// longitude and latitude, in that order. The first column of the wrong class answers its message,
// and nothing after it is read.
Result<ResolvedPlace> row_to_place(const db::Statement& row) {
  ResolvedPlace place;
  auto id = text_column(row, 0);
  if (!id) return fail(id.error());
  auto level = text_column(row, 1);
  if (!level) return fail(level.error());
  auto name = text_column(row, 2);
  if (!name) return fail(name.error());
  auto country = text_column(row, 3);
  if (!country) return fail(country.error());
  auto admin1 = optional_text_column(row, 4);
  if (!admin1) return fail(admin1.error());
  auto longitude = number_column(row, 5);
  if (!longitude) return fail(longitude.error());
  auto latitude = number_column(row, 6);
  if (!latitude) return fail(latitude.error());
  place.id = std::move(*id);
  place.level = std::move(*level);
  place.name = std::move(*name);
  place.country_code = std::move(*country);
  place.admin1_code = std::move(*admin1);
  place.longitude = *longitude;
  place.latitude = *latitude;
  return place;
}

namespace {

Result<std::vector<ResolvedPlace>> read_places(db::Statement& stmt) {
  std::vector<ResolvedPlace> out;
  // Stops at the first row that fails and answers its error, dropping the rows read before it. The
  // statement is left for the caller to reset.
  auto read = db::for_each_row_while(stmt, [&](const db::Statement& row) -> Status {
    auto place = row_to_place(row);
    if (!place) return fail(place.error());
    out.push_back(std::move(*place));
    return {};
  });
  if (!read) return fail(read.error());
  return out;
}

// The places a bound statement reads, each with its normalized name; the statement is reset.
Result<std::vector<GazetteerLookups::Town>> read_towns(db::Statement& stmt) {
  auto places = read_places(stmt);
  // Reset before the result is looked at, so the statement can be used again even after a failure.
  stmt.reset();
  if (!places) return fail(places.error());
  std::vector<GazetteerLookups::Town> towns;
  towns.reserve(places->size());
  for (auto& place : *places) {
    std::string normalized = normalize(place.name);
    towns.push_back({std::move(normalized), std::move(place)});
  }
  return towns;
}

}  // namespace

namespace {

// DISTINCT because a place can have several names that normalize to the same text.
constexpr const char* kNamedPlaces =
    "SELECT DISTINCT p.id,p.level,p.name,p.country_code,p.admin1_code,p.longitude,p.latitude "
    "FROM place_names n JOIN places p ON p.id=n.place_id WHERE n.normalized=?1";
constexpr const char* kParent = "SELECT parent_id FROM places WHERE id=?1";
constexpr const char* kNameAndParent = "SELECT name,parent_id FROM places WHERE id=?1";

// The text of a nullable column, none for NULL.
std::optional<std::string> parent_of(const db::Statement& row, int column) {
  // Keeps a NULL parent apart from an empty one.
  if (row.is_null(column)) return std::nullopt;
  return row.text(column);
}

}  // namespace

// Prepares the statement on first use and keeps it in `kept`. Each later call resets it first, so
// a statement that an earlier call left mid-step is fine. A failed preparation keeps nothing, so
// the next call tries again.
Result<db::Statement*> GazetteerLookups::statement(std::optional<db::Statement>& kept, const char* sql) {
  if (!kept) {
    auto stmt = conn_->prepare(sql);
    if (!stmt) return fail(stmt.error());
    kept.emplace(std::move(*stmt));
  } else {
    kept->reset();
  }
  return &*kept;
}

Result<std::vector<ResolvedPlace>> GazetteerLookups::named_places(std::string_view normalized) {
  auto stmt = statement(named_, kNamedPlaces);
  if (!stmt) return fail(stmt.error());
  (*stmt)->bind(1, normalized);
  // Reset after reading, so the next caller starts from a clean statement.
  auto places = read_places(**stmt);
  (*stmt)->reset();
  return places;
}

Result<std::vector<GazetteerLookups::Named>> GazetteerLookups::named(std::string_view normalized) {
  // The namesake query is tried once. If it cannot be prepared, namesake_column_ becomes false for
  // this object, and every call then falls back to named_places with no place marked.
  if (!marked_ && namesake_column_) {
    // Grouped by place, min(namesake) marks a place only when every matching name row of it is
    // marked: rows of 1 and 0 give 0, so the place stays unmarked.
    auto stmt = conn_->prepare(
        "SELECT p.id,p.level,p.name,p.country_code,p.admin1_code,p.longitude,p.latitude,min(n.namesake) "
        "FROM place_names n JOIN places p ON p.id=n.place_id WHERE n.normalized=?1 GROUP BY p.id");
    if (stmt) {
      marked_.emplace(std::move(*stmt));
    } else {
      namesake_column_ = false;
    }
  }
  std::vector<Named> out;
  if (!namesake_column_) {
    auto places = named_places(normalized);
    if (!places) return fail(places.error());
    for (auto& place : *places) out.push_back({std::move(place), false});
    return out;
  }
  marked_->reset();
  marked_->bind(1, normalized);
  auto read = db::for_each_row_while(*marked_, [&](const db::Statement& row) -> Status {
    auto place = row_to_place(row);
    if (!place) return fail(place.error());
    out.push_back({std::move(*place), sqlite3_column_int(row.get(), 7) != 0});
    return {};
  });
  // Reset whether or not the read failed.
  marked_->reset();
  if (!read) return fail(read.error());
  return out;
}

Result<std::vector<std::string>> GazetteerLookups::names_starting(std::string_view prefix, size_t limit) {
  auto stmt = statement(starting_,
                        "SELECT DISTINCT normalized FROM place_names WHERE normalized>=?1 AND normalized<?2 "
                        "ORDER BY normalized LIMIT ?3");
  if (!stmt) return fail(stmt.error());
  // (Every name with the prefix sorts before the prefix followed by the last code point.)
  const std::string end = std::string(prefix) + "\xF4\x8F\xBF\xBF";
  (*stmt)->bind(1, prefix);
  (*stmt)->bind(2, end);
  (*stmt)->bind(3, static_cast<int64_t>(limit));
  // Results come sorted and distinct, with at most `limit` of them; a NULL name is skipped.
  std::vector<std::string> out;
  auto read = db::for_each_row_while(**stmt, [&](const db::Statement& row) -> Status {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row.get(), 0));
    if (text) out.emplace_back(text);
    return {};
  });
  (*stmt)->reset();
  if (!read) return fail(read.error());
  return out;
}

Result<const std::vector<GazetteerLookups::Town>*> GazetteerLookups::localities_in(const std::string& country_code,
                                                                                   const std::string& admin1_code) {
  auto key = std::make_pair(country_code, admin1_code);
  // Lists are kept per country and division for the object's life. An empty list is kept too; a
  // failure is not.
  if (auto kept = towns_.find(key); kept != towns_.end()) return &kept->second;
  auto stmt = statement(localities_,
                        "SELECT id,level,name,country_code,admin1_code,longitude,latitude FROM places "
                        "WHERE country_code=?1 AND admin1_code=?2 AND level='locality'");
  if (!stmt) return fail(stmt.error());
  (*stmt)->bind(1, country_code);
  (*stmt)->bind(2, admin1_code);
  auto towns = read_towns(**stmt);
  if (!towns) return fail(towns.error());
  return &towns_.emplace(std::move(key), std::move(*towns)).first->second;
}

Result<const std::vector<GazetteerLookups::Town>*> GazetteerLookups::large_places_in(const std::string& country_code) {
  if (auto kept = large_places_.find(country_code); kept != large_places_.end()) return &kept->second;
  constexpr const char* kWithPeople =
      "SELECT id,level,name,country_code,admin1_code,longitude,latitude FROM places WHERE country_code=?1 AND "
      "(level='region' OR (level='locality' AND population>=100000))";
  constexpr const char* kRegions =
      "SELECT id,level,name,country_code,admin1_code,longitude,latitude FROM places WHERE country_code=?1 AND "
      "level='region'";
  // Tried once: the query with populations first, else the one with regions alone. Whichever one
  // prepares is kept for every later country asked of this object.
  if (!large_) {
    auto prepared = conn_->prepare(kWithPeople);
    if (!prepared) prepared = conn_->prepare(kRegions);
    if (!prepared) return fail(prepared.error());
    large_.emplace(std::move(*prepared));
  }
  large_->reset();
  large_->bind(1, country_code);
  // read_towns resets the statement.
  auto towns = read_towns(*large_);
  if (!towns) return fail(towns.error());
  return &large_places_.emplace(country_code, std::move(*towns)).first->second;
}

Result<const std::vector<std::pair<std::string, size_t>>*> GazetteerLookups::towns_by_region(
    const std::string& country_code) {
  if (auto kept = towns_by_region_.find(country_code); kept != towns_by_region_.end()) return &kept->second;
  // Counts localities per first-level division code. Localities with no division are left out, and
  // the list is sorted by code.
  auto stmt = statement(regions_,
                        "SELECT admin1_code,count(*) FROM places WHERE country_code=?1 AND level='locality' "
                        "AND admin1_code IS NOT NULL GROUP BY admin1_code ORDER BY admin1_code");
  if (!stmt) return fail(stmt.error());
  (*stmt)->bind(1, country_code);
  std::vector<std::pair<std::string, size_t>> held;
  auto read = db::for_each_row(
      **stmt, [&](const db::Statement& row) { held.emplace_back(row.text(0), static_cast<size_t>(row.int64(1))); });
  (*stmt)->reset();
  if (!read) return fail(read.error());
  // Kept per country, like the other lists.
  return &towns_by_region_.emplace(country_code, std::move(held)).first->second;
}

Result<const std::vector<GazetteerLookups::LandName>*> GazetteerLookups::land_names() {
  // After its first call, this object answers from its own pointer without touching the shared
  // cache.
  if (land_names_) return land_names_.get();
  // Read once for each state of a file in the whole program: folding the accents of its names takes
  // a good part of a second, and every call that reads place texts has lookups of its own.
  const char* file = sqlite3_db_filename(conn_->get(), "main");
  std::string key = file ? file : "";
  // The key is name|size|write time, so a file that is replaced or rewritten is read afresh, and a
  // write time that cannot be read counts as 0. A database with no file name gets no key and is
  // never shared.
  if (!key.empty()) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    const auto written = std::filesystem::last_write_time(file, error);
    key += '|' + std::to_string(size) + '|' + std::to_string(error ? 0 : written.time_since_epoch().count());
  }
  // Function statics shared by every lookups object in the process. The lock is held only for the
  // lookup and the insert, not during the read.
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const std::vector<LandName>>> kept;
  if (!key.empty()) {
    std::lock_guard lock(mutex);
    if (auto it = kept.find(key); it != kept.end()) {
      // A shared_ptr, so the list outlives its entry if the cache is later cleared.
      land_names_ = it->second;
      return land_names_.get();
    }
  }
  // By the ids of countries ("country:NO"), first-level divisions ("admin1:GB.SCT") and lands of
  // older maps ("hist:AL:ottoman-empire"), which begin with the country's code: the names are not
  // kept by place, and joining each to its place read the whole list.
  auto stmt = conn_->prepare(
      "SELECT normalized,place_id FROM place_names WHERE substr(place_id,1,8)='country:' "
      "OR substr(place_id,1,7)='admin1:' OR substr(place_id,1,5)='hist:'");
  if (!stmt) return fail(stmt.error());
  auto names = std::make_shared<std::vector<LandName>>();
  auto read = db::for_each_row(*stmt, [&](const db::Statement& row) {
    // Only names of one word in Latin letters are ever compared: the others are not folded.
    const std::string name = row.text(0);
    // Empty names and names of more than one word are never kept.
    if (name.empty() || name.find(' ') != std::string::npos) return;
    const bool ascii =
        std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Non-ASCII names whose first byte is 0xCE or above are dropped; the rest are folded below.
    if (!ascii && static_cast<unsigned char>(name.front()) >= 0xCE) return;  // Greek, Cyrillic and later scripts
    std::string id = row.text(1);
    const size_t colon = id.find(':');
    // The two characters after the first colon: "country:NO" gives "NO", while "admin1:GB.SCT" and
    // "hist:AL:ottoman-empire" give "GB" and "AL". Every row has a colon, because the query
    // demands one.
    std::string country = id.substr(colon + 1, 2);
    // Whole lands are the countries and the four listed GB divisions.
    const bool whole = id.starts_with("country:") || id == "admin1:GB.ENG" || id == "admin1:GB.SCT" ||
                       id == "admin1:GB.WLS" || id == "admin1:GB.NIR";
    // ASCII names are stored as they are; only the others go through without_accents.
    names->push_back({ascii ? name : without_accents(name), std::move(id), std::move(country), whole});
  });
  if (!read) return fail(read.error());
  land_names_ = std::move(names);
  if (!key.empty()) {
    std::lock_guard lock(mutex);
    // Once four files are held, the whole cache is dropped before the new one goes in. A list that
    // another thread stored meanwhile under the same key stays, since emplace does not replace it.
    if (kept.size() >= 4) kept.clear();
    kept.emplace(key, land_names_);
  }
  return land_names_.get();
}

Result<std::string> GazetteerLookups::parent_id(std::string_view id) {
  auto stmt = statement(parent_, kParent);
  if (!stmt) return fail(stmt.error());
  (*stmt)->bind(1, id);
  // The step is not reset here; statement() resets it on the next use.
  auto row = (*stmt)->step();
  if (!row) return fail(row.error());
  // No row and a NULL parent both answer empty text.
  return *row && !(*stmt)->is_null(0) ? (*stmt)->text(0) : std::string();
}

Result<std::optional<ResolvedPlace>> GazetteerLookups::place(std::string_view id) {
  auto stmt =
      statement(by_id_, "SELECT id,level,name,country_code,admin1_code,longitude,latitude FROM places WHERE id=?1");
  if (!stmt) return fail(stmt.error());
  (*stmt)->bind(1, id);
  auto row = (*stmt)->step();
  if (!row) return fail(row.error());
  // No row answers none; the statement is reset on its next use.
  if (!*row) return std::optional<ResolvedPlace>();
  auto found = row_to_place(**stmt);
  (*stmt)->reset();
  if (!found) return fail(found.error());
  return std::optional<ResolvedPlace>(std::move(*found));
}

Result<GazetteerLookups::Extra> GazetteerLookups::extra(std::string_view id) {
  if (!extra_ && population_column_) {
    // Tried once with reach_km, then without it. If neither prepares, population_column_ becomes
    // false, and from then on only the parent is read, with population 0.
    auto stmt = conn_->prepare("SELECT parent_id,population,reach_km FROM places WHERE id=?1");
    if (!stmt) {
      reach_column_ = false;
      stmt = conn_->prepare("SELECT parent_id,population FROM places WHERE id=?1");
    }
    if (stmt) {
      extra_.emplace(std::move(*stmt));
    } else {
      population_column_ = false;
    }
  }
  if (!population_column_) {
    auto parent = parent_id(id);
    if (!parent) return fail(parent.error());
    return Extra{std::move(*parent), 0};
  }
  extra_->reset();
  extra_->bind(1, id);
  auto row = extra_->step();
  if (!row) return fail(row.error());
  // An unknown id answers a default Extra.
  if (!*row) return Extra{};
  // A population counts only when stored as an integer, and a reach only when stored as a real;
  // anything else reads as 0.
  const bool reach = reach_column_ && sqlite3_column_type(extra_->get(), 2) == SQLITE_FLOAT;
  return Extra{extra_->is_null(0) ? std::string() : extra_->text(0),
               sqlite3_column_type(extra_->get(), 1) == SQLITE_INTEGER ? sqlite3_column_int64(extra_->get(), 1) : 0,
               reach ? sqlite3_column_double(extra_->get(), 2) : 0};
}

// Walks up from the place's parent, adding each name not already in the list; meeting an id a
// second time ends the walk, so a cycle cannot loop. With parents named "Vestland" and then
// "Norway", "Bergen" gives "Bergen, Vestland, Norway".
Result<std::string> GazetteerLookups::hierarchy(const ResolvedPlace& place) {
  std::vector<std::string> names{place.name};
  auto first = parent_id(place.id);
  if (!first) return fail(first.error());
  std::optional<std::string> parent;
  // An empty parent id means the place has no parent.
  if (!first->empty()) parent = std::move(*first);
  if (parent) {
    auto stmt = statement(name_and_parent_, kNameAndParent);
    if (!stmt) return fail(stmt.error());
    std::unordered_set<std::string> visited;
    while (parent && visited.insert(*parent).second) {
      (*stmt)->reset();
      (*stmt)->bind(1, *parent);
      auto row = (*stmt)->step();
      if (!row) return fail(row.error());
      // A parent id that names no row ends the walk quietly.
      if (!*row) break;
      auto name = text_column(**stmt, 0);
      if (!name) return fail(name.error());
      if (std::find(names.begin(), names.end(), *name) == names.end()) names.push_back(std::move(*name));
      parent = parent_of(**stmt, 1);
    }
  }
  std::string label;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) label += ", ";
    label += names[i];
  }
  return label;
}

// Each free function makes its own lookups object, so nothing it prepares outlives the call.
Result<std::vector<ResolvedPlace>> named_places(const db::Connection& conn, std::string_view normalized) {
  return GazetteerLookups(conn).named_places(normalized);
}

Result<std::string> hierarchy(const db::Connection& conn, const ResolvedPlace& place) {
  return GazetteerLookups(conn).hierarchy(place);
}

Result<std::vector<GazetteerPlace>> search(const Gazetteer& gazetteer, const std::string& query) {
  std::string normalized = normalize(query);
  // Fewer than two bytes of normalized text means no search, and it is not an error.
  if (normalized.size() < 2) return std::vector<GazetteerPlace>{};
  // The refusal speaks of characters, so characters are what is counted: 200 "é" are 400 bytes.
  const auto characters = std::count_if(normalized.begin(), normalized.end(),
                                        [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  // Counts the bytes that are not UTF-8 continuation bytes, which is one per character.
  if (static_cast<size_t>(characters) > kLongestSearch) return fail(kSearchTooLong);
  // Each search opens its own connection.
  auto conn = gazetteer.connection();
  if (!conn) return fail(conn.error());
  // Orders exact matches first, then localities, then by name. The normalized query holds no '%'
  // or '_', since both are separators, so the pattern's only wildcard is the one appended.
  auto stmt = conn->prepare(
      "SELECT DISTINCT p.id,p.level,p.name,p.country_code,p.admin1_code,p.longitude,p.latitude "
      "FROM place_names n JOIN places p ON p.id=n.place_id "
      "WHERE n.normalized >= ?1 AND n.normalized < ?2 AND n.normalized LIKE ?1 || '%' "
      "ORDER BY n.normalized=?1 DESC, p.level='locality' DESC, p.name LIMIT ?3");
  if (!stmt) return fail(stmt.error());
  // LIKE with a computed pattern cannot use the name order, so the whole name table was scanned.
  // Normalized names are lower-case letters and digits in valid UTF-8, where no byte is 0xFF: every
  // name that starts with the query sorts between the query and the query followed by 0xFF, and no
  // other name does. The range reads just that slice; the LIKE keeps the meaning as it was.
  stmt->bind(1, normalized);
  stmt->bind(2, normalized + '\xFF');
  // A land of older maps that lay in several countries or divisions has a row in each, and is one
  // place to the user ("Polska" had listed Poland nine times): its first row stands for it, and the
  // places after it move up.
  constexpr int64_t kListed = 12;
  // Four times as many rows as are listed are read, so that twelve can remain after repeats are
  // dropped.
  stmt->bind(3, kListed * 4);
  auto places = read_places(*stmt);
  if (!places) return fail(places.error());
  std::set<std::tuple<std::string, double, double>> lands;
  // Only historic places are merged, by name and position, and the best-ranked row of each is the
  // one kept.
  std::erase_if(*places, [&](const ResolvedPlace& place) {
    return place.level == "historic" && !lands.emplace(place.name, place.latitude, place.longitude).second;
  });
  if (places->size() > static_cast<size_t>(kListed)) places->resize(kListed);
  std::vector<GazetteerPlace> out;
  out.reserve(places->size());
  for (auto& place : *places) {
    // One label per listed place, each from its own walk up the parents with a fresh set of
    // statements.
    auto label = hierarchy(*conn, place);
    if (!label) return fail(label.error());
    out.push_back(GazetteerPlace{std::move(place.id), std::move(place.name), std::move(*label), std::move(place.level),
                                 std::move(place.country_code), place.longitude, place.latitude});
  }
  return out;
}

}  // namespace places
