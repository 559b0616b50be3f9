#pragma once

#include <string>
#include <vector>

namespace zorvane::platform {

struct ProcessSnapshotEntry
{
    int Pid = 0;
    std::string Name; // the executable's file name
};

// Every running process, in the system's order. Empty when the system gives no list.
std::vector<ProcessSnapshotEntry> TakeProcessSnapshot();

// Full path of a process's executable; empty when it cannot be read (another user's process,
// a process that has just ended, a kernel thread).
std::string ReadExecutablePath(int pid);

// Ends a process and gives true when it was told to end. A pid of 0 or below, the installer
// itself and processes that no longer run give false. On POSIX the process first gets SIGTERM
// and a few seconds to shut down cleanly (a database server flushes its files), then SIGKILL.
// Returns once the process has gone or the waiting time is over, so that its ports are free
// when they are looked at again.
bool EndProcess(int pid);

} // namespace zorvane::platform
