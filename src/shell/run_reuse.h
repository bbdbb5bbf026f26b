#pragma once
// What the page already holds of a listing it asks for again. A view that refreshes a whole-tree
// listing after each change (the place queue after every decision, the tree after every edit) gets
// an answer that differs from the last one in a few items. The writers cut their runs at the same
// items each time, so most runs of the new answer are texts the page has already parsed: those
// travel as a reference to the page's copy instead of as text. The shell keeps only each run's
// size and a keyed digest, never the text.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace shell {

// SipHash-1-3 of `data` under the key (k0, k1).
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data);

// A run of a list's items as the shell knows it: its list, its size and its digest. The digest is
// keyed with random bits drawn once per process, so a file's contents cannot be chosen to make two
// different runs look alike.
struct RunKey {
  std::string member;
  std::size_t size = 0;
  std::uint64_t digest = 0;
  bool operator==(const RunKey&) const = default;
};

struct RunKeyHash {
  std::size_t operator()(const RunKey& key) const { return static_cast<std::size_t>(key.digest ^ key.size); }
};

RunKey run_key(std::string_view member, std::string_view items);

// The runs of the page's latest streamed answers, by command, each under the answer's token: a
// run's key gives its number among that answer's runs. Only the page's word (the token it names
// with its call) says that it still holds an answer; a few answers a command are kept, for
// refreshes that overlap and end in another order than they began.
class HeldRuns {
 public:
  using Index = std::unordered_map<RunKey, std::size_t, RunKeyHash>;
  static constexpr std::size_t kAnswersPerCommand = 2;

  void remember(std::string_view command, std::string_view token, const std::vector<RunKey>& runs);
  // The runs of `lists` of the answer under `token` to `command`, or null when it is not (or no
  // longer) known or has no run in them.
  std::shared_ptr<const Index> find(std::string_view command, std::string_view token,
                                    const std::vector<std::string>& lists) const;
  void clear();

 private:
  struct Answer {
    std::string token;
    std::shared_ptr<const Index> runs;
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::deque<Answer>> answers_;
};

}  // namespace shell
