#pragma once

#include "package/DownloadView.h"

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace zorvane::cli {

// Standard output carries a command's result only (its rows and outcome lines), so that a script
// can read it from a file. The event log and the windows' memo lines tell the progress: they go
// to standard error, unless --verbose puts them among the results.
std::ostream& LogOutput();
void SetVerbose(bool verbose);
bool Verbose();

// Throws StopRequestedError once a stop was asked for: the safe points of the command line.
void StopIfAsked();

// The download view of every workflow: the memo's lines printed as log lines; bars have no place
// on a terminal. Between blocks of work it stops the work when Ctrl-C or SIGTERM came.
// On a terminal the package's progress is one line redrawn in place; in a pipe or a file there
// is none, so that what a script reads stays the same.
class ConsoleDownloadView final : public DownloadView
{
public:
    ConsoleDownloadView();
    ~ConsoleDownloadView() override;
    ConsoleDownloadView(const ConsoleDownloadView&) = delete;
    ConsoleDownloadView& operator=(const ConsoleDownloadView&) = delete;

    void ShowLine(const std::string& line) override;
    void SetPartProgress(unsigned, unsigned) override {}
    void SetReceivedBytes(std::uint64_t) override {}
    void SetBusy(bool) override {}
    void UnpackStep() override {}
    void Pump() override { StopIfAsked(); }
    void SetPackageProgress(std::uint64_t received, std::uint64_t expected) override;

private:
    void ClearProgress();

    bool m_terminal;
    bool m_shown = false;
    std::size_t m_width = 0;
    std::chrono::steady_clock::time_point m_lastDrawn{};
};

} // namespace zorvane::cli
