#pragma once

#include "protocol/AccountCommands.h"
#include "protocol/ServiceCommand.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane {
class FlatReply;
}

namespace zorvane::protocol {

class CommandFields;

// One published version of a module.
struct ModuleRelease
{
    std::string Name;
    std::string Type; // with its generation suffix: "release-3"
    std::string Version;
    std::string Date;
    std::string Passphrase;
    std::string Location; // relative to the installation; may hold "[%instance%]"
    std::string Kind;     // "File" for a single-file module, "Folder" otherwise
    // SHA-256 of the plain ZIP archive in hex, and the publisher's signature (see SignedText.h);
    // each empty when the service sends none.
    std::string Sha256;
    std::string Signature;
    // Bytes of the plain ZIP archive in decimal, signed with the rest; empty when not sent.
    std::string Size;
    bool operator==(const ModuleRelease&) const = default;
};

// "getmodules": every module version offered to the account.
struct GetModulesRequest
{
    static constexpr std::string_view kName = "getmodules";
    Credentials Account;
    ServiceCommand Command() const;
    static std::optional<GetModulesRequest> FromFields(const CommandFields& fields, std::string& error);
    bool operator==(const GetModulesRequest&) const = default;
};

// "getmodulesbydate": the module versions published up to a day.
struct GetModulesByDateRequest
{
    static constexpr std::string_view kName = "getmodulesbydate";
    Credentials Account;
    std::string UpToDate; // "yyyy-mm-dd"; the service refuses anything else
    ServiceCommand Command() const;
    static std::optional<GetModulesByDateRequest> FromFields(const CommandFields& fields, std::string& error);
    bool operator==(const GetModulesByDateRequest&) const = default;
};

// The answer to both.
struct ModulesReply
{
    // One per item of the flattened reply, in order: a plain member of the reply object reads
    // as a module without members.
    std::vector<ModuleRelease> Modules;
    std::string Json() const;
    static ModulesReply Read(const FlatReply& reply);
    bool operator==(const ModulesReply&) const = default;
};

} // namespace zorvane::protocol
