#pragma once

#include "platform/TWinProcess.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zorvane::platform {

// The running processes in the system's snapshot order, each filed under "pid=name" and no
// process ID twice. Owns its TWinProcess objects.
class TWinProcesses
{
public:
    void Clear();
    // Replaces the list with a new snapshot of the system's processes.
    void Refresh();

    int Count() const { return static_cast<int>(m_items.size()); }
    const TWinProcess& Items(int index) const { return *m_items.at(static_cast<std::size_t>(index)); }
    // "pid=name" of the object at `index`.
    std::string Key(int index) const;
    // Position of the process ID, or -1.
    int IndexOfPid(int pid) const;
    // Position of the process ID; a new object is added at the end when it is not listed yet.
    int AddOrFind(int pid, const std::string& name);

private:
    std::vector<std::unique_ptr<TWinProcess>> m_items;
    std::unordered_map<int, int> m_indexByPid;
};

} // namespace zorvane::platform
