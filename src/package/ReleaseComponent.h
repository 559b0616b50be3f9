#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace zorvane {

enum class ComponentId
{
    Bin,
    Comp,
    Lib,
    Xampp,
};

// One installable component of a release and where its files, marker and leftovers live.
// I is the installation folder, S the release sub-folder ("release" or "beta").
struct ReleaseComponent
{
    ComponentId Id;
    const char* Name;         // "bin": the component's label
    const char* DownloadName; // "_bin": the component's folder in the download area
    const char* FailureLine;  // shown after a failed attempt
    // The download's file as the service names it ("bin.dat"): its parts, joined file and archive
    // are the component's leftovers (DownloadFiles).
    const char* DownloadFile;
    const char* RemoveMask; // how the finishing step's log line names the leftovers
    bool LooksForPartsOnly; // the leftover check of xampp sees part files only

    std::filesystem::path TargetFolder(const std::filesystem::path& installDir,
                                       std::string_view subFolder) const;
    std::filesystem::path ArtefactFolder(const std::filesystem::path& installDir,
                                         std::string_view subFolder) const;
    std::filesystem::path MarkerFile(const std::filesystem::path& installDir,
                                     std::string_view subFolder) const;

    // In install order: bin, comp, lib, xampp.
    static const std::array<ReleaseComponent, 4>& All();
    static const ReleaseComponent& Get(ComponentId id);
};

} // namespace zorvane
