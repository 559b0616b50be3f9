#pragma once

#include "install/DownloadView.h"

#include <iosfwd>

namespace zorvane::cli {

// Standard output carries a command's result only (its rows and outcome lines), so that a script
// can read it from a file. The event log and the windows' memo lines tell the progress: they go
// to standard error, unless --verbose puts them among the results.
std::ostream& LogOutput();
void SetVerbose(bool verbose);

// The download view of every workflow: the memo's lines printed as log lines; bars have no place
// on a terminal.
LinesOnlyView ProgressLines();

} // namespace zorvane::cli
