/*
 * Reads each component's version marker under the install folder and preselects the components
 * whose marker is missing or differs from the offered version.
 */
#include "install/InstalledVersions.h"

#include "package/VersionMarkerFile.h"

namespace zorvane {

InstalledVersions::Result
InstalledVersions::ReadInstalledVersions(const std::filesystem::path& installDir, std::string_view subFolder,
                                         const std::array<std::string, 4>& available)
{
    Result result;
    for (const auto& component : ReleaseComponent::All()) {
        const auto index = static_cast<size_t>(component.Id);
        auto& entry = result[index];
        entry.Installed = VersionMarkerFile::Read(component.MarkerFile(installDir, subFolder));
        // The missing marker is tested first, because dereferencing an empty optional is
        // undefined.
        entry.Install = !entry.Installed.has_value() || *entry.Installed != available[index];
    }
    return result;
}

} // namespace zorvane
