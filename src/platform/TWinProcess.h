#pragma once

#include <string>

namespace zorvane::platform {

// One running process as the process list shows it.
class TWinProcess
{
public:
    // Reads the executable's path at creation; it stays empty when it cannot be read.
    TWinProcess(int pid, std::string name);

    int Pid() const { return m_pid; }
    const std::string& ExePath() const { return m_exePath; }
    const std::string& Name() const { return m_name; }

    // The full path when known, otherwise the executable's name.
    const std::string& DisplayText() const { return m_exePath.empty() ? m_name : m_exePath; }

private:
    int m_pid;
    std::string m_exePath;
    std::string m_name;
};

} // namespace zorvane::platform
