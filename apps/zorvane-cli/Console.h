#pragma once

#include "install/DownloadView.h"

#include <iosfwd>

namespace zorvane::cli {

// Standard output carries a command's result only (its rows and outcome lines), so that a script
// can read it from a file. The event log and the windows' memo lines tell the progress: they go
// to standard error, unless --verbose puts them among the results.
std::ostream& LogOutput();
void SetVerbose(bool verbose);

// Throws StopRequestedError once a stop was asked for: the safe points of the command line.
void StopIfAsked();

// The download view of every workflow: the memo's lines printed as log lines; bars have no place
// on a terminal. Between blocks of work it stops the work when Ctrl-C or SIGTERM came.
class ConsoleDownloadView final : public DownloadView
{
public:
    void ShowLine(const std::string& line) override;
    void SetPartProgress(unsigned, unsigned) override {}
    void SetReceivedBytes(std::uint64_t) override {}
    void SetBusy(bool) override {}
    void UnpackStep() override {}
    void Pump() override { StopIfAsked(); }
};

} // namespace zorvane::cli
