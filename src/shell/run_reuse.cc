/*
 * Digests runs with SipHash-1-3 under a key drawn once per process, and remembers which runs each
 * command's recent answers held. remember maps each run key to its position and keeps two answers
 * per command under a mutex; find picks the answer by token and narrows it to the lists the caller
 * names.
 */
#include "shell/run_reuse.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <random>

namespace shell {

namespace {

struct Sip {
  std::uint64_t v0, v1, v2, v3;
  // One SipRound over the four state words.
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  // Absorbs one 8-byte message word with a single round, the "1" of SipHash-1-3.
  void take(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

std::uint64_t little_endian_word(const unsigned char* bytes, std::size_t count) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < count; ++i) word |= std::uint64_t{bytes[i]} << (8 * i);
  return word;
}

// Drawn once: the digests only need to agree within one run of the program.
const std::array<std::uint64_t, 2>& process_key() {
  static const std::array<std::uint64_t, 2> key = [] {
    std::array<std::uint64_t, 2> k{};
    // A failed or short getrandom falls back to std::random_device, two 32-bit draws per word.
    if (getrandom(k.data(), sizeof k, 0) != static_cast<ssize_t>(sizeof k)) {
      std::random_device device;
      for (auto& word : k) word = (std::uint64_t{device()} << 32) ^ device();
    }
    return k;
  }();
  return key;
}

}  // namespace

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  // The algorithm's four initial constants, each xored with one key half.
  Sip s{0x736f6d6570736575ull ^ k0, 0x646f72616e646f6dull ^ k1, 0x6c7967656e657261ull ^ k0, 0x7465646279746573ull ^ k1};
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  // For 13 bytes, whole is 8: one full word, then a 5-byte tail.
  const std::size_t whole = data.size() / 8 * 8;
  for (std::size_t at = 0; at < whole; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + at, 8);
    if constexpr (std::endian::native == std::endian::big) word = little_endian_word(bytes + at, 8);
    s.take(word);
  }
  // The last word carries the length's low byte in its top byte and the 0 to 7 tail bytes below
  // it.
  s.take((std::uint64_t{data.size()} << 56) | little_endian_word(bytes + whole, data.size() - whole));
  // Finalization: 0xff into v2, then three rounds, the "3" of SipHash-1-3.
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

RunKey run_key(std::string_view member, std::string_view items) {
  const auto& key = process_key();
  return RunKey{std::string(member), items.size(), siphash13(key[0], key[1], items)};
}

void HeldRuns::remember(std::string_view command, std::string_view token, const std::vector<RunKey>& runs) {
  auto index = std::make_shared<Index>();
  // try_emplace keeps the first position when two runs have the same key.
  for (std::size_t i = 0; i < runs.size(); ++i) index->try_emplace(runs[i], i);
  std::lock_guard lock(mutex_);
  auto& answers = answers_[std::string(command)];
  answers.push_back(Answer{std::string(token), std::move(index)});
  while (answers.size() > kAnswersPerCommand) answers.pop_front();
}

std::shared_ptr<const HeldRuns::Index> HeldRuns::find(std::string_view command, std::string_view token,
                                                      const std::vector<std::string>& lists) const {
  if (token.empty() || lists.empty()) return nullptr;
  std::shared_ptr<const Index> runs;
  {
    std::lock_guard lock(mutex_);
    auto it = answers_.find(std::string(command));
    if (it == answers_.end()) return nullptr;
    for (const Answer& answer : it->second) {
      // Every stored answer is checked, so the newest one with the token wins.
      if (answer.token == token) runs = answer.runs;
    }
  }
  if (!runs) return nullptr;
  auto held = [&](const RunKey& key) { return std::ranges::find(lists, key.member) != lists.end(); };
  // When every run is in a named list, the stored index is shared as it stands rather than copied.
  if (std::ranges::all_of(*runs, [&](const auto& run) { return held(run.first); })) return runs;
  auto some = std::make_shared<Index>();
  for (const auto& [key, number] : *runs) {
    if (held(key)) some->emplace(key, number);
  }
  if (some->empty()) return nullptr;
  return some;
}

void HeldRuns::clear() {
  std::lock_guard lock(mutex_);
  answers_.clear();
}

}  // namespace shell
