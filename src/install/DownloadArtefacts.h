#pragma once

#include "install/ReleaseComponent.h"
#include "install/ReleaseView.h"
#include "shell/Prompter.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace zorvane {

// Leftovers of interrupted downloads, and the finishing step of a component: remove its
// download files and write its version marker.
class DownloadArtefacts
{
public:
    DownloadArtefacts(ReleaseView& view, Prompter& prompter) : m_view(view), m_prompter(prompter) {}

    // Sets the four lights (blue: none, yellow: leftovers) and warns once when any were found.
    // Returns true when leftovers were found.
    bool CheckDownloadArtefacts(const std::filesystem::path& installDir, std::string_view subFolder);

    // Deletes the files of the folder (not its sub-folders) that match the mask, logging each.
    void DeleteMatchingFiles(const std::filesystem::path& folder, std::string_view mask);

    // The delete buttons and the end of a component's installation: leftovers removed, marker
    // written with the available version, lights checked again. Throws IoError when the marker
    // cannot be written.
    void FinishComponent(ComponentId component, const std::filesystem::path& installDir,
                         std::string_view subFolder, const std::string& availableVersion);

    // "*" matches any run of characters; letters match ignoring ASCII case as on Windows.
    static bool MatchesMask(std::string_view name, std::string_view mask);

    static constexpr const char* kWarningId = "artefacts";

private:
    ReleaseView& m_view;
    Prompter& m_prompter;
};

} // namespace zorvane
