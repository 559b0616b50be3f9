/*
 * Finds, reports and deletes the files that component downloads leave behind. Nothing is
 * remembered between calls: each check looks at the folders again and sets the lights and memo
 * lines from what is there. FinishComponent ties the steps together by deleting one component's
 * files, writing its version marker and then checking all components anew.
 */
#include "install/DownloadArtefacts.h"

#include "common/Paths.h"
#include "common/Text.h"
#include "package/DownloadFiles.h"
#include "package/VersionMarkerFile.h"

#include <algorithm>
#include <vector>

namespace zorvane {

namespace {

// The instance folder of bin and lib is shown with its closing separator, the others without.
std::string Shown(const ReleaseComponent& component, const std::filesystem::path& folder)
{
    // The separator is taken off first, so a folder reads the same whether it was passed with one
    // or without.
    const std::string text = paths::WithoutTrailingSeparator(paths::ToUtf8(folder));
    const bool instanceFolder = component.Id == ComponentId::Bin || component.Id == ComponentId::Lib;
    return instanceFolder ? paths::WithTrailingSeparator(paths::FromUtf8(text)) : text;
}

} // namespace

std::vector<std::filesystem::path> DownloadArtefacts::FindLeftovers(const ReleaseComponent& component,
                                                                    const std::filesystem::path& folder)
{
    auto found = DownloadFiles::ForComponent(folder / component.DownloadFile).Find();
    if (component.LooksForPartsOnly) {
        // For such a component a joined file or an archive is no leftover, so everything but the
        // parts is dropped from the list.
        std::erase_if(found, [&](const std::filesystem::path& file) {
            return !DownloadFiles::IsPartFile(paths::ToUtf8(file.filename()), component.DownloadFile);
        });
    }
    return found;
}

bool DownloadArtefacts::CheckDownloadArtefacts(const std::filesystem::path& installDir,
                                               std::string_view subFolder)
{
    bool found = false;
    for (const auto& component : ReleaseComponent::All()) {
        const auto folder = component.ArtefactFolder(installDir, subFolder);
        m_memo.ShowLine("Checking:  " + Shown(component, folder));
        const auto files = FindLeftovers(component, folder);
        if (files.empty()) {
            // Set for a component without leftovers too, so that a yellow light from an earlier
            // check goes out once the files are gone.
            m_view.SetComponentLight(component.Id, LightColour::Blue);
            continue;
        }
        m_view.SetComponentLight(component.Id, LightColour::Yellow);
        found = true;
        for (const auto& file : files)
            m_memo.ShowLine(paths::ToUtf8(file));
    }

    // The warning box needs a view that is shown; the return value reports leftovers either way.
    if (found && m_view.IsShown()) {
        const std::string warning =
            "There are (old?) artefacts found that might corrupt your next upgrade or install.\n"
            "If your previous download broke off, and you want to continue from where the download failed, "
            "then "
            "this is ok.\n"
            "However if this is a new install/upgrade, then please remove the old files first.\n"
            "The yellow lights point to the package that has issues. Please click on the remove downloaded "
            "files "
            "button to correct.";
        m_memo.ShowLine(warning);
        m_prompter.Inform(kWarningId, warning);
    } else {
        m_memo.ShowLine("Ready for install/upgrade");
    }
    return found;
}

void DownloadArtefacts::DeleteDownloadArtefacts(const ReleaseComponent& component,
                                                const std::filesystem::path& folder)
{
    m_memo.ShowLine("deleting on path " + Shown(component, folder) + " :: " + component.RemoveMask);
    const auto files = DownloadFiles::ForComponent(folder / paths::FromUtf8(component.DownloadFile));
    // Uses Find directly rather than FindLeftovers, so a component that is checked for parts only
    // still has its joined file and archive deleted.
    for (const auto& file : files.InRemovalOrder(files.Find())) {
        m_memo.ShowLine("deleting " + paths::ToUtf8(file));
        // Taking the error code keeps remove from throwing, so one locked file does not keep the
        // others from being deleted.
        std::error_code ec;
        // A file that cannot go stays silently; the following check shows it again.
        std::filesystem::remove(file, ec);
    }
}

void DownloadArtefacts::FinishComponent(ComponentId id, const std::filesystem::path& installDir,
                                        std::string_view subFolder, const std::string& availableVersion)
{
    const auto& component = ReleaseComponent::Get(id);
    // Looks in the same folder the check uses, so what the check lists is what goes.
    DeleteDownloadArtefacts(component, component.ArtefactFolder(installDir, subFolder));
    // When this throws, the download files are already deleted and the lights keep their former
    // state.
    VersionMarkerFile::Write(component.MarkerFile(installDir, subFolder), availableVersion);
    // Goes over all components, not just this one, so the warning can come up again for leftovers
    // of another.
    CheckDownloadArtefacts(installDir, subFolder);
}

} // namespace zorvane
