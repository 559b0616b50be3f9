/*
 * Checks percent encoding byte by byte over all 256 values, then on a few whole texts.
 */
#include "protocol/PercentEncoding.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace zorvane::protocol {
namespace {

TEST(PercentEncodingTest, EscapesExactlyTheListedBytes)
{
    const std::string listed = "\"#%&+/:;<=>?@[\\]^`{|}";
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        // b stays an int because char may be signed, which would make bytes from 128 up negative.
        // Letters, digits and the unlisted signs, such as - . _ ~, pass unchanged.
        const bool escaped = b < 33 || b > 126 || listed.find(c) != std::string::npos;
        char expected[4];
        std::snprintf(expected, sizeof expected, "%%%02X", b);
        EXPECT_EQ(PercentEncode(std::string(1, c)), escaped ? std::string(expected) : std::string(1, c))
            << "byte " << b;
    }
}

TEST(PercentEncodingTest, Base64TextOnTheWire)
{
    EXPECT_EQ(PercentEncode("Ab+/9=="), "Ab%2B%2F9%3D%3D");
    EXPECT_EQ(PercentEncode("a b\xC3\xA9"), "a%20b%C3%A9");
    EXPECT_EQ(PercentEncode(""), "");
}

} // namespace
} // namespace zorvane::protocol
