#pragma once
// A long listing handed on while it is still being written. The writer of a whole tree's listing
// cuts the items it has written so far out of its text, a run at a time, so that its reader can
// carry and parse the first people while the rest are still being read from the database.

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

class ListStream {
 public:
  // About this much of a list's items is handed on at once, unless the reader asks otherwise.
  static constexpr std::size_t kRunSize = 2 * 1024 * 1024;

  virtual ~ListStream() = default;

  // How much of a list's items the writer gathers before it hands them on.
  virtual std::size_t run_size() const { return kRunSize; }

  // A run of items of one list: the answer itself when `member` is empty, else the list that is
  // the named member of the answer's top-level object (the name as it stands, without quotes or
  // escapes). `run` holds whole items, each as compact JSON text, separated by commas, without
  // brackets and never empty.
  //
  // The runs of one list come in order and before every item the answer text still holds for it:
  // once the writer is done, its answer holds, in place, only the items it did not hand on. A reader
  // rebuilds each listed member as its runs' items followed by those left in the answer.
  virtual void items(std::string_view member, std::string&& run) = 0;
};

}  // namespace base
