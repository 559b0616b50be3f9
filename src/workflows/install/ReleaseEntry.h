#pragma once

#include "protocol/ReleaseCommands.h"

#include <string>

namespace zorvane {

// One listed release: one row of the release grid.
struct ReleaseEntry
{
    std::string Id;
    std::string Date;
    std::string BinVersion;
    std::string CompVersion;
    std::string LibVersion;
    std::string XamppVersion;
    std::string PatchVersion;
    std::string Type; // "Release", "Beta" (a pre-release is labelled "Release")
    std::string Dispatch;

    // A missing member reads as empty text, so a missing version reads ".".
    static ReleaseEntry FromSummary(const protocol::ReleaseSummary& release, const std::string& type);
};

} // namespace zorvane
