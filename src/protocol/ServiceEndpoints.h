#pragma once

namespace zorvane::protocol {

// Below the service base address (an HTTPS address ending in "/").
inline constexpr const char* kCommandPath = "zorvaneapi/zorvapi.php";
// The form field that carries the scrambled command.
inline constexpr const char* kCommandField = "cmd";

} // namespace zorvane::protocol
