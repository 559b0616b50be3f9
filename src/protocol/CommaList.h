#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zorvane::protocol {

// The text form of a list of items: joined with ","; an item that holds a character with code
// 32 or below, a comma or a double quote is put in double quotes with inner quotes doubled; an
// empty item is written as nothing, and a list of exactly one empty item as "".
std::string WriteCommaList(const std::vector<std::string>& items);

// Splits at commas outside quotes; blanks and control characters outside quotes separate too,
// and a run of them around one comma counts as that comma. Quoted items are unquoted. A comma
// with nothing before or after it stands for an empty item, so every list that WriteCommaList
// produces reads back unchanged; an empty or blank text is an empty list.
std::vector<std::string> ReadCommaList(std::string_view text);

} // namespace zorvane::protocol
