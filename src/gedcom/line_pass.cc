#include "gedcom/line_pass.h"

#include <cstdint>
#include <iterator>
#include <optional>

#include "base/huge_pages.h"
#include "base/text.h"

namespace gedcom {
namespace {

using std::string_view;

// Calls `each` with every line of the text: lines end at a line feed, trailing carriage returns
// belong to the line end, and a final line feed leaves no empty last line.
template <class F>
bool for_each_line(string_view text, F&& each) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    size_t next = end == string_view::npos ? text.size() : end + 1;
    if (end == string_view::npos) end = text.size();
    string_view line = text.substr(start, end - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!each(line)) return false;
    start = next;
  }
  return true;
}

bool starts_with(string_view text, string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Notes whether the line, blanks before it aside, opens the header or the trailer.
void note_head_or_trailer(string_view line, bool& head, bool& trailer) {
  size_t skip = line.find_first_not_of(" \t\n\v\f\r");
  line = skip == string_view::npos ? string_view() : line.substr(skip);
  if (starts_with(line, "0 HEAD")) head = true;
  if (starts_with(line, "0 TRLR")) trailer = true;
}

// An unsigned decimal number that fits 64 bits, with at most one leading '+'.
std::optional<uint64_t> parse_level(string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

struct Line {
  uint64_t level = 0;
  string_view xref;
  string_view tag;
  string_view value;
};

std::optional<Line> split_line(string_view text) {
  Line line;
  size_t first = text.find(' ');
  auto level = parse_level(text.substr(0, first));
  if (!level) return std::nullopt;
  line.level = *level;
  if (first == string_view::npos) return line;
  string_view rest = text.substr(first + 1);
  size_t second = rest.find(' ');
  string_view field = rest.substr(0, second);
  string_view value = second == string_view::npos ? string_view() : rest.substr(second + 1);
  if (line.level == 0 && starts_with(field, "@")) {
    line.xref = field;
    size_t space = value.find(' ');
    line.tag = value.substr(0, space);
    line.value = space == string_view::npos ? string_view() : value.substr(space + 1);
  } else {
    line.tag = field;
    line.value = value;
  }
  return line;
}

// Length of the Unicode white-space character at the start of `text`, or 0.
size_t white_space_at(string_view text) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  if (text.empty()) return 0;
  unsigned char c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && text.size() >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c == 0xE1 && text.size() >= 3 && b(1) == 0x9A && b(2) == 0x80) return 3;
  if (c == 0xE2 && text.size() >= 3) {
    if (b(1) == 0x80 && (b(2) <= 0x8A || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF)) return 3;
    if (b(1) == 0x81 && b(2) == 0x9F) return 3;
  }
  if (c == 0xE3 && text.size() >= 3 && b(1) == 0x80 && b(2) == 0x80) return 3;
  return 0;
}

// Slashes around the surname go, and runs of white space become single spaces. A slash parts the
// words on either side of it as a space would: "given /surname/jr." is "given surname jr.".
std::string normalise_name(string_view value) {
  std::string out;
  out.reserve(value.size());
  bool pending_space = false;
  size_t i = 0;
  while (i < value.size()) {
    if (value[i] == '/') {
      pending_space = !out.empty();
      ++i;
      continue;
    }
    if (size_t ws = white_space_at(value.substr(i)); ws > 0) {
      pending_space = !out.empty();
      i += ws;
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.push_back(value[i]);
    ++i;
  }
  return out;
}

bool equals_ascii_ci(string_view a, string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

const char* person_fact_kind(string_view tag) {
  static const std::pair<string_view, const char*> kKinds[] = {
      {"BIRT", "birth"},          {"CHR", "baptism"},     {"BAPM", "baptism"},    {"DEAT", "death"},
      {"BURI", "burial"},         {"MARR", "marriage"},   {"RESI", "residence"},  {"IMMI", "immigration"},
      {"_MIL", "military"},       {"EVEN", "other"},      {"FACT", "other"},      {"GRAD", "other"},
      {"NATU", "naturalization"}, {"CENS", "census"},     {"OCCU", "occupation"}, {"EMIG", "emigration"},
      {"ADOP", "adoption"},       {"ORDN", "ordination"}, {"RETI", "retirement"}, {"PROB", "probate"},
      {"_MDCL", "medical"},
  };
  for (const auto& [t, kind] : kKinds) {
    if (t == tag) return kind;
  }
  return nullptr;
}

const char* family_fact_kind(string_view tag) {
  if (tag == "MARR") return "marriage";
  if (tag == "ENGA") return "engagement";
  if (tag == "DIV") return "divorce";
  if (tag == "EVEN") return "other";
  return nullptr;
}

// A pointer to a record, such as @S1@. A value with anything around or after the pointer names no
// record the import could find.
bool is_pointer(string_view value) { return value.size() >= 2 && value.front() == '@' && value.back() == '@'; }

constexpr string_view kSourceReference = "GEDCOM source reference: ";

void append_labelled(std::string& detail, string_view label, string_view value) {
  if (!detail.empty()) detail += "; ";
  detail += label;
  detail += value;
}

// The lines under an event that both people and families understand. False when the tag is not one.
bool apply_event_line(ImportedFact& fact, const Line& line, bool& event_note_open) {
  if (line.tag == "DATE") {
    fact.date = line.value;
  } else if (line.tag == "PLAC") {
    fact.place = line.value;
  } else if (line.tag == "SOUR") {
    // A citation written out in words is kept by the caller as a note of the person or family.
    if (is_pointer(line.value)) fact.source = std::string(line.value);
  } else if (line.tag == "TYPE") {
    append_labelled(fact.detail, "Type: ", line.value);
  } else if (line.tag == "CAUS") {
    append_labelled(fact.detail, "Cause: ", line.value);
  } else if (line.tag == "NOTE") {
    fact.notes.emplace_back(line.value);
    event_note_open = true;
    return true;
  } else if (line.tag == "CONC") {
    fact.detail += line.value;
  } else if (line.tag == "CONT") {
    fact.detail += '\n';
    fact.detail += line.value;
  } else {
    return false;
  }
  // A deeper continuation now belongs to this line, not to an earlier event note.
  event_note_open = false;
  return true;
}

// Extends a text with a CONC or CONT line; false for any other tag.
bool continue_text(std::string& text, const Line& line) {
  if (line.tag == "CONC") {
    text += line.value;
    return true;
  }
  if (line.tag == "CONT") {
    text += '\n';
    text += line.value;
    return true;
  }
  return false;
}

enum class Record { kNone, kPerson, kFamily, kSource, kRepository, kNote, kMedia };

// The line pass: one state machine over every line, reset by each level-0 line.
class LinePass {
 public:
  LinePass(Parsed& parsed, std::map<std::string, size_t>& unsupported, PartKeys& keys)
      : parsed_(parsed), unsupported_(unsupported), keys_(keys) {}

  // Ends the record still open where the part ends; the next part's first line would have.
  void finish() { close_record(); }

  bool take(string_view text) {
    auto line = split_line(text);
    if (!line) return false;
    if (line->level == 0) {
      start_record(*line);
      return true;
    }
    // What a citation says below its source line (the page, the data, the quality) has no place in
    // a tree's records: it is counted, as the original file keeps it. Only the citation's own
    // details are counted; the lines below one of them (a DATA's TEXT, a template's fields and
    // their NAME and VALUE) go with it, as they would read as the source's own name or text.
    if (citation_open_) {
      if (line->level > citation_level_) {
        if (line->level == citation_level_ + 1) {
          const bool continued = line->tag == "CONC" || line->tag == "CONT";
          if (!continued) {
            ++unsupported_["SOUR:" + std::string(line->tag)];
          } else if (citation_notes_) {
            continue_text(citation_notes_->back(), *line);
          }
        }
        return true;
      }
      close_citation();
    }
    if (line->level == 1 && line->tag == "CHAR") {
      parsed_.encoding = line->value;
      keys_.encoding_set = true;
      if (line->value != "UTF-8" && line->value != "UNICODE") {
        parsed_.warnings.push_back("Declared encoding " + std::string(line->value) +
                                   "; non-UTF-8 characters need review.");
      }
    }
    switch (record_) {
      case Record::kPerson: person_line(*line); break;
      case Record::kFamily: family_line(*line); break;
      case Record::kSource: source_line(*line); break;
      case Record::kRepository:
        if (line->level == 1 && line->tag == "NAME") entry(parsed_.repositories, keys_.repositories) = line->value;
        break;
      case Record::kNote: continue_text(entry(parsed_.notes, keys_.notes), *line); break;
      case Record::kMedia:
        if (line->level == 1 && line->tag == "FILE") {
          entry(parsed_.media, keys_.media).file = line->value;
          keys_.media_fields[xref_].first = true;
        }
        if (line->level == 1 && line->tag == "TITL") {
          entry(parsed_.media, keys_.media).title = line->value;
          keys_.media_fields[xref_].second = true;
        }
        break;
      case Record::kNone: break;
    }
    return true;
  }

 private:
  // The entry of the current record's xref, made and its key noted when it is the first.
  template <class Map>
  typename Map::mapped_type& entry(Map& map, std::vector<std::string>& order) {
    auto [at, added] = map.try_emplace(xref_);
    if (added) order.push_back(xref_);
    return at->second;
  }

  void close_record() {
    close_citation();
    if (record_ == Record::kPerson) parsed_.people.push_back(std::move(person_));
    if (record_ == Record::kFamily) parsed_.families.push_back(std::move(family_));
    record_ = Record::kNone;
    person_ = ImportedPerson();
    family_ = Family();
    xref_.clear();
    close_person_state();
    close_family_state();
    title_open_ = false;
  }

  void open_citation(uint64_t level) {
    citation_open_ = true;
    citation_level_ = level;
  }

  // An event's source line that points at no source record is the citation itself, often a
  // register entry or a link written out in words: it is kept, with its continuation lines, among
  // the notes of the person or family the event belongs to.
  void open_event_citation(string_view value, std::vector<std::string>& notes) {
    open_citation(2);
    if (is_pointer(value)) return;
    std::string note(kSourceReference);
    note += value;
    notes.push_back(std::move(note));
    citation_notes_ = &notes;
  }

  // A citation that says nothing, continuation lines included, leaves no note.
  void close_citation() {
    if (citation_notes_ && base::is_blank(string_view(citation_notes_->back()).substr(kSourceReference.size()))) {
      citation_notes_->pop_back();
    }
    citation_notes_ = nullptr;
    citation_open_ = false;
  }

  void close_person_state() {
    event_open_ = false;
    event_place_open_ = false;
    media_open_ = false;
    note_open_ = false;
    event_note_open_ = false;
    pending_famc_.reset();
  }

  void close_family_state() {
    event_open_ = false;
    event_place_open_ = false;
    event_note_open_ = false;
    note_open_ = false;
  }

  void start_record(const Line& line) {
    close_record();
    bool has_xref = !line.xref.empty();
    if (line.tag == "INDI") {
      record_ = Record::kPerson;
      person_.xref = line.xref;
    } else if (line.tag == "FAM") {
      record_ = Record::kFamily;
      family_.xref = line.xref;
    } else if (line.tag == "SOUR") {
      if (has_xref) {
        record_ = Record::kSource;
        xref_ = line.xref;
        entry(parsed_.sources, keys_.sources).clear();
      }
    } else if (line.tag == "REPO") {
      if (has_xref) {
        record_ = Record::kRepository;
        xref_ = line.xref;
        entry(parsed_.repositories, keys_.repositories).clear();
      }
    } else if (line.tag == "NOTE") {
      if (has_xref) {
        record_ = Record::kNote;
        xref_ = line.xref;
        entry(parsed_.notes, keys_.notes) = line.value;
      }
    } else if (line.tag == "OBJE") {
      if (has_xref) {
        record_ = Record::kMedia;
        xref_ = line.xref;
        entry(parsed_.media, keys_.media);
      }
    } else if (line.tag != "HEAD" && line.tag != "TRLR" && line.tag != "SUBM") {
      ++unsupported_[std::string(line.tag)];
    }
  }

  void person_line(const Line& line) {
    if (line.level == 1) {
      close_person_state();
      person_level1(line);
      return;
    }
    if (media_open_) {
      if (line.tag == "FILE") person_.media[media_].file = line.value;
      if (line.tag == "TITL") person_.media[media_].title = line.value;
      return;
    }
    if (line.level == 2 && event_open_) {
      ImportedFact& fact = person_.facts[event_];
      event_place_open_ = line.tag == "PLAC";
      if (apply_event_line(fact, line, event_note_open_)) {
        if (line.tag == "SOUR") open_event_citation(line.value, person_.notes);
        return;
      }
      event_note_open_ = false;
      if (line.tag == "FAMC") {
        if (fact.kind == "adoption") person_.adoptive_families.emplace(line.value);
      } else if (line.tag == "OBJE") {
        open_media(line.value);
      } else {
        ++unsupported_["EVENT:" + std::string(line.tag)];
      }
      return;
    }
    if (line.level == 2) {
      if (line.tag == "PEDI") {
        if (pending_famc_ && equals_ascii_ci(line.value, "adopted")) person_.adoptive_families.insert(*pending_famc_);
      } else if (note_open_ && !person_.notes.empty()) {
        if (!continue_text(person_.notes.back(), line) && line.tag == "TITL") {
          person_.notes.back() += " \u00B7 ";
          person_.notes.back() += line.value;
        }
      }
      return;
    }
    if (event_open_ && event_place_open_ && line.level == 3) {
      if (continue_text(person_.facts[event_].place, line)) return;
      event_place_open_ = false;  // what follows a place's own lines ("3 MAP") no longer continues it
    }
    if (event_open_ && event_note_open_) continue_text(person_.facts[event_].notes.back(), line);
  }

  void person_level1(const Line& line) {
    if (line.tag == "NAME") {
      std::string name = normalise_name(line.value);
      if (person_.name.empty()) {
        person_.name = std::move(name);
      } else {
        person_.alternate_names.push_back(std::move(name));
      }
    } else if (line.tag == "SEX") {
      person_.sex = line.value;
    } else if (const char* kind = person_fact_kind(line.tag)) {
      ImportedFact fact;
      fact.kind = kind;
      if (line.tag == "EVEN" || line.tag == "FACT") {
        fact.detail = line.value;
      } else if (line.tag == "GRAD") {
        fact.detail = line.value.empty() ? "Graduation" : "Graduation: " + std::string(line.value);
      } else if (!line.value.empty() && line.value != "Y") {
        fact.detail = line.value;
      }
      person_.facts.push_back(std::move(fact));
      event_ = person_.facts.size() - 1;
      event_open_ = true;
    } else if (line.tag == "NOTE") {
      open_note(person_.notes, "", line.value);
    } else if (line.tag == "TITL") {
      open_note(person_.notes, "Title: ", line.value);
    } else if (line.tag == "_WLNK") {
      open_note(person_.notes, "Web link: ", line.value);
    } else if (line.tag == "SOUR") {
      person_.notes.push_back(std::string(kSourceReference) + std::string(line.value));
      open_citation(1);
    } else if (line.tag == "OBJE" || line.tag == "_PHOTO") {
      open_media(line.value);
    } else if (line.tag == "FAMC") {
      pending_famc_ = std::string(line.value);
    } else if (line.tag != "FAMS" && line.tag != "CHAN") {
      ++unsupported_["INDI:" + std::string(line.tag)];
    }
  }

  void open_note(std::vector<std::string>& notes, string_view label, string_view value) {
    std::string note(label);
    note += value;
    notes.push_back(std::move(note));
    note_open_ = true;
  }

  void open_media(string_view value) {
    ImportedMedia media;
    if (!value.empty()) media.xref = std::string(value);
    person_.media.push_back(std::move(media));
    media_ = person_.media.size() - 1;
    media_open_ = true;
  }

  void family_line(const Line& line) {
    if (line.level == 1) {
      close_family_state();
      family_level1(line);
      return;
    }
    if (line.level == 2 && event_open_) {
      event_place_open_ = line.tag == "PLAC";
      if (!apply_event_line(family_.facts[event_], line, event_note_open_)) {
        event_note_open_ = false;
        ++unsupported_["FAMILY_EVENT:" + std::string(line.tag)];
      } else if (line.tag == "SOUR") {
        open_event_citation(line.value, family_.notes);
      }
      return;
    }
    if (line.level == 2) {
      if (note_open_ && !family_.notes.empty()) continue_text(family_.notes.back(), line);
      return;
    }
    if (event_open_ && event_place_open_ && line.level == 3) {
      if (continue_text(family_.facts[event_].place, line)) return;
      event_place_open_ = false;  // what follows a place's own lines ("3 MAP") no longer continues it
    }
    if (event_open_ && event_note_open_) continue_text(family_.facts[event_].notes.back(), line);
  }

  void family_level1(const Line& line) {
    if (line.tag == "HUSB") {
      family_.husband = std::string(line.value);
    } else if (line.tag == "WIFE") {
      family_.wife = std::string(line.value);
    } else if (line.tag == "CHIL") {
      family_.children.emplace_back(line.value);
    } else if (const char* kind = family_fact_kind(line.tag)) {
      ImportedFact fact;
      fact.kind = kind;
      if (line.value != "Y") fact.detail = line.value;
      family_.facts.push_back(std::move(fact));
      event_ = family_.facts.size() - 1;
      event_open_ = true;
    } else if (line.tag == "NOTE") {
      open_note(family_.notes, "", line.value);
    } else if (line.tag == "SOUR") {
      family_.notes.push_back(std::string(kSourceReference) + std::string(line.value));
      open_citation(1);
    } else if (line.tag == "_SREL") {
      family_.notes.push_back("Relationship: " + std::string(line.value));
      family_.relationship = line.value;
      if (!base::is_blank(line.value) && !equals_ascii_ci(line.value, "married")) {
        ImportedFact fact;
        fact.kind = "other";
        fact.detail = "Relationship: " + std::string(line.value);
        family_.facts.push_back(std::move(fact));
      }
    } else {
      ++unsupported_["FAM:" + std::string(line.tag)];
    }
  }

  void source_line(const Line& line) {
    if (line.level == 1) {
      title_open_ = false;
      if (line.tag == "TITL" || line.tag == "ABBR") {
        entry(parsed_.sources, keys_.sources) = line.value;
        title_open_ = true;
      } else if (line.tag == "REPO") {
        entry(parsed_.source_repositories, keys_.source_repositories) = line.value;
      }
      return;
    }
    if (title_open_) continue_text(entry(parsed_.sources, keys_.sources), line);
  }

  Parsed& parsed_;
  std::map<std::string, size_t>& unsupported_;
  PartKeys& keys_;
  Record record_ = Record::kNone;
  ImportedPerson person_;
  Family family_;
  std::string xref_;
  size_t event_ = 0;
  bool event_open_ = false;
  size_t media_ = 0;
  bool media_open_ = false;
  bool note_open_ = false;
  bool event_note_open_ = false;
  // A place too long for one line goes on in CONC and CONT lines below it, as some programs write
  // them ("… 2623, Magyaror" / "szág)").
  bool event_place_open_ = false;
  std::optional<std::string> pending_famc_;
  bool title_open_ = false;
  bool citation_open_ = false;
  uint64_t citation_level_ = 0;
  std::vector<std::string>* citation_notes_ = nullptr;  // the notes whose last one is the open citation
};

}  // namespace

void parse_part(string_view text, bool last, Part& part) {
  // Room for as many people as the part has records with an xref, so that its list is never moved
  // while it grows (a move of a few hundred thousand people costs as much as reading them).
  size_t records = 0;
  for (size_t at = text.find("\n0 @"); at != string_view::npos; at = text.find("\n0 @", at + 4)) ++records;
  part.parsed.people.reserve(records + 1);
  base::advise_huge_pages(part.parsed.people);
  LinePass pass(part.parsed, part.unsupported, part.keys);
  for_each_line(text, [&](string_view line) {
    if (!part.head || !part.trailer) note_head_or_trailer(line, part.head, part.trailer);
    if (!part.malformed && !pass.take(line)) {
      part.malformed = true;
      part.malformed_at = static_cast<size_t>(line.data() - text.data());
    }
    // After a malformed line only the header and the trailer are still looked for.
    return !(part.malformed && part.head && part.trailer);
  });
  if (!last && !part.malformed) pass.finish();
}

void join_part(Part& into, Part&& next) {
  Parsed& a = into.parsed;
  Parsed& b = next.parsed;
  a.people.insert(a.people.end(), std::make_move_iterator(b.people.begin()), std::make_move_iterator(b.people.end()));
  a.families.insert(a.families.end(), std::make_move_iterator(b.families.begin()),
                    std::make_move_iterator(b.families.end()));
  a.warnings.insert(a.warnings.end(), std::make_move_iterator(b.warnings.begin()),
                    std::make_move_iterator(b.warnings.end()));
  if (next.keys.encoding_set) {
    a.encoding = std::move(b.encoding);
    into.keys.encoding_set = true;
  }
  // Each record of these kinds sets its entry whole, so a later part's entry replaces an earlier one.
  for (const auto& key : next.keys.sources) a.sources[key] = std::move(b.sources[key]);
  for (const auto& key : next.keys.source_repositories) {
    a.source_repositories[key] = std::move(b.source_repositories[key]);
  }
  for (const auto& key : next.keys.repositories) a.repositories[key] = std::move(b.repositories[key]);
  for (const auto& key : next.keys.notes) a.notes[key] = std::move(b.notes[key]);
  // A media record keeps the fields that later records with its xref leave unset.
  for (const auto& key : next.keys.media) {
    ImportedMedia& media = a.media[key];
    auto set = next.keys.media_fields.find(key);
    if (set == next.keys.media_fields.end()) continue;
    if (set->second.first) media.file = std::move(b.media[key].file);
    if (set->second.second) media.title = std::move(b.media[key].title);
  }
  for (const auto& [tag, count] : next.unsupported) into.unsupported[tag] += count;
  into.head = into.head || next.head;
  into.trailer = into.trailer || next.trailer;
}

}  // namespace gedcom
