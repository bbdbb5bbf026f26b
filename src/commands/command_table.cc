// Every command of the page: its name, its run shape, the function it calls and the keys of that
// function's arguments in binding order. The function's leading `Store` and `Gazetteer` parameters
// are injected and never read from the page.

#include "commands/binding.h"

namespace commands {

namespace {
constexpr Shape kMain = Shape::main_thread;
constexpr Shape kPool = Shape::blocking_pool;
constexpr Shape kAsync = Shape::async_runtime;
}  // namespace

const std::vector<CommandRow>& command_table() {
  static const std::vector<CommandRow> table = {
  };
  return table;
}

}  // namespace commands
