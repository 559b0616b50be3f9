/*
 * Splits a command text into a map of keys and values, refusing the whole text at the first
 * malformed field. Parse fills the map once, and Value then looks keys up in it.
 */
#include "protocol/CommandFields.h"

namespace zorvane::protocol {

std::optional<CommandFields> CommandFields::Parse(std::string_view text, std::string& error)
{
    CommandFields fields;
    size_t start = 0;
    // At start == text.size() one more pass sees an empty field and skips it; start then goes past
    // the end and the loop stops.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view field = text.substr(start, end - start);
        start = end + 1;
        if (field.empty())
            continue; // a trailing ";" is harmless
        const size_t equals = field.find('=');
        if (equals == std::string_view::npos) {
            error = "malformed command: a field without \"=\" (no value may hold \";\")";
            return std::nullopt;
        }
        const std::string_view key = field.substr(0, equals);
        if (key.empty()) {
            error = "malformed command: a field without a key";
            return std::nullopt;
        }
        // Splits at the first "=", so "A=x=y" stores "x=y" under "A"; emplace reports a key that
        // is already there.
        if (!fields.m_fields.emplace(std::string(key), std::string(field.substr(equals + 1))).second) {
            error = "malformed command: a key given twice";
            return std::nullopt;
        }
    }
    return fields;
}

// An absent key and an empty value both give empty text; Has tells them apart.
std::string CommandFields::Value(std::string_view key) const
{
    const auto found = m_fields.find(key);
    return found == m_fields.end() ? std::string() : found->second;
}

} // namespace zorvane::protocol
