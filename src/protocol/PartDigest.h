#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace Botan {
class HashFunction;
}

namespace zorvane::protocol {

// The SHA-256 digest of a data part as the index part names it: its 64 lower-case hex digits
// follow the part's name after one space ("bin.001 9f86d0..."). The service writes it; the
// installer refuses a part that does not match.
class PartDigest
{
public:
    static constexpr std::size_t kHexLength = 64;

    PartDigest();
    ~PartDigest();
    PartDigest(const PartDigest&) = delete;
    PartDigest& operator=(const PartDigest&) = delete;

    void Update(std::span<const std::uint8_t> bytes);
    // The digest of everything given since the last call, in lower-case hex; starts afresh.
    std::string FinishHex();

    // 64 hex digits, either letter case.
    static bool IsDigestText(std::string_view text);
    // The index line of a part: its name, a space, its digest.
    static std::string IndexLine(std::string_view name, std::string_view hex);

private:
    std::unique_ptr<Botan::HashFunction> m_hash;
};

} // namespace zorvane::protocol
