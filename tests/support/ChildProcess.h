#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zorvane::test {

// A real child process of the test, its standard output readable through a pipe. Ended with
// SIGKILL and collected when the object goes, unless it has been collected already.
class ChildProcess
{
public:
    ChildProcess(const std::filesystem::path& exe, const std::vector<std::string>& args = {},
                 const std::filesystem::path& workingFolder = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    std::string PidText() const { return std::to_string(m_pid); }
    // One line of standard output without its line feed; empty at the end of the output.
    std::string ReadLine();
    // True once the process has ended (it is collected then).
    bool HasEnded();
    // Waits for the end: the exit status, or -1 when a signal ended the process.
    int Wait();

private:
    pid_t m_pid = -1;
    int m_output = -1;
    bool m_collected = false;
    int m_status = 0;
};

// The test listener started on a loopback port: the process and the port it listens on.
struct Listener
{
    explicit Listener(const std::vector<std::string>& args = {});
    ChildProcess Process;
    std::string Port;
};

} // namespace zorvane::test
