#pragma once
// What the import dialog shows before an import: counts, import notes and the declared encoding.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace gedcom {

struct Parsed;

struct ImportPreview {
  uint64_t people_count = 0;
  uint64_t relationship_count = 0;  // the links the families imply, as written
  uint64_t source_count = 0;
  std::vector<std::string> warnings;
  std::string encoding;
};

// The preview of a parse: parent-to-child links per present partner and one couple link per
// family with both partners, counted whether or not the people they name exist.
ImportPreview summarize(Parsed parsed);

// Parses the file at `path` and summarises it; writes nothing. Fails with the parse's sentence.
Result<ImportPreview> preview(const std::string& path);

// {"peopleCount","relationshipCount","sourceCount","warnings","encoding"} in that order.
void to_json(nlohmann::ordered_json& json, const ImportPreview& preview);

}  // namespace gedcom
