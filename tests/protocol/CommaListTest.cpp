/*
 * Checks the text form of a string list: items joined by commas, with quotes around those that
 * need them. WriteCommaList and ReadCommaList are tested as a pair on fixed cases and on random
 * lists, and the reader alone on looser text that the writer does not produce.
 */
#include "protocol/CommaList.h"

#include <gtest/gtest.h>

#include <random>

namespace zorvane::protocol {
namespace {

using namespace std::string_literals;
using Items = std::vector<std::string>;

TEST(CommaListTest, WritesAndReadsBack)
{
    // A list with one empty item is written as two quotes, because the empty text already means no
    // items. With two or more items the commas show the empty ones. Blanks, control characters,
    // commas and quotes cause quoting, and a quote inside is doubled.
    const struct
    {
        Items items;
        std::string text;
    } cases[] = {
        {{}, ""},
        {{""}, "\"\""},
        {{"a", "b"}, "a,b"},
        {{"name=two words"}, "\"name=two words\""},
        {{"a,b"}, "\"a,b\""},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {{"\"", "x"}, "\"\"\"\",x"},
        {{"tab\there", "nul", "a\0b"s}, "\"tab\there\",nul,\"a\0b\""s},
        {{"a", ""}, "a,"},
        {{"", "a"}, ",a"},
        {{"", ""}, ","},
        {{"", "", ""}, ",,"},
        {{"caf\xC3\xA9", "x=y=z"}, "caf\xC3\xA9,x=y=z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WriteCommaList(c.items), c.text);
        EXPECT_EQ(ReadCommaList(c.text), c.items) << c.text;
    }
}

TEST(CommaListTest, ReadsBlanksAsSeparators)
{
    // A comma at the end opens one more empty item, but blanks at the end do not. A closing quote
    // ends its item even without a separator, and an unclosed one runs to the end of the text.
    const struct
    {
        std::string text;
        Items items;
    } cases[] = {
        {"a b", {"a", "b"}},        {"  a ,  b  ", {"a", "b"}}, // blanks around a comma count as that comma
        {"a\r\nb", {"a", "b"}},     {"a,,b", {"a", "", "b"}},
        {"a, ", {"a", ""}},         {"   ", {}},
        {"\"a b\"c", {"a b", "c"}}, {"\"unterminated, x", {"unterminated, x"}},
        {"\"\",\"\"", {"", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadCommaList(c.text), c.items) << c.text;
}

TEST(CommaListTest, AnyListRoundTrips)
{
    // The s suffix keeps the NUL and what follows it; a plain literal would be cut there.
    const std::string alphabet = "ab=\", \t\r\n\x01\0\xC3\xA9"s;
    // The fixed seed gives the same lists on each run, so a failure can be repeated.
    std::mt19937 random(20240611);
    for (int round = 0; round < 2000; ++round) {
        Items items(random() % 5);
        for (auto& item : items) {
            const std::size_t length = random() % 6;
            for (std::size_t i = 0; i < length; ++i)
                item += alphabet[random() % alphabet.size()];
        }
        ASSERT_EQ(ReadCommaList(WriteCommaList(items)), items) << WriteCommaList(items);
    }
}

} // namespace
} // namespace zorvane::protocol
