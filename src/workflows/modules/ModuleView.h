#pragma once

#include "install/DownloadView.h"
#include "modules/ModuleEntry.h"

#include <string>
#include <vector>

namespace zorvane {

// The module window as the catalogue and the installer see it: the memo and download area of
// DownloadView, the grid, the status bar, the date label and the pre-release box.
class ModuleView : public DownloadView
{
public:
    // The grid's data rows (the title row is the window's own).
    virtual void ShowRows(const std::vector<ModuleEntry>& rows) = 0;
    // The status bar's one panel.
    virtual void ShowStatus(const std::string& text) = 0;
    // The date of a load by date, "yyyy-mm-dd".
    virtual void ShowDate(const std::string& date) = 0;
    // Ticks "Enable pre-release".
    virtual void TickPreRelease() = 0;
    virtual void ShowFirstPage() = 0;
    // Installing while the IDE runs ends the application.
    virtual void EndApplication() = 0;
};

} // namespace zorvane
