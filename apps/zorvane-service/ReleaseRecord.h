#pragma once

#include "protocol/ReleaseCommands.h"

#include <array>
#include <string>
#include <string_view>

namespace zorvane::service {

// One downloadable part of a release as the installer fetches it.
using ComponentRelease = protocol::ComponentDownload;

// One release of the catalogue.
struct ReleaseRecord
{
    // The components in the order in which the installer installs them, with the name used in
    // reply members ("zorv_bin_vid") and the folder of the download area ("_bin").
    static constexpr std::array<std::string_view, 4> kComponents = protocol::kReleaseComponents;
    static constexpr std::array<std::string_view, 4> kFolders = {"_bin", "_comp", "_libs", "_xampp"};

    std::string Id;
    std::string Date;
    std::string Type; // with its generation suffix: "Release-3"
    std::string Dispatch;
    std::array<ComponentRelease, 4> Components;
    std::string PatchVid;
    std::string PatchSubVid;
    std::string Signature; // over the record getversion sends (see protocol/SignedText.h); may be empty

    // What getversion sends of it.
    protocol::ReleaseDownload Download() const { return {Id, Date, Components, Type, Dispatch, Signature}; }
};

} // namespace zorvane::service
