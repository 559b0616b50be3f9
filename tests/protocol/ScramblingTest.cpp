/*
 * Checks the scrambling of service texts, a XOR with 0x5A followed by Base64, against known
 * answers and by round trips. The Base64 decoder is also tried alone, because UnscrambleText has
 * to accept a body that is broken over lines.
 */
#include "protocol/Scrambling.h"

#include <gtest/gtest.h>

namespace zorvane::protocol {
namespace {

// For "a", 0x61 XOR 0x5A is 0x3B; its bits 00111011 split into 001110 and 110000, the Base64
// characters O and w, and two "=" fill the group.
TEST(ScramblingTest, KnownAnswers)
{
    // Worked out independently (XOR 0x5A, then Base64) so that both ends can check the key.
    const struct
    {
        std::string text;
        std::string scrambled;
    } cases[] = {
        {"", ""},
        {"a", "Ow=="},
        {"ab", "Ozg="},
        {"abc", "Ozg5"},
        {"CMD=verifyloader", "GRceZyw/KDM8IzY1Oz4/KA=="},
        {"Zo\xC3\xAB \xE2\x82\xAC", "ADWZ8Xq42PY="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScrambleText(c.text), c.scrambled) << c.text;
        EXPECT_EQ(UnscrambleText(c.scrambled), c.text) << c.scrambled;
    }
}

TEST(ScramblingTest, RoundTripsAnyBytes)
{
    std::string allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes += static_cast<char>(b);
    // 256, 257 and 258 bytes leave 1, 2 and 0 bytes over after groups of three, so the Base64 ends
    // in "==", "=" and no padding in turn.
    const std::string texts[] = {
        "",
        allBytes,
        allBytes + allBytes.substr(0, 1),
        allBytes + allBytes.substr(0, 2),
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE4\xB8\x96\xE7\x95\x8C \xF0\x9F\x98\x80",
        std::string(100000, 'x'),
    };
    for (const auto& text : texts) {
        const std::string scrambled = ScrambleText(text);
        EXPECT_EQ(scrambled.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(UnscrambleText(scrambled), text);
    }
}

TEST(ScramblingTest, LenientDecodingSkipsEverythingOutsideTheAlphabet)
{
    // A character carries six bits and a byte comes out once eight have gathered: "QUI" has 18
    // bits, so it gives two bytes and the last two bits are dropped.
    const struct
    {
        std::string encoded;
        std::string decoded;
    } cases[] = {
        {"QUJD", "ABC"},
        {"QUI=", "AB"},
        {"QUI", "AB"},                 // padding is optional
        {"QQ==", "A"},                 //
        {"QQ", "A"},                   //
        {"Q", ""},                     // a lone final character gives nothing
        {"QUJDQ", "ABC"},              //
        {"QU\r\nJD\n", "ABC"},         // line breaks anywhere
        {"Q=U=J=D", "ABC"},            // "=" in the middle is skipped, not an end
        {" *Q!U-J_D~\x80\xFF", "ABC"}, // junk, including "-" and "_" of the URL alphabet
        {"====\r\n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeBase64Lenient(c.encoded), c.decoded) << c.encoded;
}

TEST(ScramblingTest, BodySplitOverLinesUnscramblesTheSame)
{
    const std::string reply = R"({"result":"true","version":"1.2"})";
    const std::string scrambled = ScrambleText(reply);
    std::string wrapped;
    // Steps of five cut through the groups of four, so a group has to carry on across a line
    // break.
    for (std::size_t i = 0; i < scrambled.size(); i += 5)
        wrapped += scrambled.substr(i, 5) + "\r\n";
    EXPECT_EQ(UnscrambleText(wrapped), reply);
}

} // namespace
} // namespace zorvane::protocol
