/*
 * Text helpers for trimming, comparing, parsing, replacing, splitting into lines and checking
 * UTF-8. Letter case is handled for ASCII alone, which keeps every length and leaves the bytes of
 * other characters as they are. Utf8SequenceAt is the one judge of well-formed UTF-8: IsUtf8 stops
 * at its first refusal, while RepairedUtf8 puts a replacement character there and goes on.
 */
#include "common/Text.h"

#include <charconv>

namespace zorvane::text {

std::string TrimControl(std::string_view s)
{
    size_t begin = 0;
    size_t end = s.size();
    // The unsigned cast keeps UTF-8 bytes from 0x80 up, which a signed char would make negative
    // and so trim away.
    while (begin < end && static_cast<unsigned char>(s[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 32)
        --end;
    return std::string(s.substr(begin, end - begin));
}

char ToLowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ToLowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = ToLowerAscii(c);
    return out;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (ToLowerAscii(a[i]) != ToLowerAscii(b[i]))
            return false;
    }
    return true;
}

bool ContainsIgnoreAsciiCase(std::string_view haystack, std::string_view needle)
{
    // An empty needle is found in any text.
    return ToLowerAscii(haystack).find(ToLowerAscii(needle)) != std::string::npos;
}

std::optional<std::uint64_t> ParseDecimal(std::string_view s)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole text must be the number: "12a" stops early and is refused, as are a sign, a
    // leading blank and a value past 64 bits. "007" gives 7.
    if (s.empty() || error != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

bool StartsWith(std::string_view s, std::string_view prefix)
{
    // substr shortens itself to what is there, so a text shorter than the prefix simply compares
    // unequal.
    return s.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view s, std::string_view suffix)
{
    // The size is tested first, since the subtraction would wrap round for a text shorter than the
    // suffix.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string ReplaceAllIgnoreAsciiCase(std::string_view s, std::string_view from, std::string_view to)
{
    // An empty search text would match at the same position for ever.
    if (from.empty())
        return std::string(s);
    // Lower-casing keeps the length, so a position found in the lowered copy is valid in the
    // original, from which the kept parts are taken with their case.
    const std::string lower = ToLowerAscii(s);
    const std::string lowerFrom = ToLowerAscii(from);
    std::string out;
    size_t pos = 0;
    while (true) {
        const size_t hit = lower.find(lowerFrom, pos);
        if (hit == std::string::npos)
            break;
        out.append(s.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(s.substr(pos));
    return out;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to)
{
    if (from.empty())
        return std::string(s);
    std::string out;
    size_t pos = 0;
    while (true) {
        const size_t hit = s.find(from, pos);
        if (hit == std::string_view::npos)
            break;
        out.append(s.substr(pos, hit - pos));
        out.append(to);
        // Goes on after the match in the source, so the inserted text is not searched again and
        // may contain the search text. Replacing "aa" by "b" in "aaa" gives "ba".
        pos = hit + from.size();
    }
    out.append(s.substr(pos));
    return out;
}

std::vector<std::string> SplitLines(std::string_view s)
{
    std::vector<std::string> lines;
    std::string current;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(current);
            current.clear();
            // Takes CR LF as one line end. "a\r\nb\n\nc" gives "a", "b", an empty line and "c".
            if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
        } else {
            current.push_back(c);
        }
    }
    // Text after the last line end counts as a line, but a closing line end adds no empty one:
    // "a\n" is a single line.
    if (!current.empty())
        lines.push_back(current);
    return lines;
}

namespace {

// The length of the well-formed UTF-8 sequence at `i` (no overlong forms, no surrogates, nothing
// past U+10FFFF); 0 when there is none.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i)
{
    // The index must lie inside the text. C0 and C1 could only begin overlong forms and F5 upwards
    // would exceed U+10FFFF, so the ranges below leave them out.
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (text.size() - i < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign, with length 3.
        c = (c << 6) | (next & 0x3F);
    }
    // Some forms show only in the finished value: E0 80 80 comes to 0, which is overlong, and ED
    // A0 80 to the surrogate D800.
    const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return 0;
    return length;
}

} // namespace

bool IsUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceAt(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string RepairedUtf8(std::string_view text)
{
    std::string repaired;
    repaired.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceAt(text, i);
        if (length == 0) {
            repaired += "\xEF\xBF\xBD";
            // Moves on by one byte only, so a valid character right after a broken sequence is
            // kept. E2 82 followed by "z" gives two replacement characters and "z".
            ++i;
        } else {
            repaired.append(text.substr(i, length));
            i += length;
        }
    }
    return repaired;
}

} // namespace zorvane::text
