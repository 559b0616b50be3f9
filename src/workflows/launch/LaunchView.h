#pragma once

namespace zorvane {

// What the launch needs from the main window. The window hides while the server
// configuration tool runs and ends the application once the IDE has started.
class LaunchView
{
public:
    virtual ~LaunchView() = default;

    virtual void HideMainWindow() = 0;
    virtual void ShowMainWindow() = 0;
    // Asks for the end of the installer; the launch itself returns normally.
    virtual void EndInstaller() = 0;
};

} // namespace zorvane
