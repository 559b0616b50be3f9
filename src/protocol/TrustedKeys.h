#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::protocol {

// Ed25519 keys and signatures as the replies and the settings write them: a public key as 64
// lower-case hex digits (its 32 bytes), a signature as 128 (its 64 bytes).
namespace ed25519 {
inline constexpr std::size_t kPublicKeyHexLength = 64;
inline constexpr std::size_t kSignatureHexLength = 128;

// Exactly `length` lower-case hex digits.
bool IsHexText(std::string_view text, std::size_t length);
// Pure Ed25519; false for a key or signature that is no such text.
bool Verify(std::string_view publicKeyHex, std::string_view message, std::string_view signatureHex);
} // namespace ed25519

// The public keys whose signatures the installer takes. A signature by any of them counts, so a
// new key can be trusted before the old one is retired.
class TrustedKeys
{
public:
    TrustedKeys() = default;

    // A comma list of keys ("k1,k2"; blanks around a key ignored, hex digits of either case).
    // Empty text trusts no key. nullopt when an entry is no key; `bad` then holds it.
    static std::optional<TrustedKeys> Parse(std::string_view commaList, std::string* bad = nullptr);

    bool Empty() const { return m_keys.empty(); }
    const std::vector<std::string>& Keys() const { return m_keys; }

    // The trusted key, in hex, whose signature `signatureHex` is over `text`; nullopt when none.
    std::optional<std::string> Signer(std::string_view text, std::string_view signatureHex) const;

    // How the windows and the command line name a key: its first 16 hex digits.
    static std::string ShortName(std::string_view keyHex);

private:
    std::vector<std::string> m_keys; // lower-case hex
};

// A private key, on the side that publishes.
class SigningKey
{
public:
    // A fresh key from the system's random generator.
    static SigningKey Generate();
    // From the 32-byte seed in 64 hex digits (RFC 8032's "secret key"); nullopt for other text.
    static std::optional<SigningKey> FromSeedHex(std::string_view seedHex);

    std::string SeedHex() const;
    std::string PublicKeyHex() const;
    // The signature over `message` in 128 lower-case hex digits.
    std::string SignHex(std::string_view message) const;

private:
    explicit SigningKey(std::array<std::uint8_t, 32> seed);
    std::array<std::uint8_t, 32> m_seed{};
    std::array<std::uint8_t, 32> m_public{};
};

} // namespace zorvane::protocol
