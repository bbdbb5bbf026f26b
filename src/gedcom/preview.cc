/*
 * Turns a parse into the import dialog's counts, notes and encoding, and writes them as ordered
 * JSON. The preview function parses the file, passes on a failed parse's error and otherwise
 * summarises the result.
 */
#include "gedcom/preview.h"

#include "gedcom/parser.h"

namespace gedcom {

ImportPreview summarize(Parsed parsed) {
  ImportPreview preview;
  preview.people_count = parsed.people.size();
  for (const auto& family : parsed.families) {
    // For example, a family with a husband, a wife and three children counts 3 + 3 + 1 = 7 links.
    // A family with only a wife and two children counts 2.
    if (family.husband) preview.relationship_count += family.children.size();
    if (family.wife) preview.relationship_count += family.children.size();
    if (family.husband && family.wife) preview.relationship_count += 1;
  }
  preview.source_count = parsed.sources.size();
  preview.warnings = std::move(parsed.warnings);
  preview.encoding = std::move(parsed.encoding);
  return preview;
}

Result<ImportPreview> preview(const std::string& path) {
  auto parsed = parse(path);
  if (!parsed) return fail(parsed.error());
  return summarize(std::move(*parsed));
}

void to_json(nlohmann::ordered_json& json, const ImportPreview& preview) {
  json = nlohmann::ordered_json{
      {"peopleCount", preview.people_count}, {"relationshipCount", preview.relationship_count},
      {"sourceCount", preview.source_count}, {"warnings", preview.warnings},
      {"encoding", preview.encoding},
  };
}

}  // namespace gedcom
