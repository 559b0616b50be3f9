/*
 * Holds the primary and mirror base addresses taken from the session, and starts on the mirror
 * when the session's switch says so.
 */
#include "client/ServiceHosts.h"

#include "session/InstallerSession.h"

namespace zorvane {

ServiceHosts::ServiceHosts(std::string primary, std::string mirror, bool onMirror)
    : m_primary(std::move(primary)), m_mirror(std::move(mirror)), m_index(onMirror ? 1 : 0)
{}

ServiceHosts ServiceHosts::Of(const InstallerSession& session)
{
    return {session.Context().PrimaryBase, session.Context().MirrorBase, session.Switches().Mirror};
}

} // namespace zorvane
