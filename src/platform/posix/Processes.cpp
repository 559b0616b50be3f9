#include "platform/Processes.h"

#include "platform/posix/ProcFiles.h"

#include <dirent.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace zorvane::platform {

namespace {

std::string ProcPath(int pid, const char* entry)
{
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

std::string BaseName(std::string_view path)
{
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExecutablePath(int pid)
{
    std::string path = procfs::ReadLink(ProcPath(pid, "exe"));
    // The kernel marks an executable that was replaced or removed while running.
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

// The executable's file name. "comm" is cut to 15 characters, so it is the last resort after
// the executable itself and the program name of the command line.
std::string ExecutableName(int pid)
{
    const std::string exe = ExecutablePath(pid);
    if (!exe.empty())
        return BaseName(exe);
    const std::string commandLine = procfs::ReadFile(ProcPath(pid, "cmdline"));
    const std::string program = BaseName(std::string_view(commandLine.c_str()));
    if (!program.empty())
        return program;
    std::string comm = procfs::ReadFile(ProcPath(pid, "comm"));
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0'))
        comm.pop_back();
    return comm;
}

// A zombie has ended: it only waits for its parent to collect its exit status.
bool HasEnded(int pid)
{
    const std::string stat = procfs::ReadFile(ProcPath(pid, "stat"));
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return true;
    const char state = stat[close + 2];
    return state == 'Z' || state == 'X' || state == 'x';
}

bool WaitForEnd(int pid, int milliseconds)
{
    constexpr int step = 20;
    for (int waited = 0;; waited += step) {
        if (HasEnded(pid))
            return true;
        if (waited >= milliseconds)
            return false;
        const timespec pause{0, step * 1000L * 1000L};
        ::nanosleep(&pause, nullptr);
    }
}

} // namespace

std::vector<ProcessSnapshotEntry> TakeProcessSnapshot()
{
    std::vector<int> pids;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            if (procfs::IsPidName(entry->d_name))
                pids.push_back(std::stoi(entry->d_name));
        }
        ::closedir(proc);
    }
    std::sort(pids.begin(), pids.end());

    std::vector<ProcessSnapshotEntry> snapshot;
    snapshot.reserve(pids.size());
    for (const int pid : pids) {
        // A process that has ended is not running, even while nobody has collected it yet.
        if (HasEnded(pid))
            continue;
        std::string name = ExecutableName(pid);
        if (!name.empty()) // empty: the process ended while the list was taken
            snapshot.push_back({pid, std::move(name)});
    }
    return snapshot;
}

std::string ReadExecutablePath(int pid)
{
    if (pid <= 0)
        return {};
    return ExecutablePath(pid);
}

bool EndProcess(int pid)
{
    // kill() with 0 or a negative pid signals whole process groups: never let that happen.
    if (pid <= 0 || pid == ::getpid() || HasEnded(pid))
        return false;
    if (::kill(pid, SIGTERM) != 0)
        return false;
    if (!WaitForEnd(pid, 5000)) {
        ::kill(pid, SIGKILL);
        WaitForEnd(pid, 5000);
    }
    return true;
}

} // namespace zorvane::platform
