#pragma once
// Texts (mostly ids) numbered from 0 in the order they were first added, for the hundreds of
// thousands of lookups one call over a whole tree makes. A node-based map read three scattered
// places per lookup (bucket, node and the text's own buffer), cost an allocation or two per text
// and took nearly as long to free as to fill; here the numbers sit in one array found by open
// addressing, a slot holding a text's number with part of its hash, so that a lookup mostly reads
// one slot and one text.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

class TextNumbers {
 public:
  // Where the numbered texts live: copied into the table's own blocks, or viewed where they are
  // (each must then outlive the table), which saves a copy of every text.
  enum class Keep { copies, views };

  explicit TextNumbers(size_t expected = 0, Keep keep = Keep::copies) {
    if (keep == Keep::copies) arena_ = std::make_unique<std::pmr::monotonic_buffer_resource>(size_t{64} << 10);
    slots_.resize(1024);
    reserve(expected);
  }

  // The text's number, and whether it was added now.
  std::pair<uint32_t, bool> add(std::string_view text) {
    const size_t hash = hash_of(text);
    const size_t at = slot_of(text, hash);
    if (slots_[at].number != kNone) return {slots_[at].number, false};
    const auto number = static_cast<uint32_t>(texts_.size());
    texts_.push_back(arena_ ? keep(text) : text);
    slots_[at] = Slot{tag_of(hash), number};
    // Half the slots at most are taken, so that a search meets an empty one soon.
    if (texts_.size() * 2 > slots_.size()) grow();
    return {number, true};
  }

  // The text's number, numbering it next when it is new.
  uint32_t number(std::string_view text) { return add(text).first; }

  std::optional<uint32_t> find(std::string_view text) const {
    const uint32_t number = slots_[slot_of(text, hash_of(text))].number;
    if (number == kNone) return std::nullopt;
    return number;
  }

  // The text numbered `number`.
  std::string_view text(uint32_t number) const { return texts_[number]; }
  size_t size() const { return texts_.size(); }
  bool empty() const { return texts_.empty(); }

  // Room for `count` texts without growing.
  void reserve(size_t count) {
    texts_.reserve(count);
    while (slots_.size() < 2 * count) grow();
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Slot {
    uint32_t tag = 0;
    uint32_t number = kNone;
  };
  static size_t hash_of(std::string_view text) { return std::hash<std::string_view>{}(text); }
  // The bits of the hash that do not choose the slot.
  static uint32_t tag_of(size_t hash) { return static_cast<uint32_t>(static_cast<uint64_t>(hash) >> 32); }

  // The slot that holds the text, or the empty one where it would go.
  size_t slot_of(std::string_view text, size_t hash) const {
    const size_t mask = slots_.size() - 1;
    const uint32_t tag = tag_of(hash);
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      const Slot& slot = slots_[at];
      if (slot.number == kNone || (slot.tag == tag && texts_[slot.number] == text)) return at;
    }
  }

  void grow() {
    std::vector<Slot> slots(slots_.size() * 2);
    const size_t mask = slots.size() - 1;
    for (uint32_t number = 0; number < texts_.size(); ++number) {
      const size_t hash = hash_of(texts_[number]);
      size_t at = hash & mask;
      while (slots[at].number != kNone) at = (at + 1) & mask;
      slots[at] = Slot{tag_of(hash), number};
    }
    slots_ = std::move(slots);
  }

  std::string_view keep(std::string_view text) {
    if (text.empty()) return {};
    auto* copy = static_cast<char*>(arena_->allocate(text.size(), 1));
    std::memcpy(copy, text.data(), text.size());
    return {copy, text.size()};
  }

  std::unique_ptr<std::pmr::monotonic_buffer_resource> arena_;  // none when texts are viewed
  std::vector<std::string_view> texts_;
  std::vector<Slot> slots_;  // a power of two of them
};

}  // namespace base
