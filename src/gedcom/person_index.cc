/*
 * Builds an open-addressing table over a person list's xrefs and answers lookups with the person's
 * position in that list. Build probes linearly from the hash's low bits and stores each position
 * next to the hash's high half, and find walks the same probe sequence. Build is the only way to
 * get an index, and it refuses empty or repeated xrefs.
 */
#include "gedcom/person_index.h"

#include <functional>
#include <string>

namespace gedcom {

PersonIndex::PersonIndex(const std::vector<ImportedPerson>& people) : people_(people.data()) {
  // The slot count is the smallest power of two, at least 16, that reaches twice the number of
  // people. For example, 20 people give 64 slots and a mask of 63. The table is then at most half
  // full, so every probe reaches an empty slot.
  size_t size = 16;
  while (size < people.size() * 2) size *= 2;
  slots_.assign(size, 0);
  mask_ = size - 1;
}

std::optional<PersonIndex> PersonIndex::build(const std::vector<ImportedPerson>& people) {
  PersonIndex index(people);
  for (size_t i = 0; i < people.size(); ++i) {
    const std::string& xref = people[i].xref;
    if (xref.empty()) return std::nullopt;
    const uint64_t hash = std::hash<std::string_view>()(xref);
    for (uint64_t at = hash & index.mask_;; at = (at + 1) & index.mask_) {
      uint64_t& slot = index.slots_[at];
      if (slot == 0) {
        // The position is stored plus one, so that a stored slot is never 0, the empty mark.
        slot = (hash & 0xFFFF'FFFF'0000'0000ULL) | (i + 1);
        break;
      }
      // The high halves are compared before the strings, so most collisions cost no string
      // comparison.
      if ((slot >> 32) == (hash >> 32) && people[(slot & 0xFFFF'FFFFULL) - 1].xref == xref) return std::nullopt;
    }
  }
  return index;
}

std::optional<size_t> PersonIndex::find(std::string_view xref) const {
  const uint64_t hash = std::hash<std::string_view>()(xref);
  for (uint64_t at = hash & mask_;; at = (at + 1) & mask_) {
    const uint64_t slot = slots_[at];
    // An empty slot ends the probe, which means the xref is absent.
    if (slot == 0) return std::nullopt;
    const size_t position = (slot & 0xFFFF'FFFFULL) - 1;
    if ((slot >> 32) == (hash >> 32) && people_[position].xref == xref) return position;
  }
}

}  // namespace gedcom
