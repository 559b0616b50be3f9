#pragma once

#include "install/InstallView.h"
#include "support/RecordingReleaseView.h"

#include <array>

namespace zorvane::test {

// The recording release view, plus what the install sequence writes into the window's fields.
class RecordingInstallView : public InstallView
{
public:
    void ShowLine(const std::string& line) override { Release.ShowLine(line); }
    void SetPartProgress(unsigned part, unsigned count) override { Release.SetPartProgress(part, count); }
    void SetReceivedBytes(std::uint64_t total) override { Release.SetReceivedBytes(total); }
    void SetBusy(bool busy) override { Release.SetBusy(busy); }
    void ShowComponentsDone() override
    {
        Release.SetBusy(false);
        ComponentsDone = true;
    }
    void UnpackStep() override { Release.UnpackStep(); }
    void Pump() override { Release.Pump(); }
    void SetComponentLight(ComponentId component, LightColour colour) override
    {
        Release.SetComponentLight(component, colour);
    }
    bool IsShown() const override { return Release.IsShown(); }
    void SetAvailableVersion(ComponentId component, const std::string& version) override
    {
        Available[static_cast<size_t>(component)] = version;
    }
    void SetReleaseType(const std::string& type) override { Type = type; }

    RecordingReleaseView Release;
    std::array<std::string, 4> Available;
    std::string Type;
    bool ComponentsDone = false;
};

} // namespace zorvane::test
