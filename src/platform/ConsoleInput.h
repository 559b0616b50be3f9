#pragma once

namespace zorvane::platform {

// True when standard input is a terminal (a console on Windows), not a pipe or a file.
bool StdinIsTerminal();
// The same for standard error: where progress may be redrawn in place.
bool StderrIsTerminal();

// Typing on the terminal is not shown while an object lives: for passwords. Does nothing when
// standard input is not a terminal.
class ConsoleEchoOff
{
public:
    ConsoleEchoOff();
    ~ConsoleEchoOff();
    ConsoleEchoOff(const ConsoleEchoOff&) = delete;
    ConsoleEchoOff& operator=(const ConsoleEchoOff&) = delete;

    // True when echo was on and has been switched off.
    bool Active() const { return m_active; }

private:
    unsigned long m_saved = 0; // the terminal's mode, restored at the end
    bool m_active = false;
};

} // namespace zorvane::platform
