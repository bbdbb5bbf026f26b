// The backend's side of the page's contract: every command's name and argument keys, as the command
// table binds them, and the fields of every command's answer, as a small tree gives them. They are
// written to web/src/lib/backendContract.ts, which the page's compiler holds its own side against
// (web/src/lib/commands.ts): a command, argument key or answer field renamed on one side only fails
// the page's build. This test fails while that file is not what the backend says; after changing a
// command or an answer, write it again with
//   WENDRAKE_WRITE_CONTRACT=1 build/page_contract_test
// and let the page's type check name what the page must change.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ai_fake_ollama.h"
#include "commands/binding.h"
#include "commands/dispatch.h"
#include "places_fixture.h"
#include "research_fake_services.h"
#include "support/fake_http.h"
#include "support/pictures.h"
#include "support/support.h"

namespace {

using commands::Json;

const std::string kContractFile = std::string(WENDRAKE_SOURCE_DIR) + "/web/src/lib/backendContract.ts";

// ---------------------------------------------------------------------------------------------------
// Shapes: what the page can rely on in an answer. A value's shape is the kind of its leaves
// ("string", "number", "boolean", "null", several joined by "|"), a list's the shape of all its
// items together ([] when none was seen), an object's its keys with theirs.

const std::vector<std::string> kLeafOrder = {"string", "number", "boolean", "null"};

Json leaf_of(const Json& value) {
  if (value.is_string()) return "string";
  if (value.is_number()) return "number";
  if (value.is_boolean()) return "boolean";
  return "null";
}

Json merge(const Json& a, const Json& b);

Json shape_of(const Json& value) {
  if (value.is_array()) {
    Json items;
    for (const auto& item : value) items = merge(items, shape_of(item));
    return items.is_null() ? Json::array() : Json::array({items});
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = shape_of(it.value());
    return out;
  }
  return leaf_of(value);
}

std::set<std::string> leaves(const Json& leaf) {
  std::set<std::string> out;
  std::stringstream in(leaf.get<std::string>());
  for (std::string part; std::getline(in, part, '|');) out.insert(part);
  return out;
}

// Two shapes of one place taken together. A record or list that is sometimes null keeps its shape:
// the page's types say where null may come.
Json merge(const Json& a, const Json& b) {
  if (a.is_null()) return b;
  if (b.is_null()) return a;
  if (a.is_string() && b.is_string()) {
    std::set<std::string> both = leaves(a);
    both.merge(leaves(b));
    std::string joined;
    for (const auto& leaf : kLeafOrder) {
      if (both.contains(leaf)) joined += (joined.empty() ? "" : "|") + leaf;
    }
    return joined;
  }
  if (a.is_string()) return b;
  if (b.is_string()) return a;
  if (a.is_array() && b.is_array()) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return Json::array({merge(a[0], b[0])});
  }
  if (a.is_object() && b.is_object()) {
    Json out = a;
    for (auto it = b.begin(); it != b.end(); ++it) out[it.key()] = merge(out.value(it.key(), Json()), it.value());
    return out;
  }
  return a;
}

// ---------------------------------------------------------------------------------------------------
// The file, as TypeScript the page's linter and compiler take as it is.

std::string key_text(const std::string& key) {
  static const std::regex identifier("^[A-Za-z_$][A-Za-z0-9_$]*$");
  return std::regex_match(key, identifier) ? key : Json(key).dump();
}

std::string one_line(const Json& shape) {
  if (shape.is_string()) return shape.dump();
  if (shape.is_array()) return shape.empty() ? "[]" : "[" + one_line(shape[0]) + "]";
  if (shape.empty()) return "{}";
  std::string out = "{ ";
  for (auto it = shape.begin(); it != shape.end(); ++it) {
    out += (it == shape.begin() ? "" : ", ") + key_text(it.key()) + ": " + one_line(it.value());
  }
  return out + " }";
}

// A table of commands: one command a line, however long, so that a change shows as the line of its
// command.
std::string table_text(const Json& table) {
  std::string out = "{\n";
  for (auto it = table.begin(); it != table.end(); ++it)
    out += "  " + key_text(it.key()) + ": " + one_line(it.value()) + ",\n";
  return out + "}";
}

std::string contract_text(const Json& arguments, const Json& answers, const Json& progress) {
  std::string out =
      "// The backend's side of the page's contract, written by tests/page_contract_test.cc from the command\n"
      "// table and from each command's answer on a small tree; do not edit it by hand. After changing a\n"
      "// command, write it again with `WENDRAKE_WRITE_CONTRACT=1 build/page_contract_test`: the page's\n"
      "// type check (./commands.ts) then names what the page must change.\n"
      "\n"
      "/** Each command's argument keys in binding order, with the JSON each takes (\"record\": an object\n"
      " * read by its record's reader; \"channel\": a progress channel; \"|null\": may be null or left out). */\n";
  out += "export const commandArguments = " + table_text(arguments) + " as const;\n\n";
  out +=
      "/** The shape of each command's answer: the kinds of a field's values, a list's items (none seen:\n"
      " * `[]`), a record's fields. */\n";
  out += "export const answerShapes = " + table_text(answers) + " as const;\n\n";
  out += "/** The shape of the messages of a command's progress channel. */\n";
  out += "export const progressShapes = " + table_text(progress) + " as const;\n";
  return out;
}

// ---------------------------------------------------------------------------------------------------
// The small tree, and every command called on it.

// The model server: its models, and a chat answer of the form each request's schema asks for.
testing_support::HttpReply model_reply(const testing_support::HttpRequest& request) {
  auto chat = [](const nlohmann::json& content) {
    return testing_support::HttpReply{200, nlohmann::json{{"message", {{"content", content.dump()}}}}.dump()};
  };
  if (request.target.starts_with("/api/tags")) return {200, R"({"models":[{"name":"m"}]})"};
  if (request.body.find("candidates") != std::string::npos) {
    return chat({{"candidates", nlohmann::json::array({ai_test::place_candidate()})}});
  }
  if (request.body.find("operation") != std::string::npos) {
    return chat(
        {{"explanation", "Dates conflict."}, {"limitations", "Sources not seen."}, {"operation", "remove_fact"}});
  }
  return chat({{"explanation", "Plain words."}, {"limitations", "None."}});
}

asio::awaitable<Result<bool>> open_nothing(std::string) { co_return true; }

class SmallTree {
 public:
  SmallTree() {
    outside_ = services_.outside();
    outside_.model_server = net::ModelServer{model_.base_url()};
    outside_.open_link = open_nothing;
    Gazetteer gazetteer = gazetteer_.gazetteer;
    dispatcher_ = std::make_unique<commands::Dispatcher>(
        commands::Services{store_.store, gazetteer,
                           [this](const std::string&, Json message) {
                             std::lock_guard lock(mutex_);
                             if (message.contains("message"))
                               progress_ = merge(progress_, shape_of(message["message"]));
                           },
                           outside_});
  }

  // Calls the command and keeps its answer's shape; a failure fails the test.
  Json ok(const std::string& name, const Json& args) {
    auto answer = commands::call_and_wait(*dispatcher_, name, args);
    EXPECT_TRUE(answer) << name << " " << args.dump() << ": " << answer.error();
    if (!answer) return Json();
    answers_[name] = merge(answers_.contains(name) ? answers_[name] : Json(), shape_of(*answer));
    return *answer;
  }

  std::filesystem::path folder() const { return store_.dir.path(); }
  const std::map<std::string, Json>& answers() const { return answers_; }
  Json progress() {
    std::lock_guard lock(mutex_);
    return progress_;
  }

 private:
  testing_support::TestStore store_;
  places_fixture::FixtureGazetteer gazetteer_;
  research_test::FakeServices services_{{{research_test::kWikitreePath, 200,
                                          R"([{"matches":[{"Name":"Lee-1","FirstName":"Ann","LastNameAtBirth":"Lee",)"
                                          R"("BirthDate":"1879-03-00","BirthLocation":"Cork","IsLiving":"0"}]}])"}}};
  testing_support::FakeHttpServer model_{model_reply};
  net::Outside outside_;
  std::unique_ptr<commands::Dispatcher> dispatcher_;
  std::map<std::string, Json> answers_;
  std::mutex mutex_;
  Json progress_;
};

Json fact(const std::string& kind, const std::string& date, const std::string& place) {
  return {{"id", nullptr}, {"kind", kind}, {"dateText", date}, {"place", place}, {"detail", ""}, {"sourceId", nullptr}};
}

Json person(const std::string& name, const Json& facts) {
  return {{"name", name},
          {"variants", {name + " Lee"}},
          {"notes", "Seen in 1900."},
          {"livingStatus", "deceased"},
          {"sex", "F"},
          {"facts", facts}};
}

const Json* issue_of_kind(const Json& issues, const std::string& kind) {
  for (const auto& issue : issues) {
    if (issue["kind"] == kind) return &issue;
  }
  return nullptr;
}

// Every command of the table, called once or more with the arguments the page sends.
void call_every_command(SmallTree& t) {
  const Json created = t.ok("create_tree", {{"name", "Contract"}});
  const std::string tree = created["id"];
  const Json on_tree = {{"treeId", tree}};
  auto with = [&](Json extra) {
    Json args = on_tree;
    args.update(extra);
    return args;
  };
  t.ok("rename_tree", with({{"name", "Contract tree"}}));
  t.ok("list_trees", Json::object());
  t.ok("set_last_opened_tree", on_tree);
  t.ok("get_last_opened_tree", Json::object());
  t.ok("take_start_notice", Json::object());

  // People: a chronology issue, a birthplace issue, places to resolve, a family to walk.
  const std::string ann = t.ok(
      "save_person",
      with({{"input", person("Ann", {fact("birth", "1900", "Springfield"), fact("death", "1899", "Paris")})}}))["id"];
  const std::string bob =
      t.ok("save_person", with({{"input", person("Bob", Json::array({fact("birth", "1898", "New York")}))}}))["id"];
  const std::string eve =
      t.ok("save_person",
           with({{"input", person("Eve", {fact("birth", "1850", "Hull"), fact("birth", "1851", "York")})}}))["id"];
  const Json carl_saved =
      t.ok("save_person", with({{"input", person("Carl", Json::array({fact("birth", "1925", "Springfield")}))}}));
  const std::string carl = carl_saved["id"];
  const std::string dora = t.ok("save_person", with({{"input", person("Dora", Json::array())}}))["id"];
  t.ok("get_person", with({{"personId", ann}}));

  const std::string source = t.ok("add_source", with({{"title", "Parish register"},
                                                      {"url", "https://example.org/register"},
                                                      {"citation", "Register, p. 4"},
                                                      {"notes", ""}}))["id"];
  t.ok("list_sources", on_tree);
  t.ok("add_relationship",
       with({{"fromId", ann}, {"toId", carl}, {"kind", "biological_parent"}, {"sourceId", source}}));
  const std::string spouses =
      t.ok("add_relationship", with({{"fromId", ann}, {"toId", bob}, {"kind", "spouse"}, {"sourceId", nullptr}}))["id"];
  t.ok("update_relationship",
       with({{"relationshipId", spouses}, {"fromId", ann}, {"toId", bob}, {"kind", "spouse"}, {"sourceId", source}}));
  const std::string extra =
      t.ok("add_relationship",
           with({{"fromId", bob}, {"toId", carl}, {"kind", "biological_parent"}, {"sourceId", nullptr}}))["id"];
  t.ok("remove_relationship", with({{"relationshipId", extra}}));
  t.ok("list_relationships", on_tree);

  const auto picture = t.folder() / "ann.png";
  std::ofstream(picture, std::ios::binary) << testing_support::png_file(4, 3);
  t.ok("add_attachment", with({{"personId", ann}, {"path", picture.string()}}));
  t.ok("list_attachments", with({{"personId", ann}}));
  t.ok("list_portraits", with({{"personIds", {ann, bob}}}));

  t.ok("set_home_person", with({{"personId", ann}}));
  t.ok("get_home_person", on_tree);
  t.ok("list_people", with({{"search", nullptr}}));
  t.ok("list_people", with({{"search", "ann"}}));
  t.ok("load_tree_core", on_tree);
  t.ok("list_people_window", with({{"query", nullptr}, {"personIds", nullptr}, {"offset", 0}, {"limit", 10}}));
  t.ok("get_tree_outline", with({{"personId", nullptr}}));
  t.ok("load_tree_family", with({{"personIds", {ann}}}));
  t.ok("find_tree_people", with({{"query", "Ann"}}));
  t.ok("get_tree_route", with({{"fromId", carl}, {"toId", bob}}));
  t.ok("list_cleanup_suggestions", with({{"locale", "en-US"}}));
  t.ok("preview_people_deletion", with({{"personIds", {dora}}}));

  t.ok("analytics_status", Json::object());
  t.ok("set_analytics_consent", {{"consented", false}});
  t.ok("track_analytics_event", {{"event", {{"name", "tree_created"}, {"status", "success"}}}});

  // Places.
  t.ok("search_gazetteer", {{"query", "Springfield"}});
  const Json no_filter = {{"eventKinds", Json::array()}};
  const Json map = t.ok("get_place_map", with({{"filter", no_filter}}));
  t.ok("get_place_map_compact", with({{"filter", no_filter}}));
  t.ok("get_place_map_people", with({{"filter", no_filter}, {"placeId", map["places"].at(0)["id"]}}));
  t.ok("get_place_resolution_summary", on_tree);
  const Json items = t.ok("list_place_review_items", with({{"filter", Json::object()}}));
  t.ok("list_place_review_window", with({{"filter", Json::object()}, {"start", 0}, {"count", 10}}));
  t.ok("list_place_review_first", with({{"filter", Json::object()}, {"count", 5}}));
  const std::string fact_id = items.at(0)["factId"];
  t.ok("save_place_resolution", with({{"input",
                                       {{"factId", fact_id},
                                        {"status", "approved"},
                                        {"gazetteerId", "loc:springfield-il"},
                                        {"label", "Springfield, Illinois"},
                                        {"locality", "Springfield"},
                                        {"county", ""},
                                        {"region", "Illinois"},
                                        {"country", "United States"},
                                        {"countryCode", "US"},
                                        {"latitude", 39.8},
                                        {"longitude", -89.64},
                                        {"source", "manual"},
                                        {"confidence", "medium"},
                                        {"rationale", ""}}}}));
  t.ok("revert_place_resolution", with({{"factId", fact_id}}));
  t.ok("save_place_override", with({{"rawPlace", "Springfield"}, {"gazetteerId", "loc:springfield-il"}}));
  t.ok("clear_place_override", with({{"rawPlace", "Springfield"}}));

  // Record services and links.
  t.ok("source_registry", Json::object());
  const Json found = t.ok("research_search",
                          with({{"query", {{"name", "Ann Lee"}, {"livingLeads", false}, {"sources", {"wikitree"}}}}}));
  t.ok("promote_candidate", with({{"result", found["results"].at(0)}}));
  t.ok("open_external", {{"url", "https://www.findagrave.com/memorial/search?lastname=Lee"}});

  // Issues, with the local model's help first, then marks and repairs.
  const Json issues = t.ok("list_issues", on_tree);
  const Json* chronology = issue_of_kind(issues, "chronology");
  const Json* birthplace = issue_of_kind(issues, "birthplace");
  ASSERT_TRUE(chronology && birthplace) << issues.dump();
  const std::string key = (*chronology)["key"];
  t.ok("ollama_status", Json::object());
  t.ok("place_ai_status", Json::object());
  t.ok("set_place_ai_consent", {{"consented", true}});
  t.ok("find_likely_places_with_ai", {{"request",
                                       {{"rawPlace", "Hull"},
                                        {"eventType", "birth"},
                                        {"eventYear", 1850},
                                        {"geographicContext", ""},
                                        {"familyContext", ""},
                                        {"model", "m"}}}});
  t.ok("get_or_create_issue_suggestion", with({{"key", key}, {"model", "m"}}));
  t.ok("explain_issue", with({{"key", key}, {"model", "m"}}));
  t.ok("list_issue_window",
       with({{"query", {{"category", "all"}, {"showClosed", true}, {"sort", "severity"}, {"locale", "en-US"}}},
             {"start", 0},
             {"count", 50},
             {"key", key}}));
  t.ok("mark_disconnected_group_intentional", with({{"memberIds", {eve, dora}}}));
  t.ok("list_intentional_disconnected_groups", on_tree);
  t.ok("reopen_disconnected_group", with({{"memberIds", {eve, dora}}}));
  const Json* unlinked = issue_of_kind(issues, "unlinked");
  ASSERT_TRUE(unlinked) << issues.dump();
  t.ok("dismiss_issue", with({{"key", (*unlinked)["key"]}, {"fingerprint", (*unlinked)["fingerprint"]}}));
  t.ok("mark_issue_reviewed", with({{"key", (*unlinked)["key"]}, {"fingerprint", (*unlinked)["fingerprint"]}}));
  auto revision_of = [&](const std::string& wanted) {
    for (const auto& issue : t.ok("list_issues", on_tree)) {
      if (issue["key"] == wanted) return issue["revision"].get<int64_t>();
    }
    ADD_FAILURE() << "no issue " << wanted;
    return int64_t{0};
  };
  const std::string approved = t.ok("approve_issue", with({{"key", key}, {"expectedRevision", revision_of(key)}}));
  t.ok("undo_change", with({{"changeId", approved}}));
  const std::string death = (*chronology)["proposedFactId"];
  t.ok("apply_issue_resolution",
       with({{"key", key},
             {"expectedRevision", revision_of(key)},
             {"resolution", {{"operation", "update_fact"}, {"factId", death}, {"dateText", "1950"}}}}));
  const std::string birthplace_key = (*birthplace)["key"];
  const Json eve_facts = t.ok("get_person", with({{"personId", eve}}))["facts"];
  t.ok("resolve_birthplace_conflict",
       with({{"key", birthplace_key},
             {"expectedRevision", revision_of(birthplace_key)},
             {"resolution",
              {{"preferredFactId", eve_facts.at(0)["id"]},
               {"alternatives", {{{"factId", eve_facts.at(1)["id"]}, {"relation", "unresolved_conflict"}}}}}}}));
  t.ok("list_changes", on_tree);
  t.ok("delete_people", with({{"personIds", {dora}}}));
  t.ok("clear_home_person", on_tree);

  // Files in and out.
  const std::string gedcom = std::string(WENDRAKE_SAMPLES_DIR) + "/REMARR.GED";
  t.ok("preview_gedcom", {{"path", gedcom}});
  t.ok("import_gedcom", {{"path", gedcom}, {"name", "Imported"}, {"onProgress", "__CHANNEL__:1"}});
  const std::string backup = (t.folder() / "contract.zip").string();
  t.ok("backup_tree", with({{"path", backup}}));
  const std::string restored = t.ok("restore_tree", {{"path", backup}});
  t.ok("delete_tree", {{"treeId", restored}});
  t.ok("close_tree", on_tree);
}

TEST(PageContract, TheFileSaysWhatTheBackendBindsAndAnswers) {
  SmallTree t;
  call_every_command(t);
  ASSERT_FALSE(::testing::Test::HasFailure());

  Json arguments = Json::object();
  Json answers = Json::object();
  std::vector<std::string> unanswered;
  for (const commands::CommandRow& row : commands::command_table()) {
    const std::string name(row.name);
    Json keys = Json::object();
    for (const auto& argument : row.arguments) keys[std::string(argument.key)] = argument.kind;
    arguments[name] = keys;
    auto answer = t.answers().find(name);
    if (answer == t.answers().end()) {
      unanswered.push_back(name);
    } else {
      answers[name] = answer->second;
    }
  }
  EXPECT_TRUE(unanswered.empty()) << "commands the small tree does not call: " << Json(unanswered).dump();
  const Json progress = {{"import_gedcom", t.progress()}};

  const std::string expected = contract_text(arguments, answers, progress);
  std::ifstream in(kContractFile, std::ios::binary);
  const std::string on_disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (on_disk == expected) return;
  if (std::getenv("WENDRAKE_WRITE_CONTRACT")) {
    std::ofstream(kContractFile, std::ios::binary) << expected;
    std::cout << "wrote " << kContractFile << "\n";
    return;
  }
  // The first line that differs, to say where.
  std::istringstream want(expected), have(on_disk);
  std::string wanted, had;
  size_t line = 1;
  while (std::getline(want, wanted)) {
    if (!std::getline(have, had)) had = "(the end of the file)";
    if (wanted != had) break;
    ++line;
  }
  ADD_FAILURE() << kContractFile << " is not what the backend binds and answers (line " << line << ": \"" << had
                << "\", the backend's: \"" << wanted
                << "\"); write it again with WENDRAKE_WRITE_CONTRACT=1 build/page_contract_test";
}

// A shape takes every value of its place: kinds joined, lists' items and records' fields merged.
TEST(PageContract, ShapesTakeEveryValueOfTheirPlace) {
  EXPECT_EQ(shape_of(Json::parse(R"([{"a":1,"b":null},{"a":2,"b":"x","c":[]},{"c":[true]}])")).dump(),
            R"([{"a":"number","b":"string|null","c":["boolean"]}])");
  EXPECT_EQ(shape_of(Json::parse(R"({"first":null,"list":[]})")).dump(), R"({"first":"null","list":[]})");
  EXPECT_EQ(merge(shape_of(Json::parse(R"({"x":1})")), "null").dump(), R"({"x":"number"})");
  EXPECT_EQ(one_line(shape_of(Json::parse(R"({"a b":[{"c":"d"}]})"))), R"({ "a b": [{ c: "string" }] })");
}

}  // namespace
