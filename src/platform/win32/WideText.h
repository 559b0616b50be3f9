#pragma once

#include <string>
#include <string_view>

namespace zorvane::platform::win32 {

// UTF-8 <-> UTF-16 for the wide Windows calls. Invalid sequences become U+FFFD; nothing throws.
std::wstring ToWide(std::string_view utf8);
std::string FromWide(std::wstring_view wide);

} // namespace zorvane::platform::win32
