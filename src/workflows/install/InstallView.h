#pragma once

#include "install/ReleaseView.h"

#include <string>

namespace zorvane {

// The release window while it installs: besides progress and lights, the install reply's
// versions go into the available fields.
class InstallView : public ReleaseView
{
public:
    virtual void SetAvailableVersion(ComponentId component, const std::string& version) = 0;
    virtual void SetReleaseType(const std::string& type) = 0;
    // Every chosen component was tried: the busy bar in its normal style, full.
    virtual void ShowComponentsDone() = 0;
};

} // namespace zorvane
