#include "TerminalInput.h"

#include <iostream>

#ifndef _WIN32
#include <termios.h>
#include <unistd.h>
#endif

namespace zorvane::cli {

namespace {

#ifndef _WIN32
// Switches echo off for its lifetime when standard input is a terminal.
class EchoOff
{
public:
    EchoOff()
    {
        if (tcgetattr(STDIN_FILENO, &m_saved) != 0)
            return;
        termios quiet = m_saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        m_active = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff()
    {
        if (m_active) {
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
            std::cerr << std::endl;
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios m_saved{};
    bool m_active = false;
};

#else
struct EchoOff
{};
#endif

} // namespace

bool StdinIsTerminal()
{
#ifndef _WIN32
    return isatty(STDIN_FILENO) == 1;
#else
    return false;
#endif
}

std::optional<std::string> ReadInputLine(const std::string& prompt, bool secret)
{
    const bool terminal = StdinIsTerminal();
    if (terminal)
        std::cerr << prompt << std::flush;
    std::string line;
    bool read = false;
    if (terminal && secret) {
        EchoOff quiet;
        read = static_cast<bool>(std::getline(std::cin, line));
    } else {
        read = static_cast<bool>(std::getline(std::cin, line));
    }
    if (!read)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace zorvane::cli
