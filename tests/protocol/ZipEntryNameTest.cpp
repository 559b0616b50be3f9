/*
 * Checks how the raw bytes of a ZIP entry name become UTF-8, depending on the flag that declares
 * them UTF-8, and how malformed text is repaired.
 */
#include "protocol/ZipEntryName.h"

#include "common/Text.h"

#include <gtest/gtest.h>

namespace zorvane {
namespace {

TEST(ZipEntryNameTest, UnflaggedNamesAreCodePage437UnlessUtf8AndFlaggedOnesMustBeUtf8)
{
    struct Case
    {
        std::string raw;
        std::uint16_t flags;
        // Empty when the name has to be refused.
        std::optional<std::string> name;
    };
    // Without the flag, valid UTF-8 is kept and other bytes are read as code page 437, so 0x81
    // becomes "ü". That literal is split because "be" would otherwise continue the hex escape. F4
    // 90 80 80 would be U+110000, past the last code point.
    const Case cases[] = {
        {"plain/ascii.txt", 0, "plain/ascii.txt"},
        {"\x81"
         "ber \xE1\xE0\xEB.txt",
         0,
         "\xC3\xBC"
         "ber \xC3\x9F\xCE\xB1\xCE\xB4.txt"},
        {"\xFF", 0, "\xC2\xA0"},
        // Well-formed UTF-8 without the flag, as Linux archivers write it.
        {"J\xC3\xBCrgen", 0, "J\xC3\xBCrgen"},
        {"J\xC3\xBCrgen/\xF0\x9F\x98\x80", kZipUtf8NameFlag, "J\xC3\xBCrgen/\xF0\x9F\x98\x80"},
        {"\xC3\x28", kZipUtf8NameFlag, std::nullopt},
        {"\xC0\xAF", kZipUtf8NameFlag, std::nullopt},     // overlong "/"
        {"\xED\xA0\x80", kZipUtf8NameFlag, std::nullopt}, // a surrogate
        {"\xF4\x90\x80\x80", kZipUtf8NameFlag, std::nullopt},
        {"\xE6\x97", kZipUtf8NameFlag, std::nullopt}, // cut short
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZipEntryNameUtf8(c.raw, c.flags), c.name) << c.raw;
}

TEST(ZipEntryNameTest, MalformedUtf8IsRepairedByteForByte)
{
    EXPECT_TRUE(text::IsUtf8("ok \xE6\x97\xA5"));
    // The cut sequence E6 97 gives two replacement characters, one for each byte, and the "("
    // after the stray C3 is kept.
    EXPECT_EQ(text::RepairedUtf8("a\xC3(b\xE6\x97"), "a\xEF\xBF\xBD(b\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(text::RepairedUtf8("\xE6\x97\xA5"), "\xE6\x97\xA5");
}

} // namespace
} // namespace zorvane
