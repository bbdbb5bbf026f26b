#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/answer_stash.h"
#include "shell_answer_requests.h"

namespace {

using shell_test::Answered;
using shell_test::request_into;
using shell_test::take_now;

// Parts of their own text, as the stash takes them.
std::vector<shell::AnswerPart> parts_of(std::initializer_list<const char*> texts) {
  std::vector<shell::AnswerPart> parts;
  for (const char* text : texts) {
    auto whole = std::make_shared<const std::string>(text);
    parts.push_back({whole, 0, whole->size()});
  }
  return parts;
}

TEST(ShellAnswerStash, LargeAnswersAreFetchedOnceUnderAnUnguessableToken) {
  using namespace std::chrono_literals;
  shell::AnswerStash stash(60s);
  auto start = shell::AnswerStash::Clock::time_point{} + 1h;
  auto kept = stash.put(parts_of({"first", "second"}), start);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->parts, 2u);
  auto other = stash.put(parts_of({"[]"}), start);
  ASSERT_TRUE(other);
  EXPECT_NE(kept->token, other->token);
  EXPECT_EQ(kept->token.size(), 32u);  // 128 random bits

  // Each part handed out once, in any order; the answer is gone after its last part.
  EXPECT_EQ(take_now(stash, "0123456789abcdef0123456789abcdef", 0), std::nullopt);
  EXPECT_EQ(take_now(stash, kept->token.substr(1), 0), std::nullopt);
  EXPECT_EQ(take_now(stash, kept->token, 2), std::nullopt);
  EXPECT_EQ(take_now(stash, kept->token, 1), "second");
  EXPECT_EQ(take_now(stash, kept->token, 1), std::nullopt);
  EXPECT_EQ(stash.size(), 2u);
  EXPECT_EQ(take_now(stash, kept->token, 0), "first");
  EXPECT_EQ(take_now(stash, kept->token, 0), std::nullopt);
  EXPECT_EQ(stash.size(), 1u);

  // One never fetched is freed after its lifetime, and all of them when the page goes.
  stash.expire(start + 59s);
  EXPECT_EQ(stash.size(), 1u);
  stash.expire(start + 60s);
  EXPECT_EQ(stash.size(), 0u);
  ASSERT_TRUE(stash.put(parts_of({"[1]"}), start));
  stash.clear();
  EXPECT_EQ(stash.size(), 0u);
}

TEST(ShellAnswerStash, ARequestForAPartNotYetWrittenWaitsForIt) {
  using namespace std::chrono_literals;
  shell::AnswerStash stash(60s);
  auto token = stash.open();
  ASSERT_TRUE(token) << token.error();
  auto part = [](const char* text) { return shell::ready_part(text); };

  Answered first, second, beyond, far;
  stash.take(*token, 0, request_into(first));
  EXPECT_EQ(first.times, 0);
  EXPECT_EQ(take_now(stash, *token, 0), std::nullopt);  // one request per part
  EXPECT_EQ(take_now(stash, *token, shell::AnswerStash::kMaxParts), std::nullopt);
  EXPECT_TRUE(stash.supply(*token, 1, part("r1")));  // parts may come before their request, or out of order
  stash.take(*token, 1, request_into(second));
  EXPECT_EQ(second.times, 1);
  EXPECT_EQ(second.text, "r1");
  EXPECT_TRUE(stash.supply(*token, 0, part("r0")));
  EXPECT_EQ(first.times, 1);
  EXPECT_EQ(first.text, "r0");

  // Requests past the end wait until the end is known, then get nothing; so does one after it.
  stash.take(*token, 3, request_into(beyond));
  stash.take(*token, 40, request_into(far));
  stash.end(*token, 4);
  EXPECT_EQ(beyond.times, 0);  // part 3 is still to come
  EXPECT_EQ(far.times, 1);
  EXPECT_EQ(far.text, std::nullopt);
  EXPECT_TRUE(stash.supply(*token, 3, part("r3")));
  EXPECT_EQ(beyond.text, "r3");
  EXPECT_EQ(take_now(stash, *token, 4), std::nullopt);
  EXPECT_EQ(stash.size(), 1u);
  EXPECT_TRUE(stash.supply(*token, 2, part("r2")));
  EXPECT_EQ(take_now(stash, *token, 2), "r2");
  // Every part taken: the answer is gone, and a writer still at it is told so.
  EXPECT_EQ(stash.size(), 0u);
  EXPECT_FALSE(stash.supply(*token, 4, part("late")));
  EXPECT_EQ(first.times + second.times + beyond.times + far.times, 4);
}

TEST(ShellAnswerStash, ARequestWaitingForAnAnswerThatIsFreedGetsNothingOnce) {
  using namespace std::chrono_literals;
  auto start = shell::AnswerStash::Clock::time_point{} + 1h;
  struct Case {
    const char* how;
    std::function<void(shell::AnswerStash&, const std::string&)> free;
  } cases[] = {
      {"reload", [](shell::AnswerStash& stash, const std::string&) { stash.clear(); }},
      {"forget", [](shell::AnswerStash& stash, const std::string& token) { stash.forget(token); }},
      {"left alone", [&](shell::AnswerStash& stash, const std::string&) { stash.expire(start + 120s); }},
  };
  for (const auto& c : cases) {
    shell::AnswerStash stash(60s);
    auto token = stash.open(start);
    ASSERT_TRUE(token);
    // A writer still at work keeps its answer: only one left alone for the lifetime is freed.
    EXPECT_TRUE(stash.supply(*token, 0, shell::ready_part("r0"), start + 50s));
    stash.expire(start + 100s);
    EXPECT_EQ(stash.size(), 1u) << c.how;
    Answered waiting;
    stash.take(*token, 1, request_into(waiting), start + 60s);
    c.free(stash, *token);
    EXPECT_EQ(waiting.times, 1) << c.how;
    EXPECT_EQ(waiting.text, std::nullopt) << c.how;
    EXPECT_EQ(stash.size(), 0u) << c.how;
    EXPECT_FALSE(stash.supply(*token, 1, shell::ready_part("r1"))) << c.how;
    stash.clear();
    EXPECT_EQ(waiting.times, 1) << c.how;
  }
}

}  // namespace
