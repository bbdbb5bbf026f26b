#pragma once
// The line pass over one part of a GEDCOM text: one state machine reads every line into the part's
// records, noting the order their keys came in; the parts read apart are then joined as if one pass
// had read on. The parser cuts a large text into parts at record starts and reads them on threads.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gedcom/parser.h"

namespace gedcom {

// What a pass over one part of the text knows beyond its records: the order in which each map's keys
// first came, so that the parts' maps are joined in the order one pass over the whole text would
// have filled them (their order is what the import notes and the import follow), and which fields
// of each media record its lines set.
struct PartKeys {
  std::vector<std::string> sources;
  std::vector<std::string> source_repositories;
  std::vector<std::string> repositories;
  std::vector<std::string> notes;
  std::vector<std::string> media;
  std::unordered_map<std::string, std::pair<bool, bool>> media_fields;  // FILE set, TITL set
  bool encoding_set = false;
};

// What one pass over a part of the text found.
struct Part {
  Parsed parsed;
  std::map<std::string, size_t> unsupported;
  PartKeys keys;
  bool head = false;
  bool trailer = false;
  bool malformed = false;
  size_t malformed_at = 0;  // where the first malformed line of the part starts, in the part
};

// Reads one part. A record open at the end of a part that is not the last is ended there; one open
// at the end of the whole text had no closing level-0 line and is dropped.
void parse_part(std::string_view text, bool last, Part& part);

// Adds the next part to what the parts before it found, as if one pass had read on.
void join_part(Part& into, Part&& next);

}  // namespace gedcom
