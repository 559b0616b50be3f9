#pragma once

#include "platform/ProcessSource.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane {

class InstallerSession;

// The running processes as texts: an entry is the decimal process ID, ": " and the process's
// executable path (its name when the path cannot be read). The launch asks here who holds a
// port and ends that process; the install sequences ask whether the IDE runs.
class ProcessControl
{
public:
    // The IDE of this installation is the one that counts; an empty folder counts every IDE.
    explicit ProcessControl(std::filesystem::path installation = {},
                            const platform::ProcessSource& source = platform::ProcessSource::System());
    // The session's installation and the processes its program context sees.
    explicit ProcessControl(const InstallerSession& session);

    // Every entry, in the system's order, as one comma list.
    std::string ListProcesses() const;
    // The process ID of the process listening on exactly this local TCP port, or empty. "0" when
    // somebody listens but the system does not say who.
    std::string GetPortOwner(std::string_view port) const;
    // The entry of this process ID, or empty.
    std::string FindProcessByPid(std::string_view pidText) const;
    // The entry shown for a listener whose process the system does not list or name:
    // "PID: (name unknown)".
    static std::string UnnamedEntry(std::string_view pidText);
    // The process ID at the start of an entry; -1 for an empty entry or one that does not start
    // with a number.
    static int ProcessIdOfEntry(std::string_view entry);
    // True when the process was told to end (see platform::EndProcess).
    bool KillProcess(int pid) const;
    // The entries whose text contains "zorvaneide" (exact letter case) as a comma list; empty
    // when the IDE does not run. Where the system tells a process's path, only an executable
    // inside the installation counts: another user's or installation's IDE does not block this one.
    std::string ListIdeProcesses() const;

    std::vector<std::string> ProcessEntries() const;
    // Whether the executable path lies inside the folder (compared without letter case on Windows).
    static bool IsInside(const std::filesystem::path& exe, const std::filesystem::path& folder);
    // The first entry that starts with the pid text immediately followed by ":".
    static std::string FindEntryByPid(const std::vector<std::string>& entries, std::string_view pidText);

private:
    std::filesystem::path m_installation;
    const platform::ProcessSource& m_source;
};

} // namespace zorvane
