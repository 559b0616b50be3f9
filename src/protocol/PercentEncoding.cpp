/*
 * Escapes a text byte by byte, so a multi-byte UTF-8 character becomes several escapes.
 */
#include "protocol/PercentEncoding.h"

namespace zorvane::protocol {

namespace {

bool NeedsEscape(unsigned char c)
{
    if (c < 33 || c > 126)
        return true;
    constexpr std::string_view reserved = "\"#%&+/:;<=>?@[\\]^`{|}";
    return reserved.find(static_cast<char>(c)) != std::string_view::npos;
}

} // namespace

std::string PercentEncode(std::string_view text)
{
    constexpr const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (const char ch : text) {
        // Where char is signed, bytes from 128 up would be negative and could not index the
        // digits.
        const auto c = static_cast<unsigned char>(ch);
        if (NeedsEscape(c)) {
            out += '%';
            // High half first: a space, 0x20, gives "%20".
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace zorvane::protocol
