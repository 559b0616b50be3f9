#pragma once

#include "modules/ModuleView.h"

#include <algorithm>
#include <string>
#include <vector>

namespace zorvane::test {

// Records what the module catalogue and installer show.
class RecordingModuleView : public ModuleView
{
public:
    void ShowLine(const std::string& line) override { Lines.push_back(line); }
    void SetPartProgress(unsigned part, unsigned count) override
    {
        Part = part;
        PartCount = count;
    }
    void SetReceivedBytes(std::uint64_t total) override { Received = total; }
    void SetBusy(bool busy) override { Busy = busy; }
    void UnpackStep() override { ++UnpackSteps; }
    void Pump() override {}
    void ShowRows(const std::vector<ModuleEntry>& rows) override
    {
        Rows = rows;
        ++RowsShown;
    }
    void ShowStatus(const std::string& text) override { Status = text; }
    void ShowDate(const std::string& date) override { Date = date; }
    void TickPreRelease() override { PreReleaseTicked = true; }
    void ShowFirstPage() override { ++FirstPageShown; }
    void EndApplication() override { EndRequested = true; }

    int CountLines(const std::string& line) const
    {
        return static_cast<int>(std::count(Lines.begin(), Lines.end(), line));
    }
    bool HasLine(const std::string& line) const { return CountLines(line) > 0; }

    std::vector<std::string> Lines;
    std::vector<ModuleEntry> Rows;
    int RowsShown = 0;
    unsigned Part = 0;
    unsigned PartCount = 0;
    std::uint64_t Received = 0;
    bool Busy = false;
    int UnpackSteps = 0;
    std::string Status;
    std::string Date;
    bool PreReleaseTicked = false;
    int FirstPageShown = 0;
    bool EndRequested = false;
};

} // namespace zorvane::test
