#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane {

// The running processes as texts: an entry is the decimal process ID, ": " and the process's
// executable path (its name when the path cannot be read). The launch asks here who holds a
// port and ends that process; the install sequences ask whether the IDE runs.
class ProcessControl
{
public:
    // Who listens on a port (see platform::ListeningPortOwner); tests put another source in.
    using PortOwnerSource = std::function<std::optional<int>(std::uint16_t)>;

    ProcessControl();
    explicit ProcessControl(PortOwnerSource portOwners) : m_portOwners(std::move(portOwners)) {}

    // Every entry, in the system's order, as one comma list.
    std::string ListProcesses() const;
    // The process ID of the process listening on exactly this local TCP port, or empty. "0" when
    // somebody listens but the system does not say who. Throws SystemError when the listening
    // sockets cannot be read.
    std::string GetPortOwner(std::string_view port) const;
    // The entry of this process ID, or empty.
    std::string FindProcessByPid(std::string_view pidText) const;
    // The process ID at the start of an entry; -1 for an empty entry or one that does not start
    // with a number.
    static int ProcessIdOfEntry(std::string_view entry);
    // True when the process was told to end (see platform::EndProcess).
    bool KillProcess(int pid) const;
    // The entries whose text contains "zorvaneide" (exact letter case) as a comma list; empty
    // when the IDE does not run.
    std::string ListIdeProcesses() const;

    static std::vector<std::string> ProcessEntries();
    // The first entry that starts with the pid text immediately followed by ":".
    static std::string FindEntryByPid(const std::vector<std::string>& entries, std::string_view pidText);

private:
    PortOwnerSource m_portOwners;
};

} // namespace zorvane
