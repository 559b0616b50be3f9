#include "CommandEndpoint.h"

#include "AccountStore.h"
#include "CatalogueStore.h"
#include "CommandFields.h"
#include "Outbox.h"

#include "common/Text.h"

#include <nlohmann/json.hpp>

#include <array>

namespace zorvane::service {

namespace {

using Json = nlohmann::ordered_json;

struct CommandForm
{
    std::string_view Name;
    std::vector<std::string_view> Fields; // required besides CMD
};

const std::array<CommandForm, 8>& Commands()
{
    static const std::array<CommandForm, 8> commands = {{
        {"verifyloader", {}},
        {"verifyuser", {"EMA", "PSW"}},
        {"recoverpsw", {"EMA"}},
        {"setpsw", {"USR", "PSW", "EMA"}},
        {"getversions", {"EMA", "PSW"}},
        {"getversion", {"EMA", "PSW", "VER", "DSP"}},
        {"getmodules", {"EMA", "PSW"}},
        {"getmodulesbydate", {"EMA", "PSW", "TOD"}},
    }};
    return commands;
}

std::string Text(const Json& reply)
{
    // Values come from the store and are ours, but a stray byte must not throw mid-request.
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

CommandEndpoint::Reply Refusal(std::string_view message, std::string command = {})
{
    return {std::move(command), Text(Json{{"error", message}}), true};
}

Json ReleaseSummary(const ReleaseRecord& release)
{
    Json record;
    record["deploy_id"] = release.Id;
    record["deploy_date"] = release.Date;
    for (size_t i = 0; i < ReleaseRecord::kComponents.size(); ++i) {
        const std::string prefix = "zorv_" + std::string(ReleaseRecord::kComponents[i]);
        record[prefix + "_vid"] = release.Components[i].Vid;
        record[prefix + "_subvid"] = release.Components[i].SubVid;
    }
    record["zorv_patch_vid"] = release.PatchVid;
    record["zorv_patch_subvid"] = release.PatchSubVid;
    record["zorv_version_type"] = release.Type;
    record["zorv_dispatch"] = release.Dispatch;
    return record;
}

Json ReleaseDownloads(const ReleaseRecord& release)
{
    Json record;
    record["deploy_id"] = release.Id;
    record["deploy_date"] = release.Date;
    for (size_t i = 0; i < ReleaseRecord::kComponents.size(); ++i) {
        const std::string prefix = "zorv_" + std::string(ReleaseRecord::kComponents[i]);
        record[prefix + "_fileid"] = release.Components[i].FileId;
        record[prefix + "_vid"] = release.Components[i].Vid;
        record[prefix + "_subvid"] = release.Components[i].SubVid;
        record[prefix + "_key"] = release.Components[i].Key;
    }
    record["zorv_version_type"] = release.Type;
    record["zorv_dispatch"] = release.Dispatch;
    return record;
}

Json ModuleJson(const ModuleRecord& module)
{
    Json record;
    record["module_name"] = module.Name;
    record["module_version_type"] = module.Type;
    record["module_ver"] = module.Version;
    record["module_dt"] = module.Date;
    record["passphrase"] = module.Passphrase;
    record["module_location"] = module.Location;
    record["file_or_folder"] = module.Kind;
    return record;
}

std::string RecoveryMail(std::string_view code)
{
    return "Someone, probably you, asked to set a new password for your Zorvane account.\r\n"
           "\r\n"
           "Activation code: " +
           std::string(code) +
           "\r\n"
           "\r\n"
           "Enter it with your new password on the page \"Reactivate your account\" of the installer's\r\n"
           "log-on window. The code works once and expires within an hour. If you did not ask for it,\r\n"
           "ignore this mail: your password stays as it is.\r\n";
}

} // namespace

CommandEndpoint::CommandEndpoint(AccountStore& accounts, CatalogueStore& catalogue, Outbox& outbox)
    : m_accounts(accounts), m_catalogue(catalogue), m_outbox(outbox)
{}

CommandEndpoint::Reply CommandEndpoint::Handle(std::string_view commandText)
{
    if (commandText.empty())
        return Refusal("empty command");
    std::string problem;
    const auto fields = CommandFields::Parse(commandText, problem);
    if (!fields)
        return Refusal(problem);
    if (!fields->Has("CMD"))
        return Refusal("missing command (CMD)");
    const std::string name = fields->Value("CMD");
    const CommandForm* form = nullptr;
    for (const auto& candidate : Commands()) {
        if (text::EqualsIgnoreAsciiCase(candidate.Name, name))
            form = &candidate;
    }
    if (!form)
        return Refusal("unknown command");
    Reply reply;
    reply.Command = std::string(form->Name);
    for (auto field : form->Fields) {
        if (!fields->Has(field))
            return Refusal("missing field " + std::string(field), reply.Command);
    }

    const std::string command = reply.Command;
    const std::string email = fields->Value("EMA");
    const std::string digest = fields->Value("PSW");

    if (command == "verifyloader") {
        reply.Json = Text(Json{{"version", kAcceptedLoaderVersion}});
    } else if (command == "verifyuser") {
        reply.Json = Text(Json{{"result", m_accounts.Verify(email, digest) ? "true" : "false"}});
    } else if (command == "recoverpsw") {
        // The same answer for every address: the reply must not tell which accounts exist.
        if (const auto code = m_accounts.IssueActivationCode(email))
            m_outbox.Send(AccountStore::NormaliseEmail(email), "Your Zorvane activation code",
                          RecoveryMail(*code));
        reply.Json = Text(Json{{"error", "false"}});
    } else if (command == "setpsw") {
        const bool set = m_accounts.SetPassword(fields->Value("USR"), digest, email);
        reply.Json = Text(Json{{"error", set ? "false" : "true"}});
    } else if (command == "getversions") {
        Json versions = Json::array();
        if (m_accounts.Verify(email, digest)) {
            for (const auto& release : m_catalogue.Releases())
                versions.push_back(ReleaseSummary(release));
        }
        reply.Json = Text(Json{{"versions", versions}});
    } else if (command == "getversion") {
        Json version = Json::array();
        if (m_accounts.Verify(email, digest)) {
            const auto release = m_catalogue.Release(fields->Value("VER"));
            if (release && release->Dispatch == fields->Value("DSP"))
                version.push_back(ReleaseDownloads(*release));
        }
        reply.Json = Text(Json{{"version", version}});
    } else { // getmodules, getmodulesbydate
        std::optional<std::string> upToDate;
        if (command == "getmodulesbydate") {
            upToDate = fields->Value("TOD");
            if (!CatalogueStore::IsDate(*upToDate))
                return Refusal("TOD is not a date of the form yyyy-mm-dd", reply.Command);
        }
        Json modules = Json::array();
        if (m_accounts.Verify(email, digest)) {
            for (const auto& module : m_catalogue.Modules(upToDate))
                modules.push_back(ModuleJson(module));
        }
        reply.Json = Text(Json{{"modules", modules}});
    }
    return reply;
}

} // namespace zorvane::service
