#pragma once

namespace zorvane {
class TDM;
} // namespace zorvane

namespace zorvane::cli {

class CliPrompter;

// "Cannot reach the application server: ..." on standard error, naming the mirror question when
// its No is why the mirror was not tried. Gives the exit status.
int ReportUnreachable(const TDM& dm, const CliPrompter& prompter);

} // namespace zorvane::cli
