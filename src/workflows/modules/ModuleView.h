#pragma once

#include "modules/ModuleEntry.h"

#include <string>
#include <vector>

namespace zorvane {

// The module window's own parts as the catalogue and the installer see them: the grid, the status
// bar, the date label and the pre-release box. Its memo and bars are a DownloadView of their own.
class ModuleView
{
public:
    virtual ~ModuleView() = default;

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

// No module window: the terminal program and the start-up check's question load the catalogue
// without one (the terminal prints the grid itself; its exit status reports the end).
class NoModuleWindow final : public ModuleView
{
public:
    void ShowRows(const std::vector<ModuleEntry>&) override {}
    void ShowStatus(const std::string&) override {}
    void ShowDate(const std::string&) override {}
    void TickPreRelease() override {}
    void ShowFirstPage() override {}
    void EndApplication() override {}
};

} // namespace zorvane
