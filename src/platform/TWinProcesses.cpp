/*
 * Keeps a list of processes and a map from pid to list position in step: entries are only appended
 * or all cleared together, so a stored position stays right until the next Clear.
 */
#include "platform/TWinProcesses.h"

#include "platform/Processes.h"

namespace zorvane::platform {

void TWinProcesses::Clear()
{
    m_items.clear();
    m_indexByPid.clear();
}

void TWinProcesses::Refresh()
{
    Clear();
    for (const auto& entry : TakeProcessSnapshot())
        AddOrFind(entry.Pid, entry.Name);
}

std::string TWinProcesses::Key(int index) const
{
    const TWinProcess& process = Items(index);
    return std::to_string(process.Pid()) + "=" + process.Name();
}

int TWinProcesses::IndexOfPid(int pid) const
{
    const auto it = m_indexByPid.find(pid);
    return it == m_indexByPid.end() ? -1 : it->second;
}

int TWinProcesses::AddOrFind(int pid, const std::string& name)
{
    // A pid already listed keeps its first object; the name given here is then ignored.
    const int existing = IndexOfPid(pid);
    if (existing >= 0)
        return existing;
    m_items.push_back(std::make_unique<TWinProcess>(pid, name));
    const int index = Count() - 1;
    m_indexByPid.emplace(pid, index);
    return index;
}

} // namespace zorvane::platform
