/*
 * Reads a flattened reply by member name or as a list of records. Each FromText removes one level
 * of quoting, so a nested record stays a single item until Records splits it.
 */
#include "protocol/FlatReply.h"

#include "common/Text.h"
#include "protocol/CommaList.h"

namespace zorvane {

FlatReply FlatReply::FromText(std::string_view commaList)
{
    return FlatReply(protocol::ReadCommaList(commaList));
}

std::string FlatReply::Member(std::string_view name) const
{
    for (const auto& item : m_items) {
        const auto equals = item.find('=');
        if (equals != std::string::npos &&
            text::EqualsIgnoreAsciiCase(std::string_view(item).substr(0, equals), name))
            return item.substr(equals + 1);
    }
    return {};
}

std::vector<FlatReply> FlatReply::Records() const
{
    std::vector<FlatReply> records;
    records.reserve(m_items.size());
    // With the items "a=1,b=2" and "c=3" this gives two records, the first with two members and
    // the second with one.
    for (const auto& item : m_items)
        records.push_back(FromText(item));
    return records;
}

} // namespace zorvane
