#pragma once
// Large buffers that are filled once from end to end (a file's text, the lists of a parse) are worth
// backing with huge pages: on a virtual machine the first touch of every 4 KiB page is a costly trap,
// and a 100 MB file and what its parse makes touch a few hundred thousand of them.

#include <cstddef>
#include <vector>

namespace base {

// Asks the system to back the whole 2 MiB pages inside [data, data + bytes) with huge pages when it
// next touches them; ranges too small to hold one are left alone. Only a hint: memory use and
// contents are unchanged, and where the system does not take it nothing happens.
void advise_huge_pages(const void* data, size_t bytes);

// The same for the storage a list has reserved, filled or not.
template <class T>
void advise_huge_pages(const std::vector<T>& list) {
  advise_huge_pages(list.data(), list.capacity() * sizeof(T));
}

}  // namespace base
