#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::text {

// Strips characters with a code of 32 or lower (blanks and control characters) from both ends.
std::string TrimControl(std::string_view s);

// ASCII-only letter case handling: switches, flags, types and names ignore the case of A-Z only.
char ToLowerAscii(char c);
std::string ToLowerAscii(std::string_view s);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);
bool ContainsIgnoreAsciiCase(std::string_view haystack, std::string_view needle);

// Decimal digits only, as the service sends sizes; nothing for any other text or an overflow.
std::optional<std::uint64_t> ParseDecimal(std::string_view s);

bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);

// Replaces every occurrence of `from` (ASCII case ignored) by `to`.
std::string ReplaceAllIgnoreAsciiCase(std::string_view s, std::string_view from, std::string_view to);
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

// Splits text into lines at LF, CR LF or CR; a final line break does not add an empty line.
std::vector<std::string> SplitLines(std::string_view s);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF).
bool IsUtf8(std::string_view text);
// The text with every byte that is not part of a well-formed UTF-8 sequence replaced by U+FFFD.
std::string RepairedUtf8(std::string_view text);

} // namespace zorvane::text
