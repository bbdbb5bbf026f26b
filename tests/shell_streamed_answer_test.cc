#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/answer_stash.h"
#include "shell/run_reuse.h"
#include "shell/streamed_answer.h"
#include "shell_answer_requests.h"

namespace {

using Json = nlohmann::ordered_json;
using shell_test::Answered;
using shell_test::request_into;

// One list member of an answer as a whole-tree listing writes it: its items are handed on in runs
// when there is a stream; a member with no items is `plain` JSON text.
struct Member {
  std::string name;
  std::vector<std::string> items;
  std::string plain;
};

// The answer of such a writer: a list when its only member has no name, else an object.
std::string write_listing(const std::vector<Member>& members, base::ListStream* stream) {
  auto list = [&](const Member& member) {
    std::string kept;
    for (const auto& item : member.items) {
      if (!kept.empty()) kept += ',';
      kept += item;
      if (stream && kept.size() >= stream->run_size()) stream->items(member.name, std::exchange(kept, {}));
    }
    return "[" + kept + "]";
  };
  if (members.size() == 1 && members[0].name.empty()) return list(members[0]);
  std::string out = "{";
  for (const auto& member : members) {
    if (out.size() > 1) out += ',';
    out += Json(member.name).dump() + ":" + (member.plain.empty() ? list(member) : member.plain);
  }
  return out + "}";
}

// Items a scanner or an escaper could trip on, each telling its place apart.
std::vector<std::string> listed_people(int count) {
  std::vector<std::string> items;
  for (int i = 0; i < count; ++i) {
    switch (i % 4) {
      case 0: items.push_back(R"({"id":"p)" + std::to_string(i) + R"(","name":"Zoë \"], [{\\"})"); break;
      case 1: items.push_back(R"({"id":"p)" + std::to_string(i) + R"(","name":"😀 \u2028,]","facts":[]})"); break;
      case 2: items.push_back(R"([)" + std::to_string(i) + R"(,"𝔄",[[]],{}])"); break;
      default: items.push_back(std::to_string(i));
    }
  }
  return items;
}

// The page script's way with a streamed answer: each run's items appended to its list, then each
// list's rest appended and the list set in its member's place. Fails with the sentence of a failed
// command.
Result<Json> page_value(const std::vector<std::string>& texts) {
  std::vector<std::pair<std::string, Json>> lists;
  for (const auto& text : texts) {
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; }));
    Json part = Json::parse(text);
    if (!part.is_array()) {
      if (!part.at("ok").get<bool>()) return fail(part.at("error").get<std::string>());
      Json value = part.at("value");
      for (auto& [member, list] : lists) {
        Json& rest = member.empty() ? value : value.at(member);
        for (auto& item : rest) list.push_back(std::move(item));
        rest = std::move(list);
      }
      return value;
    }
    auto member = part.at(0).get<std::string>();
    auto list = std::find_if(lists.begin(), lists.end(), [&](const auto& l) { return l.first == member; });
    if (list == lists.end()) list = lists.insert(lists.end(), {member, Json::array()});
    for (auto& item : part.at(1)) list->second.push_back(std::move(item));
  }
  ADD_FAILURE() << "no last part";
  return fail("no last part");
}

// The parts of a streamed answer as the page takes them, a few requests ahead.
struct PageSide {
  shell::AnswerStash& stash;
  std::string token;
  std::vector<std::unique_ptr<Answered>> answers;
  void ask(std::size_t count) {
    while (answers.size() < count) {
      answers.push_back(std::make_unique<Answered>());
      stash.take(token, answers.size() - 1, request_into(*answers.back()));
    }
  }
  std::size_t answered() const {
    return std::count_if(answers.begin(), answers.end(), [](const auto& a) { return a->times > 0; });
  }
  // Asks a few parts ahead at a time until the answer has ended (for a writer that is done).
  void ask_to_end() {
    auto ended = [&] {
      return std::any_of(answers.begin(), answers.end(),
                         [](const auto& a) { return a->times > 0 && (!a->text || !a->text->starts_with('[')); });
    };
    for (std::size_t n = answers.size() + 4; !ended() && n < 100000; n += 4) ask(n);
  }
  // The parts' texts up to the last, each answered once, and every request past it with nothing.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    bool ended = false;
    for (const auto& a : answers) {
      EXPECT_EQ(a->times, 1);
      if (ended) {
        EXPECT_EQ(a->text, std::nullopt);
        continue;
      }
      if (!a->text) {
        ADD_FAILURE() << "a part is missing";
        break;
      }
      out.push_back(*a->text);
      ended = !out.back().starts_with('[');
    }
    EXPECT_TRUE(ended);
    return out;
  }
};

TEST(ShellStreamedAnswer, AStreamedAnswerReachesThePageEqualToTheWholeAnswer) {
  using namespace std::chrono_literals;
  const auto people = listed_people(900);
  const auto relationships = listed_people(700);
  struct Case {
    const char* what;
    std::vector<Member> members;
  } cases[] = {
      {"a list", {{"", people, ""}}},
      {"an object whose lists come in the middle",
       {{"count", {}, "3"},
        {"people", people, ""},
        {"relationships", relationships, ""},
        {"homePersonId", {}, R"("p2")"}}},
      {"an object with an odd name and an unstreamed list",
       {{"__proto__", people, ""}, {"Zoë", relationships, ""}, {"small", {}, "[1,2]"}}},
  };
  for (const auto& c : cases) {
    const std::string whole = write_listing(c.members, nullptr);
    const Json expected = Json::parse(whole);
    for (std::size_t run_size : {std::size_t{1}, std::size_t{700}, std::size_t{5000}}) {
      shell::AnswerStash stash(60s);
      std::vector<std::string> started;
      PageSide page{stash, "", {}};
      // The page asks for the first parts as soon as it is told, before they are written.
      shell::StreamedAnswer stream(
          stash,
          [&](std::string_view token) {
            started.emplace_back(token);
            page.token = token;
            page.ask(4);
            EXPECT_EQ(page.answered(), 0u);
          },
          2000, run_size);
      std::string rest = write_listing(c.members, &stream);
      ASSERT_EQ(started.size(), 1u) << c.what;
      EXPECT_EQ(stream.token(), started[0]);
      EXPECT_EQ(shell::stream_reply_text(started[0]), R"({"ok":true,"stream":")" + started[0] + R"("})");
      EXPECT_GE(page.answered(), 1u);
      EXPECT_FALSE(stream.finish(commands::Answer{rest})) << "streamed answers are answered by their parts";
      page.ask_to_end();
      EXPECT_EQ(stash.size(), 0u) << c.what << ": every part taken frees the answer";
      auto value = page_value(page.texts());
      ASSERT_TRUE(value) << value.error();
      EXPECT_EQ(*value, expected) << c.what << " in runs of " << run_size;
      EXPECT_EQ(value->dump(), expected.dump()) << "keys in their order";
    }
  }
}

// Runs handed to a stream, as a writer hands them, and the parts the page then takes.
struct Streamed {
  std::vector<std::string> texts;
  std::string token;
  std::optional<std::vector<shell::RunKey>> completed;
};
Streamed stream_runs(const std::vector<std::pair<std::string, std::string>>& runs, std::string rest,
                     std::shared_ptr<const shell::HeldRuns::Index> held, bool fails = false) {
  using namespace std::chrono_literals;
  shell::AnswerStash stash(60s);
  Streamed out;
  PageSide page{stash, "", {}};
  shell::StreamedAnswer stream(
      stash, [&](std::string_view token) { page.token = out.token = token; }, 1, 1000, std::move(held),
      [&](std::string_view token, const std::vector<shell::RunKey>& keys) {
        EXPECT_EQ(token, out.token);
        EXPECT_FALSE(out.completed) << "told once";
        out.completed = keys;
      });
  for (const auto& [member, items] : runs) stream.items(member, std::string(items));
  if (fails)
    stream.finish(fail("Tree not found"));
  else
    stream.finish(commands::Answer{std::move(rest)});
  page.ask_to_end();
  out.texts = page.texts();
  return out;
}

TEST(ShellStreamedAnswer, SipHashAgreesWithKnownDigests) {
  struct Case {
    std::string data;
    std::uint64_t digest;  // under the key of sixteen zero bytes
  } cases[] = {
      {"a", 4644417185603328019ull},
      {"abcdefgh", 4574395652268504554ull},
      {"hello world, this is longer than sixteen", 7123844234399391083ull},
  };
  std::string fifteen, sixty_four;
  for (int i = 0; i < 64; ++i) (i < 15 ? fifteen : sixty_four) += static_cast<char>(i);
  for (const auto& c : cases) EXPECT_EQ(shell::siphash13(0, 0, c.data), c.digest) << c.data;
  EXPECT_EQ(shell::siphash13(0, 0, fifteen), 17514137373579004394ull);
  EXPECT_EQ(shell::siphash13(0, 0, fifteen + sixty_four), 8493894268803903686ull);
  EXPECT_NE(shell::siphash13(0, 1, "a"), shell::siphash13(0, 0, "a"));
}

// A listing asked for again, naming the answer the page holds, sends each run equal to one of that
// answer's (same list, same items) as its number there, and only the others as text; the page puts
// the answer together from both, equal to the answer as written.
TEST(ShellStreamedAnswer, RunsThePageHoldsGoAsTheirNumbers) {
  const std::vector<std::pair<std::string, std::string>> first = {
      {"people", R"({"id":"p1"},{"id":"p2"})"},
      {"people", R"({"id":"p3","name":"Zoë"})"},
      {"people", R"({"id":"p4"})"},
      {"relationships", R"({"id":"r1"})"},
  };
  const std::string rest = R"({"people":[{"id":"p9"}],"relationships":[],"homePersonId":null})";
  Streamed earlier = stream_runs(first, rest, nullptr);
  ASSERT_TRUE(earlier.completed);
  ASSERT_EQ(earlier.completed->size(), first.size());
  EXPECT_EQ(earlier.texts.size(), first.size() + 1);
  for (const auto& text : earlier.texts) EXPECT_FALSE(text.starts_with(R"(["people",0)")) << "nothing held yet";

  shell::HeldRuns held;
  held.remember("load_tree_core", earlier.token, *earlier.completed);
  const std::vector<std::string> both = {"people", "relationships"};
  EXPECT_EQ(held.find("load_tree_core", "another token", both), nullptr);
  EXPECT_EQ(held.find("list_people", earlier.token, both), nullptr) << "held by command";
  EXPECT_EQ(held.find("load_tree_core", earlier.token, {}), nullptr);
  // A page that no longer holds one of the lists is sent none of its runs as numbers.
  auto people_only = held.find("load_tree_core", earlier.token, {"people"});
  ASSERT_NE(people_only, nullptr);
  EXPECT_EQ(people_only->size(), 3u);
  EXPECT_EQ(stream_runs({{"relationships", R"({"id":"r1"})"}}, rest, people_only).texts.at(0),
            R"(["relationships",[{"id":"r1"}]])");
  auto index = held.find("load_tree_core", earlier.token, both);
  ASSERT_NE(index, nullptr);

  // p2 is gone; p4's run is now also a relationship's text, which is not the same run.
  const std::vector<std::pair<std::string, std::string>> again = {
      {"people", R"({"id":"p1"})"},        {"people", R"({"id":"p3","name":"Zoë"})"}, {"people", R"({"id":"p4"})"},
      {"relationships", R"({"id":"p4"})"}, {"relationships", R"({"id":"r1"})"},
  };
  Streamed later = stream_runs(again, rest, index);
  const std::vector<std::string> expected_parts = {R"(["people",[{"id":"p1"}]])", R"(["people",1])", R"(["people",2])",
                                                   R"(["relationships",[{"id":"p4"}]])", R"(["relationships",3])"};
  ASSERT_EQ(later.texts.size(), expected_parts.size() + 1);
  for (size_t i = 0; i < expected_parts.size(); ++i) EXPECT_EQ(later.texts[i], expected_parts[i]);

  // The page's side: a number stands for the items of that run of the answer it holds.
  std::vector<std::string> resolved;
  for (const auto& text : later.texts) {
    Json part = Json::parse(text);
    if (part.is_array() && part.at(1).is_number()) {
      const auto& [member, items] = first.at(part.at(1).get<size_t>());
      ASSERT_EQ(member, part.at(0).get<std::string>());
      part[1] = Json::parse("[" + items + "]");
    }
    resolved.push_back(part.dump(-1, ' ', true));
  }
  auto value = page_value(resolved);
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(*value, Json::parse(R"({"people":[{"id":"p1"},{"id":"p3","name":"Zoë"},{"id":"p4"},{"id":"p9"}],)"
                                R"("relationships":[{"id":"p4"},{"id":"r1"}],"homePersonId":null})"));

  // Only an answer that reached its end is held; a few a command, the latest.
  EXPECT_FALSE(stream_runs(first, rest, nullptr, /*fails=*/true).completed);
  held.remember("load_tree_core", later.token, *later.completed);
  held.remember("load_tree_core", "third", *later.completed);
  EXPECT_EQ(held.find("load_tree_core", earlier.token, both), nullptr);
  EXPECT_NE(held.find("load_tree_core", later.token, both), nullptr);
  held.clear();
  EXPECT_EQ(held.find("load_tree_core", later.token, both), nullptr);
}

TEST(ShellStreamedAnswer, AStreamThatNeverStartedIsAnsweredWhole) {
  using namespace std::chrono_literals;
  const std::vector<Member> members = {
      {"people", listed_people(30), ""}, {"relationships", listed_people(20), ""}, {"homePersonId", {}, "null"}};
  const std::string whole = write_listing(members, nullptr);
  for (std::size_t run_size : {std::size_t{1}, std::size_t{100}, whole.size()}) {
    shell::AnswerStash stash(60s);
    int started = 0;
    shell::StreamedAnswer stream(
        stash, [&](std::string_view) { ++started; }, whole.size() + 1, run_size);
    std::string rest = write_listing(members, &stream);
    auto answer = stream.finish(commands::Answer{rest});
    ASSERT_TRUE(answer);
    ASSERT_TRUE(*answer) << (*answer).error();
    EXPECT_EQ((*answer)->json, whole) << "in runs of " << run_size;
    EXPECT_EQ(started, 0);
    EXPECT_EQ(stash.size(), 0u);
  }
  // A command that fails before its stream starts fails as any other.
  shell::AnswerStash stash(60s);
  shell::StreamedAnswer stream(
      stash, [](std::string_view) { ADD_FAILURE(); }, 1000, 10);
  stream.items("people", "1,2,3");
  auto failed = stream.finish(Result<commands::Answer>(fail("Tree not found")));
  ASSERT_TRUE(failed);
  ASSERT_FALSE(*failed);
  EXPECT_EQ(failed->error(), "Tree not found");
}

TEST(ShellStreamedAnswer, RunsArePutBackInTheirListsInPlace) {
  struct Case {
    std::vector<shell::ListRun> runs;
    std::string rest;
    std::optional<std::string> whole;  // nothing: the rest has no such list
  } cases[] = {
      {{}, R"({"a":1})", R"({"a":1})"},
      {{{"", "1,2"}, {"", "3"}}, "[4,5]", "[1,2,3,4,5]"},
      {{{"", "1,2"}}, " [ ] ", "[1,2]"},
      {{{"people", R"({"n":"]"})"}, {"rels", "7"}, {"people", "[2]"}},
       R"({"count":2,"people":[3],"more":{"people":[9]},"rels":[]})",
       R"({"count":2,"people":[{"n":"]"},[2],3],"more":{"people":[9]},"rels":[7]})"},
      {{{"Zoë", "1"}}, R"({"Zo\u00eb":[2]})", R"({"Zo\u00eb":[1,2]})"},
      {{{"people", "1"}}, R"({"people":{}})", std::nullopt},
      {{{"people", "1"}}, R"({"persons":[]})", std::nullopt},
      {{{"", "1"}}, R"({"people":[]})", std::nullopt},
      {{{"people", "1"}}, "[2]", std::nullopt},
      {{{"people", "1"}}, R"({"people":[2)", std::nullopt},
  };
  for (const auto& c : cases) {
    auto whole = shell::rebuild_answer(c.runs, std::string(c.rest));
    if (c.whole) {
      ASSERT_TRUE(whole) << c.rest << ": " << whole.error();
      EXPECT_EQ(*whole, *c.whole);
    } else {
      EXPECT_FALSE(whole) << c.rest;
    }
  }
}

TEST(ShellStreamedAnswer, AStreamThatFailsMidwayEndsWithTheCommandsSentence) {
  using namespace std::chrono_literals;
  shell::AnswerStash stash(60s);
  std::string token;
  shell::StreamedAnswer stream(
      stash, [&](std::string_view t) { token = t; }, 10, 10);
  stream.items("people", R"("a","b","c","d")");
  ASSERT_FALSE(token.empty());
  PageSide page{stash, token, {}};
  page.ask(3);
  stream.items("people", R"("e")");
  EXPECT_FALSE(stream.finish(Result<commands::Answer>(fail("Personne «introuvable»"))));
  auto texts = page.texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], R"(["people",["a","b","c","d"]])");
  EXPECT_EQ(texts[2], R"({"ok":false,"error":"Personne \u00abintrouvable\u00bb"})");
  auto value = page_value(texts);
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(), "Personne «introuvable»");
  EXPECT_EQ(stash.size(), 0u);
}

TEST(ShellStreamedAnswer, APageThatReloadsMidStreamLeavesNothingWaiting) {
  using namespace std::chrono_literals;
  shell::AnswerStash stash(60s);
  std::string token;
  shell::StreamedAnswer stream(
      stash, [&](std::string_view t) { token = t; }, 10, 10);
  stream.items("", "1,2,3,4,5,6");
  PageSide page{stash, token, {}};
  page.ask(4);
  EXPECT_EQ(page.answered(), 1u);
  stash.clear();
  EXPECT_EQ(page.answered(), 4u);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(page.answers[i]->text, std::nullopt);
  // The writer's later runs and its end are dropped.
  stream.items("", "7,8,9,10,11,12");
  EXPECT_FALSE(stream.finish(commands::Answer{"[13]"}));
  EXPECT_EQ(stash.size(), 0u);
  for (const auto& a : page.answers) EXPECT_EQ(a->times, 1);
}

// Once the page that asked has gone, the stream says it has stopped (so that its writer ends), keeps
// nothing more, and is never remembered as runs the page holds: it may not be the whole answer.
TEST(ShellStreamedAnswer, AStreamOfAPageThatHasGoneStopsAndIsNotRemembered) {
  using namespace std::chrono_literals;
  for (bool started_first : {false, true}) {
    SCOPED_TRACE(started_first ? "after it started" : "before it started");
    shell::AnswerStash stash(60s);
    std::atomic<bool> gone = false;
    std::string token;
    bool completed = false;
    shell::StreamedAnswer stream(
        stash, [&](std::string_view t) { token = t; }, started_first ? 4 : 1000, 10, nullptr,
        [&](std::string_view, const std::vector<shell::RunKey>&) { completed = true; }, [&] { return gone.load(); });
    EXPECT_FALSE(stream.stopped());
    stream.items("", "1,2,3,4,5,6");
    EXPECT_EQ(token.empty(), !started_first);
    gone = true;
    EXPECT_TRUE(stream.stopped());
    stream.items("", "7,8,9");
    auto rest = stream.finish(commands::Answer{"[10]"});
    if (started_first) {
      EXPECT_FALSE(rest) << "a started stream is answered by its parts";
      // A page still there (it left the tree) takes the runs handed on before, then the sentence.
      PageSide page{stash, token, {}};
      page.ask_to_end();
      auto texts = page.texts();
      ASSERT_EQ(texts.size(), 2u);
      EXPECT_EQ(texts[0], R"(["",[1,2,3,4,5,6]])");
      auto value = page_value(texts);
      ASSERT_FALSE(value);
      EXPECT_EQ(value.error(), base::kListStopped);
    } else {
      ASSERT_TRUE(rest);
      ASSERT_FALSE(*rest);
      EXPECT_EQ(rest->error(), base::kListStopped);
    }
    EXPECT_FALSE(completed);
    EXPECT_EQ(stash.size(), 0u);
  }
  // Without a page that goes, a stream never stops on its own.
  shell::AnswerStash stash(60s);
  shell::StreamedAnswer stream(
      stash, [](std::string_view) {}, 4, 10);
  stream.items("", "1,2,3,4,5,6");
  EXPECT_FALSE(stream.stopped());
}

TEST(ShellStreamedAnswer, RunsHandedOnFromTwoThreadsKeepEachListsOrder) {
  using namespace std::chrono_literals;
  const std::vector<Member> members = {{"people", listed_people(3000), ""}, {"relationships", listed_people(3000), ""}};
  const Json expected = Json::parse(write_listing(members, nullptr));
  shell::AnswerStash stash(60s);
  std::string token;
  shell::StreamedAnswer stream(
      stash, [&](std::string_view t) { token = t; }, 1000, 500);
  // Each list written on a thread of its own; the rest, with both lists' last items, after both.
  std::string rests[2];
  {
    std::jthread a([&] { rests[0] = write_listing({members[0]}, &stream); });
    std::jthread b([&] { rests[1] = write_listing({members[1]}, &stream); });
  }
  std::string rest = R"({"people":)" + Json::parse(rests[0])["people"].dump() + R"(,"relationships":)" +
                     Json::parse(rests[1])["relationships"].dump() + "}";
  EXPECT_FALSE(stream.finish(commands::Answer{rest}));
  PageSide page{stash, token, {}};
  page.ask_to_end();
  auto value = page_value(page.texts());
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(*value, expected);
}

}  // namespace
