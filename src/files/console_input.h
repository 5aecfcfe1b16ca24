#pragma once
// Standard input read without blocking the caller's loop for longer than it says.

#include <chrono>
#include <optional>
#include <string>

namespace file_base {

// What arrived within `timeout` (empty when nothing did); nothing at the end of the input.
std::optional<std::string> read_console_input(std::chrono::milliseconds timeout);

}  // namespace file_base
