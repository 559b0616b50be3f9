#pragma once

#include <optional>
#include <string>

namespace zorvane::cli {

// One line of standard input without its line break; nothing at end of input. When standard
// input is a terminal the prompt goes to standard error and, for secrets, typing is not echoed.
std::optional<std::string> ReadInputLine(const std::string& prompt, bool secret);

bool StdinIsTerminal();

} // namespace zorvane::cli
