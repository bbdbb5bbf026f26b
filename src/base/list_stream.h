#pragma once
// A long listing handed on while it is still being written. The writer of a whole tree's listing
// cuts the items it has written so far out of its text, a run at a time, so that its reader can
// carry and parse the first people while the rest are still being read from the database.

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace base {

// What a listing's writer meets once its stream has stopped: the reader it wrote for has gone (a
// page reloaded or closed), and nobody is left to take the rest. It ends the writing at once and is
// answered as `kListStopped`. Only listings have streams, so no call that changes data ever meets it.
struct ListStopped : std::exception {
  const char* what() const noexcept override;
};
inline constexpr std::string_view kListStopped = "The listing was stopped: the page that asked for it has gone";
inline const char* ListStopped::what() const noexcept { return kListStopped.data(); }

class ListStream {
 public:
  // About this much of a list's items is handed on at once, unless the reader asks otherwise.
  static constexpr std::size_t kRunSize = 2 * 1024 * 1024;

  virtual ~ListStream() = default;

  // How much of a list's items the writer gathers before it hands them on.
  virtual std::size_t run_size() const { return kRunSize; }

  // Whether the reader has gone, so that the writer should stop. Safe from any thread. A writer
  // asks between items (`ListRuns` does, and a stream that carries runs on throws `ListStopped`
  // when handed one), so that every listing stops without code of its own.
  virtual bool stopped() const { return false; }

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
