#include "client/TDM.h"

#include "protocol/AccountCommands.h"
#include "protocol/PercentEncoding.h"
#include "protocol/ReplyFlattening.h"
#include "protocol/Scrambling.h"
#include "protocol/ServiceEndpoints.h"

#include <botan/hash.h>
#include <botan/hex.h>

namespace zorvane {

TDM::TDM(ServiceHosts hosts, EventLog& log, Prompter& prompter, HttpOptions options)
    : m_hosts(std::move(hosts)), m_log(log), m_prompter(prompter), m_client(std::move(options)),
      m_sha1(Botan::HashFunction::create_or_throw("SHA-1"))
{}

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

std::string TDM::CommandAddress() const
{
    return m_hosts.Current() + protocol::kCommandPath;
}

HttpResponse TDM::Attempt(const std::string& body)
{
    HttpResponse response = m_client.Post(CommandAddress(), body, "application/x-www-form-urlencoded");
    m_lastFailure = response.Completed ? std::string() : response.Error;
    if (!response.Completed && m_lastFailure.empty())
        m_lastFailure = "no response";
    return response;
}

std::string TDM::PostCommand(const std::string& scrambledCommand)
{
    m_log.LogLine("msg", kContactingText);
    const std::string body =
        std::string(protocol::kCommandField) + "=" + protocol::PercentEncode(scrambledCommand);

    HttpResponse response = Attempt(body);
    if (response.Completed)
        return std::move(response.Body);

    if (m_prompter.Ask(kMirrorQuestionId, kMirrorQuestion, {PromptButton::Yes, PromptButton::No}) !=
        PromptButton::Yes)
        return {};

    // The rest of the run stays on the mirror; the settings file is not told.
    m_hosts.UseMirror();
    response = Attempt(body);
    return response.Completed ? std::move(response.Body) : std::string();
}

bool TDM::CheckConnection()
{
    // Any answer will do; the page itself is read and thrown away, however large it is.
    return m_client.Download(m_hosts.Current(), [](std::string_view) { return true; }).Completed;
}

FlatReply TDM::SendCommand(const ServiceCommand& command)
{
    const std::string body = PostCommand(ScrambleText(command.Text()));
    return FlatReply::FromText(FlattenReply(UnscrambleText(body)));
}

std::string TDM::PasswordDigest(std::string_view password)
{
    m_sha1->clear();
    m_sha1->update(reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
    const auto digest = m_sha1->final();
    return Botan::hex_encode(digest.data(), digest.size(), true);
}

std::string TDM::VerifyLoader()
{
    return protocol::VerifyLoaderReply::Read(SendCommand(protocol::VerifyLoaderRequest{}.Command())).Version;
}

bool TDM::VerifyUser(std::string_view email, std::string_view passwordDigest)
{
    // Not SendForAccount: the address as typed is checked before it becomes the account's.
    const protocol::VerifyUserRequest request{{std::string(email), std::string(passwordDigest)}};
    return protocol::VerifyUserReply::Read(SendCommand(request.Command())).Verified;
}

bool TDM::RecoverPassword(std::string_view email)
{
    const protocol::RecoverPasswordRequest request{std::string(email)};
    return protocol::AccountChangeReply::Read(SendCommand(request.Command())).Accepted;
}

bool TDM::SetPassword(std::string_view activationCode, std::string_view passwordDigest,
                      std::string_view email)
{
    const protocol::SetPasswordRequest request{std::string(activationCode), std::string(passwordDigest),
                                               std::string(email)};
    return protocol::AccountChangeReply::Read(SendCommand(request.Command())).Accepted;
}

} // namespace zorvane
