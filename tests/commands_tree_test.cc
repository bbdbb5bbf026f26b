// The tree-store commands through the dispatcher: each answers with its record's JSON form, binding
// and operation failures arrive as their exact sentences, every row runs in its shape, and many
// concurrent calls on one tree all answer without losing a write.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "base/list_stream.h"
#include "commands/binding.h"
#include "commands/dispatch.h"
#include "db/changes.h"
#include "db/sqlite.h"
#include "support/pictures.h"
#include "support/support.h"

namespace commands {
namespace {

using testing_support::TestStore;

// Lists the object's keys in its own order, so comparing with the lists below checks their order
// as well as their names.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

// The key order each record's JSON form has, as the commands answer it.
const std::vector<std::string> kTreeKeys = {"id", "name", "createdAt", "peopleCount"};
const std::vector<std::string> kPersonKeys = {
    "id", "name", "variants", "notes", "livingStatus", "sex", "version", "preferredBirthFactId", "facts"};
const std::vector<std::string> kFactKeys = {"id",    "personId", "kind",       "dateText",
                                            "place", "detail",   "provenance", "sourceId"};
const std::vector<std::string> kRelationshipKeys = {"id", "fromId", "toId", "kind", "provenance", "sourceId"};

// Each test runs with a fresh test store and one tree made in SetUp; the dispatcher has no
// gazetteer and no channel sender.
class TreeCommands : public ::testing::Test {
 protected:
  TestStore t;
  Dispatcher dispatcher{Services{t.store, Gazetteer{}, nullptr}};

  Result<Json> call(const std::string& name, const Json& args) { return call_and_wait(dispatcher, name, args); }
  // A failure is recorded without stopping the test; the null Json it then returns lets the
  // remaining lines still run.
  Json ok(const std::string& name, const Json& args) {
    auto result = call(name, args);
    EXPECT_TRUE(result) << name << " " << args.dump() << ": " << result.error();
    return result ? *result : Json();
  }

  std::string tree;
  // Every test starts with one tree named "Test tree", which is why the catalogue test finds two
  // trees after creating one.
  void SetUp() override { tree = ok("create_tree", {{"name", "Test tree"}})["id"]; }

  // Every field of a person input is present; a missing field fails binding, as the failures test
  // shows for livingStatus.
  Json person_input(const std::string& name, const Json& facts = Json::array()) {
    return {{"name", name},  {"variants", Json::array()}, {"notes", ""}, {"livingStatus", "unknown"}, {"sex", ""},
            {"facts", facts}};
  }
  std::string add_person(const std::string& name) {
    return ok("save_person", {{"treeId", tree}, {"input", person_input(name)}})["id"];
  }
};

// Keeps the runs a listing hands on, in small runs so that a small tree comes in many.
struct RunLog : base::ListStream {
  std::size_t run_size() const override { return 200; }
  void items(std::string_view member, std::string&& run) override {
    std::lock_guard lock(mutex);
    runs.emplace_back(std::string(member), std::move(run));
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> runs;
};

// The answer a listing would have given whole: each list is its runs' items followed by the items the
// answer still holds, in its own place.
Json put_back(const std::string& answer, const RunLog& log) {
  Json rebuilt = Json::parse(answer);
  std::map<std::string, Json> lists;
  for (const auto& [member, run] : log.runs) {
    // The list for a member is made on its first run; later runs of that member append to it.
    Json& list = lists.try_emplace(member, Json::array()).first->second;
    for (auto& item : Json::parse("[" + run + "]")) list.push_back(std::move(item));
  }
  for (auto& [member, list] : lists) {
    // An empty member stands for the answer itself being the list.
    Json& rest = member.empty() ? rebuilt : rebuilt.at(member);
    for (auto& item : rest) list.push_back(std::move(item));
    rest = std::move(list);
  }
  return rebuilt;
}

TEST_F(TreeCommands, WholeTreeListingsHandedToAStreamPutBackAreTheirWholeAnswers) {
  std::vector<std::string> people;
  for (int i = 0; i < 40; ++i) {
    // Names with quotes, slashes, backslashes and non-ASCII letters check that each run is written
    // as valid, escaped JSON.
    people.push_back(add_person("Zoë \"" + std::to_string(i) + "\" /Ünal\\/"));
    if (i > 0) {
      ok("add_relationship",
         {{"treeId", tree}, {"fromId", people[i - 1]}, {"toId", people[i]}, {"kind", "biological_parent"}});
    }
  }
  // Only the whole-tree listings stream; single records and small lists answer whole.
  for (std::string name : {"list_people", "load_tree_core"}) EXPECT_TRUE(dispatcher.streams(name)) << name;
  for (std::string name : {"get_person", "list_relationships", "list_trees"}) {
    EXPECT_FALSE(dispatcher.streams(name)) << name;
  }

  const std::pair<std::string, Json> calls[] = {
      {"list_people", {{"treeId", tree}, {"search", nullptr}}},
      {"list_people", {{"treeId", tree}, {"search", "1"}}},
      {"load_tree_core", {{"treeId", tree}}},
  };
  for (const auto& [name, args] : calls) {
    const Json whole = ok(name, args);
    auto log = std::make_shared<RunLog>();
    std::promise<Result<Answer>> promise;
    auto answered = promise.get_future();
    ASSERT_TRUE(dispatcher.dispatch_command(
        name, args, [&](Result<Answer> result) { promise.set_value(std::move(result)); }, log));
    auto answer = answered.get();
    ASSERT_TRUE(answer) << answer.error();
    // No run is handed on empty.
    for (const auto& run : log->runs) EXPECT_FALSE(run.second.empty());
    // Dumps are compared so that key order must match as well as content.
    EXPECT_EQ(put_back(answer->json, *log).dump(), whole.dump()) << name << " " << args.dump();
  }
}

// Keeps the runs a listing hands on, as RunLog does, and says it has stopped once it has been asked
// more than `stop_after` times (the writer asks as it writes: at most that many runs come) or once
// told: the page that asked has gone.
struct StoppingLog : RunLog {
  explicit StoppingLog(std::size_t stop_after) : stop_after(stop_after) {}
  bool stopped() const override { return told || ++asked > stop_after; }
  std::size_t stop_after;
  std::atomic<bool> told = false;
  mutable std::atomic<std::size_t> asked = 0;
};

// Dispatches with the given stream and blocks until the reply has set the promise.
Result<Answer> dispatch_and_wait(Dispatcher& dispatcher, const std::string& name, const Json& args,
                                 std::shared_ptr<base::ListStream> stream) {
  std::promise<Result<Answer>> promise;
  auto answered = promise.get_future();
  EXPECT_TRUE(dispatcher.dispatch_command(
      name, args, [&](Result<Answer> result) { promise.set_value(std::move(result)); }, std::move(stream)));
  return answered.get();
}

// A listing whose page has gone stops part way and is answered so; it leaves no connection, read or
// lock behind, and the same call answers as before. A call of another page beside it is answered
// whole, and a write given a stopped stream is done all the same.
TEST_F(TreeCommands, AListingWhoseStreamStopsEndsPartWayAndLeavesTheTreeAsItWas) {
  std::vector<std::string> people;
  for (int i = 0; i < 300; ++i) {
    people.push_back(add_person("Kin " + std::to_string(i)));
    if (i > 0) {
      ok("add_relationship",
         {{"treeId", tree}, {"fromId", people[i - 1]}, {"toId", people[i]}, {"kind", "biological_parent"}});
    }
  }
  // A TRUNCATE checkpoint reports 0 in its first column only if no connection is still reading the
  // log.
  auto no_reader_left = [&] {
    // A checkpoint that truncates the log waits for every reader of the file: none may be left.
    auto conn = t.store.tree(tree);
    EXPECT_TRUE(conn) << conn.error();
    auto busy = db::query_int(*conn, "PRAGMA wal_checkpoint(TRUNCATE)");
    EXPECT_TRUE(busy) << busy.error();
    return busy && *busy == 0;
  };
  const std::pair<std::string, Json> calls[] = {
      {"list_people", {{"treeId", tree}, {"search", nullptr}}},
      {"load_tree_core", {{"treeId", tree}}},
  };
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name);
    const Json whole = ok(name, args);
    auto all = std::make_shared<RunLog>();
    ASSERT_TRUE(dispatch_and_wait(dispatcher, name, args, all));
    // More than 20 runs, so a stop after 8 falls part way through.
    ASSERT_GT(all->runs.size(), 20u);

    // Stopped before it starts, and part way.
    for (std::size_t stop_after : {std::size_t{0}, std::size_t{8}}) {
      auto stopping = std::make_shared<StoppingLog>(stop_after);
      auto answer = dispatch_and_wait(dispatcher, name, args, stopping);
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), base::kListStopped);
      EXPECT_LE(stopping->runs.size(), stop_after);
      if (stop_after) EXPECT_GT(stopping->runs.size(), 0u);
      EXPECT_TRUE(no_reader_left());
      // The same call then answers exactly as before, so the stop changed nothing in the tree.
      EXPECT_EQ(ok(name, args).dump(), whole.dump());
    }

    // Stopped from outside while another page's call of the same listing runs beside it.
    auto gone = std::make_shared<StoppingLog>(SIZE_MAX);
    auto other = std::make_shared<RunLog>();
    std::promise<Result<Answer>> gone_promise, other_promise;
    auto gone_answer = gone_promise.get_future();
    auto other_answer = other_promise.get_future();
    ASSERT_TRUE(dispatcher.dispatch_command(
        name, args, [&](Result<Answer> r) { gone_promise.set_value(std::move(r)); }, gone));
    // Set after dispatching, so the call may already have finished; the check below allows either
    // outcome.
    gone->told = true;
    ASSERT_TRUE(dispatcher.dispatch_command(
        name, args, [&](Result<Answer> r) { other_promise.set_value(std::move(r)); }, other));
    auto stopped = gone_answer.get();
    EXPECT_TRUE(!stopped || gone->runs.size() <= all->runs.size()) << "answered whole only if it ended first";
    if (!stopped) EXPECT_EQ(stopped.error(), base::kListStopped);
    auto answered = other_answer.get();
    ASSERT_TRUE(answered) << answered.error();
    // The other page's call beside it is answered whole.
    EXPECT_EQ(put_back(answered->json, *other).dump(), whole.dump());
  }

  // Only listings stop: a write handed a stream that has stopped is done and answered.
  auto stopped = std::make_shared<StoppingLog>(0);
  auto saved =
      dispatch_and_wait(dispatcher, "save_person", {{"treeId", tree}, {"input", person_input("Late Kin")}}, stopped);
  ASSERT_TRUE(saved) << saved.error();
  const std::string late = Json::parse(saved->json)["id"];
  EXPECT_EQ(ok("get_person", {{"treeId", tree}, {"personId", late}})["name"], "Late Kin");
  auto added = dispatch_and_wait(
      dispatcher, "add_relationship",
      {{"treeId", tree}, {"fromId", people[0]}, {"toId", late}, {"kind", "biological_parent"}}, stopped);
  ASSERT_TRUE(added) << added.error();
  EXPECT_TRUE(stopped->runs.empty());
  // The 300 people made here plus the one saved with the stopped stream.
  EXPECT_EQ(ok("list_people", {{"treeId", tree}, {"search", nullptr}}).size(), 301u);
  EXPECT_TRUE(no_reader_left());
}

TEST_F(TreeCommands, CatalogueCommandsAnswerTheirJsonForms) {
  // Spaces around the name are trimmed.
  Json created = ok("create_tree", {{"name", "  Smith family  "}});
  EXPECT_EQ(keys(created), kTreeKeys);
  EXPECT_EQ(created["name"], "Smith family");
  EXPECT_EQ(created["peopleCount"], 0);

  // An extra key is ignored; the fixture's tree and this one make two.
  Json trees = ok("list_trees", {{"ignored", true}});
  ASSERT_EQ(trees.size(), 2u);
  EXPECT_EQ(keys(trees[0]), kTreeKeys);

  EXPECT_EQ(ok("get_last_opened_tree", Json::object()), Json(nullptr));
  EXPECT_EQ(ok("set_last_opened_tree", {{"treeId", created["id"]}}), Json(nullptr));
  EXPECT_EQ(ok("get_last_opened_tree", Json::object()), created["id"]);

  // A name of only whitespace is refused before renaming.
  EXPECT_EQ(call("rename_tree", {{"treeId", created["id"]}, {"name", " \t"}}).error(), "Enter a tree name");
  EXPECT_EQ(ok("rename_tree", {{"treeId", created["id"]}, {"name", "Smythe"}}), Json(nullptr));
  EXPECT_EQ(ok("delete_tree", {{"treeId", created["id"]}}), Json(nullptr));
  EXPECT_EQ(ok("list_trees", Json::object()).size(), 1u);
  // Deleting the last opened tree clears that setting.
  EXPECT_EQ(ok("get_last_opened_tree", Json::object()), Json(nullptr));
}

TEST_F(TreeCommands, PeopleRelationshipsSourcesAndHistoryAnswerTheirJsonForms) {
  Json saved = ok(
      "save_person",
      {{"treeId", tree},
       {"input",
        person_input(
            "Ann Lee",
            {{{"kind", "birth"}, {"dateText", "1900"}, {"place", "York"}, {"detail", ""}, {"sourceId", nullptr}}})}});
  EXPECT_EQ(keys(saved), kPersonKeys);
  ASSERT_EQ(saved["facts"].size(), 1u);
  EXPECT_EQ(keys(saved["facts"][0]), kFactKeys);
  std::string ann = saved["id"];
  std::string bob = add_person("Bob Lee");

  // Reading the person back gives exactly the record save_person answered.
  EXPECT_EQ(ok("get_person", {{"treeId", tree}, {"personId", ann}}), saved);
  // A missing search, a null one and the empty text all list everyone.
  for (Json args :
       {Json{{"treeId", tree}}, Json{{"treeId", tree}, {"search", nullptr}}, Json{{"treeId", tree}, {"search", ""}}}) {
    EXPECT_EQ(ok("list_people", args).size(), 2u) << args.dump();
  }
  EXPECT_EQ(ok("list_people", {{"treeId", tree}, {"search", "ann"}}).size(), 1u);
  // The People view's window: the count and the rows asked for, with an absent or null query and filter.
  Json window = ok("list_people_window",
                   {{"treeId", tree}, {"query", nullptr}, {"personIds", nullptr}, {"offset", 1}, {"limit", 5}});
  EXPECT_EQ(window["total"], 2);
  ASSERT_EQ(window["people"].size(), 1u);
  EXPECT_EQ(window["people"][0]["name"], "Bob Lee");
  window =
      ok("list_people_window",
         {{"treeId", tree}, {"query", "ann"}, {"personIds", Json::array({ann, bob})}, {"offset", 0}, {"limit", 5}});
  EXPECT_EQ(window["total"], 1);
  EXPECT_EQ(window["people"][0]["id"], ann);

  Json source = ok("add_source",
                   {{"treeId", tree}, {"title", "Parish register"}, {"url", ""}, {"citation", "p. 4"}, {"notes", ""}});
  EXPECT_EQ(keys(source), (std::vector<std::string>{"id", "title", "url", "citation", "notes"}));
  EXPECT_EQ(ok("list_sources", {{"treeId", tree}}), Json::array({source}));

  // Without a source key and with a null source both link without a source.
  Json parent_args = {{"treeId", tree}, {"fromId", ann}, {"toId", bob}, {"kind", "biological_parent"}};
  Json link = ok("add_relationship", parent_args);
  EXPECT_EQ(keys(link), kRelationshipKeys);
  EXPECT_EQ(link["sourceId"], Json(nullptr));
  Json null_source = parent_args;
  null_source["kind"] = "spouse";
  null_source["sourceId"] = nullptr;
  Json spouse = ok("add_relationship", null_source);
  EXPECT_EQ(spouse["sourceId"], Json(nullptr));

  // The spouse link is changed to a partner link with the source added, keeping its id.
  Json updated = ok("update_relationship", {{"treeId", tree},
                                            {"relationshipId", spouse["id"]},
                                            {"fromId", ann},
                                            {"toId", bob},
                                            {"kind", "partner"},
                                            {"sourceId", source["id"]}});
  EXPECT_EQ(updated["kind"], "partner");
  EXPECT_EQ(updated["sourceId"], source["id"]);
  // Listed with the unchanged parent link first.
  EXPECT_EQ(ok("list_relationships", {{"treeId", tree}}), Json::array({link, updated}));
  EXPECT_EQ(ok("remove_relationship", {{"treeId", tree}, {"relationshipId", spouse["id"]}}), Json(nullptr));
  // The link is already gone, so a second removal fails.
  EXPECT_EQ(call("remove_relationship", {{"treeId", tree}, {"relationshipId", spouse["id"]}}).error(),
            "Relationship not found");

  EXPECT_EQ(ok("get_home_person", {{"treeId", tree}}), Json(nullptr));
  EXPECT_EQ(ok("set_home_person", {{"treeId", tree}, {"personId", bob}}), Json(nullptr));
  EXPECT_EQ(ok("get_home_person", {{"treeId", tree}}), bob);
  Json core = ok("load_tree_core", {{"treeId", tree}});
  EXPECT_EQ(keys(core), (std::vector<std::string>{"people", "relationships", "homePersonId"}));
  EXPECT_EQ(core["homePersonId"], bob);
  // The canvas of a large tree reads the same items a family at a time.
  Json outline = ok("get_tree_outline", {{"treeId", tree}, {"personId", nullptr}});
  EXPECT_EQ(outline["peopleCount"], core["people"].size());
  EXPECT_EQ(outline["relationshipCount"], core["relationships"].size());
  EXPECT_EQ(outline["homePersonId"], bob);
  // In this two-person tree, Bob's family holds both people and the link, the same as the full
  // load.
  Json family = ok("load_tree_family", {{"treeId", tree}, {"personIds", {bob}}});
  EXPECT_EQ(family["relationships"], core["relationships"]);
  EXPECT_EQ(family["people"], core["people"]);
  EXPECT_EQ(ok("find_tree_people", {{"treeId", tree}, {"query", core["people"][0]["name"]}})[0], core["people"][0]);
  // A route from a person to himself has no steps.
  Json route = ok("get_tree_route", {{"treeId", tree}, {"fromId", bob}, {"toId", bob}});
  EXPECT_EQ(route, Json::array());
  EXPECT_EQ(ok("clear_home_person", {{"treeId", tree}}), Json(nullptr));
  EXPECT_EQ(ok("get_home_person", {{"treeId", tree}}), Json(nullptr));

  // The preview counts Ann's single birth fact.
  Json preview = ok("preview_people_deletion", {{"treeId", tree}, {"personIds", {ann}}});
  ASSERT_EQ(preview.size(), 1u);
  EXPECT_EQ(keys(preview[0]), (std::vector<std::string>{"personId", "name", "relationships", "facts", "attachments"}));
  EXPECT_EQ(preview[0]["facts"], 1);
  // An empty selection is refused before anything is deleted.
  EXPECT_EQ(call("delete_people", {{"treeId", tree}, {"personIds", Json::array()}}).error(),
            "Select at least one person to delete");
  EXPECT_EQ(ok("delete_people", {{"treeId", tree}, {"personIds", {ann}}}), Json(nullptr));

  Json history = ok("list_changes", {{"treeId", tree}});
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(keys(history[0]), (std::vector<std::string>{"id", "createdAt", "summary", "kind", "canUndo", "subjects"}));
}

TEST_F(TreeCommands, AttachmentsAndPortraitsAnswerTheirJsonForms) {
  std::string person = add_person("Ann");
  testing_support::TempDir files;
  auto picture = files.path() / "ann.png";
  {
    // A real 4 by 3 PNG, so the portrait can be decoded.
    std::ofstream out(picture, std::ios::binary);
    out << testing_support::png_file(4, 3);
  }
  // The attachment's name comes from the file name and its content type from the picture.
  Json attachment = ok("add_attachment", {{"treeId", tree}, {"personId", person}, {"path", picture.string()}});
  EXPECT_EQ(keys(attachment),
            (std::vector<std::string>{"id", "personId", "name", "relativePath", "contentType", "createdAt"}));
  EXPECT_EQ(attachment["name"], "ann.png");
  EXPECT_EQ(attachment["contentType"], "image/png");
  EXPECT_EQ(ok("list_attachments", {{"treeId", tree}, {"personId", person}}), Json::array({attachment}));

  // No ids ask for no portraits, and the answer is an empty array.
  EXPECT_EQ(ok("list_portraits", {{"treeId", tree}, {"personIds", Json::array()}}), Json::array());
  Json portraits = ok("list_portraits", {{"treeId", tree}, {"personIds", {person}}});
  ASSERT_EQ(portraits.size(), 1u);
  EXPECT_EQ(keys(portraits[0]), (std::vector<std::string>{"personId", "attachmentId", "dataUrl"}));
  EXPECT_TRUE(portraits[0]["dataUrl"].get<std::string>().starts_with("data:image/png;base64,"));
}

TEST_F(TreeCommands, FailuresArriveAsTheirExactSentences) {
  std::string person = add_person("Ann");
  // Well-formed but naming no tree, so it fails as "Tree not found" rather than "Invalid tree ID".
  const std::string unknown_tree = "0c6f1f0e-8a4c-4f7e-9d2b-3f5e6a7b8c9d";
  struct Case {
    std::string command;
    Json args;
    std::string sentence;
  };
  // Binding is checked before the operation, so a call with a bad argument never reaches tree
  // lookups.
  const std::vector<Case> cases = {
      {"rename_tree",
       {{"name", "x"}},
       "invalid args `treeId` for command `rename_tree`: command rename_tree missing required key treeId"},
      {"rename_tree",
       {{"treeId", nullptr}, {"name", "x"}},
       "invalid args `treeId` for command `rename_tree`: invalid type: null, expected a string"},
      {"add_relationship",
       {{"treeId", tree}, {"kind", "spouse"}},
       "invalid args `fromId` for command `add_relationship`: command add_relationship missing required key "
       "fromId"},
      {"add_relationship",
       {{"kind", "spouse"}},
       "invalid args `treeId` for command `add_relationship`: command add_relationship missing required key "
       "treeId"},
      {"add_relationship",
       {{"treeId", tree}, {"fromId", person}, {"toId", person}, {"kind", "spouse"}, {"sourceId", 7}},
       "invalid args `sourceId` for command `add_relationship`: invalid type: integer `7`, expected a string"},
      {"delete_people",
       {{"treeId", tree}, {"personIds", person}},
       "invalid args `personIds` for command `delete_people`: invalid type: string \"" + person +
           "\", expected a sequence"},
      {"delete_people",
       {{"treeId", tree}},
       "invalid args `personIds` for command `delete_people`: command delete_people missing required key "
       "personIds"},
      {"list_people_window",
       {{"treeId", tree}, {"query", nullptr}, {"personIds", nullptr}, {"offset", 0}},
       "invalid args `limit` for command `list_people_window`: command list_people_window missing required key "
       "limit"},
      {"list_people",
       {{"treeId", tree}, {"search", 3}},
       "invalid args `search` for command `list_people`: invalid type: integer `3`, expected a string"},
      {"list_sources", Json::object(),
       "invalid args `treeId` for command `list_sources`: command list_sources missing required key treeId"},
      {"save_person",
       {{"treeId", tree}},
       "invalid args `input` for command `save_person`: command save_person missing required key input"},
      {"save_person",
       {{"treeId", tree}, {"input", "Ann"}},
       "invalid args `input` for command `save_person`: invalid type: string \"Ann\", expected struct PersonInput"},
      // An argument and a record's field with the same value are named alike.
      {"rename_tree",
       {{"treeId", tree}, {"name", 1234567.0}},
       "invalid args `name` for command `rename_tree`: invalid type: floating point `1234567.0`, expected a string"},
      {"save_person",
       {{"treeId", tree}, {"input", {{"name", 1234567.0}}}},
       "invalid args `input` for command `save_person`: invalid type: floating point `1234567.0`, expected a "
       "string"},
      {"rename_tree",
       {{"treeId", tree}, {"name", Json::array({"a"})}},
       "invalid args `name` for command `rename_tree`: invalid type: sequence, expected a string"},
      {"save_person",
       {{"treeId", tree}, {"input", {{"name", Json::array({"a"})}}}},
       "invalid args `input` for command `save_person`: invalid type: sequence, expected a string"},
      {"create_tree", {{"name", "   "}}, "Enter a tree name"},
      {"get_person", {{"treeId", "not-a-uuid"}, {"personId", person}}, "Invalid tree ID"},
      {"get_person", {{"treeId", unknown_tree}, {"personId", person}}, "Tree not found"},
      {"get_person", {{"treeId", tree}, {"personId", "nobody"}}, "Query returned no rows"},
      {"list_relationships", {{"treeId", unknown_tree}}, "Tree not found"},
      {"get_home_person", {{"treeId", "x"}}, "Invalid tree ID"},
      {"add_source",
       {{"treeId", tree}, {"title", " "}, {"url", ""}, {"citation", ""}, {"notes", ""}},
       "Enter a source title"},
  };
  // Each case must fail with exactly its sentence.
  for (const Case& c : cases) {
    auto result = call(c.command, c.args);
    ASSERT_FALSE(result) << c.command << " " << c.args.dump();
    EXPECT_EQ(result.error(), c.sentence) << c.command << " " << c.args.dump();
  }
  // A person input missing one of its fields names the field.
  Json input = person_input("Ann");
  input.erase("livingStatus");
  auto missing = call("save_person", {{"treeId", tree}, {"input", input}});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(
      missing.error().starts_with("invalid args `input` for command `save_person`: missing field "
                                  "`livingStatus`"))
      << missing.error();
}

// Every row of the real command table must be one of these 73 names, listed once, with the shape
// given here.
TEST(CommandTable, EveryRowIsACommandOfThePageInItsShape) {
  const std::map<std::string, Shape> shapes = [] {
    std::map<std::string, Shape> m;
    for (auto name : {"create_tree",
                      "rename_tree",
                      "preview_people_deletion",
                      "delete_people",
                      "set_home_person",
                      "clear_home_person",
                      "add_relationship",
                      "remove_relationship",
                      "update_relationship",
                      "add_source",
                      "analytics_status",
                      "set_analytics_consent",
                      "track_analytics_event",
                      "search_gazetteer",
                      "save_place_override",
                      "clear_place_override",
                      "save_place_resolution",
                      "revert_place_resolution",
                      "set_place_ai_consent",
                      "mark_disconnected_group_intentional",
                      "reopen_disconnected_group",
                      "dismiss_issue",
                      "mark_issue_reviewed",
                      "approve_issue",
                      "undo_change",
                      "source_registry",
                      "promote_candidate"}) {
      m[name] = Shape::main_thread;
    }
    for (auto name : {"list_trees",
                      "get_last_opened_tree",
                      "take_start_notice",
                      "set_last_opened_tree",
                      "delete_tree",
                      "close_tree",
                      "list_people",
                      "load_tree_core",
                      "list_people_window",
                      "get_tree_outline",
                      "load_tree_family",
                      "find_tree_people",
                      "get_tree_route",
                      "get_person",
                      "save_person",
                      "list_relationships",
                      "get_home_person",
                      "list_sources",
                      "list_attachments",
                      "add_attachment",
                      "list_changes",
                      "get_place_map",
                      "get_place_resolution_summary",
                      "list_place_review_items",
                      "list_intentional_disconnected_groups",
                      "list_issues",
                      "resolve_birthplace_conflict",
                      "apply_issue_resolution",
                      "preview_gedcom",
                      "import_gedcom",
                      "backup_tree",
                      "restore_tree"}) {
      m[name] = Shape::blocking_pool;
    }
    m["list_place_review_window"] = Shape::blocking_pool;
    m["list_issue_window"] = Shape::blocking_pool;
    m["list_place_review_first"] = Shape::blocking_pool;
    m["get_place_map_compact"] = Shape::blocking_pool;
    m["get_place_map_people"] = Shape::blocking_pool;
    m["list_cleanup_suggestions"] = Shape::blocking_pool;
    // Pictures are decoded on threads of their own, which the tree's commands never wait for.
    m["list_portraits"] = Shape::picture_pool;
    // open_external waits for the desktop's opener to exit, which may take seconds: never on the
    // main thread.
    for (auto name : {"place_ai_status", "find_likely_places_with_ai", "research_search", "ollama_status",
                      "explain_issue", "get_or_create_issue_suggestion", "open_external"}) {
      m[name] = Shape::async_runtime;
    }
    return m;
  }();
  // A name given twice, in the same or another group, would shrink the map below 73 and fail here.
  ASSERT_EQ(shapes.size(), 73u);
  std::set<std::string_view> seen;
  for (const CommandRow& row : command_table()) {
    // insert reports false for a name it has already seen.
    EXPECT_TRUE(seen.insert(row.name).second) << "twice: " << row.name;
    auto it = shapes.find(std::string(row.name));
    ASSERT_NE(it, shapes.end()) << "not a command of the page: " << row.name;
    EXPECT_EQ(static_cast<int>(row.shape), static_cast<int>(it->second)) << row.name;
  }
}

// Eight threads share 500 calls on one tree, mixing writes and reads, and the revision must grow
// once for each answered write.
TEST_F(TreeCommands, ConcurrentCallsOnOneTreeAllAnswerAndNoWriteIsLost) {
  std::vector<std::string> people;
  for (int i = 0; i < 4; ++i) people.push_back(add_person("Seed " + std::to_string(i)));
  auto revision = [&] {
    auto conn = t.store.tree(tree);
    EXPECT_TRUE(conn) << conn.error();
    return *db::revision(*conn);
  };
  const int64_t before = revision();

  constexpr int kThreads = 8;
  constexpr int kCalls = 500;
  std::atomic<int> next{0}, answered{0}, writes_ok{0}, reads_ok{0};
  std::vector<std::string> failures;
  std::mutex failures_mutex;
  std::vector<std::thread> threads;
  for (int w = 0; w < kThreads; ++w) {
    threads.emplace_back([&] {
      // next++ hands each index from 0 to 499 to exactly one thread.
      for (int i = next++; i < kCalls; i = next++) {
        const std::string& someone = people[i % people.size()];
        std::string name;
        Json args;
        bool write = true;
        // Remainders 0 and 1 are writes and 2 to 4 are reads: 200 writes and 300 reads.
        switch (i % 5) {
          case 0:
            name = "save_person";
            args = {{"treeId", tree}, {"input", person_input("Person " + std::to_string(i))}};
            break;
          case 1:
            name = "add_source";
            args = {{"treeId", tree},
                    {"title", "Source " + std::to_string(i)},
                    {"url", ""},
                    {"citation", ""},
                    {"notes", ""}};
            break;
          case 2:
            name = "list_sources";
            args = {{"treeId", tree}};
            write = false;
            break;
          case 3:
            name = "list_people";
            args = {{"treeId", tree}};
            write = false;
            break;
          default:
            // For remainder 4, odd indexes read a person and even ones load the whole tree, which
            // ignores the person id.
            name = i % 2 ? "get_person" : "load_tree_core";
            args = {{"treeId", tree}, {"personId", someone}};
            write = false;
        }
        auto result = call(name, args);
        ++answered;
        if (result) {
          ++(write ? writes_ok : reads_ok);
        } else {
          std::lock_guard lock(failures_mutex);
          failures.push_back(name + ": " + result.error());
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(answered, kCalls);
  EXPECT_EQ(reads_ok, kCalls * 3 / 5);
  // Each successful write advances the tree's revision by exactly one.
  EXPECT_EQ(revision() - before, writes_ok.load());
  // Writers wait for each other within the busy time-out; none is refused.
  EXPECT_TRUE(failures.empty()) << failures.size() << " calls failed, first: " << failures.front();
  auto sources = ok("list_sources", {{"treeId", tree}}).size();
  // The four seed people are not counted as writes.
  auto listed = ok("list_people", {{"treeId", tree}}).size() - 4;
  // Every new source and person corresponds to one answered write.
  EXPECT_EQ(static_cast<int>(sources + listed), writes_ok.load());
  // 500 × 2 / 5 = 200: every write succeeded.
  EXPECT_EQ(writes_ok.load(), kCalls * 2 / 5);
}

}  // namespace
}  // namespace commands
