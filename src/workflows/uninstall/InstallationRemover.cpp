#include "uninstall/InstallationRemover.h"

#include "common/Paths.h"
#include "common/Text.h"
#include "package/DownloadFiles.h"
#include "package/ReleaseComponent.h"
#include "platform/FileTree.h"
#include "platform/FilesInUse.h"
#include "session/InstallationLayout.h"

#include <algorithm>
#include <system_error>

namespace zorvane {

namespace fs = std::filesystem;

namespace {

using Layout = InstallationLayout;

// Folders where the packages' files and the user's data sit side by side: everything in them
// goes except the named entries.
struct SharedFolder
{
    std::string Relative;
    std::vector<std::string> KeptNames;
};

// A name ending in "*" keeps every name that starts with the rest.
const std::vector<SharedFolder>& SharedFolders()
{
    static const std::vector<SharedFolder> folders = {
        {Layout::kXamppFolder, {"htdocs", Layout::kMySqlFolder}},
        // The journal and the package copies of an interrupted data move go with the user's data.
        {Layout::InXampp(Layout::kMySqlFolder),
         {Layout::kMySqlData, Layout::kMySqlDataAside, Layout::kMySqlJournal,
          std::string(Layout::kMySqlPackageCopy) + "*"}},
    };
    return folders;
}

// Written by the installer alone (the unknown instance when a release came without a type).
constexpr std::string_view kInstanceFolders[] = {Layout::kReleaseInstance, Layout::kBetaInstance,
                                                 Layout::kUnknownInstance};

constexpr std::string_view kOwnFiles[] = {Layout::kCompletionMarker, Layout::kLogFile};
// The user's own; named in the report when present.
constexpr std::string_view kUserFolders[] = {Layout::kProjectsFolder, Layout::kTempFolder};

// Windows folder names ignore letter case, and so does the installer.
const SharedFolder* FindShared(std::string_view relative)
{
    for (const auto& folder : SharedFolders()) {
        if (text::EqualsIgnoreAsciiCase(folder.Relative, relative))
            return &folder;
    }
    return nullptr;
}

bool IsKeptName(const SharedFolder& folder, std::string_view name)
{
    return std::any_of(folder.KeptNames.begin(), folder.KeptNames.end(), [&](std::string_view kept) {
        if (kept.ends_with('*')) {
            kept.remove_suffix(1);
            return name.size() >= kept.size() &&
                   text::EqualsIgnoreAsciiCase(name.substr(0, kept.size()), kept);
        }
        return text::EqualsIgnoreAsciiCase(kept, name);
    });
}

bool IsWrittenInside(const fs::path& root, const fs::path& candidate)
{
    std::error_code ec;
    const fs::path r = fs::absolute(paths::OrdinaryForm(root), ec).lexically_normal();
    const fs::path c = fs::absolute(paths::OrdinaryForm(candidate), ec).lexically_normal();
    const fs::path relative = c.lexically_relative(r);
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

InstallationRemover::InstallationRemover(fs::path programFolder, std::vector<fs::path> keep, EventLog& log)
    : m_programFolder(std::move(programFolder)), m_log(log)
{
    for (auto& folder : keep) {
        if (!folder.empty())
            m_keep.push_back(std::move(folder));
    }
}

std::optional<fs::path> InstallationRemover::FindFileInUse()
{
    m_lookOnly = true;
    m_inUse.reset();
    Remove();
    m_lookOnly = false;
    m_report = {};
    return m_inUse;
}

RemovalReport InstallationRemover::Remove()
{
    m_report = {};
    for (const auto name : kInstanceFolders)
        RemoveEntry(paths::Join(m_programFolder, name), std::string(name));
    RemoveAllBut(paths::Join(m_programFolder, Layout::kXamppFolder), Layout::kXamppFolder);
    // The server stack is downloaded into the program folder itself.
    RemoveDownloadLeftovers(ReleaseComponent::Get(ComponentId::Xampp).DownloadFile);
    for (const auto name : kUserFolders) {
        const fs::path path = paths::Join(m_programFolder, name);
        std::error_code ec;
        if (fs::exists(fs::symlink_status(path, ec)))
            Kept(path, std::string(name));
    }
    // The log file last, so that it holds the whole removal until then.
    for (const auto name : kOwnFiles)
        RemoveEntry(paths::Join(m_programFolder, name), std::string(name));
    return m_report;
}

void InstallationRemover::RemoveDownloadLeftovers(std::string_view downloadFile)
{
    std::error_code ec;
    std::vector<fs::path> leftovers;
    for (const auto& entry : platform::FolderEntries(m_programFolder, ec)) {
        if (!entry.Folder && !entry.Link &&
            DownloadFiles::IsDownloadArtefact(paths::ToUtf8(entry.Path.filename()), downloadFile))
            leftovers.push_back(entry.Path);
    }
    std::sort(leftovers.begin(), leftovers.end());
    for (const auto& file : leftovers)
        RemoveEntry(file, paths::ToUtf8(file.filename()));
}

void InstallationRemover::RemoveEntry(const fs::path& path, const std::string& relative)
{
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (status.type() == fs::file_type::not_found)
        return;
    if (status.type() == fs::file_type::none) {
        Failed(path, relative);
        return;
    }
    // A link is removed as a link and loses nothing; a real folder may hold a folder to keep.
    const bool link = platform::IsLink(path);
    if (!link && fs::is_directory(status)) {
        if (const fs::path* kept = KeptFolderIn(path)) {
            Kept(path, relative, "it holds " + paths::ToUtf8(*kept));
            return;
        }
    }
    if (m_lookOnly) {
        if (!m_inUse)
            m_inUse = platform::FirstFileInUse(path);
        return;
    }
    bool removed = false;
    // DeleteTree removes a link to a folder as a link; a link to a file goes as a file.
    if (fs::is_directory(status) || fs::is_symlink(status))
        removed = platform::DeleteTree(path, false);
    else
        removed = fs::remove(path, ec) && !ec;
    if (removed)
        Deleted(path, relative);
    else
        Failed(path, relative);
}

void InstallationRemover::RemoveAllBut(const fs::path& path, const std::string& relative)
{
    const SharedFolder* shared = FindShared(relative);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (status.type() == fs::file_type::not_found)
        return;
    if (shared == nullptr || status.type() == fs::file_type::none) {
        Failed(path, relative);
        return;
    }
    if (platform::IsLink(path)) {
        // What it points to is not ours to sort out.
        Kept(path, relative, "a link, not followed");
        return;
    }
    if (!fs::is_directory(status)) {
        RemoveEntry(path, relative);
        return;
    }

    std::vector<fs::path> children;
    for (const auto& entry : platform::FolderEntries(path, ec))
        children.push_back(entry.Path);
    if (ec) {
        Failed(path, relative);
        return;
    }
    std::sort(children.begin(), children.end());
    for (const auto& child : children) {
        const std::string name = paths::ToUtf8(child.filename());
        const std::string childRelative = relative + "\\" + name;
        if (!IsKeptName(*shared, name))
            RemoveEntry(child, childRelative);
        else if (FindShared(childRelative) != nullptr)
            RemoveAllBut(child, childRelative);
        else
            Kept(child, childRelative);
    }
    // Nothing of the user's was in it: the folder itself goes too.
    if (!m_lookOnly && fs::is_empty(path, ec) && !ec && fs::remove(path, ec) && !ec)
        Deleted(path, relative);
}

const fs::path* InstallationRemover::KeptFolderIn(const fs::path& path) const
{
    for (const auto& kept : m_keep) {
        // A folder to keep that cannot be resolved (a loop of links, a name too long) is judged
        // by its name: one written inside is kept rather than lost.
        const auto contained = paths::Contains(path, kept);
        if (contained == paths::Containment::Inside ||
            (contained == paths::Containment::Unknown && IsWrittenInside(path, kept)))
            return &kept;
    }
    return nullptr;
}

void InstallationRemover::Deleted(const fs::path& path, const std::string& relative)
{
    m_report.Deleted.push_back(relative);
    m_log.LogLine("msg", "Deleted " + paths::ToUtf8(path));
}

void InstallationRemover::Kept(const fs::path& path, const std::string& relative, std::string_view why)
{
    // The look for files in use says nothing: nothing is decided yet.
    if (m_lookOnly)
        return;
    m_report.Kept.push_back(relative);
    std::string line = "Kept " + paths::ToUtf8(path);
    if (!why.empty())
        line += ": " + std::string(why);
    m_log.LogLine("msg", line);
}

void InstallationRemover::Failed(const fs::path& path, const std::string& relative)
{
    if (m_lookOnly)
        return;
    m_report.Failed.push_back(relative);
    m_log.LogLine("warning", "Could not delete " + paths::ToUtf8(path));
}

} // namespace zorvane
