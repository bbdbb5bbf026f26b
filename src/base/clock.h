#pragma once
// The one place the program reads the time of day.

#include <chrono>
#include <functional>

namespace base {

// The time that rows, backups and search hits are stamped with. Left empty it is the system's clock;
// a run under automation may start it at an instant of its own (net::Outside).
struct Clock {
  std::function<std::chrono::system_clock::time_point()> read;

  std::chrono::system_clock::time_point operator()() const { return read ? read() : std::chrono::system_clock::now(); }
};

}  // namespace base
