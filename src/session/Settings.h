#pragma once

#include <cstdint>
#include <string>

namespace zorvane {

// What the settings file holds: one field per key, mapped by SettingsFile. Nothing derived is
// stored here.
struct Settings
{
    std::string AccountEmail;
    std::string AccountPassword; // the password digest, never the password

    std::string InstalledVersion;
    std::string InstalledVersionDate;
    std::string VersionSequence;
    std::string VersionCheck = "Y";
    std::string UserDispatch;

    std::string WebServer;
    std::string PhpExe;
    std::string ParkedPhpFolder; // the PHP folder the module window parked, for the launch
    std::string WebRoot;
    std::string TempDir;     // "phpoutput"
    std::string ProjectsDir; // "projects"
    bool UseLocalMySql = true;
    bool ExternalEnv = true;
    std::string WebPort;
    std::string DebugPort;
    std::string MySqlPort;
    // The proxy for the service: "http://[user:password@]host:port", "none" for none; empty for the
    // environment's or the system's.
    std::string Proxy;
    // Data parts of a download fetched at once, each over its own connection.
    unsigned DownloadConnections = 4;
    // The most a package may weigh when the service names no signed size ("maxpackagemb").
    std::uint64_t MaxPackageBytes = std::uint64_t(4096) << 20;

    bool AccountKnown() const { return !AccountEmail.empty(); }
};

} // namespace zorvane
