#include "CommandEndpoint.h"

#include "AccountStore.h"
#include "CatalogueStore.h"
#include "Outbox.h"
#include "Throttle.h"

#include "protocol/ServiceRequests.h"

namespace zorvane::service {

namespace {

CommandEndpoint::Reply Refusal(std::string message, std::string command = {})
{
    return {std::move(command), protocol::ErrorReply{std::move(message)}.Json(), true};
}

constexpr std::string_view kTooMany = "too many attempts, try again later";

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

CommandEndpoint::CommandEndpoint(AccountStore& accounts, CatalogueStore& catalogue, Outbox& outbox,
                                 Throttle& throttle)
    : m_accounts(accounts), m_catalogue(catalogue), m_outbox(outbox), m_throttle(throttle)
{}

CommandEndpoint::Reply CommandEndpoint::Handle(std::string_view commandText, std::string_view client)
{
    auto reading = protocol::ReadRequest(commandText);
    if (!reading.Request)
        return Refusal(std::move(reading.Error), std::move(reading.Command));
    Reply reply =
        std::visit([this, client](const auto& request) { return Answer(request, client); }, *reading.Request);
    reply.Command = std::move(reading.Command);
    return reply;
}

CommandEndpoint::Reply CommandEndpoint::Answer(const protocol::VerifyLoaderRequest&, std::string_view)
{
    return {{}, protocol::VerifyLoaderReply{std::string(protocol::kLoaderVersion)}.Json()};
}

CommandEndpoint::Reply CommandEndpoint::Answer(const protocol::VerifyUserRequest& request,
                                               std::string_view client)
{
    const Verdict verdict = Verify(request.Account, client);
    if (verdict == Verdict::Throttled)
        return Refusal(std::string(kTooMany));
    return {{}, protocol::VerifyUserReply{verdict == Verdict::Granted}.Json()};
}

CommandEndpoint::Reply CommandEndpoint::Answer(const protocol::RecoverPasswordRequest& request,
                                               std::string_view client)
{
    // The same answer for every address and past the mail quota too: the reply must not tell
    // which accounts exist, and a flood of requests only costs the sender.
    const std::string email = AccountStore::NormaliseEmail(request.Email);
    if (m_throttle.TakeMail(email, client)) {
        if (const auto code = m_accounts.IssueActivationCode(email))
            m_outbox.Send(email, "Your Zorvane activation code", RecoveryMail(*code));
    }
    return {{}, protocol::AccountChangeReply{true}.Json()};
}

CommandEndpoint::Reply CommandEndpoint::Answer(const protocol::SetPasswordRequest& request,
                                               std::string_view client)
{
    const std::string email = AccountStore::NormaliseEmail(request.Email);
    if (!m_throttle.Begin(Throttle::Check::Activation, email, client))
        return Refusal(std::string(kTooMany));
    const bool set = m_accounts.SetPassword(request.ActivationCode, request.PasswordDigest, request.Email);
    if (set)
        m_throttle.Succeeded(Throttle::Check::Activation, email, client);
    return {{}, protocol::AccountChangeReply{set}.Json()};
}

CommandEndpoint::Reply CommandEndpoint::Answer(const protocol::GetVersionsRequest& request,
                                               std::string_view client)
{
    const bool granted = Verify(request.Account, client) == Verdict::Granted;
    protocol::GetVersionsReply versions;
    if (granted) {
        for (const auto& release : m_catalogue.Releases())
            versions.Versions.push_back(Summary(release));
    }
    return {{}, versions.Json()};
}

CommandEndpoint::Reply CommandEndpoint::Answer(const protocol::GetVersionRequest& request,
                                               std::string_view client)
{
    const bool granted = Verify(request.Account, client) == Verdict::Granted;
    protocol::GetVersionReply version;
    if (granted) {
        const auto release = m_catalogue.Release(request.Version);
        if (release && release->Dispatch == request.Dispatch)
            version.Version.push_back(Download(*release));
    }
    return {{}, version.Json()};
}

CommandEndpoint::Reply CommandEndpoint::Answer(const protocol::GetModulesRequest& request,
                                               std::string_view client)
{
    return Modules(request.Account, std::nullopt, client);
}

CommandEndpoint::Reply CommandEndpoint::Answer(const protocol::GetModulesByDateRequest& request,
                                               std::string_view client)
{
    if (!CatalogueStore::IsDate(request.UpToDate))
        return Refusal("TOD is not a date of the form yyyy-mm-dd");
    return Modules(request.Account, request.UpToDate, client);
}

CommandEndpoint::Reply CommandEndpoint::Modules(const protocol::Credentials& account,
                                                const std::optional<std::string>& upToDate,
                                                std::string_view client)
{
    const bool granted = Verify(account, client) == Verdict::Granted;
    protocol::ModulesReply modules;
    if (granted)
        modules.Modules = m_catalogue.Modules(upToDate);
    return {{}, modules.Json()};
}

// Catalogue commands carry the credentials too, so they are guarded like a log-on: otherwise
// they would be a way round it. A throttled one gets the empty catalogue of wrong credentials:
// the installer would read an error object as one record with empty members.
CommandEndpoint::Verdict CommandEndpoint::Verify(const protocol::Credentials& account,
                                                 std::string_view client)
{
    const std::string email = AccountStore::NormaliseEmail(account.Email);
    if (!m_throttle.Begin(Throttle::Check::Logon, email, client))
        return Verdict::Throttled;
    if (!m_accounts.Verify(account.Email, account.PasswordDigest))
        return Verdict::Denied;
    m_throttle.Succeeded(Throttle::Check::Logon, email, client);
    return Verdict::Granted;
}

} // namespace zorvane::service
