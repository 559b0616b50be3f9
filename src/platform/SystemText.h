#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zorvane::platform {

// What the program was started with, as UTF-8: on Windows read again as wide text from the system,
// since `argv` holds the ANSI code page's reading and loses every character outside it.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// An environment variable as UTF-8; nothing when it is not set. On Windows read through the wide
// API for the same reason.
std::optional<std::string> EnvironmentValue(const char* name);

// The console shows and reads UTF-8, as everything the programs print is (Windows; elsewhere the
// terminal already does).
void UseUtf8Console();

} // namespace zorvane::platform
