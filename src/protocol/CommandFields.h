#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zorvane::protocol {

// A command text read by key: "KEY=value" fields joined by ";". Values are not escaped, so a
// field without "=" (a value that held ";") or a key given twice makes the whole text
// malformed; a value may hold "=" (only the first one separates).
class CommandFields
{
public:
    // Nothing when the text is malformed; `error` then says why.
    static std::optional<CommandFields> Parse(std::string_view text, std::string& error);

    bool Has(std::string_view key) const { return m_fields.find(key) != m_fields.end(); }
    std::string Value(std::string_view key) const;

private:
    std::map<std::string, std::string, std::less<>> m_fields;
};

} // namespace zorvane::protocol
