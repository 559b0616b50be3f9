/*
 * Finds, reports and deletes leftover files by wildcard mask in the artefact folder of each
 * release component. Both the check and the deletion collect their entries through Matching, which
 * lists a single folder level and tests names with MatchesMask. FinishComponent deletes, writes
 * the marker and then checks again, so the lights reflect the folders after the deletion. Progress
 * lines go to the view, and the warning also goes to the prompter.
 */
#include "install/DownloadArtefacts.h"

#include "common/Paths.h"
#include "common/Text.h"
#include "install/VersionMarkerFile.h"

#include <algorithm>
#include <vector>

namespace zorvane {

namespace {

std::string Shown(const std::filesystem::path& folder)
{
    return paths::WithoutTrailingSeparator(paths::ToUtf8(folder));
}

// Collects and sorts before the caller acts, so deleting cannot disturb a running iteration and
// the log order does not depend on the file system. A folder that is missing or unreadable sets ec
// and yields an empty list.
std::vector<std::filesystem::path> Matching(const std::filesystem::path& folder, std::string_view mask,
                                            bool filesOnly)
{
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (filesOnly && !it->is_regular_file(ec))
            continue;
        if (DownloadArtefacts::MatchesMask(paths::ToUtf8(it->path().filename()), mask))
            found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

// For "a.b.zip" and "*.zip" the star first takes nothing, then "a"; the first "." fits but "b" is
// not "z", so the star grows to "a.b" and the rest matches.
bool DownloadArtefacts::MatchesMask(std::string_view name, std::string_view mask)
{
    // Iterative wildcard match with backtracking to the last "*".
    size_t n = 0, m = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (m < mask.size() &&
            (mask[m] == '?' || text::ToLowerAscii(mask[m]) == text::ToLowerAscii(name[n]))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            star = m++;
            mark = n;
        } else if (star != std::string_view::npos) {
            // Let the last star take one more character and retry the mask right behind it.
            m = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "abc" fits "abc*".
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

bool DownloadArtefacts::CheckDownloadArtefacts(const std::filesystem::path& installDir,
                                               std::string_view subFolder)
{
    bool found = false;
    for (const auto& component : ReleaseComponent::All()) {
        const auto folder = component.ArtefactFolder(installDir, subFolder);
        m_view.ShowLine("Checking:  " + Shown(folder));
        // Sub-folders count here as well: a matching folder name is enough for yellow.
        const auto files = Matching(folder, component.LookMask, false);
        if (files.empty()) {
            m_view.SetComponentLight(component.Id, LightColour::Blue);
            continue;
        }
        m_view.SetComponentLight(component.Id, LightColour::Yellow);
        found = true;
        for (const auto& file : files)
            m_view.ShowLine(paths::ToUtf8(file));
    }

    // With the window hidden the warning is dropped, but the return value still tells the caller.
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
        m_view.ShowLine(warning);
        m_prompter.Inform(kWarningId, warning);
    } else {
        m_view.ShowLine("Ready for install/upgrade");
    }
    return found;
}

void DownloadArtefacts::DeleteMatchingFiles(const std::filesystem::path& folder, std::string_view mask)
{
    m_view.ShowLine("deleting on path " + Shown(folder) + " :: " + std::string(mask));
    for (const auto& entry : Matching(folder, mask, false)) {
        m_view.ShowLine("deleting " + paths::ToUtf8(entry));
        // symlink_status does not follow links, so a link to a folder is removed as a link and its
        // target stays.
        std::error_code ec;
        // A matching sub-folder is logged but stays; a file that cannot go stays silently.
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(entry, ec)))
            std::filesystem::remove(entry, ec);
    }
}

// Deletion uses RemoveMask but the check uses LookMask, so a file that fits only the latter still
// turns the light yellow. If writing the marker throws, the files are already gone and the lights
// are not refreshed.
void DownloadArtefacts::FinishComponent(ComponentId id, const std::filesystem::path& installDir,
                                        std::string_view subFolder, const std::string& availableVersion)
{
    const auto& component = ReleaseComponent::Get(id);
    DeleteMatchingFiles(component.ArtefactFolder(installDir, subFolder), component.RemoveMask);
    VersionMarkerFile::Write(component.MarkerFile(installDir, subFolder), availableVersion);
    CheckDownloadArtefacts(installDir, subFolder);
}

} // namespace zorvane
