#pragma once

#include "package/ReleaseComponent.h"
#include "session/LightColour.h"

#include <string>

namespace zorvane {

// The release window's own parts as the release workflows see them: the component lines and the
// type field. Its memo and bars are a DownloadView of their own.
class ReleaseView
{
public:
    virtual ~ReleaseView() = default;

    virtual void SetComponentLight(ComponentId component, LightColour colour) = 0;
    // Warnings about leftovers are shown only while the window is on screen.
    virtual bool IsShown() const = 0;
    // The install reply's versions go into the available fields.
    virtual void SetAvailableVersion(ComponentId component, const std::string& version) = 0;
    virtual void SetReleaseType(const std::string& type) = 0;
    // Every chosen component was tried: the busy bar in its normal style, full.
    virtual void ShowComponentsDone() = 0;
    // Which key signed the release being installed (SignatureCheck::SignerText).
    virtual void ShowSigner(const std::string& text) = 0;
};

// No release window: the terminal program installs without one.
class NoReleaseWindow final : public ReleaseView
{
public:
    void SetComponentLight(ComponentId, LightColour) override {}
    bool IsShown() const override { return false; }
    void SetAvailableVersion(ComponentId, const std::string&) override {}
    void SetReleaseType(const std::string&) override {}
    void ShowComponentsDone() override {}
    void ShowSigner(const std::string&) override {}
};

} // namespace zorvane
