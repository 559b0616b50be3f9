/*
 * Converts text to and from its scrambled form. ScrambleText XORs and then encodes to Base64;
 * UnscrambleText undoes the steps in reverse order, decoding first. XOR with the same byte is its
 * own inverse, so XorWithKey serves both ways.
 */
#include "protocol/Scrambling.h"

#include <botan/base64.h>

#include <array>

namespace zorvane::protocol {

namespace {

// Maps each byte value to its 6-bit value, or to -1 outside the alphabet, which is why the entries
// are signed.
constexpr std::array<std::int8_t, 256> MakeDecodeTable()
{
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table)
        entry = -1;
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto kDecodeTable = MakeDecodeTable();

std::string XorWithKey(std::string_view bytes)
{
    std::string out(bytes);
    for (char& c : out)
        c = static_cast<char>(static_cast<std::uint8_t>(c) ^ kScrambleKey);
    return out;
}

} // namespace

std::string ScrambleText(std::string_view text)
{
    if (text.empty())
        return {};
    const std::string mixed = XorWithKey(text);
    return Botan::base64_encode(reinterpret_cast<const std::uint8_t*>(mixed.data()), mixed.size());
}

std::string UnscrambleText(std::string_view scrambled)
{
    return XorWithKey(DecodeBase64Lenient(scrambled));
}

std::string DecodeBase64Lenient(std::string_view text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    int count = 0;
    for (const char c : text) {
        const int value = kDecodeTable[static_cast<unsigned char>(c)];
        if (value < 0)
            continue;
        // Collects 24 bits from four characters: "TWFu" is 19, 22, 5, 46, which makes 0x4D616E,
        // the bytes "Man".
        group = (group << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            out += static_cast<char>((group >> 16) & 0xFF);
            out += static_cast<char>((group >> 8) & 0xFF);
            out += static_cast<char>(group & 0xFF);
            group = 0;
            count = 0;
        }
    }
    // Left-over bits are shifted up to where a full group has them: "TWE" holds 18 bits, moves up
    // 6 and gives "Ma"; "TQ" holds 12, moves up 12 and gives "M". A single character has only 6
    // bits, too few for a byte.
    if (count == 3) {
        group <<= 6;
        out += static_cast<char>((group >> 16) & 0xFF);
        out += static_cast<char>((group >> 8) & 0xFF);
    } else if (count == 2) {
        group <<= 12;
        out += static_cast<char>((group >> 16) & 0xFF);
    }
    return out;
}

} // namespace zorvane::protocol
