#pragma once

#include <string>
#include <string_view>

namespace zorvane::protocol {

// "%" and two upper-case hex digits for every byte below 33 or above 126 and for
// " # % & + / : ; < = > ? @ [ \ ] ^ ` { | }; every other byte stays.
std::string PercentEncode(std::string_view text);

} // namespace zorvane::protocol
