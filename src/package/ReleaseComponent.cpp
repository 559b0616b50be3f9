/*
 * Maps each component of a release to its folders and its version marker, and holds the fixed
 * table that describes the components. The path methods switch on `Id` and join folder names
 * without touching the disk. Get finds a component by using its id as an index into the table.
 */
#include "package/ReleaseComponent.h"

#include "common/Paths.h"
#include "package/VersionMarkerFile.h"
#include "session/InstallationLayout.h"

namespace zorvane {

namespace {

std::filesystem::path Sub(const std::filesystem::path& installDir, std::string_view subFolder)
{
    return installDir / paths::FromUtf8(subFolder);
}

} // namespace

std::filesystem::path ReleaseComponent::TargetFolder(const std::filesystem::path& installDir,
                                                     std::string_view subFolder) const
{
    switch (Id) {
    case ComponentId::Comp:
        return Sub(installDir, subFolder) / "zorvcomp";
    case ComponentId::Xampp:
        return installDir;
    case ComponentId::Bin:
    case ComponentId::Lib:
        break;
    }
    return Sub(installDir, subFolder);
}

std::filesystem::path ReleaseComponent::ArtefactFolder(const std::filesystem::path& installDir,
                                                       std::string_view subFolder) const
{
    return TargetFolder(installDir, subFolder);
}

std::filesystem::path ReleaseComponent::MarkerFile(const std::filesystem::path& installDir,
                                                   std::string_view subFolder) const
{
    switch (Id) {
    case ComponentId::Comp:
        return Sub(installDir, subFolder) / "zorvcomp" / InstallationLayout::kVersionMarker;
    case ComponentId::Lib:
        // Lib shares its target folder with bin, so its marker lies one level deeper; in the same
        // folder the two would overwrite each other's version.
        return Sub(installDir, subFolder) / "_libs" / InstallationLayout::kVersionMarker;
    case ComponentId::Xampp:
        return installDir / InstallationLayout::kXamppFolder / InstallationLayout::kVersionMarker;
    case ComponentId::Bin:
        break;
    }
    return Sub(installDir, subFolder) / InstallationLayout::kVersionMarker;
}

const std::array<ReleaseComponent, 4>& ReleaseComponent::All()
{
    // The rows must stay in the order of ComponentId, because Get indexes by its value: Lib is 2
    // and finds the third row. The array is built on the first call and lives until the program
    // ends, so references to its rows stay valid.
    static const std::array<ReleaseComponent, 4> components{{
        {ComponentId::Bin, "bin", "_bin", "Download BIN failed", "bin.dat", "bin.*", false},
        {ComponentId::Comp, "comp", "_comp", "Download COMP failed", "comp.dat", "comp.*", false},
        {ComponentId::Lib, "lib", "_libs", "Download LIB failed", "lib.dat", "lib.*", false},
        // The xampp check looks for part files only; its finishing step removes every leftover.
        {ComponentId::Xampp, "xampp", "_xampp", "Download XAMPP failed", "xampp.dat", "xampp.*", true},
    }};
    return components;
}

const ReleaseComponent& ReleaseComponent::Get(ComponentId id)
{
    return All()[static_cast<size_t>(id)];
}

} // namespace zorvane
