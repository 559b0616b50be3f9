/*
 * Tells whether standard input and error are terminals, and keeps the terminal from echoing typed
 * text while a ConsoleEchoOff object lives.
 */
#include "platform/ConsoleInput.h"

#include <termios.h>
#include <unistd.h>

namespace zorvane::platform {

bool StdinIsTerminal()
{
    return isatty(STDIN_FILENO) == 1;
}

bool StderrIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

ConsoleEchoOff::ConsoleEchoOff()
{
    termios mode{};
    if (tcgetattr(STDIN_FILENO, &mode) != 0)
        return;
    m_saved = static_cast<unsigned long>(mode.c_lflag);
    mode.c_lflag &= static_cast<tcflag_t>(~ECHO);
    // TCSAFLUSH also drops input not yet read. The destructor restores the mode only when this
    // call succeeded.
    m_active = tcsetattr(STDIN_FILENO, TCSAFLUSH, &mode) == 0;
}

ConsoleEchoOff::~ConsoleEchoOff()
{
    if (!m_active)
        return;
    termios mode{};
    if (tcgetattr(STDIN_FILENO, &mode) != 0)
        return;
    mode.c_lflag = static_cast<tcflag_t>(m_saved);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &mode);
}

} // namespace zorvane::platform
