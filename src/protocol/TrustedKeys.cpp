/*
 * Makes and checks Ed25519 signatures through Botan, with keys, seeds and signatures passed as
 * lower-case hex. Text from outside is checked for length and digits before it is decoded.
 * TrustedKeys tries its keys one after another; SigningKey keeps the seed and the public key, and
 * builds Botan's private key anew for each signature.
 */
#include "protocol/TrustedKeys.h"

#include "common/Text.h"

#include <botan/auto_rng.h>
#include <botan/ed25519.h>
#include <botan/hex.h>
#include <botan/pubkey.h>

#include <algorithm>

namespace zorvane::protocol {

namespace {

// The text must hold exactly 2 * N hex digits, since Botan writes half the text's length into the
// array without knowing its size. Callers make sure of that with IsHexText.
template <size_t N> std::array<std::uint8_t, N> Decoded(std::string_view hex)
{
    std::array<std::uint8_t, N> bytes{};
    Botan::hex_decode(bytes.data(), hex.data(), hex.size(), false);
    return bytes;
}

std::string Hex(const std::uint8_t* bytes, size_t size)
{
    // The last argument asks for lower-case digits, the form that IsHexText accepts.
    return Botan::hex_encode(bytes, size, false);
}

} // namespace

bool ed25519::IsHexText(std::string_view text, std::size_t length)
{
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

bool ed25519::Verify(std::string_view publicKeyHex, std::string_view message, std::string_view signatureHex)
{
    if (!IsHexText(publicKeyHex, kPublicKeyHexLength) || !IsHexText(signatureHex, kSignatureHexLength))
        return false;
    const auto key = Decoded<32>(publicKeyHex);
    const auto signature = Decoded<64>(signatureHex);
    try {
        const Botan::Ed25519_PublicKey publicKey(key.data(), key.size());
        // "Pure" covers the message itself, not a hash of it; SignHex must name the same scheme or
        // its signatures would not verify here.
        Botan::PK_Verifier verifier(publicKey, "Pure");
        return verifier.verify_message(reinterpret_cast<const std::uint8_t*>(message.data()), message.size(),
                                       signature.data(), signature.size());
    } catch (const Botan::Exception&) {
        return false; // a key that is no point of the curve verifies nothing
    }
}

std::optional<TrustedKeys> TrustedKeys::Parse(std::string_view commaList, std::string* bad)
{
    TrustedKeys trusted;
    size_t start = 0;
    while (start <= commaList.size()) {
        // Without a further comma the entry runs to the end of the list. For "ab,cd" (size 5)
        // start goes 0, 3, 6, and 6 ends the loop.
        const size_t comma = std::min(commaList.find(',', start), commaList.size());
        const std::string key = text::ToLowerAscii(text::TrimControl(commaList.substr(start, comma - start)));
        start = comma + 1;
        // Empty entries are skipped, so a doubled or trailing comma does no harm and an empty list
        // parses to no keys instead of failing.
        if (key.empty())
            continue;
        if (!ed25519::IsHexText(key, ed25519::kPublicKeyHexLength)) {
            if (bad != nullptr)
                *bad = key;
            // One bad entry refuses the whole list, including the good keys before it.
            return std::nullopt;
        }
        // Keys are compared in lower case, so the same key written in two cases is kept once, at
        // its first place.
        if (std::find(trusted.m_keys.begin(), trusted.m_keys.end(), key) == trusted.m_keys.end())
            trusted.m_keys.push_back(key);
    }
    return trusted;
}

std::optional<std::string> TrustedKeys::Signer(std::string_view text, std::string_view signatureHex) const
{
    // Keys are tried in list order. A malformed signature matches none of them and ends in
    // nullopt.
    for (const auto& key : m_keys) {
        if (ed25519::Verify(key, text, signatureHex))
            return key;
    }
    return std::nullopt;
}

std::string TrustedKeys::ShortName(std::string_view keyHex)
{
    return std::string(keyHex.substr(0, 16));
}

SigningKey::SigningKey(std::array<std::uint8_t, 32> seed) : m_seed(seed)
{
    // Botan takes 32 bytes as the seed and derives the public key from them. The secure_vector
    // wipes its copy of the seed when it is freed.
    const Botan::Ed25519_PrivateKey key(Botan::secure_vector<std::uint8_t>(m_seed.begin(), m_seed.end()));
    const auto& publicKey = key.get_public_key();
    std::copy_n(publicKey.begin(), m_public.size(), m_public.begin());
}

SigningKey SigningKey::Generate()
{
    Botan::AutoSeeded_RNG rng;
    std::array<std::uint8_t, 32> seed{};
    rng.randomize(seed.data(), seed.size());
    return SigningKey(seed);
}

std::optional<SigningKey> SigningKey::FromSeedHex(std::string_view seedHex)
{
    // Upper-case digits are refused here, unlike in TrustedKeys::Parse, which lower-cases its
    // entries first.
    if (!ed25519::IsHexText(seedHex, 64))
        return std::nullopt;
    return SigningKey(Decoded<32>(seedHex));
}

std::string SigningKey::SeedHex() const
{
    return Hex(m_seed.data(), m_seed.size());
}

std::string SigningKey::PublicKeyHex() const
{
    return Hex(m_public.data(), m_public.size());
}

std::string SigningKey::SignHex(std::string_view message) const
{
    const Botan::Ed25519_PrivateKey key(Botan::secure_vector<std::uint8_t>(m_seed.begin(), m_seed.end()));
    Botan::AutoSeeded_RNG rng; // not used by Ed25519, which is deterministic, but asked for
    Botan::PK_Signer signer(key, rng, "Pure");
    const auto signature =
        signer.sign_message(reinterpret_cast<const std::uint8_t*>(message.data()), message.size(), rng);
    return Hex(signature.data(), signature.size());
}

} // namespace zorvane::protocol
