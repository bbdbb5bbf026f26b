/*
 * Converts the tree's records to and from JSON. Writing is done by hand: each write_json overload
 * appends a record's fields in a fixed order to a string and escapes text itself, and each to_json
 * overload parses that same text into an ordered_json. Reading goes through base::json: each
 * read_* function binds Field helpers to the members of a fresh record, lets read_struct fill
 * them, and returns either the record or the problem reported. The parse_* functions apply those
 * readers to raw text, and prefer_huge_pages is a separate hint for very large output buffers.
 */
#include "db/records.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "base/text.h"

namespace db {
namespace {

using base::json::Node;
using base::json::Problem;
using base::json::Read;

// Field helpers: each stores a read value into its target or hands back the problem.
base::json::Field text(std::string_view key, std::string& out) {
  // A required key. The lambda holds a reference to out, so the Field must be used while the
  // record it points into is alive, as each read_* below does by calling read_struct at once.
  return {key, true, [&out](const Node& n) -> std::optional<Problem> {
            auto v = base::json::read_string(n);
            if (!v) return v.error();
            out = std::move(*v);
            return std::nullopt;
          }};
}

// A key that may be absent; the value is read with read_optional_string and stored as the optional
// it yields, unlike text_or_empty, which keeps a plain string.
base::json::Field optional(std::string_view key, std::optional<std::string>& out) {
  return {key, false, [&out](const Node& n) -> std::optional<Problem> {
            auto v = base::json::read_optional_string(n);
            if (!v) return v.error();
            out = std::move(*v);
            return std::nullopt;
          }};
}

// A text that may be left out but, when given, must be a string (null refused).
base::json::Field text_or_empty(std::string_view key, std::string& out) {
  // When the key is left out the lambda never runs, so out keeps what it held before, the empty
  // string of a default-built record.
  return {key, false, [&out](const Node& n) -> std::optional<Problem> {
            auto v = base::json::read_string(n);
            if (!v) return v.error();
            out = std::move(*v);
            return std::nullopt;
          }};
}

// A required key read as a signed 64-bit number.
base::json::Field integer(std::string_view key, int64_t& out) {
  return {key, true, [&out](const Node& n) -> std::optional<Problem> {
            auto v = base::json::read_i64(n);
            if (!v) return v.error();
            out = *v;
            return std::nullopt;
          }};
}

// A required key holding an array of strings, read whole by read_strings and moved into out in one
// step.
base::json::Field strings(std::string_view key, std::vector<std::string>& out) {
  return {key, true, [&out](const Node& n) -> std::optional<Problem> {
            auto v = base::json::read_strings(n);
            if (!v) return v.error();
            out = std::move(*v);
            return std::nullopt;
          }};
}

// A required array whose elements each go through read_one. read_one is copied into the lambda,
// while out is still held by reference.
template <class T, class F>
base::json::Field list(std::string_view key, std::vector<T>& out, F read_one) {
  return {key, true, [&out, read_one](const Node& n) -> std::optional<Problem> {
            auto v = base::json::read_list<T>(n, read_one);
            if (!v) return v.error();
            out = std::move(*v);
            return std::nullopt;
          }};
}

// A required key holding a nested object, read by a whole-record reader such as read_person, so
// records can nest inside one another.
template <class T, class F>
base::json::Field record(std::string_view key, T& out, F read_one) {
  return {key, true, [&out, read_one](const Node& n) -> std::optional<Problem> {
            auto v = read_one(n);
            if (!v) return v.error();
            out = std::move(*v);
            return std::nullopt;
          }};
}

// Turns read_struct's outcome into a Read: any problem wins, and the half-filled value is then
// dropped.
template <class T>
Read<T> finish(std::optional<Problem> problem, T value) {
  if (problem) return std::unexpected(std::move(*problem));
  return value;
}

}  // namespace

// A plain person subject: kind "person" and no role.
ChangeSubject ChangeSubject::person(std::string id, std::string label) {
  return ChangeSubject{"person", std::move(id), std::move(label), std::nullopt};
}

// The kind is an ASCII-lowercased copy of the role, while the role keeps its case: role "Mother"
// gives kind "mother" and role "Mother".
ChangeSubject ChangeSubject::person_with_role(std::string id, std::string label, std::string role) {
  return ChangeSubject{base::ascii_lower(role), std::move(id), std::move(label), std::move(role)};
}

// A subject that is no person: it has no id and no role, so id is written as null and the role key
// is left out.
ChangeSubject ChangeSubject::context(std::string kind, std::string label) {
  return ChangeSubject{std::move(kind), std::nullopt, std::move(label), std::nullopt};
}

// Each record has one JSON form, written by its text writer below; the nlohmann value is read back
// from that text, so the two can never disagree.
namespace {
// Each call writes the text and then parses it again, which costs two passes over the record.
template <class T>
void from_text(ordered_json& j, const T& v) {
  j = ordered_json::parse(to_json_text(v));
}
}  // namespace

void to_json(ordered_json& j, const Tree& v) { from_text(j, v); }
void to_json(ordered_json& j, const Fact& v) { from_text(j, v); }
void to_json(ordered_json& j, const Person& v) { from_text(j, v); }
void to_json(ordered_json& j, const Relationship& v) { from_text(j, v); }
void to_json(ordered_json& j, const Source& v) { from_text(j, v); }
void to_json(ordered_json& j, const Attachment& v) { from_text(j, v); }
void to_json(ordered_json& j, const Portrait& v) { from_text(j, v); }
void to_json(ordered_json& j, const CleanupDependency& v) { from_text(j, v); }
void to_json(ordered_json& j, const ChangeSubject& v) { from_text(j, v); }
void to_json(ordered_json& j, const Change& v) { from_text(j, v); }
void to_json(ordered_json& j, const TreeCore& v) { from_text(j, v); }
void to_json(ordered_json& j, const FactInput& v) { from_text(j, v); }
void to_json(ordered_json& j, const PersonInput& v) { from_text(j, v); }
void to_json(ordered_json& j, const MergeSnapshot& v) { from_text(j, v); }
void to_json(ordered_json& j, const MergeUndo& v) { from_text(j, v); }

std::string dump(const ordered_json& j) { return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace); }

namespace {

// Writes `"name":` (after a comma unless it opens the object).
void key(std::string& out, std::string_view name) {
  // Needs out to be non-empty, with the object's '{' already written; every writer below pushes
  // '{' before its first field.
  if (out.back() != '{') out.push_back(',');
  out.push_back('"');
  out += name;
  out += "\":";
}

template <class T>
void field(std::string& out, std::string_view name, const T& value) {
  key(out, name);
  // A std::string converts to both string_view and optional<string>, so a plain call would be
  // ambiguous between those two overloads; it is sent to the string_view one.
  if constexpr (std::is_same_v<T, std::string>) {
    write_json(out, std::string_view(value));
  } else {
    write_json(out, value);
  }
}

}  // namespace

// Escapes only what JSON requires, and leaves valid UTF-8 as raw bytes. Every byte that is no
// valid UTF-8 becomes U+FFFD, so the output is always valid UTF-8.
void write_json(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    // Plain ASCII runs are copied whole.
    size_t run = i;
    while (run < text.size()) {
      auto r = static_cast<unsigned char>(text[run]);
      if (r < 0x20 || r >= 0x80 || r == '"' || r == '\\') break;
      ++run;
    }
    if (run > i) {
      out.append(text.data() + i, run - i);
      i = run;
      // A string with nothing to escape ends here, after a single append.
      if (i == text.size()) break;
    }
    auto c = static_cast<unsigned char>(text[i]);
    // decode_utf8 reports the length of the sequence it accepts in len, and the whole sequence is
    // copied unchanged.
    if (c >= 0x80) {
      size_t len = 0;
      if (!base::decode_utf8(text.substr(i), len)) {
        // One bad byte gives one replacement character (three bytes), and the scan moves on by
        // that byte alone: "ab\xFF" is written as "ab" followed by U+FFFD.
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(text.data() + i, len);
        i += len;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

// An absent text is written as null, so the key is still present.
void write_json(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    write_json(out, std::string_view(*text));
  } else {
    out += "null";
  }
}

void write_json(std::string& out, int64_t number) { out += std::to_string(number); }

void write_json(std::string& out, bool value) { out += value ? "true" : "false"; }

void write_json(std::string& out, const Tree& v) {
  out.push_back('{');
  field(out, "id", v.id);
  field(out, "name", v.name);
  field(out, "createdAt", v.created_at);
  field(out, "peopleCount", v.people_count);
  out.push_back('}');
}

void write_json(std::string& out, const Fact& v) {
  out.push_back('{');
  field(out, "id", v.id);
  field(out, "personId", v.person_id);
  field(out, "kind", v.kind);
  field(out, "dateText", v.date_text);
  field(out, "place", v.place);
  field(out, "detail", v.detail);
  field(out, "provenance", v.provenance);
  field(out, "sourceId", v.source_id);
  out.push_back('}');
}

// Variants are written inline as an array of strings; the other members go through field and their
// own write_json overloads.
void write_json(std::string& out, const Person& v) {
  out.push_back('{');
  field(out, "id", v.id);
  field(out, "name", v.name);
  key(out, "variants");
  out.push_back('[');
  for (size_t i = 0; i < v.variants.size(); ++i) {
    if (i) out.push_back(',');
    write_json(out, std::string_view(v.variants[i]));
  }
  out.push_back(']');
  field(out, "notes", v.notes);
  field(out, "livingStatus", v.living_status);
  field(out, "sex", v.sex);
  field(out, "version", v.version);
  field(out, "preferredBirthFactId", v.preferred_birth_fact_id);
  field(out, "facts", v.facts);
  out.push_back('}');
}

void write_json(std::string& out, const Relationship& v) {
  out.push_back('{');
  field(out, "id", v.id);
  field(out, "fromId", v.from_id);
  field(out, "toId", v.to_id);
  field(out, "kind", v.kind);
  field(out, "provenance", v.provenance);
  field(out, "sourceId", v.source_id);
  out.push_back('}');
}

void write_json(std::string& out, const Source& v) {
  out.push_back('{');
  field(out, "id", v.id);
  field(out, "title", v.title);
  field(out, "url", v.url);
  field(out, "citation", v.citation);
  field(out, "notes", v.notes);
  out.push_back('}');
}

void write_json(std::string& out, const Attachment& v) {
  out.push_back('{');
  field(out, "id", v.id);
  field(out, "personId", v.person_id);
  field(out, "name", v.name);
  field(out, "relativePath", v.relative_path);
  field(out, "contentType", v.content_type);
  field(out, "createdAt", v.created_at);
  out.push_back('}');
}

void write_json(std::string& out, const Portrait& v) {
  out.push_back('{');
  field(out, "personId", v.person_id);
  field(out, "attachmentId", v.attachment_id);
  field(out, "dataUrl", v.data_url);
  out.push_back('}');
}

void write_json(std::string& out, const CleanupDependency& v) {
  out.push_back('{');
  field(out, "personId", v.person_id);
  field(out, "name", v.name);
  field(out, "relationships", v.relationships);
  field(out, "facts", v.facts);
  field(out, "attachments", v.attachments);
  out.push_back('}');
}

void write_json(std::string& out, const ChangeSubject& v) {
  out.push_back('{');
  field(out, "kind", v.kind);
  field(out, "id", v.id);
  field(out, "label", v.label);
  // Unlike id, an absent role drops the key altogether, matching read_change_subject, which reads
  // "role" as optional.
  if (v.role) field(out, "role", *v.role);
  out.push_back('}');
}

void write_json(std::string& out, const Change& v) {
  out.push_back('{');
  field(out, "id", v.id);
  field(out, "createdAt", v.created_at);
  field(out, "summary", v.summary);
  field(out, "kind", v.kind);
  field(out, "canUndo", v.can_undo);
  field(out, "subjects", v.subjects);
  out.push_back('}');
}

void write_json(std::string& out, const TreeCore& v) {
  out.push_back('{');
  field(out, "people", v.people);
  field(out, "relationships", v.relationships);
  field(out, "homePersonId", v.home_person_id);
  out.push_back('}');
}

void write_json(std::string& out, const FactInput& v) {
  out.push_back('{');
  field(out, "id", v.id);
  field(out, "kind", v.kind);
  field(out, "dateText", v.date_text);
  field(out, "place", v.place);
  field(out, "detail", v.detail);
  field(out, "sourceId", v.source_id);
  out.push_back('}');
}

void write_json(std::string& out, const PersonInput& v) {
  out.push_back('{');
  field(out, "id", v.id);
  field(out, "name", v.name);
  key(out, "variants");
  out.push_back('[');
  for (size_t i = 0; i < v.variants.size(); ++i) {
    if (i) out.push_back(',');
    write_json(out, std::string_view(v.variants[i]));
  }
  out.push_back(']');
  field(out, "notes", v.notes);
  field(out, "livingStatus", v.living_status);
  field(out, "sex", v.sex);
  field(out, "facts", v.facts);
  out.push_back('}');
}

void write_json(std::string& out, const MergeSnapshot& v) {
  out.push_back('{');
  field(out, "survivor", v.survivor);
  field(out, "duplicate", v.duplicate);
  field(out, "relationships", v.relationships);
  field(out, "attachments", v.attachments);
  out.push_back('}');
}

void write_json(std::string& out, const MergeUndo& v) {
  out.push_back('{');
  field(out, "kind", v.kind);
  // This key is snake_case, unlike the others; read_merge_undo reads the same spelling, so both
  // must change together.
  field(out, "after_revision", v.after_revision);
  field(out, "snapshot", v.snapshot);
  out.push_back('}');
}

// The text is appended as it stands, so it must already be one complete JSON value.
void write_json(std::string& out, const JsonText& v) { out += v.text; }

// A buffer of tens of megabytes is fresh memory on every call, and each 4 KiB page of it costs a
// page fault when first written: on a virtual machine that is a third of the whole call. Such a
// buffer asks for huge pages (a fault per 2 MiB) where the system grants them on request. It is a
// hint only; where it is not taken nothing changes. Only buffers of 32 MiB and more are marked: the
// allocator gives each of them a mapping of its own, so no other allocation shares the marked pages.
void prefer_huge_pages(std::string& buffer) {
#ifdef __linux__
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  // 16 huge pages is 32 MiB: smaller buffers return here untouched.
  if (buffer.capacity() < 16 * kHuge) return;
  auto at = reinterpret_cast<uintptr_t>(buffer.data());
  // Only whole 2 MiB pages inside the buffer are marked: the start rounds up and the end rounds
  // down. For data at 0x7f0000100000 with 40 MiB of capacity, begin is 0x7f0000200000, end is
  // 0x7f0002800000, and 38 MiB is marked.
  uintptr_t begin = (at + kHuge - 1) & ~(kHuge - 1);
  uintptr_t end = (at + buffer.capacity()) & ~(kHuge - 1);
  // The result is ignored: if the system refuses, the buffer works as before.
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)buffer;
#endif
}

// A fact must carry every key but sourceId, which may be absent.
Read<Fact> read_fact(const Node& node) {
  Fact v;
  auto problem =
      base::json::read_struct(node, "struct Fact",
                              {text("id", v.id), text("personId", v.person_id), text("kind", v.kind),
                               text("dateText", v.date_text), text("place", v.place), text("detail", v.detail),
                               text("provenance", v.provenance), optional("sourceId", v.source_id)});
  return finish(std::move(problem), std::move(v));
}

// Facts nest inside the person and are read with read_fact, so a problem in any fact fails the
// whole person.
Read<Person> read_person(const Node& node) {
  Person v;
  auto problem = base::json::read_struct(
      node, "struct Person",
      {text("id", v.id), text("name", v.name), strings("variants", v.variants), text("notes", v.notes),
       text("livingStatus", v.living_status), text("sex", v.sex), integer("version", v.version),
       optional("preferredBirthFactId", v.preferred_birth_fact_id), list("facts", v.facts, read_fact)});
  return finish(std::move(problem), std::move(v));
}

Read<Relationship> read_relationship(const Node& node) {
  Relationship v;
  auto problem =
      base::json::read_struct(node, "struct Relationship",
                              {text("id", v.id), text("fromId", v.from_id), text("toId", v.to_id), text("kind", v.kind),
                               text("provenance", v.provenance), optional("sourceId", v.source_id)});
  return finish(std::move(problem), std::move(v));
}

Read<Attachment> read_attachment(const Node& node) {
  Attachment v;
  auto problem = base::json::read_struct(
      node, "struct Attachment",
      {text("id", v.id), text("personId", v.person_id), text("name", v.name), text("relativePath", v.relative_path),
       text("contentType", v.content_type), text("createdAt", v.created_at)});
  return finish(std::move(problem), std::move(v));
}

// Matches the writer: id may be null and role may be absent.
Read<ChangeSubject> read_change_subject(const Node& node) {
  ChangeSubject v;
  auto problem = base::json::read_struct(
      node, "struct ChangeSubject",
      {text("kind", v.kind), optional("id", v.id), text("label", v.label), optional("role", v.role)});
  return finish(std::move(problem), std::move(v));
}

Read<FactInput> read_fact_input(const Node& node) {
  FactInput v;
  auto problem =
      base::json::read_struct(node, "struct FactInput",
                              {optional("id", v.id), text("kind", v.kind), text("dateText", v.date_text),
                               text("place", v.place), text("detail", v.detail), optional("sourceId", v.source_id)});
  return finish(std::move(problem), std::move(v));
}

// Unlike read_person, both the id and the sex may be missing, and there is no version; facts are
// read as FactInput.
Read<PersonInput> read_person_input(const Node& node) {
  PersonInput v;
  auto problem = base::json::read_struct(
      node, "struct PersonInput",
      {optional("id", v.id), text("name", v.name), strings("variants", v.variants), text("notes", v.notes),
       text("livingStatus", v.living_status), text_or_empty("sex", v.sex), list("facts", v.facts, read_fact_input)});
  return finish(std::move(problem), std::move(v));
}

// Both persons are whole records read by read_person, so a snapshot holds everything needed to
// rebuild them.
Read<MergeSnapshot> read_merge_snapshot(const Node& node) {
  MergeSnapshot v;
  auto problem = base::json::read_struct(
      node, "struct MergeSnapshot",
      {record("survivor", v.survivor, read_person), record("duplicate", v.duplicate, read_person),
       list("relationships", v.relationships, read_relationship), list("attachments", v.attachments, read_attachment)});
  return finish(std::move(problem), std::move(v));
}

// The snapshot nests two levels deep: MergeUndo holds a MergeSnapshot, which holds Persons with
// their Facts.
Read<MergeUndo> read_merge_undo(const Node& node) {
  MergeUndo v;
  auto problem = base::json::read_struct(node, "struct MergeUndo",
                                         {text("kind", v.kind), integer("after_revision", v.after_revision),
                                          record("snapshot", v.snapshot, read_merge_snapshot)});
  return finish(std::move(problem), std::move(v));
}

// read_text parses the text and then hands its root node to the reader.
Result<Fact> parse_fact(std::string_view t) { return base::json::read_text<Fact>(t, read_fact); }
// The text must hold a top-level array, each element a ChangeSubject object.
Result<std::vector<ChangeSubject>> parse_change_subjects(std::string_view t) {
  return base::json::read_text<std::vector<ChangeSubject>>(
      t, [](const Node& n) { return base::json::read_list<ChangeSubject>(n, read_change_subject); });
}
Result<MergeUndo> parse_merge_undo(std::string_view t) { return base::json::read_text<MergeUndo>(t, read_merge_undo); }

}  // namespace db
