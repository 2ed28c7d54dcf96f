#pragma once
// The application's command dispatcher: the 28 commands the pages invoke by name.
#include <span>
#include <string_view>

#include "fw/ipc.hpp"

namespace tavelo {

// Takes one invocation. True for the application's commands (answered now, or
// later by a task on the async run time); false for any other name, which the
// framework rejects with "Command <name> not found".
bool invoke_handler(fw::Invoke& call);

struct CommandInfo {
  std::string_view name;
  bool async;
};
// The command table in byte order of the names.
std::span<const CommandInfo> command_table();

}  // namespace tavelo
