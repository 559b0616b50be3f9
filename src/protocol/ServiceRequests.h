#pragma once

#include "protocol/AccountCommands.h"
#include "protocol/ModuleCommands.h"
#include "protocol/ReleaseCommands.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zorvane::protocol {

// Every command the service answers.
using ServiceRequest =
    std::variant<VerifyLoaderRequest, VerifyUserRequest, RecoverPasswordRequest, SetPasswordRequest,
                 GetVersionsRequest, GetVersionRequest, GetModulesRequest, GetModulesByDateRequest>;

struct RequestReading
{
    std::optional<ServiceRequest> Request;
    std::string Command; // the command's name when known, also when the request is refused
    std::string Error;   // why there is no request
};

// The service's reading of a command text: the command named by CMD (ASCII case ignored) with
// its required fields. Nothing is trusted: an empty or malformed text, a missing or unknown CMD
// or a missing field gives no request and the error to answer with.
RequestReading ReadRequest(std::string_view commandText);

// The answer to a text that is not a well-formed command: {"error": "..."}.
struct ErrorReply
{
    std::string Message;
    std::string Json() const;
};

} // namespace zorvane::protocol
