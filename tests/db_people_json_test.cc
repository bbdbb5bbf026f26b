// The people listing and the tree core written straight from their rows give, byte for byte, the
// text that writing the records gives, on a tree that holds what makes text writing and ordering hard;
// handed on in runs, they rebuild to that same text.

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/binding.h"
#include "commands/dispatch.h"
#include "db/people.h"
#include "support/support.h"

using testing_support::add_raw_tree;
using testing_support::TestStore;

namespace {

// Takes runs of the size it asks for, as the window does, and keeps them.
struct KeptStream : base::ListStream {
  explicit KeptStream(size_t size) : size(size) {}
  size_t run_size() const override { return size; }
  void items(std::string_view member, std::string&& run) override {
    if (std::this_thread::get_id() != caller) ++calls_from_other_threads;
    runs.emplace_back(std::string(member), std::move(run));
  }
  size_t size;
  std::thread::id caller = std::this_thread::get_id();
  int calls_from_other_threads = 0;
  std::vector<std::pair<std::string, std::string>> runs;
};

// The answer with each streamed list rebuilt as a reader rebuilds it: the items of its runs, in order,
// followed by the items the answer kept.
std::string rebuilt(std::string answer, const KeptStream& stream) {
  std::map<std::string, std::string> handed_on;
  std::vector<std::string> members;
  for (const auto& [member, run] : stream.runs) {
    auto [at, added] = handed_on.try_emplace(member);
    if (added) members.push_back(member);
    if (!at->second.empty()) at->second += ',';
    at->second += run;
  }
  for (const auto& member : members) {
    size_t list = member.empty() ? 0 : answer.find("\"" + member + "\":[");
    if (list == std::string::npos || answer.find('[', list) == std::string::npos) {
      ADD_FAILURE() << "no list " << member << " in " << answer;
      continue;
    }
    size_t first = answer.find('[', list) + 1;
    answer.insert(first, handed_on[member] + (answer[first] == ']' ? "" : ","));
  }
  return answer;
}

struct RowWriters : ::testing::Test {
  TestStore t;
  std::string tree = add_raw_tree(t.store);
  void exec(const std::string& sql) {
    auto conn = t.store.tree(tree);
    ASSERT_TRUE(conn) << conn.error();
    ASSERT_TRUE(conn->exec(sql)) << sql << ": " << conn->error_text();
  }

  void expect_same_listing(const std::optional<std::string>& search) {
    auto records = db::list_people(t.store, tree, search);
    ASSERT_TRUE(records) << records.error();
    auto text = db::list_people_json(t.store, tree, search);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(text->text, db::to_json_text(*records)) << "search " << search.value_or("(none)");
    // On one connection every person's variants and facts are looked up one person at a time.
    auto conn = t.store.tree(tree);
    ASSERT_TRUE(conn) << conn.error();
    auto looked_up = db::list_people_json_from(*conn, search);
    ASSERT_TRUE(looked_up) << looked_up.error();
    EXPECT_EQ(looked_up->text, db::to_json_text(*records)) << "search " << search.value_or("(none)");
  }

  void expect_same_core() {
    auto records = db::load_tree_core(t.store, tree);
    ASSERT_TRUE(records) << records.error();
    auto text = db::load_tree_core_json(t.store, tree);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(text->text, db::to_json_text(*records));
  }

  // Quotes, backslashes, every kind of control character, valid multi-byte text, invalid UTF-8
  // (a lone continuation byte, a cut-off sequence, an overlong form, a surrogate) and a value stored
  // as a blob rather than text.
  void add_awkward_people() {
    exec(R"SQL(
      INSERT INTO sources(id,title) VALUES('s1','Parish register');
      INSERT INTO people(id,name,notes,living_status,sex,preferred_birth_fact_id,version) VALUES
        ('p1','Ada "Byron"','line one' || char(10) || 'tab' || char(9) || 'bell' || char(7) || char(31),'deceased','F','f2',3),
        ('p2','Ada "Byron"','','living','',NULL,1),
        ('p3','Zoë Ω 𝄞','back\slash / solidus','unknown','M',NULL,9007199254740993),
        ('p4',CAST(X'41FF42' AS TEXT),CAST(X'C3' AS TEXT),'unknown',CAST(X'80' AS TEXT),NULL,-2),
        ('p5',CAST(X'C0AF' AS TEXT),CAST(X'EDA080' AS TEXT),'unknown','',NULL,1),
        ('p6','adam','',X'00FF41','',NULL,1),
        ('p7','Quiet','','unknown','',NULL,1),
        ('p8','100% _Smith_','','unknown','',NULL,1);
      INSERT INTO names(id,person_id,value) VALUES
        ('n1','p1','Ada King'),('n2','p1','"Lady" Lovelace'),('n3','p1','ada'),
        ('n4','p3','Zoe'),('n5','p7',CAST(X'E282' AS TEXT)),('n6','p2','Ada King'),('n7','p6','B' || char(0) || 'x');
      INSERT INTO facts(id,person_id,kind,date_text,place,detail,provenance,source_id) VALUES
        ('f1','p1','birth','1851','Leeds "west"','','gedcom',NULL),
        ('f2','p1','birth','','','','user','s1'),
        ('f3','p1','death','12 May 1852','London','detail' || char(13) || char(10),'user',NULL),
        ('f4','p1','residence','1840','','','user',NULL),
        ('f5','p1','birth','1851','York','tie with f1','user',NULL),
        ('f0','p1','birth','1851','Hull','tie, earlier id, later row','user',NULL),
        ('f6','p3','death','1900',CAST(X'F4908080' AS TEXT),'','wikitree',NULL),
        ('f7','p4','occupation','',X'FF','','user',NULL),
        ('f8','p5','birth','1800','','','user',NULL),
        ('f9','p5','birth','1800','','','user',NULL),
        ('fa','p6','Birth','1700','','','user',NULL),
        ('fb','p2','death','','','','user',NULL);
      INSERT INTO relationships(id,from_id,to_id,kind,provenance,source_id) VALUES
        ('r2','p1','p2','biological_parent','user','s1'),
        ('r1','p2','p3','spouse','gedcom',NULL),
        ('r3','p4','p5',CAST(X'FE' AS TEXT),'user',NULL);
    )SQL");
  }

  // People whose variants, facts and relationships are spread through the tables rather than next to
  // each other.
  void add_many_people() {
    std::string sql;
    const int people = 1500;
    for (int i = 0; i < people; ++i) {
      std::string id = "p" + std::to_string((i * 7919) % people);
      std::string name = i % 10 == 0 ? "Same Name" : "Person " + std::to_string((i * 31) % 997);
      sql += "INSERT INTO people(id,name,notes,sex) VALUES('" + id + "','" + name + "','note " + std::to_string(i) +
             "','" + (i % 3 ? "F" : "") + "');\n";
    }
    const char* kinds[] = {"birth", "death", "residence", "birth"};
    for (int k = 0; k < people * 3; ++k) {
      std::string person = "p" + std::to_string((k * 104729) % people);
      sql += "INSERT INTO facts(id,person_id,kind,date_text,provenance) VALUES('f" + std::to_string(k) + "','" +
             person + "','" + kinds[k % 4] + "','" + (k % 5 ? std::to_string(1800 + k % 7) : "") + "','user');\n";
      if (k % 2 == 0) {
        sql += "INSERT INTO names(id,person_id,value) VALUES('n" + std::to_string(k) + "','" + person + "','Variant " +
               std::to_string(k % 13) + "');\n";
      }
      if (k % 3 == 0) {
        sql += "INSERT INTO relationships(id,from_id,to_id,kind,provenance) VALUES('r" + std::to_string(k) + "','" +
               person + "','p" + std::to_string(k % people) + "','biological_parent','gedcom');\n";
      }
    }
    exec("BEGIN;\n" + sql + "COMMIT;");
  }
};

TEST_F(RowWriters, EmptyTree) {
  expect_same_listing(std::nullopt);
  expect_same_listing("anyone");
  expect_same_core();
}

TEST_F(RowWriters, AwkwardTextOrdersAndTiesAreWrittenAsTheRecordsAre) {
  add_awkward_people();
  for (const std::optional<std::string>& search :
       {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{"  "},
        std::optional<std::string>{"ada"}, std::optional<std::string>{"King"}, std::optional<std::string>{"%"},
        std::optional<std::string>{"_"}, std::optional<std::string>{"\""}, std::optional<std::string>{"nobody"},
        std::optional<std::string>{"Zo"}}) {
    expect_same_listing(search);
  }
  expect_same_core();
  // The fixture holds what it is meant to: escapes, replaced bytes and kept multi-byte text.
  auto text = db::list_people_json(t.store, tree, std::nullopt);
  ASSERT_TRUE(text) << text.error();
  for (std::string_view part : {R"(\"Byron\")", R"(bell\u0007\u001f)", R"(B\u0000x)", R"(back\\slash)",
                                "A\xEF\xBF\xBD"
                                "B",
                                "Zo\xC3\xAB \xCE\xA9 \xF0\x9D\x84\x9E"}) {
    EXPECT_NE(text->text.find(part), std::string::npos) << part;
  }
}

TEST_F(RowWriters, HomePersonSetAndGoneMissing) {
  add_awkward_people();
  exec("UPDATE meta SET value='p3' WHERE key='home_person_id'");
  expect_same_core();
  auto text = db::load_tree_core_json(t.store, tree);
  ASSERT_TRUE(text) << text.error();
  EXPECT_TRUE(text->text.ends_with(R"(,"homePersonId":"p3"})"));

  exec("UPDATE meta SET value='gone' WHERE key='home_person_id'");
  text = db::load_tree_core_json(t.store, tree);
  ASSERT_TRUE(text) << text.error();
  EXPECT_TRUE(text->text.ends_with(R"(,"homePersonId":null})"));
  expect_same_core();
}

// Enough people that every buffer grows many times over, with the variants and facts of one person
// spread through the tables rather than next to each other.
TEST_F(RowWriters, ManyPeopleWithInterleavedRows) {
  add_many_people();
  expect_same_listing(std::nullopt);
  expect_same_listing("Variant 1");
  expect_same_listing("Same");
  expect_same_core();
}

// Streamed in runs of any size, the lists come back byte for byte as they are written whole, each run
// being whole items of one list of at least a quarter of the size asked for; when that is more than
// the whole answer, nothing is handed on.
TEST_F(RowWriters, StreamedListsRebuildTheWholeAnswer) {
  const std::pair<std::string, std::function<void()>> fillings[] = {
      {"empty", [] {}},
      {"one person",
       [&] {
         exec(
             "INSERT INTO people(id,name) VALUES('p1','Solo');"
             "INSERT INTO facts(id,person_id,kind,date_text,provenance) VALUES('f1','p1','birth','1900','user');");
       }},
      {"awkward", [&] { add_awkward_people(); }},
      {"many", [&] { add_many_people(); }},
  };
  using Write = std::function<Result<db::JsonText>(base::ListStream*)>;
  const std::pair<std::string, Write> commands[] = {
      {"list_people", [&](base::ListStream* s) { return db::list_people_json(t.store, tree, std::nullopt, s); }},
      {"load_tree_core", [&](base::ListStream* s) { return db::load_tree_core_json(t.store, tree, s); }},
  };
  for (const auto& [filling, fill] : fillings) {
    tree = add_raw_tree(t.store);
    fill();
    for (const auto& [command, write] : commands) {
      auto whole = write(nullptr);
      ASSERT_TRUE(whole) << whole.error();
      const std::set<std::string> lists =
          command == "list_people" ? std::set<std::string>{""} : std::set<std::string>{"people", "relationships"};
      for (size_t size : {size_t{1}, size_t{100}, size_t{5000}, whole->text.size() * 4 + 4}) {
        SCOPED_TRACE(filling + ", " + command + ", runs of " + std::to_string(size));
        KeptStream stream(size);
        auto kept = write(&stream);
        ASSERT_TRUE(kept) << kept.error();
        EXPECT_TRUE(nlohmann::json::accept(kept->text)) << kept->text;
        EXPECT_EQ(rebuilt(kept->text, stream), whole->text);
        EXPECT_EQ(stream.calls_from_other_threads, 0);
        for (const auto& [member, run] : stream.runs) {
          EXPECT_TRUE(lists.contains(member)) << member;
          EXPECT_GE(run.size(), size / 4);
          auto items = nlohmann::json::parse("[" + run + "]", nullptr, false);
          ASSERT_FALSE(items.is_discarded()) << run;
          ASSERT_FALSE(items.empty());
          for (const auto& item : items) EXPECT_TRUE(item.is_object()) << run;
          // Only the item that ends a run takes it past four times the size.
          const std::string last = items.back().dump();
          EXPECT_LT(run.size() - last.size(), size * 4 + 1) << run;
        }
        if (size / 4 > whole->text.size()) {
          EXPECT_TRUE(stream.runs.empty());
          EXPECT_EQ(kept->text, whole->text);
        }
        if (filling == "many" && size < 5000) EXPECT_GT(stream.runs.size(), 10u);
      }
    }
  }
}

// A list written again after a few people changed is cut at the same items away from them: its other
// runs are the same texts as before, which a reader that kept them need not take again.
TEST_F(RowWriters, ListsWrittenAgainKeepTheRunsAwayFromAChange) {
  add_many_people();
  using Write = std::function<Result<db::JsonText>(base::ListStream*)>;
  const std::pair<std::string, Write> commands[] = {
      {"list_people", [&](base::ListStream* s) { return db::list_people_json(t.store, tree, std::nullopt, s); }},
      {"load_tree_core", [&](base::ListStream* s) { return db::load_tree_core_json(t.store, tree, s); }},
  };
  const size_t size = 4000;
  auto runs_of = [&](const Write& write) {
    KeptStream stream(size);
    auto kept = write(&stream);
    EXPECT_TRUE(kept) << kept.error();
    return stream.runs;
  };
  std::vector<std::vector<std::pair<std::string, std::string>>> before;
  for (const auto& [command, write] : commands) before.push_back(runs_of(write));
  // One person gone, one renamed, one more: far apart in the lists' order.
  exec(
      "DELETE FROM people WHERE id='p700';"
      "UPDATE people SET name='Person 12 Renamed' WHERE id='p100';"
      "INSERT INTO people(id,name) VALUES('p9999','Person 5 Newcomer');");
  for (size_t c = 0; c < std::size(commands); ++c) {
    SCOPED_TRACE(commands[c].first);
    const auto after = runs_of(commands[c].second);
    ASSERT_GT(before[c].size(), 20u);
    size_t kept = 0;
    for (const auto& run : after) kept += std::ranges::count(before[c], run) > 0;
    // Each change costs the run it falls in, and at times the next (the person gone takes their
    // relationships with them): the rest are as they were.
    EXPECT_GE(kept * 10, before[c].size() * 9) << kept << " of " << before[c].size() << " runs kept";
  }
}

// A search is few people: it is answered whole even when a stream is given.
TEST_F(RowWriters, SearchesAreNotStreamed) {
  add_awkward_people();
  KeptStream stream(1);
  auto text = db::list_people_json(t.store, tree, "ada", &stream);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->text, db::to_json_text(*db::list_people(t.store, tree, "ada")));
  EXPECT_TRUE(stream.runs.empty());
}

// What the page receives for the two commands is the same text, taken whole.
TEST_F(RowWriters, CommandsAnswerTheWrittenText) {
  add_awkward_people();
  commands::Dispatcher dispatcher{commands::Services{t.store, Gazetteer{}, nullptr}};
  struct Case {
    std::string name;
    commands::Json args;
    std::string expected;
  };
  const Case cases[] = {
      {"list_people", {{"treeId", tree}, {"search", nullptr}}, db::to_json_text(*db::list_people(t.store, tree, {}))},
      {"list_people",
       {{"treeId", tree}, {"search", "king"}},
       db::to_json_text(*db::list_people(t.store, tree, "king"))},
      {"load_tree_core", {{"treeId", tree}}, db::to_json_text(*db::load_tree_core(t.store, tree))},
  };
  for (const auto& c : cases) {
    std::promise<Result<commands::Answer>> done;
    auto answer = done.get_future();
    ASSERT_TRUE(dispatcher.dispatch_command(c.name, c.args,
                                            [&done](Result<commands::Answer> r) { done.set_value(std::move(r)); }));
    auto result = answer.get();
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    EXPECT_EQ(result->json, c.expected) << c.name << " " << c.args.dump();
  }
  // The written text becomes the answer itself: tens of megabytes are not copied on the way.
  auto written = db::list_people_json(t.store, tree, std::nullopt);
  ASSERT_TRUE(written) << written.error();
  const char* text_at = written->text.data();
  auto answer = commands::detail::answer(std::move(written));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->json.data(), text_at);

  auto gone = db::list_people_json(t.store, "0b4a8c6e-2f1d-4c3b-9a7e-5d6f7a8b9c0d", std::nullopt);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "Tree not found");
  EXPECT_EQ(db::load_tree_core_json(t.store, "not a uuid").error(), "Invalid tree ID");
}

}  // namespace
