#pragma once

// For the protocol's own sources only: the field names of command texts and the JSON text of
// replies, in one place for all commands.

#include "protocol/AccountCommands.h"
#include "protocol/CommandFields.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>
#include <string_view>

namespace zorvane::protocol::wire {

inline constexpr std::string_view kCommand = "CMD";
inline constexpr std::string_view kEmail = "EMA";
inline constexpr std::string_view kPassword = "PSW";
inline constexpr std::string_view kActivationCode = "USR";
inline constexpr std::string_view kVersion = "VER";
inline constexpr std::string_view kDispatch = "DSP";
inline constexpr std::string_view kUpToDate = "TOD";

using Json = nlohmann::ordered_json;

// Values come from the service's store, but a stray byte must not throw mid-request.
inline std::string Text(const Json& reply)
{
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// False with "missing field X" for the first key, in the order given, that is not there.
inline bool Require(const CommandFields& fields, std::initializer_list<std::string_view> keys,
                    std::string& error)
{
    for (auto key : keys) {
        if (!fields.Has(key)) {
            error = "missing field " + std::string(key);
            return false;
        }
    }
    return true;
}

inline void AddCredentials(ServiceCommand& command, const Credentials& account)
{
    command.Field(kEmail, account.Email).Field(kPassword, account.PasswordDigest);
}

inline Credentials ReadCredentials(const CommandFields& fields)
{
    return {fields.Value(kEmail), fields.Value(kPassword)};
}

} // namespace zorvane::protocol::wire
