#include "platform/ListeningPorts.h"

#include "common/Errors.h"
#include "platform/SystemErrorText.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <iphlpapi.h>

#include <vector>

namespace zorvane::platform {

namespace {

// The TCP table of one address family, listeners only, with their owning process IDs. A table
// that cannot be read is an error: no port may count as free only because nobody could look.
std::vector<unsigned char> ListenerTable(ULONG family)
{
    std::vector<unsigned char> buffer;
    DWORD size = 0;
    DWORD result = NO_ERROR;
    for (int attempt = 0; attempt < 5; ++attempt) {
        result = GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, family,
                                     TCP_TABLE_OWNER_PID_LISTENER, 0);
        if (result == NO_ERROR)
            return buffer;
        if (result != ERROR_INSUFFICIENT_BUFFER)
            break;
        buffer.resize(size); // the table may grow between two calls: ask again
    }
    // Without IPv6 on the machine there is no IPv6 listener.
    if (family == AF_INET6 && result == ERROR_NOT_SUPPORTED)
        return {};
    throw SystemError("Cannot read the list of listening sockets", SystemErrorText(static_cast<int>(result)));
}

// Ports are kept in network byte order in the low 16 bits.
std::uint16_t HostPort(DWORD networkPort)
{
    return static_cast<std::uint16_t>(((networkPort & 0xFFu) << 8) | ((networkPort >> 8) & 0xFFu));
}

template <typename Table>
std::optional<int> FindOwner(const std::vector<unsigned char>& buffer, std::uint16_t port)
{
    if (buffer.size() < sizeof(Table))
        return std::nullopt;
    const auto* table = reinterpret_cast<const Table*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        if (table->table[i].dwState == MIB_TCP_STATE_LISTEN && HostPort(table->table[i].dwLocalPort) == port)
            return static_cast<int>(table->table[i].dwOwningPid);
    }
    return std::nullopt;
}

} // namespace

std::optional<int> ListeningPortOwner(std::uint16_t port)
{
    if (auto owner = FindOwner<MIB_TCPTABLE_OWNER_PID>(ListenerTable(AF_INET), port))
        return owner;
    return FindOwner<MIB_TCP6TABLE_OWNER_PID>(ListenerTable(AF_INET6), port);
}

} // namespace zorvane::platform
