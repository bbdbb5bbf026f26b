#pragma once
// Requests for parts of a waiting answer, as the page makes them, for the stash's and the streamed
// answers' tests.

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "shell/answer_stash.h"

namespace shell_test {

std::optional<std::string> text_of(const std::optional<shell::AnswerPart>& part) {
  if (!part) return std::nullopt;
  return std::string(part->view());
}

// What a request for a part gets, and how often it was answered.
struct Answered {
  int times = 0;
  std::optional<std::string> text;
};

// A request whose answers are counted into `into` (which outlives it).
shell::AnswerStash::Request request_into(Answered& into) {
  return [&into](std::optional<shell::AnswerPart>&& part) {
    ++into.times;
    into.text = text_of(part);
  };
}

// Takes a part that is there, or never can be: the request is answered before take returns.
std::optional<std::string> take_now(shell::AnswerStash& stash, std::string_view token, std::size_t index) {
  Answered answered;
  stash.take(token, index, request_into(answered));
  EXPECT_EQ(answered.times, 1) << "part " << index << " was not answered at once";
  return answered.text;
}

}  // namespace shell_test
