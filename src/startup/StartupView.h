#pragma once

#include "session/LightColour.h"

#include <string>

namespace zorvane {

// The main window as the start-up check sees it: what it shows and the other windows it opens, so
// the check itself needs no widgets. The check asks the catalogues its questions itself.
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
    // Where the installation stands, in one line: why the service cannot be reached, or that the
    // installed release is the newest.
    virtual void SetStatus(const std::string& text) = 0;
    virtual void MarkInstall() = 0;
    virtual void MarkIncremental() = 0;
    // Configuration, Install and Incremental; Run and Uninstall too when the IDE is there.
    virtual void EnableActions(bool ideInstalled) = 0;

    // The logon window, modal.
    virtual void ShowLogon() = 0;
    // A question to a catalogue failed (a reply that is not JSON, a settings file that cannot be
    // written). True: the error was shown and the check goes on without an answer, as it did when
    // a window answered; false: the check ends with the error.
    virtual bool ShowQuestionFailure(const std::string& message) = 0;
    virtual void OpenReleaseWindow() = 0;
    virtual void OpenModuleWindow() = 0;
    // The launch of the IDE.
    virtual void RunLaunch() = 0;
    virtual void QueueStartupCheck() = 0;
    virtual void Terminate() = 0;
    // True once something asked the installer to end: the check stops and queues nothing more.
    virtual bool EndRequested() const { return false; }
};

} // namespace zorvane
