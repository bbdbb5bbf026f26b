#pragma once
// The in-memory records of one GEDCOM file and the parse that makes them. Nothing here is stored
// or sent to the page: the preview counts these records and the import writes them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/result.h"

namespace gedcom {

// One event of a person or a family. Dates and places stay exactly as written.
struct ImportedFact {
  std::string kind;
  std::string date;
  std::string place;
  std::string detail;
  std::vector<std::string> notes;
  std::optional<std::string> source;  // a source pointer such as @S1@
};

// A person's media reference (xref set when it points at a media record), or a media record.
struct ImportedMedia {
  std::string file;
  std::string title;
  std::optional<std::string> xref;
};

struct ImportedPerson {
  std::string xref;
  std::string name;
  std::string sex;
  std::vector<std::string> alternate_names;
  std::vector<std::string> notes;
  std::vector<ImportedFact> facts;
  std::vector<ImportedMedia> media;
  std::unordered_set<std::string> adoptive_families;  // family xrefs where the person was adopted
};

struct Family {
  std::string xref;
  std::optional<std::string> husband;  // present, possibly empty, once a HUSB line was read
  std::optional<std::string> wife;
  std::vector<std::string> children;
  std::vector<std::string> notes;
  std::vector<ImportedFact> facts;
  std::string relationship;  // the _SREL value
};

// Xrefs are kept as written, @ signs included.
struct Parsed {
  std::vector<ImportedPerson> people;
  std::vector<Family> families;
  std::vector<std::string> warnings;                     // the import notes, in the order the user reads them
  std::string encoding;                                  // the last declared CHAR value
  std::unordered_map<std::string, std::string> sources;  // source xref -> title
  std::unordered_map<std::string, std::string> source_repositories;  // source xref -> repository pointer
  std::unordered_map<std::string, std::string> repositories;         // repository xref -> name
  std::unordered_map<std::string, std::string> notes;                // shared note xref -> text
  std::unordered_map<std::string, ImportedMedia> media;              // media record xref -> record
};

// Reads, decodes, parses and completes the GEDCOM file at `path`. Fails with the reader's
// sentences, "Not a complete GEDCOM: HEAD or TRLR is missing", "Malformed GEDCOM level" followed by
// where the first such line is and how it begins (" at line 12: “<p>Born in…”", " at line 12: an
// empty line"), "GEDCOM contains no people" or "GEDCOM has a missing or duplicate person identifier".
Result<Parsed> parse(const std::string& path);

// The same from already decoded text; `warnings` holds the decoding warning, if any, and `path`
// is where media references are looked up. A large text is read in parts on a few threads.
Result<Parsed> parse_text(std::string_view text, std::vector<std::string> warnings, const std::string& path);

// The same, with the text cut into at most `parts` parts, each read on a thread of its own: the
// result is that of reading it in one.
Result<Parsed> parse_text_in_parts(std::string_view text, std::vector<std::string> warnings, const std::string& path,
                                   size_t parts);

}  // namespace gedcom
