/*
 * Writes texts as one comma-separated line, quoting only the items that need it.
 */
#include "launch/CommaListText.h"

namespace zorvane {

namespace {

bool NeedsQuotes(const std::string& item)
{
    for (const char c : item) {
        // Without the cast, UTF-8 bytes above 127 would be negative where char is signed and count
        // as control characters.
        if (static_cast<unsigned char>(c) <= 32 || c == ',' || c == '"')
            return true;
    }
    return false;
}

} // namespace

std::string JoinCommaList(const std::vector<std::string>& items)
{
    // Unquoted, this list would look the same as an empty one.
    if (items.size() == 1 && items.front().empty())
        return "\"\"";
    std::string list;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            list += ',';
        const std::string& item = items[i];
        if (!NeedsQuotes(item)) {
            list += item;
            continue;
        }
        list += '"';
        for (const char c : item) {
            // The item a"b becomes "a""b".
            if (c == '"')
                list += '"';
            list += c;
        }
        list += '"';
    }
    return list;
}

} // namespace zorvane
