/*
 * Turns the text of an IPv4 or IPv6 literal into 16 bytes, so that two spellings of one address
 * compare equal. Text without a colon is read as four decimal parts and placed behind the mapped
 * prefix. Other text is split at "::" into a head and a tail, each read group by group, and the
 * zero bytes between them stay as initialised.
 */
#include "IpAddress.h"

#include <algorithm>
#include <vector>

namespace zorvane::service {

namespace {

constexpr std::array<std::uint8_t, 12> kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

// Writes each part to `out` as soon as it is read, so after a failure the four bytes may be partly
// filled and must be dropped.
bool ParseIpv4(std::string_view text, std::uint8_t* out)
{
    std::size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = text.find('.', start);
        if ((part < 3) != (dot != std::string_view::npos))
            return false; // exactly three dots
        const std::size_t end = part < 3 ? dot : text.size();
        const std::string_view digits = text.substr(start, end - start);
        // No leading zeros: "010" reads as octal to some and decimal to others.
        if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits.front() == '0'))
            return false;
        unsigned value = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255)
            return false;
        out[part] = static_cast<std::uint8_t>(value);
        start = end + 1;
    }
    return true;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Groups of up to four hex digits separated by ":"; the last may be an IPv4 address.
bool ParseGroups(std::string_view text, std::vector<std::uint8_t>& out)
{
    // One side of "::" may be empty, as the head of "::1" is.
    if (text.empty())
        return true;
    std::size_t start = 0;
    for (;;) {
        // With no further colon, find gives npos, the largest value, and min turns it into the end
        // of the text.
        const std::size_t end = std::min(text.find(':', start), text.size());
        const std::string_view group = text.substr(start, end - start);
        if (end == text.size() && group.find('.') != std::string_view::npos) {
            std::uint8_t v4[4];
            if (!ParseIpv4(group, v4))
                return false;
            out.insert(out.end(), v4, v4 + 4);
            return true;
        }
        // A stray single colon at either end, as in "1:", leaves an empty group and fails here.
        if (group.empty() || group.size() > 4)
            return false;
        unsigned value = 0;
        for (const char c : group) {
            const int digit = HexValue(c);
            if (digit < 0)
                return false;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        // High byte first: "1f90" gives 0x1F, then 0x90. Four digits at most keep the value within
        // 16 bits.
        out.push_back(static_cast<std::uint8_t>(value >> 8));
        out.push_back(static_cast<std::uint8_t>(value & 0xFF));
        if (end == text.size())
            return true;
        start = end + 1;
    }
}

} // namespace

std::optional<IpAddress> IpAddress::Parse(std::string_view text)
{
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    // The longest form, six full groups and a full IPv4 address, has 30 + 15 = 45 characters.
    if (text.empty() || text.size() > 45)
        return std::nullopt;
    IpAddress address;
    if (text.find(':') == std::string_view::npos) {
        std::copy(kMappedPrefix.begin(), kMappedPrefix.end(), address.m_bytes.begin());
        if (!ParseIpv4(text, address.m_bytes.data() + 12))
            return std::nullopt;
        return address;
    }
    const std::size_t gap = text.find("::");
    std::vector<std::uint8_t> head;
    std::vector<std::uint8_t> tail;
    if (gap == std::string_view::npos) {
        if (!ParseGroups(text, head) || head.size() != 16)
            return std::nullopt;
    } else {
        // Searching from gap + 1 also catches ":::".
        if (text.find("::", gap + 1) != std::string_view::npos)
            return std::nullopt;
        // At most 14 bytes, so "::" stands for at least one group.
        if (!ParseGroups(text.substr(0, gap), head) || !ParseGroups(text.substr(gap + 2), tail) ||
            head.size() + tail.size() > 14)
            return std::nullopt;
    }
    std::copy(head.begin(), head.end(), address.m_bytes.begin());
    // "fe80::1" puts FE 80 in front and 00 01 in the last two bytes.
    std::copy(tail.begin(), tail.end(), address.m_bytes.end() - static_cast<std::ptrdiff_t>(tail.size()));
    return address;
}

} // namespace zorvane::service
