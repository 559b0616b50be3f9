/*
 * Carries out the service's commands over HTTP. An account method builds a request, SendCommand
 * scrambles it and PostCommand posts it through Attempt; the body then comes back unscrambled and
 * flattened into fields, from which the method reads its verdict. A missing response travels the
 * same way as a Failure text rather than an exception. The host in use is shared state: agreeing
 * to the mirror changes it for the requests that follow.
 */
#include "client/TDM.h"

#include "protocol/AccountCommands.h"
#include "protocol/PercentEncoding.h"
#include "protocol/ReplyFlattening.h"
#include "protocol/Scrambling.h"
#include "protocol/ServiceEndpoints.h"

#include <botan/hash.h>
#include <botan/hex.h>

namespace zorvane {

// The log and the prompter are held by reference and must outlive this object. Creating the hash
// throws if SHA-1 is unavailable, so m_sha1 is set once construction succeeds.
TDM::TDM(ServiceHosts hosts, EventLog& log, Prompter& prompter, HttpOptions options)
    : m_hosts(std::move(hosts)), m_log(log), m_prompter(prompter), m_client(std::move(options)),
      m_sha1(Botan::HashFunction::create_or_throw("SHA-1"))
{}

// Defined here because the header only declares Botan::HashFunction, and the unique_ptr needs the
// complete type to delete it.
TDM::~TDM() = default;

std::string TDM::ScrambleText(std::string_view text)
{
    return protocol::ScrambleText(text);
}

std::string TDM::UnscrambleText(std::string_view scrambled)
{
    return protocol::UnscrambleText(scrambled);
}

std::string TDM::FlattenReply(std::string_view serviceReply)
{
    return protocol::FlattenReply(serviceReply);
}

// Put together anew for each request, so a switch of host takes effect with the next one.
std::string TDM::CommandAddress() const
{
    return m_hosts.Current() + protocol::kCommandPath;
}

TDM::PostResult TDM::PostResult::Unanswered(std::string why)
{
    // The reason must not be empty: CommandReply and AccountAnswer take an empty Failure to mean
    // that a response came.
    return {std::nullopt, why.empty() ? std::string("no response") : std::move(why)};
}

TDM::PostResult TDM::Attempt(const std::string& body)
{
    HttpResponse response = m_client.Post(CommandAddress(), body, "application/x-www-form-urlencoded");
    if (response.Completed)
        return PostResult::Response(std::move(response.Body));
    return PostResult::Unanswered(std::move(response.Error));
}

// Makes at most two attempts with the same body. If the second fails as well, its failure is
// returned without asking again.
TDM::PostResult TDM::PostCommand(const std::string& scrambledCommand)
{
    m_log.LogLine("msg", kContactingText);
    const std::string body =
        std::string(protocol::kCommandField) + "=" + protocol::PercentEncode(scrambledCommand);

    PostResult result = Attempt(body);
    if (result.Answered() || !OfferMirror(result.Failure))
        return result;
    // OfferMirror has switched the hosts by now, so this attempt picks up the mirror's address.
    return Attempt(body);
}

std::string TDM::MirrorQuestion(const std::string& failure)
{
    return kUnreachableText + failure + "\n" + kMirrorQuestion;
}

bool TDM::OfferMirror(const std::string& failure)
{
    if (m_prompter.Ask(kMirrorQuestionId, MirrorQuestion(failure), {PromptButton::Yes, PromptButton::No}) !=
        PromptButton::Yes)
        return false;
    m_hosts.UseMirror();
    return true;
}

TDM::Reach TDM::CheckConnection()
{
    // Any answer will do; the page itself is read and thrown away, however large it is.
    HttpResponse response = m_client.Download(m_hosts.Current(), [](std::string_view) { return true; });
    if (response.Completed)
        return {};
    // Reach::Answered tests for an empty text, so a failure without a reason needs one here.
    return {response.Error.empty() ? std::string("no response") : std::move(response.Error)};
}

TDM::CommandReply TDM::SendCommand(const ServiceCommand& command)
{
    PostResult posted = PostCommand(ScrambleText(command.Text()));
    // Returns before the body is read, as it holds no value without a response.
    if (!posted.Answered())
        return {FlatReply(), std::move(posted.Failure)};
    return {FlatReply::FromText(FlattenReply(UnscrambleText(*posted.Body))), {}};
}

std::string TDM::PasswordDigest(std::string_view password)
{
    // One hash object serves all calls, so it is emptied first; otherwise leftover input would
    // change the digest.
    m_sha1->clear();
    m_sha1->update(reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
    const auto digest = m_sha1->final();
    return Botan::hex_encode(digest.data(), digest.size(), true);
}

// Passes on the version alone. When no response came, it is read from empty fields and the reason
// is not reported.
std::string TDM::VerifyLoader()
{
    return protocol::VerifyLoaderReply::Read(SendCommand(protocol::VerifyLoaderRequest{}.Command()).Fields)
        .Version;
}

TDM::AccountAnswer TDM::VerifyUser(std::string_view email, std::string_view passwordDigest)
{
    // Not SendForAccount: the address as typed is checked before it becomes the account's.
    const protocol::VerifyUserRequest request{{std::string(email), std::string(passwordDigest)}};
    CommandReply reply = SendCommand(request.Command());
    // Without a response the verdict is read from empty fields, so Answered() is what tells a
    // refusal from a service that was not reached.
    return {protocol::VerifyUserReply::Read(reply.Fields).Verified, std::move(reply.Failure)};
}

TDM::AccountAnswer TDM::RecoverPassword(std::string_view email)
{
    const protocol::RecoverPasswordRequest request{std::string(email)};
    CommandReply reply = SendCommand(request.Command());
    return {protocol::AccountChangeReply::Read(reply.Fields).Accepted, std::move(reply.Failure)};
}

TDM::AccountAnswer TDM::SetPassword(std::string_view activationCode, std::string_view passwordDigest,
                                    std::string_view email)
{
    // The request takes its values in this order: activation code, digest, e-mail address.
    const protocol::SetPasswordRequest request{std::string(activationCode), std::string(passwordDigest),
                                               std::string(email)};
    CommandReply reply = SendCommand(request.Command());
    return {protocol::AccountChangeReply::Read(reply.Fields).Accepted, std::move(reply.Failure)};
}

} // namespace zorvane
