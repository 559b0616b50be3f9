#include "CommandEndpoint.h"

#include "AccountStore.h"
#include "CatalogueStore.h"
#include "Outbox.h"

#include "protocol/ServiceRequests.h"

namespace zorvane::service {

namespace {

CommandEndpoint::Reply Refusal(std::string message, std::string command = {})
{
    return {std::move(command), protocol::ErrorReply{std::move(message)}.Json(), true};
}

protocol::ReleaseSummary Summary(const ReleaseRecord& release)
{
    protocol::ReleaseSummary summary;
    summary.Id = release.Id;
    summary.Date = release.Date;
    summary.Patch = {release.PatchVid, release.PatchSubVid};
    summary.Type = release.Type;
    summary.Dispatch = release.Dispatch;
    for (size_t i = 0; i < release.Components.size(); ++i)
        summary.Components[i] = {release.Components[i].Vid, release.Components[i].SubVid};
    return summary;
}

protocol::ReleaseDownload Download(const ReleaseRecord& release)
{
    return {release.Id, release.Date, release.Components, release.Type, release.Dispatch};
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
    auto reading = protocol::ReadRequest(commandText);
    if (!reading.Request)
        return Refusal(std::move(reading.Error), std::move(reading.Command));
    Reply reply = std::visit([this](const auto& request) { return Answer(request); }, *reading.Request);
    reply.Command = std::move(reading.Command);
    return reply;
}

CommandEndpoint::Reply CommandEndpoint::Answer(const protocol::VerifyLoaderRequest&)
{
    return {{}, protocol::VerifyLoaderReply{std::string(protocol::kLoaderVersion)}.Json()};
}

CommandEndpoint::Reply CommandEndpoint::Answer(const protocol::VerifyUserRequest& request)
{
    return {{}, protocol::VerifyUserReply{Verify(request.Account)}.Json()};
}

CommandEndpoint::Reply CommandEndpoint::Answer(const protocol::RecoverPasswordRequest& request)
{
    // The same answer for every address: the reply must not tell which accounts exist.
    if (const auto code = m_accounts.IssueActivationCode(request.Email))
        m_outbox.Send(AccountStore::NormaliseEmail(request.Email), "Your Zorvane activation code",
                      RecoveryMail(*code));
    return {{}, protocol::AccountChangeReply{true}.Json()};
}

CommandEndpoint::Reply CommandEndpoint::Answer(const protocol::SetPasswordRequest& request)
{
    const bool set = m_accounts.SetPassword(request.ActivationCode, request.PasswordDigest, request.Email);
    return {{}, protocol::AccountChangeReply{set}.Json()};
}

CommandEndpoint::Reply CommandEndpoint::Answer(const protocol::GetVersionsRequest& request)
{
    protocol::GetVersionsReply versions;
    if (Verify(request.Account)) {
        for (const auto& release : m_catalogue.Releases())
            versions.Versions.push_back(Summary(release));
    }
    return {{}, versions.Json()};
}

CommandEndpoint::Reply CommandEndpoint::Answer(const protocol::GetVersionRequest& request)
{
    protocol::GetVersionReply version;
    if (Verify(request.Account)) {
        const auto release = m_catalogue.Release(request.Version);
        if (release && release->Dispatch == request.Dispatch)
            version.Version.push_back(Download(*release));
    }
    return {{}, version.Json()};
}

CommandEndpoint::Reply CommandEndpoint::Answer(const protocol::GetModulesRequest& request)
{
    return Modules(request.Account, std::nullopt);
}

CommandEndpoint::Reply CommandEndpoint::Answer(const protocol::GetModulesByDateRequest& request)
{
    if (!CatalogueStore::IsDate(request.UpToDate))
        return Refusal("TOD is not a date of the form yyyy-mm-dd");
    return Modules(request.Account, request.UpToDate);
}

CommandEndpoint::Reply CommandEndpoint::Modules(const protocol::Credentials& account,
                                                const std::optional<std::string>& upToDate)
{
    protocol::ModulesReply modules;
    if (Verify(account))
        modules.Modules = m_catalogue.Modules(upToDate);
    return {{}, modules.Json()};
}

bool CommandEndpoint::Verify(const protocol::Credentials& account)
{
    return m_accounts.Verify(account.Email, account.PasswordDigest);
}

} // namespace zorvane::service
