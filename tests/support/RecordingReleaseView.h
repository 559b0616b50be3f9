#pragma once

#include "install/ReleaseView.h"

#include <map>
#include <string>
#include <vector>

namespace zorvane::test {

// Records what the workflows show: memo lines, light colours in order, progress.
class RecordingReleaseView : public ReleaseView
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
    void Pump() override { ++Pumps; }
    void SetComponentLight(ComponentId component, LightColour colour) override
    {
        Lights[component].push_back(colour);
    }
    bool IsShown() const override { return Shown; }

    LightColour Light(ComponentId component) const
    {
        auto it = Lights.find(component);
        return it == Lights.end() || it->second.empty() ? LightColour::Unlit : it->second.back();
    }
    bool HasLine(const std::string& line) const;
    int CountLines(const std::string& line) const;

    std::vector<std::string> Lines;
    std::map<ComponentId, std::vector<LightColour>> Lights;
    unsigned Part = 0;
    unsigned PartCount = 0;
    std::uint64_t Received = 0;
    bool Busy = false;
    int UnpackSteps = 0;
    int Pumps = 0;
    bool Shown = true;
};

} // namespace zorvane::test
