#pragma once

#include "package/ReleaseComponent.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zorvane {

// The installed version of each component against the chosen release.
struct InstalledVersions
{
    struct Component
    {
        std::optional<std::string> Installed; // nullopt: no marker file, the field keeps its text
        bool Install = true;                  // the component's install check box
    };

    // Indexed by ComponentId. A component is preselected when it has no marker or its marker
    // differs from the available version (exact text comparison).
    using Result = std::array<Component, 4>;

    static Result ReadInstalledVersions(const std::filesystem::path& installDir, std::string_view subFolder,
                                        const std::array<std::string, 4>& available);
};

} // namespace zorvane
