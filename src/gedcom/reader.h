#pragma once
// Turning the file the user picked into GEDCOM text: the plain file or the first GEDCOM inside a
// zip archive, within the import limit, decoded by its byte-order mark or its UTF-8 validity.

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace gedcom {

// The most GEDCOM bytes an import takes (a decimal limit: exactly this many is accepted).
inline constexpr uint64_t kImportLimit = 100'000'000;

// The GEDCOM bytes of the plain file at `path`, or of the first entry of a `.zip` archive whose
// lower-cased name ends in ".ged". Fails with the system's or the zip reader's text,
// "ZIP contains no GEDCOM file", or "GEDCOM exceeds the 100 MB import limit".
Result<std::string> read_gedcom(const std::string& path);

// The text of the bytes: UTF-16 after a byte-order mark, UTF-8 when valid (leading U+FEFF removed),
// Latin-1 otherwise. Pushes at most one warning when the decoding may have damaged the text.
std::string decode_text(std::string bytes, std::vector<std::string>& warnings);

}  // namespace gedcom
