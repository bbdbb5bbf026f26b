#pragma once
// The index of imported people by xref, in which the parser and the import look up every link.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "gedcom/parser.h"

namespace gedcom {

// Where each person of a list is by xref: built once and asked once or more for every link of a
// large file, so it is one flat table rather than a node per person. The list must outlive it and
// keep its people where they are.
class PersonIndex {
 public:
  // None when a person has no xref or two people share one.
  static std::optional<PersonIndex> build(const std::vector<ImportedPerson>& people);
  // The position in the list of the person with this xref.
  std::optional<size_t> find(std::string_view xref) const;
  bool contains(std::string_view xref) const { return find(xref).has_value(); }

 private:
  explicit PersonIndex(const std::vector<ImportedPerson>& people);
  const ImportedPerson* people_;
  // 0 for an empty slot, else the xref's hash in the high half and position + 1 in the low (a file
  // under the import limit holds far fewer than 2^32 people).
  std::vector<uint64_t> slots_;
  uint64_t mask_ = 0;
};

}  // namespace gedcom
