/*
 * Turns a command text into a typed request, answers it and gives back JSON with what the caller
 * needs for its log and a retry delay. Handle parses the text and picks the Answer overload by the
 * request's type. Commands that carry credentials pass through Verify, which asks the throttle
 * before the account store and reports the outcome back to the throttle. Denied credentials are no
 * error: they give a normal reply of the same shape, with false or an empty list in it.
 */
#include "CommandEndpoint.h"

#include "AccountStore.h"
#include "CatalogueStore.h"
#include "Outbox.h"
#include "Throttle.h"

#include "protocol/ServiceRequests.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zorvane::service {

namespace {

// Gives {"error": message} and marks the reply as refused. The command name stays empty when the
// caller leaves it to Handle to fill in.
CommandEndpoint::Reply Refusal(std::string message, std::string command = {})
{
    return {std::move(command), protocol::ErrorReply{std::move(message)}.Json(), true};
}

std::string TooMany(int64_t wait)
{
    // At least 1, so that a wait rounded down to 0 does not read "wait 0 s".
    return "too many attempts, wait " + std::to_string(std::max<int64_t>(wait, 1)) + " s";
}

// A JSON text, not an object: the installer reads no member from it and shows it as a refusal.
CommandEndpoint::Reply Throttled(int64_t wait)
{
    // dump() of a string gives a quoted JSON text, such as "too many attempts, wait 15 s" with its
    // quotes. RetryAfter has the same lower bound as the message, so both name the same number.
    return {{}, nlohmann::json(TooMany(wait)).dump(), true, std::max<int64_t>(wait, 1)};
}

// Carries only what a version list shows: ids, dates and version numbers. File ids, keys and
// hashes stay out; they are for the download reply to a single chosen release.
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

// Lines end in CR LF, as mail requires. The terms of the code are plain wording here, so a change
// to its lifetime or its single use must be made in this text as well.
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

// Keeps references only, so all four objects must outlive the endpoint.
CommandEndpoint::CommandEndpoint(AccountStore& accounts, CatalogueStore& catalogue, Outbox& outbox,
                                 Throttle& throttle)
    : m_accounts(accounts), m_catalogue(catalogue), m_outbox(outbox), m_throttle(throttle)
{}

CommandEndpoint::Reply CommandEndpoint::Handle(std::string_view commandText, std::string_view client)
{
    auto reading = protocol::ReadRequest(commandText);
    // A text that cannot be read never reaches an Answer. The name, if it was recognised, still
    // goes along for the log.
    if (!reading.Request)
        return Refusal(std::move(reading.Error), std::move(reading.Command));
    // The variant's current type selects the overload at compile time: a new request type without
    // its own Answer does not build.
    Reply reply =
        std::visit([this, client](const auto& request) { return Answer(request, client); }, *reading.Request);
    // The Answer methods leave Command empty; it is set here once for all of them, throttled
    // replies included.
    reply.Command = std::move(reading.Command);
    return reply;
}

CommandEndpoint::Reply CommandEndpoint::Answer(const protocol::VerifyLoaderRequest&, std::string_view)
{
    // Needs no account, so it goes past the throttle.
    return {{}, protocol::VerifyLoaderReply{std::string(protocol::kLoaderVersion)}.Json()};
}

CommandEndpoint::Reply CommandEndpoint::Answer(const protocol::VerifyUserRequest& request,
                                               std::string_view client)
{
    const auto verification = Verify(request.Account, client);
    if (verification.Outcome == Verdict::Throttled)
        return Throttled(verification.RetryAfter);
    return {{}, protocol::VerifyUserReply{verification.Outcome == Verdict::Granted}.Json()};
}

CommandEndpoint::Reply CommandEndpoint::Answer(const protocol::RecoverPasswordRequest& request,
                                               std::string_view client)
{
    // The same answer for every address and past the mail quota too: the reply must not tell
    // which accounts exist, and a flood of requests only costs the sender.
    const std::string email = AccountStore::NormaliseEmail(request.Email);
    // The quota is taken before a code is issued: past it, no new code is made. An address that
    // gets no code uses up quota all the same.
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
    // Activation codes are counted as their own kind of check, apart from log-ons, so that
    // guessing codes is slowed down as well.
    auto attempt = m_throttle.Begin(Throttle::Check::Activation, email, client, request.ActivationCode);
    if (!attempt.Allowed()) {
        // setpsw's own refusal ("error" is not "false"), with the wait in it.
        Reply refusal = Refusal(TooMany(attempt.WaitSeconds()));
        refusal.RetryAfter = std::max<int64_t>(attempt.WaitSeconds(), 1);
        return refusal;
    }
    // False covers each reason for which the store did not set the password; the client is not
    // told which one it was.
    const bool set = m_accounts.SetPassword(request.ActivationCode, request.PasswordDigest, request.Email);
    if (set)
        m_throttle.Succeeded(attempt);
    else
        m_throttle.Failed(attempt);
    // A wrong code is an ordinary false reply, not a refusal, so Refused stays unset.
    return {{}, protocol::AccountChangeReply{set}.Json()};
}

CommandEndpoint::Reply CommandEndpoint::Answer(const protocol::GetVersionsRequest& request,
                                               std::string_view client)
{
    const auto verification = Verify(request.Account, client);
    if (verification.Outcome == Verdict::Throttled)
        return Throttled(verification.RetryAfter);
    protocol::GetVersionsReply versions;
    // A denied account gets the empty list, exactly like an empty catalogue; only the throttled
    // case above looks different.
    if (verification.Outcome == Verdict::Granted) {
        for (const auto& release : m_catalogue.Releases())
            versions.Versions.push_back(Summary(release));
    }
    return {{}, versions.Json()};
}

CommandEndpoint::Reply CommandEndpoint::Answer(const protocol::GetVersionRequest& request,
                                               std::string_view client)
{
    const auto verification = Verify(request.Account, client);
    if (verification.Outcome == Verdict::Throttled)
        return Throttled(verification.RetryAfter);
    protocol::GetVersionReply version;
    if (verification.Outcome == Verdict::Granted) {
        const auto release = m_catalogue.Release(request.Version);
        // The id alone is not enough. A release whose Dispatch is "beta", asked for with "std",
        // gives the same empty list as an unknown id.
        if (release && release->Dispatch == request.Dispatch)
            version.Version.push_back(release->Download());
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
    // Checked before the credentials, so a malformed date costs no log-on attempt. The catalogue
    // compares dates as texts, which is only right for this form: "2026-3-1" would sort after
    // "2026-12-01".
    if (!CatalogueStore::IsDate(request.UpToDate))
        return Refusal("TOD is not a date of the form yyyy-mm-dd");
    return Modules(request.Account, request.UpToDate, client);
}

CommandEndpoint::Reply CommandEndpoint::Modules(const protocol::Credentials& account,
                                                const std::optional<std::string>& upToDate,
                                                std::string_view client)
{
    const auto verification = Verify(account, client);
    if (verification.Outcome == Verdict::Throttled)
        return Throttled(verification.RetryAfter);
    protocol::ModulesReply modules;
    if (verification.Outcome == Verdict::Granted)
        modules.Modules = m_catalogue.Modules(upToDate);
    return {{}, modules.Json()};
}

// Catalogue commands carry the credentials too, so they are guarded like a log-on: otherwise
// they would be a way round it.
CommandEndpoint::Verification CommandEndpoint::Verify(const protocol::Credentials& account,
                                                      std::string_view client)
{
    // The throttle counts under the normalised address, the same form that the password commands
    // use for it.
    const std::string email = AccountStore::NormaliseEmail(account.Email);
    // Every attempt allowed here must end in Failed or Succeeded below; a new return path in
    // between would leave it uncounted.
    auto attempt = m_throttle.Begin(Throttle::Check::Logon, email, client, account.PasswordDigest);
    if (!attempt.Allowed())
        return {Verdict::Throttled, attempt.WaitSeconds()};
    // Counted only once it is known: a request that dies before (a lost database, a killed
    // process) counts nothing.
    if (!m_accounts.Verify(account.Email, account.PasswordDigest)) {
        m_throttle.Failed(attempt);
        return {Verdict::Denied, 0};
    }
    m_throttle.Succeeded(attempt);
    return {Verdict::Granted, 0};
}

} // namespace zorvane::service
