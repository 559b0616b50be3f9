#pragma once

#include "platform/InstallationLock.h"

#include <string>
#include <string_view>

namespace zorvane {

// Every file and folder name that the installer owns in an installation, written here once.
// Names with a backslash are product-relative (InstallerSession::ProgramPath joins them to the
// program folder); program names are without ".exe" (paths::ExecutableName adds it on Windows).
// These are the names on disk of existing installations: never change one.
struct InstallationLayout
{
    // In the program folder.
    static constexpr const char* kCompletionMarker = "install.ver"; // written when a release is installed
    static constexpr const char* kLogFile = "zorvlog.txt";
    // One installer at a time: the lock (platform) owns its name, below this layer.
    static constexpr const char* kLockFile = platform::InstallationLock::kFileName;
    static constexpr const char* kTempFolder = "temp";
    static constexpr const char* kProjectsFolder = "projects";
    static constexpr const char* kWindowProgram = "zorvane";
    static constexpr const char* kCommandLineProgram = "zorvane-cli";

    // The instance folders ("unknown" for a release that came without a type).
    static constexpr const char* kReleaseInstance = "release";
    static constexpr const char* kBetaInstance = "beta";
    static constexpr const char* kUnknownInstance = "unknown";

    // In the instance folder.
    static constexpr const char* kSettingsFile = "zorvane.ini";
    static constexpr const char* kConnectionFolder = "ifo";
    static constexpr const char* kConnectionFile = "defaultconn.ifo"; // in kConnectionFolder
    static constexpr const char* kIdeProgram = "zorvaneide";
    static constexpr const char* kServerProgram = "zorvaneserver";

    // A component's installed version, in the component's folder; the PHP folder's record of its
    // versioned name has the same name.
    static constexpr const char* kVersionMarker = "zorvane.ver";
    // A module's installed version: the module's name + this.
    static constexpr const char* kModuleVersionSuffix = ".pver";

    // The server stack.
    static constexpr const char* kXamppFolder = "xampp";
    static constexpr const char* kConfigTool = "xamppconfig"; // in kXamppFolder
    static constexpr const char* kPhpFolder = "php";          // in kXamppFolder
    static constexpr const char* kMySqlFolder = "mysql";      // in kXamppFolder
    // In kMySqlFolder: the user's databases, the same moved aside while the server stack is
    // replaced, the journal of that move, and the package's own copies kept when both existed.
    static constexpr const char* kMySqlData = "data";
    static constexpr const char* kMySqlDataAside = "datasaved";
    static constexpr const char* kMySqlJournal = "datasaved.journal";
    static constexpr const char* kMySqlPackageCopy = "data.package";

    // "xampp\" + name: a product-relative path in the server stack.
    static std::string InXampp(std::string_view name)
    {
        return std::string(kXamppFolder) + "\\" + std::string(name);
    }
};

} // namespace zorvane
