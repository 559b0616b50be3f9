#pragma once

#include "install/ReleaseView.h"
#include "support/RecordingDownloadView.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace zorvane::test {

// The release window as the workflows see it, recorded: its memo and bars, light colours in
// order, and what the install sequence writes into its fields. One object for both views.
class RecordingReleaseView : public RecordingDownloadView, public ReleaseView
{
public:
    void SetComponentLight(ComponentId component, LightColour colour) override
    {
        Lights[component].push_back(colour);
    }
    bool IsShown() const override { return Shown; }
    void SetAvailableVersion(ComponentId component, const std::string& version) override
    {
        Available[static_cast<size_t>(component)] = version;
    }
    void SetReleaseType(const std::string& type) override { Type = type; }
    void ShowComponentsDone() override
    {
        Busy = false;
        ComponentsDone = true;
    }
    void ShowSigner(const std::string& text) override { Signer = text; }

    LightColour Light(ComponentId component) const
    {
        auto it = Lights.find(component);
        return it == Lights.end() || it->second.empty() ? LightColour::Unlit : it->second.back();
    }

    std::map<ComponentId, std::vector<LightColour>> Lights;
    bool Shown = true;
    std::array<std::string, 4> Available;
    std::string Type;
    bool ComponentsDone = false;
    std::string Signer;
};

} // namespace zorvane::test
