/*
 * Keeps a running SHA-256 in Botan's hash object, fed by Update and read out by FinishHex, and
 * checks and writes the digest texts of the index.
 */
#include "protocol/PartDigest.h"

#include <botan/hash.h>
#include <botan/hex.h>

namespace zorvane::protocol {

PartDigest::PartDigest() : m_hash(Botan::HashFunction::create_or_throw("SHA-256")) {}

PartDigest::~PartDigest() = default;

void PartDigest::Update(std::span<const std::uint8_t> bytes)
{
    m_hash->update(bytes.data(), bytes.size());
}

std::string PartDigest::FinishHex()
{
    // Botan's final() also resets the hash object, so the same one can take the next part; false
    // selects lower-case digits.
    return Botan::hex_encode(m_hash->final(), false);
}

bool PartDigest::IsDigestText(std::string_view text)
{
    if (text.size() != kHexLength)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

std::string PartDigest::IndexLine(std::string_view name, std::string_view hex)
{
    std::string line(name);
    line += ' ';
    line += hex;
    return line;
}

} // namespace zorvane::protocol
