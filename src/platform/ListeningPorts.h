#pragma once

#include <cstdint>
#include <optional>

namespace zorvane::platform {

// The process that listens on this local TCP port (IPv4 or IPv6, any local address).
// nullopt when nobody listens; 0 when somebody listens but the system does not say who
// (a socket of another user's process that this user may not inspect). Throws SystemError when
// the system's list of listening sockets cannot be read.
std::optional<int> ListeningPortOwner(std::uint16_t port);

} // namespace zorvane::platform
