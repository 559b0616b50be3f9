#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvane::service {

// An IPv4 or IPv6 address literal, as 16 bytes: an IPv4 address is held in its IPv4-mapped IPv6
// form, so that "127.0.0.1" and the peer "::ffff:127.0.0.1" of a dual-stack socket are the same.
// Names are not resolved: "localhost" is not an address.
class IpAddress
{
public:
    // Nothing for text that is not an address literal (brackets around IPv6 are allowed).
    static std::optional<IpAddress> Parse(std::string_view text);

    bool operator==(const IpAddress&) const = default;

private:
    std::array<std::uint8_t, 16> m_bytes{};
};

} // namespace zorvane::service
