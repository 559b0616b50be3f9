/*
 * Tells whether standard input and standard error are consoles, and keeps the console's echo off
 * for the lifetime of a ConsoleEchoOff object.
 */
#include "platform/ConsoleInput.h"

#include <windows.h>

namespace zorvane::platform {

bool StdinIsTerminal()
{
    // A redirected standard input is a file or pipe; only a console answers GetConsoleMode.
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // The NUL device is a character file too, so the file type alone does not prove a console.
    return input != nullptr && input != INVALID_HANDLE_VALUE && GetFileType(input) == FILE_TYPE_CHAR &&
           GetConsoleMode(input, &mode) != FALSE;
}

bool StderrIsTerminal()
{
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    return error != nullptr && error != INVALID_HANDLE_VALUE && GetFileType(error) == FILE_TYPE_CHAR &&
           GetConsoleMode(error, &mode) != FALSE;
}

ConsoleEchoOff::ConsoleEchoOff()
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode))
        return;
    m_saved = mode;
    // Clears the echo bit alone and keeps the other modes. The result decides whether the
    // destructor has anything to restore.
    m_active = SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != FALSE;
}

ConsoleEchoOff::~ConsoleEchoOff()
{
    if (m_active)
        SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), static_cast<DWORD>(m_saved));
}

} // namespace zorvane::platform
