#pragma once

#include "session/LightColour.h"

#include <string>

namespace zorvane {

// The main window as the start-up check sees it. The other windows it opens are reached through
// here too, so the check itself needs no widgets.
class StartupView
{
public:
    enum class Light
    {
        Connect,
        Api,
        Account,
    };

    virtual ~StartupView() = default;

    virtual void Repaint() = 0;
    virtual void SetLight(Light light, LightColour colour) = 0;
    virtual LightColour GetLight(Light light) const = 0;
    // Sets the check box without running its click handler.
    virtual void SetDisableVersionCheck(bool checked) = 0;
    virtual bool DisableVersionCheck() const = 0;
    virtual void SetAccountPanel(const std::string& text) = 0;
    virtual void SetMessage(const std::string& text) = 0;
    virtual void MarkInstall() = 0;
    virtual void MarkIncremental() = 0;
    // Configuration, Install and Incremental; Run and Uninstall too when the IDE is there.
    virtual void EnableActions(bool ideInstalled) = 0;

    // The logon window, modal.
    virtual void ShowLogon() = 0;
    // The id of the first release the catalogue lists; empty when none.
    virtual std::string LatestRelease() = 0;
    // Whether the module catalogue offers a module that is not installed.
    virtual bool NewModulesFound() = 0;
    virtual void OpenReleaseWindow() = 0;
    virtual void OpenModuleWindow() = 0;
    // The launch of the IDE.
    virtual void RunLaunch() = 0;
    virtual void QueueStartupCheck() = 0;
    virtual void Terminate() = 0;
};

} // namespace zorvane
