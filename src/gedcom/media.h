#pragma once
// Finding a GEDCOM's media files where an export keeps them: inside its zip archive, or beside it.

#include <optional>
#include <string>
#include <string_view>

#include "db/result.h"

namespace gedcom {

// The bytes of the file that `reference` (a FILE value) names, read whole; nothing when the
// reference cannot be used locally (a URL, an absolute or escaping path, no such file, a link out
// of the GEDCOM's folder); an error sentence when the archive or file cannot be read.
Result<std::optional<std::string>> read_local_media(const std::string& gedcom_path, std::string_view reference);

}  // namespace gedcom
