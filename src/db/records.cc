#include "db/records.h"

#include "db/text.h"

namespace db {
namespace {

using json::Node;
using json::Problem;
using json::Read;

ordered_json optional_text(const std::optional<std::string>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

// Field helpers: each stores a read value into its target or hands back the problem.
json::Field text(std::string_view key, std::string& out) {
  return {key, true, [&out](const Node& n) -> std::optional<Problem> {
            auto v = json::read_string(n);
            if (!v) return v.error();
            out = std::move(*v);
            return std::nullopt;
          }};
}

json::Field optional(std::string_view key, std::optional<std::string>& out) {
  return {key, false, [&out](const Node& n) -> std::optional<Problem> {
            auto v = json::read_optional_string(n);
            if (!v) return v.error();
            out = std::move(*v);
            return std::nullopt;
          }};
}

// A text that may be left out but, when given, must be a string (null refused).
json::Field text_or_empty(std::string_view key, std::string& out) {
  return {key, false, [&out](const Node& n) -> std::optional<Problem> {
            auto v = json::read_string(n);
            if (!v) return v.error();
            out = std::move(*v);
            return std::nullopt;
          }};
}

json::Field integer(std::string_view key, int64_t& out) {
  return {key, true, [&out](const Node& n) -> std::optional<Problem> {
            auto v = json::read_i64(n);
            if (!v) return v.error();
            out = *v;
            return std::nullopt;
          }};
}

json::Field strings(std::string_view key, std::vector<std::string>& out) {
  return {key, true, [&out](const Node& n) -> std::optional<Problem> {
            auto v = json::read_strings(n);
            if (!v) return v.error();
            out = std::move(*v);
            return std::nullopt;
          }};
}

template <class T, class F>
json::Field list(std::string_view key, std::vector<T>& out, F read_one) {
  return {key, true, [&out, read_one](const Node& n) -> std::optional<Problem> {
            auto v = json::read_list<T>(n, read_one);
            if (!v) return v.error();
            out = std::move(*v);
            return std::nullopt;
          }};
}

template <class T, class F>
json::Field record(std::string_view key, T& out, F read_one) {
  return {key, true, [&out, read_one](const Node& n) -> std::optional<Problem> {
            auto v = read_one(n);
            if (!v) return v.error();
            out = std::move(*v);
            return std::nullopt;
          }};
}

template <class T>
Read<T> finish(std::optional<Problem> problem, T value) {
  if (problem) return std::unexpected(std::move(*problem));
  return value;
}

}  // namespace

ChangeSubject ChangeSubject::person(std::string id, std::string label) {
  return ChangeSubject{"person", std::move(id), std::move(label), std::nullopt};
}

ChangeSubject ChangeSubject::person_with_role(std::string id, std::string label, std::string role) {
  return ChangeSubject{ascii_lower(role), std::move(id), std::move(label), std::move(role)};
}

ChangeSubject ChangeSubject::context(std::string kind, std::string label) {
  return ChangeSubject{std::move(kind), std::nullopt, std::move(label), std::nullopt};
}

void to_json(ordered_json& j, const Tree& v) {
  j = ordered_json::object();
  j["id"] = v.id;
  j["name"] = v.name;
  j["createdAt"] = v.created_at;
  j["peopleCount"] = v.people_count;
}

void to_json(ordered_json& j, const Fact& v) {
  j = ordered_json::object();
  j["id"] = v.id;
  j["personId"] = v.person_id;
  j["kind"] = v.kind;
  j["dateText"] = v.date_text;
  j["place"] = v.place;
  j["detail"] = v.detail;
  j["provenance"] = v.provenance;
  j["sourceId"] = optional_text(v.source_id);
}

void to_json(ordered_json& j, const Person& v) {
  j = ordered_json::object();
  j["id"] = v.id;
  j["name"] = v.name;
  j["variants"] = v.variants;
  j["notes"] = v.notes;
  j["livingStatus"] = v.living_status;
  j["sex"] = v.sex;
  j["version"] = v.version;
  j["preferredBirthFactId"] = optional_text(v.preferred_birth_fact_id);
  j["facts"] = ordered_json::array();
  for (const Fact& f : v.facts) j["facts"].push_back(f);
}

void to_json(ordered_json& j, const Relationship& v) {
  j = ordered_json::object();
  j["id"] = v.id;
  j["fromId"] = v.from_id;
  j["toId"] = v.to_id;
  j["kind"] = v.kind;
  j["provenance"] = v.provenance;
  j["sourceId"] = optional_text(v.source_id);
}

void to_json(ordered_json& j, const Source& v) {
  j = ordered_json::object();
  j["id"] = v.id;
  j["title"] = v.title;
  j["url"] = v.url;
  j["citation"] = v.citation;
  j["notes"] = v.notes;
}

void to_json(ordered_json& j, const Attachment& v) {
  j = ordered_json::object();
  j["id"] = v.id;
  j["personId"] = v.person_id;
  j["name"] = v.name;
  j["relativePath"] = v.relative_path;
  j["contentType"] = v.content_type;
  j["createdAt"] = v.created_at;
}

void to_json(ordered_json& j, const Portrait& v) {
  j = ordered_json::object();
  j["personId"] = v.person_id;
  j["attachmentId"] = v.attachment_id;
  j["dataUrl"] = v.data_url;
}

void to_json(ordered_json& j, const CleanupDependency& v) {
  j = ordered_json::object();
  j["personId"] = v.person_id;
  j["name"] = v.name;
  j["relationships"] = v.relationships;
  j["facts"] = v.facts;
  j["attachments"] = v.attachments;
}

void to_json(ordered_json& j, const ChangeSubject& v) {
  j = ordered_json::object();
  j["kind"] = v.kind;
  j["id"] = optional_text(v.id);
  j["label"] = v.label;
  if (v.role) j["role"] = *v.role;
}

void to_json(ordered_json& j, const Change& v) {
  j = ordered_json::object();
  j["id"] = v.id;
  j["createdAt"] = v.created_at;
  j["summary"] = v.summary;
  j["kind"] = v.kind;
  j["canUndo"] = v.can_undo;
  j["subjects"] = ordered_json::array();
  for (const ChangeSubject& s : v.subjects) j["subjects"].push_back(s);
}

void to_json(ordered_json& j, const TreeCore& v) {
  j = ordered_json::object();
  j["people"] = ordered_json::array();
  for (const Person& p : v.people) j["people"].push_back(p);
  j["relationships"] = ordered_json::array();
  for (const Relationship& r : v.relationships) j["relationships"].push_back(r);
  j["homePersonId"] = optional_text(v.home_person_id);
}

void to_json(ordered_json& j, const FactInput& v) {
  j = ordered_json::object();
  j["id"] = optional_text(v.id);
  j["kind"] = v.kind;
  j["dateText"] = v.date_text;
  j["place"] = v.place;
  j["detail"] = v.detail;
  j["sourceId"] = optional_text(v.source_id);
}

void to_json(ordered_json& j, const PersonInput& v) {
  j = ordered_json::object();
  j["id"] = optional_text(v.id);
  j["name"] = v.name;
  j["variants"] = v.variants;
  j["notes"] = v.notes;
  j["livingStatus"] = v.living_status;
  j["sex"] = v.sex;
  j["facts"] = ordered_json::array();
  for (const FactInput& f : v.facts) j["facts"].push_back(f);
}

void to_json(ordered_json& j, const MergeSnapshot& v) {
  j = ordered_json::object();
  j["survivor"] = v.survivor;
  j["duplicate"] = v.duplicate;
  j["relationships"] = ordered_json::array();
  for (const Relationship& r : v.relationships) j["relationships"].push_back(r);
  j["attachments"] = ordered_json::array();
  for (const Attachment& a : v.attachments) j["attachments"].push_back(a);
}

void to_json(ordered_json& j, const MergeUndo& v) {
  j = ordered_json::object();
  j["kind"] = v.kind;
  j["after_revision"] = v.after_revision;
  j["snapshot"] = v.snapshot;
}

std::string dump(const ordered_json& j) { return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace); }

Read<Fact> read_fact(const Node& node) {
  Fact v;
  auto problem = json::read_struct(node, "struct Fact",
                                   {text("id", v.id), text("personId", v.person_id), text("kind", v.kind),
                                    text("dateText", v.date_text), text("place", v.place),
                                    text("detail", v.detail), text("provenance", v.provenance),
                                    optional("sourceId", v.source_id)});
  return finish(std::move(problem), std::move(v));
}

Read<Person> read_person(const Node& node) {
  Person v;
  auto problem = json::read_struct(
      node, "struct Person",
      {text("id", v.id), text("name", v.name), strings("variants", v.variants), text("notes", v.notes),
       text("livingStatus", v.living_status), text("sex", v.sex), integer("version", v.version),
       optional("preferredBirthFactId", v.preferred_birth_fact_id), list("facts", v.facts, read_fact)});
  return finish(std::move(problem), std::move(v));
}

Read<Relationship> read_relationship(const Node& node) {
  Relationship v;
  auto problem = json::read_struct(node, "struct Relationship",
                                   {text("id", v.id), text("fromId", v.from_id), text("toId", v.to_id),
                                    text("kind", v.kind), text("provenance", v.provenance),
                                    optional("sourceId", v.source_id)});
  return finish(std::move(problem), std::move(v));
}

Read<Attachment> read_attachment(const Node& node) {
  Attachment v;
  auto problem = json::read_struct(node, "struct Attachment",
                                   {text("id", v.id), text("personId", v.person_id), text("name", v.name),
                                    text("relativePath", v.relative_path), text("contentType", v.content_type),
                                    text("createdAt", v.created_at)});
  return finish(std::move(problem), std::move(v));
}

Read<ChangeSubject> read_change_subject(const Node& node) {
  ChangeSubject v;
  auto problem = json::read_struct(node, "struct ChangeSubject",
                                   {text("kind", v.kind), optional("id", v.id), text("label", v.label),
                                    optional("role", v.role)});
  return finish(std::move(problem), std::move(v));
}

Read<FactInput> read_fact_input(const Node& node) {
  FactInput v;
  auto problem = json::read_struct(node, "struct FactInput",
                                   {optional("id", v.id), text("kind", v.kind), text("dateText", v.date_text),
                                    text("place", v.place), text("detail", v.detail),
                                    optional("sourceId", v.source_id)});
  return finish(std::move(problem), std::move(v));
}

Read<PersonInput> read_person_input(const Node& node) {
  PersonInput v;
  auto problem = json::read_struct(
      node, "struct PersonInput",
      {optional("id", v.id), text("name", v.name), strings("variants", v.variants), text("notes", v.notes),
       text("livingStatus", v.living_status), text_or_empty("sex", v.sex),
       list("facts", v.facts, read_fact_input)});
  return finish(std::move(problem), std::move(v));
}

Read<MergeSnapshot> read_merge_snapshot(const Node& node) {
  MergeSnapshot v;
  auto problem = json::read_struct(node, "struct MergeSnapshot",
                                   {record("survivor", v.survivor, read_person),
                                    record("duplicate", v.duplicate, read_person),
                                    list("relationships", v.relationships, read_relationship),
                                    list("attachments", v.attachments, read_attachment)});
  return finish(std::move(problem), std::move(v));
}

Read<MergeUndo> read_merge_undo(const Node& node) {
  MergeUndo v;
  auto problem = json::read_struct(node, "struct MergeUndo",
                                   {text("kind", v.kind), integer("after_revision", v.after_revision),
                                    record("snapshot", v.snapshot, read_merge_snapshot)});
  return finish(std::move(problem), std::move(v));
}

Result<Fact> parse_fact(std::string_view t) { return json::read_text<Fact>(t, read_fact); }
Result<Person> parse_person(std::string_view t) { return json::read_text<Person>(t, read_person); }
Result<Relationship> parse_relationship(std::string_view t) {
  return json::read_text<Relationship>(t, read_relationship);
}
Result<std::vector<Relationship>> parse_relationships(std::string_view t) {
  return json::read_text<std::vector<Relationship>>(
      t, [](const Node& n) { return json::read_list<Relationship>(n, read_relationship); });
}
Result<Attachment> parse_attachment(std::string_view t) { return json::read_text<Attachment>(t, read_attachment); }
Result<std::vector<Attachment>> parse_attachments(std::string_view t) {
  return json::read_text<std::vector<Attachment>>(
      t, [](const Node& n) { return json::read_list<Attachment>(n, read_attachment); });
}
Result<ChangeSubject> parse_change_subject(std::string_view t) {
  return json::read_text<ChangeSubject>(t, read_change_subject);
}
Result<std::vector<ChangeSubject>> parse_change_subjects(std::string_view t) {
  return json::read_text<std::vector<ChangeSubject>>(
      t, [](const Node& n) { return json::read_list<ChangeSubject>(n, read_change_subject); });
}
Result<PersonInput> parse_person_input(std::string_view t) {
  return json::read_text<PersonInput>(t, read_person_input);
}
Result<MergeUndo> parse_merge_undo(std::string_view t) { return json::read_text<MergeUndo>(t, read_merge_undo); }

}  // namespace db
