/*
 * Hints to the system that the whole 2 MiB pages inside a range should be backed by huge pages.
 */
#include "base/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace base {

void advise_huge_pages(const void* data, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  // The start rounds up and the end rounds down to 2 MiB: 0x1FF000 with 3 MiB gives 0x200000 to
  // 0x400000.
  const uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t last = (begin + bytes) & ~(kHuge - 1);
  if (bytes < kHuge || last <= first) return;
#ifdef MADV_HUGEPAGE
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace base
