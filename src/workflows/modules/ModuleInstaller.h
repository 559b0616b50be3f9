#pragma once

#include "modules/ModuleEntry.h"
#include "modules/ModulePaths.h"
#include "package/Downloader.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zorvane {

class InstallerSession;
class ModuleCatalogue;
class ModuleView;
class Prompter;
class ServiceHosts;

// Installs the marked modules of the catalogue: each package downloaded with the downloader it
// is given (the module window's own), deciphered and unpacked into the module's folder, single-file
// modules recorded in a version file; then the catalogue is loaded again.
class ModuleInstaller
{
public:
    // The running IDE processes as a comma list, empty when the IDE does not run.
    using IdeCheck = std::function<std::string()>;
    using Wait = Downloader::Wait;

    struct RunOutcome
    {
        bool IdeRunning = false;            // nothing was installed and the application was asked to end
        std::vector<std::string> Installed; // module names, in grid order
        std::vector<std::string> Failed;    // module names whose every attempt failed
        std::vector<std::string> Untrusted; // module names skipped: not signed by a trusted key
        bool AllInstalled() const { return !IdeRunning && Failed.empty() && Untrusted.empty(); }
    };

    static constexpr const char* kIdeRunningId = "modules.ide-running";
    static constexpr const char* kIdeRunningText =
        "Zorvane IDE is currently running. Please close Zorvane before installing the new version";
    // What the module window says once a run has ended; the run itself does not say it.
    static constexpr const char* kDoneId = "modules.done";
    static constexpr const char* kDoneText = "Modules loaded, you can close this form.";

    // `hosts` gives the base address of the packages at the time of each download. Lines and bars
    // go to the downloader's view, the end of the application to `view`.
    ModuleInstaller(InstallerSession& session, const ServiceHosts& hosts, Prompter& prompter,
                    Downloader& downloader, ModuleView& view, IdeCheck ideCheck);

    // The whole run of "Install": every marked row whose release is not "0", from the top, under
    // one failure count for the run; then the grid is cleared and loaded again by account.
    RunOutcome InstallMarked(ModuleCatalogue& catalogue);

    // One attempt for one row: its target folder, then InstallModulePackage. Refused when the
    // location leaves the installation.
    PackageOutcome InstallRow(const ModuleEntry& row);

    // Downloads, deciphers, verifies and unpacks one package into the target folder (which ends
    // with a separator or not), through the downloader's InstallPackage. With `archiveSha256`
    // (hex) the archive must match it; with `archiveSize` (decimal) the parts weigh exactly that.
    PackageOutcome InstallModulePackage(std::string name, const std::string& version,
                                        const std::string& keyText, const std::filesystem::path& targetFolder,
                                        const std::string& archiveSha256 = {},
                                        const std::string& archiveSize = {});

    // Base folder + location with "[%instance%]" replaced by the row's instance word; nullopt
    // when that would leave the base folder.
    ModulePaths::Location Locate(const ModuleEntry& row) const;

    Downloader& Transfer() { return m_downloader; }
    void SetIdeCheck(IdeCheck check) { m_ideCheck = std::move(check); }
    // The downloader's pauses; tests may shorten them.
    void SetWait(Wait wait) { m_downloader.SetWait(std::move(wait)); }

private:
    void RecordVersion(const ModuleEntry& row);

    InstallerSession& m_session;
    const ServiceHosts& m_hosts;
    Prompter& m_prompter;
    ModuleView& m_view;
    IdeCheck m_ideCheck;
    Downloader& m_downloader;
};

} // namespace zorvane
