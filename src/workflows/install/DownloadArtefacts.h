#pragma once

#include "install/ReleaseView.h"
#include "package/DownloadView.h"
#include "package/ReleaseComponent.h"
#include "session/Prompter.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane {

// Leftovers of interrupted downloads, and the finishing step of a component: remove its
// download files and write its version marker.
class DownloadArtefacts
{
public:
    // The lines go to the window's memo, the lights to its component lines.
    DownloadArtefacts(DownloadView& memo, ReleaseView& view, Prompter& prompter)
        : m_memo(memo), m_view(view), m_prompter(prompter)
    {}

    // Sets the four lights (blue: none, yellow: leftovers) and warns once when any were found.
    // Returns true when leftovers were found.
    bool CheckDownloadArtefacts(const std::filesystem::path& installDir, std::string_view subFolder);

    // Deletes the leftovers of a component's download (DownloadFiles: its parts, joined file and
    // archive) from the folder (not its sub-folders), logging each; the component's mask names
    // them in the first line. Installed files are never touched, whatever prefix they share.
    void DeleteDownloadArtefacts(const ReleaseComponent& component, const std::filesystem::path& folder);

    // The leftovers of a component in its folder, sorted (the xampp check sees part files only).
    static std::vector<std::filesystem::path> FindLeftovers(const ReleaseComponent& component,
                                                            const std::filesystem::path& folder);

    // The delete buttons and the end of a component's installation: leftovers removed, marker
    // written with the available version, lights checked again. Throws IoError when the marker
    // cannot be written.
    void FinishComponent(ComponentId component, const std::filesystem::path& installDir,
                         std::string_view subFolder, const std::string& availableVersion);

    static constexpr const char* kWarningId = "artefacts";

private:
    DownloadView& m_memo;
    ReleaseView& m_view;
    Prompter& m_prompter;
};

} // namespace zorvane
