#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvane::platform {

// What the installer asks the system about processes and ports. The system's own answers come
// from System(); tests hand in a fixed list so that nothing depends on what runs on the machine.
class ProcessSource
{
public:
    struct Process
    {
        int Pid = 0;
        std::string ExePath; // empty when the system does not tell it
        std::string Name;    // the executable's file name
    };

    virtual ~ProcessSource() = default;

    // Every running process, in the system's order.
    virtual std::vector<Process> Processes() const = 0;
    // See ListeningPortOwner.
    virtual std::optional<int> PortOwner(std::uint16_t port) const = 0;
    // See EndProcess.
    virtual bool End(int pid) const = 0;

    static const ProcessSource& System();
};

} // namespace zorvane::platform
