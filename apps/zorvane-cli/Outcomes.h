#pragma once

#include <string>

namespace zorvane::cli {

class CliPrompter;

// "Cannot reach the application server: ..." on standard error, naming the mirror question when
// its No is why the mirror was not tried. Gives the exit status.
int ReportUnreachable(const std::string& failure, const CliPrompter& prompter);

} // namespace zorvane::cli
