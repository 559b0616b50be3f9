#pragma once

#include "protocol/ServiceCommand.h"

#include <optional>
#include <string>
#include <string_view>

namespace zorvane {
class FlatReply;
}

namespace zorvane::protocol {

class CommandFields;

// The installer version that the service accepts (verifyloader).
inline constexpr std::string_view kLoaderVersion = "1";

// An account as every catalogue command carries it: the e-mail address as typed and the
// password's digest.
struct Credentials
{
    std::string Email;
    std::string PasswordDigest;
    bool operator==(const Credentials&) const = default;
};

// Each request below: Command() is the text the installer sends, FromFields() what the service
// makes of it (nothing when a required field is missing; `error` then says which).
// Each reply: Json() is what the service answers, Read() what the installer makes of the
// flattened answer (a missing member reads as empty text).

// "verifyloader": which installer version the service accepts.
struct VerifyLoaderRequest
{
    static constexpr std::string_view kName = "verifyloader";
    ServiceCommand Command() const;
    static std::optional<VerifyLoaderRequest> FromFields(const CommandFields& fields, std::string& error);
    bool operator==(const VerifyLoaderRequest&) const = default;
};

struct VerifyLoaderReply
{
    std::string Version;
    std::string Json() const;
    static VerifyLoaderReply Read(const FlatReply& reply);
    bool operator==(const VerifyLoaderReply&) const = default;
};

// "verifyuser": whether the account exists with that password.
struct VerifyUserRequest
{
    static constexpr std::string_view kName = "verifyuser";
    Credentials Account;
    ServiceCommand Command() const;
    static std::optional<VerifyUserRequest> FromFields(const CommandFields& fields, std::string& error);
    bool operator==(const VerifyUserRequest&) const = default;
};

struct VerifyUserReply
{
    bool Verified = false;
    std::string Json() const;
    static VerifyUserReply Read(const FlatReply& reply);
    bool operator==(const VerifyUserReply&) const = default;
};

// "recoverpsw": mail an activation code to the address.
struct RecoverPasswordRequest
{
    static constexpr std::string_view kName = "recoverpsw";
    std::string Email;
    ServiceCommand Command() const;
    static std::optional<RecoverPasswordRequest> FromFields(const CommandFields& fields, std::string& error);
    bool operator==(const RecoverPasswordRequest&) const = default;
};

// "setpsw": a new password with the activation code.
struct SetPasswordRequest
{
    static constexpr std::string_view kName = "setpsw";
    std::string ActivationCode;
    std::string PasswordDigest;
    std::string Email;
    ServiceCommand Command() const;
    static std::optional<SetPasswordRequest> FromFields(const CommandFields& fields, std::string& error);
    bool operator==(const SetPasswordRequest&) const = default;
};

// The answer to recoverpsw and setpsw: {"error": "false"} when the service took the request.
struct AccountChangeReply
{
    bool Accepted = false;
    std::string Json() const;
    static AccountChangeReply Read(const FlatReply& reply);
    bool operator==(const AccountChangeReply&) const = default;
};

} // namespace zorvane::protocol
