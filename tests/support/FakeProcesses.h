#pragma once

#include "platform/ProcessSource.h"

#include <map>
#include <set>

namespace zorvane::test {

// A fixed process list and port table: tests see only what they put here, never the machine's.
class FakeProcesses : public platform::ProcessSource
{
public:
    std::vector<Process> Processes() const override { return List; }
    std::optional<int> PortOwner(std::uint16_t port) const override
    {
        const auto owner = Ports.find(port);
        return owner == Ports.end() ? std::nullopt : std::optional<int>(owner->second);
    }
    bool End(int pid) const override
    {
        Ended.insert(pid);
        return std::erase_if(List, [pid](const Process& process) { return process.Pid == pid; }) > 0;
    }

    mutable std::vector<Process> List;
    std::map<std::uint16_t, int> Ports;
    mutable std::set<int> Ended;
};

} // namespace zorvane::test
