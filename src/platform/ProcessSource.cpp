/*
 * Answers the process and port questions from the running system. Each call to Processes takes a
 * new snapshot into a local TWinProcesses and copies it into plain records, while PortOwner and
 * End pass straight on.
 */
#include "platform/ProcessSource.h"

#include "platform/ListeningPorts.h"
#include "platform/Processes.h"
#include "platform/TWinProcesses.h"

namespace zorvane::platform {

namespace {

class SystemProcesses final : public ProcessSource
{
public:
    std::vector<Process> Processes() const override
    {
        TWinProcesses processes;
        processes.Refresh();
        std::vector<Process> list;
        list.reserve(static_cast<std::size_t>(processes.Count()));
        for (int i = 0; i < processes.Count(); ++i) {
            const auto& process = processes.Items(i);
            list.push_back({process.Pid(), process.ExePath(), process.Name()});
        }
        return list;
    }

    std::optional<int> PortOwner(std::uint16_t port) const override { return ListeningPortOwner(port); }

    bool End(int pid) const override { return EndProcess(pid); }
};

} // namespace

const ProcessSource& ProcessSource::System()
{
    // Built on the first call, once even with several threads, and shared by all callers.
    static const SystemProcesses system;
    return system;
}

} // namespace zorvane::platform
