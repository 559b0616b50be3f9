/*
 * Reads one line of input, with the echo turned off for a secret typed at a terminal.
 */
#include "TerminalInput.h"

#include "platform/ConsoleInput.h"

#include <iostream>

namespace zorvane::cli {

bool StdinIsTerminal()
{
    return platform::StdinIsTerminal();
}

std::optional<std::string> ReadInputLine(const std::string& prompt, bool secret)
{
    // Piped input gets no prompt. At a terminal it goes to standard error, so it does not mix with
    // the command's output.
    const bool terminal = StdinIsTerminal();
    if (terminal)
        std::cerr << prompt << std::flush;
    std::string line;
    bool read = false;
    if (terminal && secret) {
        platform::ConsoleEchoOff quiet;
        read = static_cast<bool>(std::getline(std::cin, line));
        // The Enter that ended the line was not echoed either.
        if (quiet.Active())
            std::cerr << std::endl;
    } else {
        read = static_cast<bool>(std::getline(std::cin, line));
    }
    // End of input gives no value, while an empty line gives an empty string, so callers can tell
    // them apart.
    if (!read)
        return std::nullopt;
    // Lines with Windows endings can keep their carriage return after getline, and it would become
    // part of the answer.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace zorvane::cli
