#pragma once

#include <string>
#include <vector>

namespace zorvane {

// Joins items as a comma list: an item holding a character of code 32 or below, a comma or a
// double quote is put in double quotes with inner quotes doubled; a list of one empty item is
// "". The same rule as the service replies' comma lists; the protocol's writer can take its
// place without changing a result.
std::string JoinCommaList(const std::vector<std::string>& items);

} // namespace zorvane
