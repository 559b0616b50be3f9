#pragma once

namespace zorvane {

// The pre-release tick, shared by the release and the module windows for the whole run:
// ticked in either, both show it; Active is what the release catalogue filters by.
struct PreReleaseChoice
{
    bool Show = false;
    bool Active = false;
};

} // namespace zorvane
