/*
 * Writes a list of strings as one comma-separated text and reads it back. The writer quotes just
 * the items that the reader would otherwise split or trim, so the two must agree on what counts as
 * a blank and how quotes are doubled. The reader moves a single position through the text, which
 * ReadQuoted advances as well.
 */
#include "protocol/CommaList.h"

namespace zorvane::protocol {

namespace {

bool IsBlank(char c)
{
    // Without the cast, a UTF-8 byte such as 0xC3 would be negative where char is signed, and
    // would count as a blank.
    return static_cast<unsigned char>(c) <= 32;
}

bool NeedsQuotes(std::string_view item)
{
    for (const char c : item) {
        if (IsBlank(c) || c == ',' || c == '"')
            return true;
    }
    return false;
}

// Doubles inner quotes so that ReadQuoted can tell them from the closing one: a"b becomes "a""b".
void AppendQuoted(std::string& out, std::string_view item)
{
    out += '"';
    for (const char c : item) {
        out += c;
        if (c == '"')
            out += '"';
    }
    out += '"';
}

// Reads a quoted item starting at the opening quote; an unterminated quote runs to the end.
std::string ReadQuoted(std::string_view text, std::size_t& pos)
{
    std::string item;
    ++pos;
    while (pos < text.size()) {
        const char c = text[pos++];
        if (c != '"') {
            item += c;
        } else if (pos < text.size() && text[pos] == '"') {
            item += '"';
            ++pos;
        } else {
            // A quote not followed by another one closes the item; pos is already past it.
            break;
        }
    }
    return item;
}

} // namespace

std::string WriteCommaList(const std::vector<std::string>& items)
{
    // Written as nothing, this list would read back as one without items.
    if (items.size() == 1 && items.front().empty())
        return "\"\"";
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ',';
        if (NeedsQuotes(items[i]))
            AppendQuoted(out, items[i]);
        else
            out += items[i];
    }
    return out;
}

std::vector<std::string> ReadCommaList(std::string_view text)
{
    std::vector<std::string> items;
    std::size_t pos = 0;
    const auto skipBlanks = [&] {
        while (pos < text.size() && IsBlank(text[pos]))
            ++pos;
    };

    skipBlanks();
    while (pos < text.size()) {
        if (text[pos] == '"') {
            items.push_back(ReadQuoted(text, pos));
        } else {
            const std::size_t start = pos;
            while (pos < text.size() && !IsBlank(text[pos]) && text[pos] != ',')
                ++pos;
            // The item is empty only when pos stands on a comma, which is consumed below, so each
            // turn of the loop moves forward. For "a,,b" the second turn adds the empty item.
            items.emplace_back(text.substr(start, pos - start));
        }
        skipBlanks();
        // The comma is optional: "a b" gives two items just as "a,b" does.
        if (pos < text.size() && text[pos] == ',') {
            ++pos;
            skipBlanks();
            // A comma with nothing after it still closes an (empty) last item.
            if (pos == text.size())
                items.emplace_back();
        }
    }
    return items;
}

} // namespace zorvane::protocol
