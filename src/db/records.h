#pragma once
// The tree store's records as plain values, with their JSON forms. Writers give compact objects
// with camelCase keys in declared order (`nlohmann::ordered_json j = person;` or `to_json_text`);
// the readers of stored JSON and of page input are strict: unknown keys are skipped, a known key
// given twice, a missing key or a value of the wrong type fails with a located sentence.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "base/result.h"

namespace db {

using ordered_json = nlohmann::ordered_json;

// One catalogue tree as the page sees it.
struct Tree {
  std::string id;
  std::string name;
  std::string created_at;
  int64_t people_count = 0;
  bool operator==(const Tree&) const = default;
};

// One dated, placed statement about a person.
struct Fact {
  std::string id;
  std::string person_id;
  std::string kind;
  std::string date_text;
  std::string place;
  std::string detail;
  std::string provenance;
  std::optional<std::string> source_id;
  bool operator==(const Fact&) const = default;
};

// A person with name variants and facts. In a tree core's summary form notes and variants are
// empty and the facts are at most one synthetic birth and one synthetic death (empty ids).
struct Person {
  std::string id;
  std::string name;
  std::vector<std::string> variants;
  std::string notes;
  std::string living_status;
  std::string sex;
  int64_t version = 1;
  std::optional<std::string> preferred_birth_fact_id;
  std::vector<Fact> facts;
  bool operator==(const Person&) const = default;
};

// A directed link between two people; for the parent kinds `from_id` is the parent.
struct Relationship {
  std::string id;
  std::string from_id;
  std::string to_id;
  std::string kind;
  std::string provenance;
  std::optional<std::string> source_id;
  bool operator==(const Relationship&) const = default;
};

struct Source {
  std::string id;
  std::string title;
  std::string url;
  std::string citation;
  std::string notes;
  bool operator==(const Source&) const = default;
};

// A media file copied into the tree's media folder.
struct Attachment {
  std::string id;
  std::string person_id;
  std::string name;
  std::string relative_path;
  std::string content_type;
  std::string created_at;
  bool operator==(const Attachment&) const = default;
};

// A person's picture as a data URL.
struct Portrait {
  std::string person_id;
  std::string attachment_id;
  std::string data_url;
  bool operator==(const Portrait&) const = default;
};

// What deleting one person takes with it.
struct CleanupDependency {
  std::string person_id;
  std::string name;
  int64_t relationships = 0;
  int64_t facts = 0;
  int64_t attachments = 0;
  bool operator==(const CleanupDependency&) const = default;
};

// Who or what one change is about.
struct ChangeSubject {
  std::string kind;
  std::optional<std::string> id;
  std::string label;
  std::optional<std::string> role;  // only for the two people of a merge; left out of JSON when none
  bool operator==(const ChangeSubject&) const = default;

  // Kind "person" with the person's id and name.
  static ChangeSubject person(std::string id, std::string label);
  // Kind = the role in lower case ("Kept" gives "kept"), the role kept as given.
  static ChangeSubject person_with_role(std::string id, std::string label, std::string role);
  // A subject without an id: kinds "tree", "source", "branch".
  static ChangeSubject context(std::string kind, std::string label);
};

// One entry of a tree's change history as listed.
struct Change {
  std::string id;
  std::string created_at;
  std::string summary;
  std::string kind;
  bool can_undo = false;
  std::vector<ChangeSubject> subjects;
  bool operator==(const Change&) const = default;
};

// The light form of a whole tree for the canvas.
struct TreeCore {
  std::vector<Person> people;  // summary form
  std::vector<Relationship> relationships;
  std::optional<std::string> home_person_id;
  bool operator==(const TreeCore&) const = default;
};

// One fact as the person editor sends it.
struct FactInput {
  std::optional<std::string> id;
  std::string kind;
  std::string date_text;
  std::string place;
  std::string detail;
  std::optional<std::string> source_id;
  bool operator==(const FactInput&) const = default;
};

// The complete state of a person as the person editor sends it.
struct PersonInput {
  std::optional<std::string> id;
  std::string name;
  std::vector<std::string> variants;
  std::string notes;
  std::string living_status;
  std::string sex;
  std::vector<FactInput> facts;
  bool operator==(const PersonInput&) const = default;
};

// The before-state of a merge of two people, kept as undo data.
struct MergeSnapshot {
  Person survivor;
  Person duplicate;
  std::vector<Relationship> relationships;
  std::vector<Attachment> attachments;
  bool operator==(const MergeSnapshot&) const = default;
};

// The undo data of a merge: kind "merge_people", the tree's revision after the merge, the snapshot.
// Written with snake_case keys `kind`, `after_revision`, `snapshot`.
struct MergeUndo {
  std::string kind;
  int64_t after_revision = 0;
  MergeSnapshot snapshot;
  bool operator==(const MergeUndo&) const = default;
};

// JSON writers (found by nlohmann through argument lookup; vectors and optionals follow).
void to_json(ordered_json& j, const Tree& v);
void to_json(ordered_json& j, const Fact& v);
void to_json(ordered_json& j, const Person& v);
void to_json(ordered_json& j, const Relationship& v);
void to_json(ordered_json& j, const Source& v);
void to_json(ordered_json& j, const Attachment& v);
void to_json(ordered_json& j, const Portrait& v);
void to_json(ordered_json& j, const CleanupDependency& v);
void to_json(ordered_json& j, const ChangeSubject& v);
void to_json(ordered_json& j, const Change& v);
void to_json(ordered_json& j, const TreeCore& v);
void to_json(ordered_json& j, const FactInput& v);
void to_json(ordered_json& j, const PersonInput& v);
void to_json(ordered_json& j, const MergeSnapshot& v);
void to_json(ordered_json& j, const MergeUndo& v);

// Compact JSON text of a nlohmann value; invalid UTF-8 is replaced, never thrown.
std::string dump(const ordered_json& j);

// Direct writers of the same compact text, without building a JSON tree first: replies of a whole
// tree (a hundred thousand people) are written this way. Invalid UTF-8 becomes U+FFFD.
void write_json(std::string& out, std::string_view text);
void write_json(std::string& out, const std::optional<std::string>& text);
void write_json(std::string& out, int64_t number);
void write_json(std::string& out, bool value);
void write_json(std::string& out, const Tree& v);
void write_json(std::string& out, const Fact& v);
void write_json(std::string& out, const Person& v);
void write_json(std::string& out, const Relationship& v);
void write_json(std::string& out, const Source& v);
void write_json(std::string& out, const Attachment& v);
void write_json(std::string& out, const Portrait& v);
void write_json(std::string& out, const CleanupDependency& v);
void write_json(std::string& out, const ChangeSubject& v);
void write_json(std::string& out, const Change& v);
void write_json(std::string& out, const TreeCore& v);
void write_json(std::string& out, const FactInput& v);
void write_json(std::string& out, const PersonInput& v);
void write_json(std::string& out, const MergeSnapshot& v);
void write_json(std::string& out, const MergeUndo& v);
template <class T>
void write_json(std::string& out, const std::vector<T>& list) {
  out.push_back('[');
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out.push_back(',');
    size_t before = out.size();
    write_json(out, list[i]);
    // Long lists grow the text by tens of megabytes: size it once from the first element rather
    // than through repeated doubling and copying.
    if (i == 0 && list.size() > 64) out.reserve(out.size() + (out.size() - before + 1) * (list.size() - 1) * 5 / 4);
  }
  out.push_back(']');
}

// The compact JSON text of a record or a list of records.
template <class T>
std::string to_json_text(const T& value) {
  std::string out;
  write_json(out, value);
  return out;
}

// A value already written as compact JSON text, such as the listing of a whole tree written straight
// from its rows. Inside a larger text it is copied as it stands; taken as a whole text it is handed
// over rather than copied, since it can run to tens of megabytes, and is left empty.
struct JsonText {
  std::string text;
  bool operator==(const JsonText&) const = default;
};
void write_json(std::string& out, const JsonText& v);
inline std::string to_json_text(JsonText& value) { return std::move(value.text); }
inline std::string to_json_text(JsonText&& value) { return std::move(value.text); }

// Asks for huge pages for a large answer buffer's reserved memory (a hint; see the definition).
void prefer_huge_pages(std::string& buffer);

// Readers of parsed values (for callers that hold a larger document, such as command arguments).
base::json::Read<Fact> read_fact(const base::json::Node& node);
base::json::Read<Person> read_person(const base::json::Node& node);
base::json::Read<Relationship> read_relationship(const base::json::Node& node);
base::json::Read<Attachment> read_attachment(const base::json::Node& node);
base::json::Read<ChangeSubject> read_change_subject(const base::json::Node& node);
base::json::Read<FactInput> read_fact_input(const base::json::Node& node);
base::json::Read<PersonInput> read_person_input(const base::json::Node& node);
base::json::Read<MergeSnapshot> read_merge_snapshot(const base::json::Node& node);
base::json::Read<MergeUndo> read_merge_undo(const base::json::Node& node);

// Readers of whole JSON texts; errors are "{problem} at line {} column {}".
Result<Fact> parse_fact(std::string_view text);
Result<std::vector<ChangeSubject>> parse_change_subjects(std::string_view text);
Result<MergeUndo> parse_merge_undo(std::string_view text);

}  // namespace db
