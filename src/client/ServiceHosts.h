#pragma once

#include <string>

namespace zorvane {

class InstallerSession;

// The service's two base addresses and which one is in use; the current base is the one the
// index names, never a copy of it.
class ServiceHosts
{
public:
    ServiceHosts() = default;
    ServiceHosts(std::string primary, std::string mirror, bool onMirror = false);
    // The session's bases (build settings or environment); on the mirror with "/mirror".
    static ServiceHosts Of(const InstallerSession& session);

    const std::string& Mirror() const { return m_mirror; }
    bool OnMirror() const { return m_index != 0; }
    const std::string& Current() const { return OnMirror() ? m_mirror : m_primary; }

    // After the primary failed and the user agreed: the rest of the run stays on the mirror.
    void UseMirror() { m_index = 1; }
    // The main window's mirror button: one host, then the other.
    void Toggle() { m_index = OnMirror() ? 0 : 1; }

    // "host: Mirror" when the mirror is in use, else "host: Zorvane".
    std::string Label() const { return OnMirror() ? "host: Mirror" : "host: Zorvane"; }

private:
    std::string m_primary;
    std::string m_mirror;
    int m_index = 0;
};

} // namespace zorvane
