/*
 * Converts the two module list commands and their common reply between structs and wire text. Both
 * requests carry the account's credentials, and the second adds a date. On the way back, Json()
 * writes one object per module into an array, and Read() rebuilds the modules from the records of
 * the flattened reply. Both use the same member names, so a name changed for one changes for the
 * other.
 */
#include "protocol/ModuleCommands.h"

#include "protocol/FlatReply.h"
#include "protocol/SignedText.h"
#include "protocol/WireFields.h"

namespace zorvane::protocol {

using namespace wire;

namespace {

// These names are part of the wire format: the installer and the service must agree on them.
constexpr const char* kModuleName = "module_name";
constexpr const char* kModuleType = "module_version_type";
constexpr const char* kModuleVersion = "module_ver";
constexpr const char* kModuleDate = "module_dt";
constexpr const char* kPassphrase = "passphrase";
constexpr const char* kLocation = "module_location";
constexpr const char* kKind = "file_or_folder";

} // namespace

ServiceCommand GetModulesRequest::Command() const
{
    ServiceCommand command = ServiceCommand::Named(kName);
    AddCredentials(command, Account);
    return command;
}

std::optional<GetModulesRequest> GetModulesRequest::FromFields(const CommandFields& fields,
                                                               std::string& error)
{
    if (!Require(fields, {kEmail, kPassword}, error))
        return std::nullopt;
    return GetModulesRequest{ReadCredentials(fields)};
}

ServiceCommand GetModulesByDateRequest::Command() const
{
    ServiceCommand command = ServiceCommand::Named(kName);
    AddCredentials(command, Account);
    // The date follows the command name and the credentials.
    return command.Field(kUpToDate, UpToDate);
}

std::optional<GetModulesByDateRequest> GetModulesByDateRequest::FromFields(const CommandFields& fields,
                                                                           std::string& error)
{
    if (!Require(fields, {kEmail, kPassword, kUpToDate}, error))
        return std::nullopt;
    // The date is passed on as received; its format is not checked here.
    return GetModulesByDateRequest{ReadCredentials(fields), fields.Value(kUpToDate)};
}

std::string ModulesReply::Json() const
{
    // Created as an array from the start, so that a reply without modules still holds an array.
    wire::Json modules = wire::Json::array();
    for (const auto& module : Modules) {
        wire::Json record;
        record[kModuleName] = module.Name;
        record[kModuleType] = module.Type;
        record[kModuleVersion] = module.Version;
        record[kModuleDate] = module.Date;
        record[kPassphrase] = module.Passphrase;
        record[kLocation] = module.Location;
        record[kKind] = module.Kind;
        // Only when there is one: a row without them reads as it always did.
        if (!module.Sha256.empty())
            record[std::string(kModuleDigestMember)] = module.Sha256;
        if (!module.Size.empty())
            record[std::string(kModuleSizeMember)] = module.Size;
        if (!module.Signature.empty())
            record[std::string(kModuleSignatureMember)] = module.Signature;
        modules.push_back(std::move(record));
    }
    return Text(wire::Json{{"modules", modules}});
}

// Keeps one entry per record even when none of the members is found; the caller has to allow for
// entries with empty names.
ModulesReply ModulesReply::Read(const FlatReply& reply)
{
    ModulesReply read;
    for (const auto& record : reply.Records()) {
        // Filled by position, so the order must follow the fields of ModuleRelease: digest,
        // signature, size. Json() writes the size before the signature, which does no harm there
        // because members are found by name. All fields are strings, so the compiler would not
        // notice a swap.
        read.Modules.push_back({record.Member(kModuleName), record.Member(kModuleType),
                                record.Member(kModuleVersion), record.Member(kModuleDate),
                                record.Member(kPassphrase), record.Member(kLocation), record.Member(kKind),
                                record.Member(kModuleDigestMember), record.Member(kModuleSignatureMember),
                                record.Member(kModuleSizeMember)});
    }
    return read;
}

} // namespace zorvane::protocol
