/*
 * Converts the account commands and their replies between structs and wire text, for both ends of
 * the exchange. A request goes out through Command() and is rebuilt by FromFields(); a reply is
 * written by Json() and read back by Read() from its flattened form. Truth values travel as the
 * texts "true" and "false", so each Read() decides by comparing text. The methods keep no state
 * between calls.
 */
#include "protocol/AccountCommands.h"

#include "common/Text.h"
#include "protocol/FlatReply.h"
#include "protocol/WireFields.h"

namespace zorvane::protocol {

using namespace wire;

ServiceCommand VerifyLoaderRequest::Command() const
{
    return ServiceCommand::Named(kName);
}

// Succeeds whatever the fields hold, because this command has no parameters; the error text is
// left untouched.
std::optional<VerifyLoaderRequest> VerifyLoaderRequest::FromFields(const CommandFields&, std::string&)
{
    return VerifyLoaderRequest{};
}

std::string VerifyLoaderReply::Json() const
{
    return Text(wire::Json{{"version", Version}});
}

VerifyLoaderReply VerifyLoaderReply::Read(const FlatReply& reply)
{
    return {reply.Member("version")};
}

ServiceCommand VerifyUserRequest::Command() const
{
    ServiceCommand command = ServiceCommand::Named(kName);
    AddCredentials(command, Account);
    return command;
}

std::optional<VerifyUserRequest> VerifyUserRequest::FromFields(const CommandFields& fields,
                                                               std::string& error)
{
    // The check comes first because a missing field would otherwise read as empty text and pass
    // for a real value.
    if (!Require(fields, {kEmail, kPassword}, error))
        return std::nullopt;
    return VerifyUserRequest{ReadCredentials(fields)};
}

std::string VerifyUserReply::Json() const
{
    return Text(wire::Json{{"result", Verified ? "true" : "false"}});
}

VerifyUserReply VerifyUserReply::Read(const FlatReply& reply)
{
    // Case is ignored here, so "True" counts as verified; a missing member reads as empty text and
    // does not.
    return {text::EqualsIgnoreAsciiCase(reply.Member("result"), "true")};
}

ServiceCommand RecoverPasswordRequest::Command() const
{
    return ServiceCommand::Named(kName).Field(kEmail, Email);
}

std::optional<RecoverPasswordRequest> RecoverPasswordRequest::FromFields(const CommandFields& fields,
                                                                         std::string& error)
{
    if (!Require(fields, {kEmail}, error))
        return std::nullopt;
    return RecoverPasswordRequest{fields.Value(kEmail)};
}

ServiceCommand SetPasswordRequest::Command() const
{
    // This command has always put CMD last; the service reads fields by name.
    return ServiceCommand()
        .Field(kActivationCode, ActivationCode)
        .Field(kPassword, PasswordDigest)
        .Field(kEmail, Email)
        .Field(kCommand, kName);
}

std::optional<SetPasswordRequest> SetPasswordRequest::FromFields(const CommandFields& fields,
                                                                 std::string& error)
{
    if (!Require(fields, {kActivationCode, kPassword, kEmail}, error))
        return std::nullopt;
    // The values are matched to the struct by position: activation code, password digest, e-mail.
    // All three are strings, so a swapped pair would still compile.
    return SetPasswordRequest{fields.Value(kActivationCode), fields.Value(kPassword), fields.Value(kEmail)};
}

std::string AccountChangeReply::Json() const
{
    // The member reports an error, so its value is the opposite of Accepted.
    return Text(wire::Json{{"error", Accepted ? "false" : "true"}});
}

AccountChangeReply AccountChangeReply::Read(const FlatReply& reply)
{
    // Only the exact lower-case text "false" means accepted; "False", or a reply without the
    // member, counts as a refusal.
    return {reply.Member("error") == "false"};
}

} // namespace zorvane::protocol
