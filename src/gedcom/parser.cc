#include "gedcom/parser.h"

#include <algorithm>
#include <cstdint>
#include <future>
#include <map>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "base/huge_pages.h"
#include "base/text.h"
#include "db/text_limits.h"
#include "gedcom/media.h"
#include "gedcom/reader.h"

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
    media_open_ = false;
    note_open_ = false;
    event_note_open_ = false;
    pending_famc_.reset();
  }

  void close_family_state() {
    event_open_ = false;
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
  std::optional<std::string> pending_famc_;
  bool title_open_ = false;
  bool citation_open_ = false;
  uint64_t citation_level_ = 0;
  std::vector<std::string>* citation_notes_ = nullptr;  // the notes whose last one is the open citation
};

// Resolves shared-note pointers, counting the ones that name no note.
class NoteResolver {
 public:
  explicit NoteResolver(const std::unordered_map<std::string, std::string>& notes) : notes_(notes) {}

  std::string resolve(std::string text) {
    if (text.empty() || text.front() != '@' || text.back() != '@') return text;
    if (auto found = notes_.find(text); found != notes_.end()) return found->second;
    ++unresolved_;
    return "Unresolved GEDCOM note reference: " + text;
  }

  void fold_notes_into_detail(ImportedFact& fact) {
    for (const auto& note : fact.notes) {
      if (!fact.detail.empty()) fact.detail += '\n';
      fact.detail += resolve(note);
    }
  }

  size_t unresolved() const { return unresolved_; }

 private:
  const std::unordered_map<std::string, std::string>& notes_;
  size_t unresolved_ = 0;
};

// How many stored values the bounds on texts shortened, short ones and long ones.
struct Clipped {
  size_t short_texts = 0;
  size_t long_texts = 0;
};

// Calls `each(slice, begin, end)` for the `slices` consecutive slices of the positions [0, count),
// each on a thread of its own where one is to be had; `each` touches only its own slice's items.
template <class F>
void in_slices(size_t count, size_t slices, F&& each) {
  auto run = [&](size_t k) { each(k, count * k / slices, count * (k + 1) / slices); };
  std::vector<std::future<void>> others;
  size_t here = slices;  // slices from here on that found no thread are run on this one
  for (size_t k = 1; k < slices; ++k) {
    try {
      others.push_back(std::async(std::launch::async, run, k));
    } catch (const std::system_error&) {
      here = k;
      break;
    }
  }
  run(0);
  for (size_t k = here; k < slices; ++k) run(k);
  for (auto& other : others) other.get();
}

// Bounds every text of a person the import stores, as it will be stored: a person's notes are
// joined with line feeds into one value, so they share one bound, and the later notes give way first.
// Names are cleaned as every way in cleans them (db::clean_name).
void clip_person(ImportedPerson& person, Clipped& clipped) {
  auto short_text = [&](std::string& text) { clipped.short_texts += base::clip_text(text, base::kMaxShortTextChars); };
  auto long_text = [&](std::string& text) { clipped.long_texts += base::clip_text(text, base::kMaxLongTextChars); };
  person.name = db::clean_name(person.name);
  for (auto& variant : person.alternate_names) variant = db::clean_name(variant);
  short_text(person.name);
  short_text(person.sex);
  for (auto& variant : person.alternate_names) short_text(variant);
  for (auto& media : person.media) short_text(media.title);
  for (auto& fact : person.facts) {
    short_text(fact.date);
    short_text(fact.place);
    long_text(fact.detail);
  }
  size_t room = base::kMaxLongTextChars;
  for (size_t i = 0; i < person.notes.size(); ++i) {
    size_t separator = i > 0 ? 1 : 0;
    size_t length = base::char_count(person.notes[i]);
    if (length + separator <= room) {
      room -= length + separator;
      continue;
    }
    if (room > separator) {
      base::clip_text(person.notes[i], room - separator);
      ++i;
    }
    person.notes.resize(i);
    ++clipped.long_texts;
    break;
  }
}

// Bounds every text the import stores, people's in `slices` slices.
Clipped clip_texts(Parsed& parsed, size_t slices) {
  std::vector<Clipped> parts(slices);
  in_slices(parsed.people.size(), slices, [&](size_t k, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) clip_person(parsed.people[i], parts[k]);
  });
  Clipped clipped;
  for (const Clipped& part : parts) {
    clipped.short_texts += part.short_texts;
    clipped.long_texts += part.long_texts;
  }
  for (auto& [xref, title] : parsed.sources) clipped.long_texts += base::clip_text(title, base::kMaxLongTextChars);
  for (auto& [xref, name] : parsed.repositories) clipped.long_texts += base::clip_text(name, base::kMaxLongTextChars);
  return clipped;
}

// Completes the records of a pass over the whole text, the work on each person's own records cut
// into `slices` slices (the number of parts the text was read in).
Result<Parsed> complete(Parsed parsed, const std::map<std::string, size_t>& unsupported, const std::string& path,
                        size_t slices) {
  if (parsed.people.empty()) return fail("GEDCOM contains no people");
  auto built = PersonIndex::build(parsed.people);
  if (!built) return fail("GEDCOM has a missing or duplicate person identifier");
  const PersonIndex& index = *built;

  // Each person's own notes, events and media are completed apart from everyone else's.
  std::vector<NoteResolver> slice_notes(slices, NoteResolver(parsed.notes));
  in_slices(parsed.people.size(), slices, [&](size_t k, size_t begin, size_t end) {
    NoteResolver& notes = slice_notes[k];
    for (size_t i = begin; i < end; ++i) {
      ImportedPerson& person = parsed.people[i];
      for (auto& note : person.notes) note = notes.resolve(std::move(note));
      for (auto& fact : person.facts) notes.fold_notes_into_detail(fact);
      for (auto& media : person.media) {
        if (!media.file.empty() || !media.xref) continue;
        auto record = parsed.media.find(*media.xref);
        if (record == parsed.media.end()) continue;
        media.file = record->second.file;
        if (media.title.empty()) media.title = record->second.title;
      }
    }
  });
  NoteResolver notes(parsed.notes);

  for (auto& family : parsed.families) {
    for (auto& fact : family.facts) notes.fold_notes_into_detail(fact);
  }

  size_t dangling_references = 0;
  for (const auto& family : parsed.families) {
    std::vector<size_t> partners;
    for (const auto* partner : {&family.husband, &family.wife}) {
      if (!*partner) continue;
      auto found = index.find(**partner);
      if (!found) {
        ++dangling_references;
      } else if (partners.empty() || partners.front() != *found) {
        partners.push_back(*found);
      }
    }
    for (const auto& child : family.children) {
      if (!index.contains(child)) ++dangling_references;
    }
    for (size_t at : partners) {
      auto& person = parsed.people[at];
      for (const auto& note : family.notes) person.notes.push_back("Family note: " + notes.resolve(note));
      person.facts.insert(person.facts.end(), family.facts.begin(), family.facts.end());
    }
  }

  Clipped clipped = clip_texts(parsed, slices);

  auto& warnings = parsed.warnings;
  size_t unresolved = notes.unresolved();
  for (const NoteResolver& slice : slice_notes) unresolved += slice.unresolved();
  if (unresolved > 0) {
    warnings.push_back(std::to_string(unresolved) +
                       " shared note reference(s) could not be resolved; their identifiers were retained in "
                       "person notes.");
  }
  std::unordered_set<std::string_view> linked_repositories;
  for (const auto& [source, repository] : parsed.source_repositories) {
    linked_repositories.insert(repository);
    if (!parsed.repositories.contains(repository)) {
      warnings.push_back("Source " + source + " refers to repository " + repository +
                         ", which is missing from this GEDCOM.");
    }
  }
  size_t unlinked = 0;
  for (const auto& entry : parsed.repositories) {
    if (!linked_repositories.contains(entry.first)) ++unlinked;
  }
  if (unlinked > 0) {
    warnings.push_back(std::to_string(unlinked) +
                       " repository record(s) have no linked source and remain in the original GEDCOM only.");
  }
  if (dangling_references > 0) {
    warnings.push_back(std::to_string(dangling_references) +
                       " relationship reference(s) point to people not present in this GEDCOM");
  }
  for (const auto& [key, count] : unsupported) {
    warnings.push_back(std::to_string(count) + " unsupported " + key + " tag(s) retained in the original file");
  }
  for (const auto& person : parsed.people) {
    if (person.name.empty()) {
      warnings.push_back("Some people have no name and will appear as Unknown person.");
      break;
    }
  }

  // Only whether each file is there is wanted here: nothing is inflated or read, and the archive is
  // indexed once for all references. The import copies what is counted available here, so the
  // preview tells beforehand what the import will leave out or refuse; only an entry made to look
  // sound that still inflates past its declared size, which nothing but inflating it shows, is left
  // out by the import alone.
  size_t available = 0;
  size_t too_large = 0;
  size_t damaged = 0;
  size_t missing = 0;
  std::set<uint64_t> entries;
  uint64_t declared = 0;
  LocalMedia media_files(path);
  for (const auto& person : parsed.people) {
    for (const auto& media : person.media) {
      MediaCheck checked;
      if (!media.file.empty()) {
        auto usable = media_files.check(media.file);
        if (usable) checked = *usable;
      }
      switch (checked.use) {
        case MediaCheck::Use::kAvailable:
          ++available;
          if (checked.entry && entries.insert(*checked.entry).second) declared += checked.declared_size;
          break;
        case MediaCheck::Use::kTooLarge: ++too_large; break;
        case MediaCheck::Use::kDamaged: ++damaged; break;
        case MediaCheck::Use::kUnavailable: ++missing; break;
      }
    }
  }
  if (declared > kMediaImportLimit) return fail(media_files.over_import_limit());
  if (available > 0) {
    warnings.push_back(std::to_string(available) + " locally available media file(s) will be copied into this tree.");
  }
  if (too_large > 0) {
    warnings.push_back(std::to_string(too_large) + " media file(s) in the ZIP exceed the " +
                       std::to_string(kMediaEntryLimit / 1'000'000) +
                       " MB media limit and will remain in the original GEDCOM.");
  }
  if (damaged > 0) {
    warnings.push_back(std::to_string(damaged) +
                       " media file(s) in the ZIP are damaged and will remain in the original GEDCOM.");
  }
  if (missing > 0) {
    warnings.push_back(std::to_string(missing) +
                       " media reference(s) could not be resolved locally and will remain in the original GEDCOM.");
  }
  if (clipped.short_texts > 0) {
    warnings.push_back(std::to_string(clipped.short_texts) +
                       " name(s), date(s), place(s) or other short text(s) longer than " +
                       std::to_string(base::kMaxShortTextChars) +
                       " characters were shortened; the original GEDCOM keeps them in full.");
  }
  if (clipped.long_texts > 0) {
    warnings.push_back(std::to_string(clipped.long_texts) + " note(s), detail(s) or source title(s) longer than " +
                       std::to_string(base::kMaxLongTextChars) +
                       " characters were shortened; the original GEDCOM keeps them in full.");
  }
  return parsed;
}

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

// The refusal of a line without a level, with where the line is and how it begins, so that the
// file can be mended: "Malformed GEDCOM level at line 4213: “<p>Born in the village of…”".
std::string malformed_level_message(string_view text, size_t at) {
  const size_t number =
      static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(at), '\n')) + 1;
  size_t end = text.find('\n', at);
  string_view line = text.substr(at, end == string_view::npos ? string_view::npos : end - at);
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string message = "Malformed GEDCOM level at line " + std::to_string(number) + ": ";
  if (line.empty()) return message + "an empty line";
  constexpr size_t kShown = 40;
  std::string start(line);
  const bool cut = base::clip_text(start, kShown);
  // A cut between words shows its ellipsis against the last word, not after a space.
  if (cut) {
    while (!start.empty() && (start.back() == ' ' || start.back() == '\t')) start.pop_back();
  }
  return message + "\u201c" + start + (cut ? "\u2026" : "") + "\u201d";
}

// Adds the next part to what the parts before it found, as if one pass had read on.
void join(Part& into, Part&& next) {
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

}  // namespace

PersonIndex::PersonIndex(const std::vector<ImportedPerson>& people) : people_(people.data()) {
  size_t size = 16;
  while (size < people.size() * 2) size *= 2;
  slots_.assign(size, 0);
  mask_ = size - 1;
}

std::optional<PersonIndex> PersonIndex::build(const std::vector<ImportedPerson>& people) {
  PersonIndex index(people);
  for (size_t i = 0; i < people.size(); ++i) {
    const std::string& xref = people[i].xref;
    if (xref.empty()) return std::nullopt;
    const uint64_t hash = std::hash<string_view>()(xref);
    for (uint64_t at = hash & index.mask_;; at = (at + 1) & index.mask_) {
      uint64_t& slot = index.slots_[at];
      if (slot == 0) {
        slot = (hash & 0xFFFF'FFFF'0000'0000ULL) | (i + 1);
        break;
      }
      if ((slot >> 32) == (hash >> 32) && people[(slot & 0xFFFF'FFFFULL) - 1].xref == xref) return std::nullopt;
    }
  }
  return index;
}

std::optional<size_t> PersonIndex::find(string_view xref) const {
  const uint64_t hash = std::hash<string_view>()(xref);
  for (uint64_t at = hash & mask_;; at = (at + 1) & mask_) {
    const uint64_t slot = slots_[at];
    if (slot == 0) return std::nullopt;
    const size_t position = (slot & 0xFFFF'FFFFULL) - 1;
    if ((slot >> 32) == (hash >> 32) && people_[position].xref == xref) return position;
  }
}

Result<Parsed> parse_text(std::string_view text, std::vector<std::string> warnings, const std::string& path) {
  // A part of a few MB is worth a thread of its own; a few threads only, since the program answers
  // other commands meanwhile and the machine may be busy.
  constexpr size_t kLeastPerPart = size_t{4} << 20;
  constexpr size_t kMostParts = 4;
  const size_t cores = std::max<size_t>(std::thread::hardware_concurrency(), 1);
  const size_t parts = std::clamp<size_t>(text.size() / kLeastPerPart, 1, std::min(cores, kMostParts));
  return parse_text_in_parts(text, std::move(warnings), path, parts);
}

Result<Parsed> parse_text_in_parts(std::string_view text, std::vector<std::string> warnings, const std::string& path,
                                   size_t parts) {
  // Records are independent of one another until completion, so the text is cut at record starts
  // ("0 " at the start of a line) and each part is read by a pass of its own.
  std::vector<size_t> bounds{0};
  for (size_t k = 1; k < parts; ++k) {
    const size_t target = std::max(text.size() * k / parts, bounds.back() + 1);
    if (target >= text.size()) break;
    const size_t found = text.find("\n0 ", target - 1);
    if (found == string_view::npos) break;
    bounds.push_back(found + 1);
  }
  bounds.push_back(text.size());

  std::vector<Part> read(bounds.size() - 1);
  auto read_part = [&](size_t k) {
    parse_part(text.substr(bounds[k], bounds[k + 1] - bounds[k]), k + 2 == bounds.size(), read[k]);
  };
  std::vector<std::future<void>> others;
  size_t here = read.size();  // parts from here on that found no thread are read on this one
  for (size_t k = 1; k < read.size(); ++k) {
    try {
      others.push_back(std::async(std::launch::async, read_part, k));
    } catch (const std::system_error&) {
      here = k;
      break;
    }
  }
  read_part(0);
  for (size_t k = here; k < read.size(); ++k) read_part(k);
  for (auto& other : others) other.get();

  // The first malformed line of the text, found before the parts are joined (the first part that
  // met one holds it).
  std::optional<size_t> malformed_at;
  for (size_t k = 0; k < read.size() && !malformed_at; ++k) {
    if (read[k].malformed) malformed_at = bounds[k] + read[k].malformed_at;
  }

  Part& whole = read.front();
  size_t people = 0;
  size_t families = 0;
  for (const Part& part : read) {
    people += part.parsed.people.size();
    families += part.parsed.families.size();
  }
  whole.parsed.people.reserve(people);
  whole.parsed.families.reserve(families);
  base::advise_huge_pages(whole.parsed.people);
  base::advise_huge_pages(whole.parsed.families);
  for (size_t k = 1; k < read.size(); ++k) join(whole, std::move(read[k]));
  if (!whole.head || !whole.trailer) return fail("Not a complete GEDCOM: HEAD or TRLR is missing");
  if (malformed_at) return fail(malformed_level_message(text, *malformed_at));
  whole.parsed.warnings.insert(whole.parsed.warnings.begin(), std::make_move_iterator(warnings.begin()),
                               std::make_move_iterator(warnings.end()));
  return complete(std::move(whole.parsed), whole.unsupported, path, std::max<size_t>(parts, 1));
}

Result<Parsed> parse(const std::string& path) {
  auto bytes = read_gedcom(path);
  if (!bytes) return fail(bytes.error());
  std::vector<std::string> warnings;
  std::string text = decode_text(std::move(*bytes), warnings);
  return parse_text(text, std::move(warnings), path);
}

}  // namespace gedcom
