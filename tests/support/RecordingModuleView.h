#pragma once

#include "modules/ModuleView.h"
#include "support/RecordingDownloadView.h"

#include <string>
#include <vector>

namespace zorvane::test {

// Records what the module catalogue and installer show: the memo and bars, and the window's own
// parts. One object for both views.
class RecordingModuleView : public RecordingDownloadView, public ModuleView
{
public:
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

    std::vector<ModuleEntry> Rows;
    int RowsShown = 0;
    std::string Status;
    std::string Date;
    bool PreReleaseTicked = false;
    int FirstPageShown = 0;
    bool EndRequested = false;
};

} // namespace zorvane::test
