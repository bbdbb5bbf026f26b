#pragma once
// The places each piece of a place text may name, before they are weighed against each other: every
// piece looked up by its written forms, by the larger place it names its place by ("Dosson di
// Casier"), under the region a later piece names ("Santa Fe, New Mexico"), as a slip of the pen
// within a division a later piece names ("Stony Creak, Ontario"), or in the spelling of the country a
// later piece names ("Soerabaja, Nederlands-Indië"). Only the matching reads these.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "places/gazetteer.h"
#include "places/lookups.h"

namespace places::matching_detail {

// A region, county or country.
bool is_division(const ResolvedPlace& place);

struct Match {
  ResolvedPlace place;
  std::string parent;
  int64_t population = 0;
  bool namesake = false;  // found by a name it gave up to a larger or better-known place
  double reach_km = 0;    // of a county, how far from its point its towns lie
};

struct Piece {
  std::vector<Match> found;
  bool weak = false;  // found only through a form that needs another piece to confirm it
  // "par. Siennica", "gmina Mirzec": found only by the name after the word for its kind, which stands
  // on its own where nothing else of the text names a place.
  bool by_kind = false;
  bool near = false;   // "near Bradford": says where the text lies, never what it names
  bool noise = false;  // a joining word, a number, or nothing found
  // "Dosson di Casier", "Sachsen bei Ansbach": found only as the larger place the piece names its
  // place by, the place itself being unknown; an answer of it is not exact.
  bool holder_only = false;
  // A place written in brackets after the piece before it ("Oostwold (Leek)", "Cool (Rotterdam)"):
  // it says where that name lies, and names nothing that leaves the text unread where it is unknown.
  bool bracket = false;
  // Found only under a spelling of ours ("Dominica Republic"): an answer of it is not exact.
  bool reread = false;
};

// The great-circle distance between two places' points.
double distance_km(const ResolvedPlace& a, const ResolvedPlace& b);

// A piece's first form, as `piece_forms` encodes it: the piece as written, normalized.
std::string first_form(const std::string& forms);

// The text's pieces as read, each with the places it may name and their parents, people and reach.
struct ReadPieces {
  // The pieces' forms as `piece_forms` writes them, turned round when the text is written from the
  // country inwards ("Россия, Заринск"), so that the first piece is the most specific.
  std::vector<std::string> encoded;
  std::vector<Piece> pieces;
  // Whether a piece found something by its own name, and the first that did: the pieces after it
  // that name a region or country are read as that ("Brooklyn, New York").
  bool seen_strong = false;
  size_t first_strong = 0;
};

// Looks up every piece of the text, given as `piece_forms` writes it.
Result<ReadPieces> read_pieces(GazetteerLookups& lookups, const std::vector<std::string>& encoded_as_written);

}  // namespace places::matching_detail
