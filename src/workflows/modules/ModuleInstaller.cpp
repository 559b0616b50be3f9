#include "modules/ModuleInstaller.h"

#include "client/ServiceHosts.h"
#include "common/Errors.h"
#include "common/Paths.h"
#include "common/Text.h"
#include "modules/ModuleCatalogue.h"
#include "modules/ModulePaths.h"
#include "modules/ModuleVersionFile.h"
#include "modules/ModuleView.h"
#include "package/SignatureCheck.h"
#include "protocol/PackageCipher.h"
#include "protocol/PackageNaming.h"
#include "session/InstallerSession.h"

#include <algorithm>

namespace zorvane {

using protocol::PackageNaming;

namespace {

// A package file named "x.zip" would be its own archive, one named "x.001" one of its own parts.
bool CollidesWithItsOwnFiles(const std::string& fileName)
{
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string extension = fileName.substr(dot + 1);
    if (text::EqualsIgnoreAsciiCase(extension, "zip"))
        return true;
    return extension.size() >= 3 &&
           std::all_of(extension.begin(), extension.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

ModuleInstaller::ModuleInstaller(InstallerSession& session, const ServiceHosts& hosts, Prompter& prompter,
                                 Downloader& downloader, ModuleView& view, IdeCheck ideCheck)
    : m_session(session), m_hosts(hosts), m_prompter(prompter), m_view(view), m_ideCheck(std::move(ideCheck)),
      m_downloader(downloader)
{}

ModuleInstaller::RunOutcome ModuleInstaller::InstallMarked(ModuleCatalogue& catalogue)
{
    RunOutcome outcome;
    if (m_ideCheck && !m_ideCheck().empty()) {
        m_prompter.Inform(kIdeRunningId, kIdeRunningText);
        m_view.EndApplication();
        outcome.IdeRunning = true;
        return outcome;
    }

    // One count for the whole run: the first two failures earn another attempt each, after
    // that every failing row is tried once.
    int failures = 0;
    const std::vector<ModuleEntry> rows = catalogue.Rows(); // the reload below replaces them
    for (const auto& row : rows) {
        if (row.Untrusted) {
            m_downloader.View().ShowLine("Skipped: " + SignatureCheck::ModuleRefusal(row.Name));
            outcome.Untrusted.push_back(row.Name);
            continue;
        }
        if (row.Replay) {
            m_downloader.View().ShowLine("Skipped: module " + row.Name + " " + row.Release +
                                         " is older than the installed " + row.Installed);
            continue;
        }
        if (!row.IsInstallable())
            continue;
        bool failed = false;
        bool again = false;
        do {
            m_downloader.View().SetBusy(true);
            failed = false;
            const PackageOutcome installed = InstallRow(row);
            if (!installed.Installed()) {
                failed = true;
                ++failures;
                // The disk's failure (no space, no rights) would meet another attempt just the same.
                again = failures <= 2 && installed.Result != PackageOutcome::Kind::IoFailed;
                // "failed" only once it has: a run never says so of a module it then installs.
                m_downloader.View().ShowLine(again ? "Download " + row.Name + ": retrying"
                                                   : "Download " + row.Name + " failed");
            } else {
                RecordVersion(row);
            }
        } while (failed && again);
        (failed ? outcome.Failed : outcome.Installed).push_back(row.Name);
    }
    m_downloader.View().SetBusy(false);

    catalogue.ClearRows();
    catalogue.LoadModuleList();
    m_downloader.View().ShowLine("All done");
    return outcome;
}

ModulePaths::Location ModuleInstaller::Locate(const ModuleEntry& row) const
{
    return ModulePaths::Locate(m_session.ProgramFolder(), row.Location, row.Type, row.Name);
}

PackageOutcome ModuleInstaller::InstallRow(const ModuleEntry& row)
{
    const auto located = Locate(row);
    if (!located.Ok()) {
        std::string line = "Refused module " + row.Name + ": " + located.Refusal;
        m_downloader.View().ShowLine(line);
        return PackageOutcome::Refused(std::move(line));
    }
    return InstallModulePackage(row.Name, row.Release, protocol::PackageCipher::KeyText(row.Key, row.Release),
                                located.Folder, row.ArchiveSha256, row.ArchiveSize);
}

PackageOutcome ModuleInstaller::InstallModulePackage(std::string name, const std::string& version,
                                                     const std::string& keyText,
                                                     const std::filesystem::path& targetFolder,
                                                     const std::string& archiveSha256,
                                                     const std::string& archiveSize)
{
    if (name.empty())
        return PackageOutcome::Refused("the module has no name");
    if (name.front() == '/')
        name.erase(0, 1);
    const std::string fileName = PackageNaming::LastPathElement(name, true);
    if (!ModulePaths::IsSafeName(name) || fileName.empty() || fileName == ".") {
        std::string line = "Refused module " + name + ": its name leaves the installation folder";
        m_downloader.View().ShowLine(line);
        return PackageOutcome::Refused(std::move(line));
    }
    if (ModulePaths::IsInstallerFile(fileName)) {
        std::string line = "Refused module " + name + ": " + fileName + " is a file of the installer";
        m_downloader.View().ShowLine(line);
        return PackageOutcome::Refused(std::move(line));
    }
    if (CollidesWithItsOwnFiles(fileName)) {
        std::string line = "Refused module " + name + ": its file name is that of its own archive or parts";
        m_downloader.View().ShowLine(line);
        return PackageOutcome::Refused(std::move(line));
    }

    const std::string address = PackageNaming::ModulePackageAddress(m_hosts.Current(), name, version);
    if (!m_session.Log().CreateFolder(paths::WithoutTrailingSeparator(paths::ToUtf8(targetFolder)))) {
        std::string text = "Could not create " + paths::WithTrailingSeparator(targetFolder) +
                           ". Please run the installer with sufficient rights.";
        m_prompter.Inform(Downloader::kCreateFolderId, text);
        return PackageOutcome::IoFailed(std::move(text));
    }
    // The installed module has the package's own name (a file, or a folder): the parts are joined
    // beside it, so a reinstall neither collides with the folder nor overwrites the file before
    // the new one is known to be good.
    Downloader::Package package{address, DownloadFiles::ForModule(targetFolder / paths::FromUtf8(fileName)),
                                keyText, targetFolder, archiveSha256};
    package.ArchiveSize = text::ParseDecimal(archiveSize);
    return m_downloader.InstallPackage(package);
}

void ModuleInstaller::RecordVersion(const ModuleEntry& row)
{
    // Recorded where the catalogue looks for it, beside the module's own files (a folder module
    // too): without a record it would be offered, and downloaded, again on every start.
    const auto located = Locate(row);
    if (!located.Ok()) {
        m_downloader.View().ShowLine("Refused version file of module " + row.Name + ": " + located.Refusal);
        return;
    }
    try {
        // The signed date proves a later downgrade; an unsigned one proves nothing.
        ModuleVersionFile::Write(located.VersionFile, row.Release, row.Signed ? row.Date : std::string());
    } catch (const IoError& error) {
        m_downloader.View().ShowLine(error.what());
        return;
    }
    m_downloader.View().ShowLine("created " + paths::ToUtf8(located.VersionFile));
}

} // namespace zorvane
