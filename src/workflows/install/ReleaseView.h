#pragma once

#include "install/DownloadView.h"
#include "install/ReleaseComponent.h"
#include "session/LightColour.h"

namespace zorvane {

// The release window as the release workflows see it.
class ReleaseView : public DownloadView
{
public:
    virtual void SetComponentLight(ComponentId component, LightColour colour) = 0;
    // Warnings about leftovers are shown only while the window is on screen.
    virtual bool IsShown() const = 0;
};

} // namespace zorvane
