#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvane {

// The name of a ZIP entry as UTF-8. With the entry's UTF-8 flag (bit 11 of its flags) the name
// is UTF-8 already and must be valid UTF-8. Without it the format says code page 437, whose upper
// half is read as the characters it stands for; but a name that is well-formed UTF-8 is taken as
// UTF-8, as the archivers of Linux (and earlier versions of the service) write names without the
// flag, and a name in code page 437 beyond ASCII is almost never well-formed UTF-8. Nothing when a
// name that claims to be UTF-8 is not.
std::optional<std::string> ZipEntryNameUtf8(std::string_view raw, std::uint16_t flags);

constexpr std::uint16_t kZipUtf8NameFlag = 0x0800;

} // namespace zorvane
