#pragma once

#include <string>
#include <vector>

namespace zorvane {

// The process-wide record that every window and the service client read, and several write.
// Window thread only; no locks.
struct InstallerState
{
    std::string InstallDir;  // the program folder, with a trailing separator
    std::string TempDir;     // "phpoutput"
    std::string ProjectsDir; // "projects"

    std::vector<std::string> HostList; // [0] primary, [1] mirror
    int HostIndex = 0;
    std::string ServiceBase; // HostList[HostIndex] once the settings were read

    bool BetaMode = false;
    bool WaitMode = false;
    bool LoggedOn = false;
    bool AccountKnown = false;
    std::string AccountEmail;
    std::string AccountPassword; // the password digest, never the password
    int FailedLogons = 0;

    std::string LatestVersion;
    std::string InstalledVersion;
    std::string InstalledVersionDate;
    std::string VersionSequence;
    std::string VersionCheck = "Y";
    std::string UserDispatch;

    std::string WebServer;
    std::string PhpExe;
    std::string ParkedPhpFolder;
    std::string WebRoot;
    bool UseLocalMySql = true;
    bool ExternalEnv = true;
    std::string WebPort;
    std::string DebugPort;
    std::string MySqlPort;
    bool PortsBlocked = false;

    std::vector<std::string> OfferedReleases;
    bool ShowPreReleases = false;
    bool PreReleaseActive = false;

    // "release", or "beta" with the beta switch.
    std::string InstanceFolderName() const { return BetaMode ? "beta" : "release"; }
};

} // namespace zorvane
