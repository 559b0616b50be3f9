#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zorvane::protocol {

// Shared with the service: every command and every reply is XORed with this byte before Base64.
inline constexpr std::uint8_t kScrambleKey = 0x5A;

// Each byte XORed with the scramble key, then standard Base64 with "=" padding on one line.
std::string ScrambleText(std::string_view text);

// The reverse of ScrambleText, tolerant of how the body arrived: see DecodeBase64Lenient.
std::string UnscrambleText(std::string_view scrambled);

// Base64 decoding that skips every character outside the 64-character alphabet (line breaks,
// "=", anything else). Groups of four characters give three bytes; a final group of three gives
// two bytes, of two one byte, of one nothing.
std::string DecodeBase64Lenient(std::string_view text);

} // namespace zorvane::protocol
