#pragma once

#include "Console.h"

#include "modules/ModuleView.h"

#include <ostream>

namespace zorvane::cli {

// The module window without a window: its memo lines are progress, printed as log lines; the bars,
// the grid and the status bar are left out (the grid is printed by the command once loaded).
class CliModuleView : public ModuleView
{
public:
    void ShowLine(const std::string& line) override { LogOutput() << line << std::endl; }
    void SetPartProgress(unsigned, unsigned) override {}
    void SetReceivedBytes(std::uint64_t) override {}
    void SetBusy(bool) override {}
    void UnpackStep() override {}
    void Pump() override {}
    void ShowRows(const std::vector<ModuleEntry>&) override {}
    void ShowStatus(const std::string&) override {}
    void ShowDate(const std::string&) override {}
    void TickPreRelease() override {}
    void ShowFirstPage() override {}
    // The command's exit status reports it.
    void EndApplication() override {}
};

} // namespace zorvane::cli
