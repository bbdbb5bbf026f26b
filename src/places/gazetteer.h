#pragma once
// The offline gazetteer: locating its file, the normalized form of place text, exact and prefix
// lookups, and the display label built from a place's chain of enclosing places.
// The file is read only; every lookup opens its own read-only connection.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "db/sqlite.h"

// The process-wide handle of the offline gazetteer: only the path of its file.
struct Gazetteer {
  std::filesystem::path path;

  // Locates the file of the running program (the directory of /proc/self/exe is the resource
  // directory; the build tree is looked at only by a program inside it). Fails with the shell's
  // text when that directory cannot be had, or with the "offline place index is missing" sentence
  // when no candidate file exists.
  static Result<Gazetteer> from_app();

  // The same search from a known resource directory, the first existing of:
  // <resource_dir>/resources/gazetteer.sqlite (a build tree), <resource_dir>/gazetteer.sqlite,
  // the installed data folder beside <resource_dir> (<prefix>/share/wendrake for <prefix>/bin),
  // and <build_dir>/resources/gazetteer.sqlite, when `build_dir` is absolute.
  static Result<Gazetteer> from_resource_dir(const std::filesystem::path& resource_dir,
                                             const std::filesystem::path& build_dir);

  // A newly opened read-only connection to the file; the caller owns it.
  Result<db::Connection> connection() const;
};

namespace places {

inline constexpr const char* kMissingGazetteer =
    "Wendrake's offline place index is missing. Prepare the gazetteer before starting this build.";
// No place name comes near this length; far longer ones would only reach the database's own limit
// on the length of a name pattern.
inline constexpr size_t kLongestSearch = 200;
inline constexpr const char* kSearchTooLong = "Search for a place name of at most 200 characters.";

// One gazetteer place as read from a `places` row. `label` is empty until a caller fills it.
struct ResolvedPlace {
  std::string id;
  std::string name;
  std::string level;
  std::string country_code;
  std::string label;
  std::optional<std::string> admin1_code;
  double longitude = 0;
  double latitude = 0;
};

// One hit of the gazetteer search as the page sees it.
struct GazetteerPlace {
  std::string id;
  std::string name;
  std::string label;
  std::string level;
  std::string country_code;
  double longitude = 0;
  double latitude = 0;
};

void to_json(nlohmann::ordered_json& out, const GazetteerPlace& place);

// Lower-cases letters and digits, turns every other non-space character into a space, and joins
// the words with single spaces. No accent folding: the gazetteer's name index holds this form.
std::string normalize(std::string_view text);

// A normalized text with its accents dropped, and the letters that carry their mark inside them
// written as records without accents write them ("liban" of "libáň", "raclawice" of "racławice").
std::string without_accents(std::string_view normalized);

// Reads a place by position from the columns id, level, name, country_code, admin1_code,
// longitude, latitude; fails when a value has the wrong storage class.
Result<ResolvedPlace> row_to_place(const db::Statement& row);

// Every place whose name index holds exactly `normalized` (labels empty, database order).
Result<std::vector<ResolvedPlace>> named_places(const db::Connection& conn, std::string_view normalized);

// The lookups of matching on one connection, each statement prepared at its first use and run
// again after: a call that matches thousands of texts otherwise spent most of its time preparing the
// same few statements (and, on several threads, waiting for the library's allocator meanwhile).
// The statements must go before the connection does.
class GazetteerLookups {
 public:
  explicit GazetteerLookups(const db::Connection& conn) : conn_(&conn) {}

  const db::Connection& connection() const { return *conn_; }
  // As the functions of the same names.
  Result<std::vector<ResolvedPlace>> named_places(std::string_view normalized);
  // The same, each place marked when the name is one it gave up to a larger or better-known place
  // (a file without that mark has none).
  struct Named {
    ResolvedPlace place;
    bool namesake = false;
  };
  Result<std::vector<Named>> named(std::string_view normalized);
  // The distinct names that begin with `prefix` (at most `limit` of them), for a name whose last
  // word is written short.
  Result<std::vector<std::string>> names_starting(std::string_view prefix, size_t limit);
  // The localities of one first-level division (labels empty), each with its normalized name; kept
  // for the life of the lookups, as a tree names the same few divisions over and over.
  struct Town {
    std::string normalized;
    ResolvedPlace place;
  };
  Result<const std::vector<Town>*> localities_in(const std::string& country_code, const std::string& admin1_code);
  // The first-level divisions of one country and its towns of 100,000 people or more (all its
  // divisions alone in a file that does not give people), kept like the localities.
  Result<const std::vector<Town>*> large_places_in(const std::string& country_code);
  // The first-level division codes of one country that hold localities, each with their number,
  // kept like the localities.
  Result<const std::vector<std::pair<std::string, size_t>>*> towns_by_region(const std::string& country_code);
  Result<std::string> hierarchy(const ResolvedPlace& place);
  // The place's parent id; empty for a place without one, or no such place.
  Result<std::string> parent_id(std::string_view id);
  // The place of that id (label empty), if there is one.
  Result<std::optional<ResolvedPlace>> place(std::string_view id);
  // The place's parent id, its number of inhabitants (0 where the file does not say) and how far a
  // county reaches from its point (0 where the file does not say).
  struct Extra {
    std::string parent_id;
    int64_t population = 0;
    double reach_km = 0;
  };
  Result<Extra> extra(std::string_view id);
  // Every name of a country, a first-level division or a land of older maps, without accents, each
  // with its place's id and country, and whether it names a country or a nation of the United
  // Kingdom; kept for the life of the lookups.
  struct LandName {
    std::string name;
    std::string id;
    std::string country_code;
    bool country = false;
  };
  Result<const std::vector<LandName>*> land_names();

 private:
  Result<db::Statement*> statement(std::optional<db::Statement>& kept, const char* sql);

  const db::Connection* conn_;
  std::optional<db::Statement> named_;
  std::optional<db::Statement> starting_;
  std::optional<db::Statement> marked_;
  std::optional<db::Statement> localities_;
  std::map<std::pair<std::string, std::string>, std::vector<Town>> towns_;
  std::optional<db::Statement> regions_;
  std::optional<db::Statement> large_;
  std::map<std::string, std::vector<Town>> large_places_;
  std::map<std::string, std::vector<std::pair<std::string, size_t>>> towns_by_region_;
  std::shared_ptr<const std::vector<LandName>> land_names_;
  bool namesake_column_ = true;  // an older file has no namesake column
  std::optional<db::Statement> parent_;
  std::optional<db::Statement> name_and_parent_;
  std::optional<db::Statement> extra_;
  std::optional<db::Statement> by_id_;
  bool population_column_ = true;  // an older file has no population column
  bool reach_column_ = true;       // nor one for the reach of counties
};

// The display label: the place's name, then each enclosing place's name outwards, skipping
// repeated names, joined with ", ". Stops at a cycle or a missing parent.
Result<std::string> hierarchy(const db::Connection& conn, const ResolvedPlace& place);

// At most 12 places that have a name form beginning with the query; an empty list when the
// normalized query is shorter than 2 bytes (the file is then not opened); a normalized query
// longer than kLongestSearch characters is refused with kSearchTooLong.
Result<std::vector<GazetteerPlace>> search(const Gazetteer& gazetteer, const std::string& query);

}  // namespace places
