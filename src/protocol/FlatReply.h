#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zorvane {

// The flattened reply read back as a list of items: how callers read members and records.
class FlatReply
{
public:
    FlatReply() = default;
    explicit FlatReply(std::vector<std::string> items) : m_items(std::move(items)) {}

    // Reads a comma-list text (the result of FlattenReply, or one record item).
    static FlatReply FromText(std::string_view commaList);

    const std::vector<std::string>& Items() const { return m_items; }
    bool Empty() const { return m_items.empty(); }

    // The part after the first "=" of the first item whose part before it equals `name`,
    // ASCII case ignored; empty text when there is no such item.
    std::string Member(std::string_view name) const;

    // Every item read as a comma list in turn, in order: the records of the reply's arrays.
    // A scalar member's pair reads as a record of one pair, so callers pick records by member.
    std::vector<FlatReply> Records() const;

private:
    std::vector<std::string> m_items;
};

} // namespace zorvane
