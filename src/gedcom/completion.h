#pragma once
// What follows the line pass over a whole GEDCOM text: shared notes resolved, a family's events and
// notes given to its partners, media references joined to their records and checked, every stored
// text bounded, and the import notes that tell the user what was left out or changed.

#include <cstddef>
#include <map>
#include <string>

#include "base/result.h"
#include "gedcom/parser.h"

namespace gedcom {

// Completes the records of a pass over the whole text, the work on each person's own records cut
// into `slices` slices (the number of parts the text was read in); `path` is where media references
// are looked up. Fails with "GEDCOM contains no people", "GEDCOM has a missing or duplicate person
// identifier", or the media check's sentence when the media to copy exceed the import's limit.
Result<Parsed> complete_parsed(Parsed parsed, const std::map<std::string, size_t>& unsupported, const std::string& path,
                               size_t slices);

}  // namespace gedcom
