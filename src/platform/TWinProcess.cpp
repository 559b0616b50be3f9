/*
 * Creates a process record, reading its executable's path from the pid just once.
 */
#include "platform/TWinProcess.h"

#include "platform/Processes.h"

namespace zorvane::platform {

TWinProcess::TWinProcess(int pid, std::string name)
    : m_pid(pid), m_exePath(ReadExecutablePath(pid)), m_name(std::move(name))
{}

} // namespace zorvane::platform
