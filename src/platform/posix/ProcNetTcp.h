#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zorvane::platform::procnet {

// The inodes of the sockets listening on `port` in the text of /proc/net/tcp or tcp6.
std::set<std::string> ListeningInodes(std::string_view table, std::uint16_t port);

// ListeningPortOwner over the tables "tcp" and "tcp6" of `folder` ("/proc/net"). Throws
// SystemError when "tcp" cannot be read, or "tcp6" exists but cannot be read: a port must never
// count as free only because nobody could look.
std::optional<int> ListeningPortOwnerIn(const std::string& folder, std::uint16_t port);

} // namespace zorvane::platform::procnet
