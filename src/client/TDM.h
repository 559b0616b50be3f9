#pragma once

#include "client/HttpClient.h"
#include "client/ServiceHosts.h"
#include "protocol/FlatReply.h"
#include "protocol/ServiceCommand.h"
#include "session/EventLog.h"
#include "session/Prompter.h"
#include "session/Settings.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Botan {
class HashFunction;
}

namespace zorvane {

// The data module: home of every service operation. One instance lives for the whole run and is
// used from the window thread only.
class TDM
{
public:
    static constexpr const char* kMirrorQuestionId = "mirror";
    static constexpr const char* kMirrorQuestion =
        "Cannot connect to application server. Do you want to try the mirror site?";
    static constexpr const char* kContactingText = "Contacting the application server..";
    // Before the reason, wherever a command got no response.
    static constexpr const char* kUnreachableText = "Cannot reach the application server: ";

    // `options` carries the extra CA file (ProgramContext::CaBundle) and the transport limits.
    TDM(ServiceHosts hosts, EventLog& log, Prompter& prompter, HttpOptions options = {});
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    static std::string ScrambleText(std::string_view text);
    static std::string UnscrambleText(std::string_view scrambled);
    // Throws ReplyError when the reply is not a JSON object.
    static std::string FlattenReply(std::string_view serviceReply);

    // One posted command: the response body, or why no response came.
    struct PostResult
    {
        std::optional<std::string> Body; // set when a response came
        std::string Failure;             // why none came; empty when one did

        bool Answered() const { return Body.has_value(); }
        static PostResult Response(std::string body) { return {std::move(body), {}}; }
        static PostResult Unanswered(std::string why);
    };

    // Posts the scrambled command to the current base address; on failure offers the mirror.
    PostResult PostCommand(const std::string& scrambledCommand);

    // Whether the current base address answered a GET at all, and why not.
    struct Reach
    {
        std::string Failure; // empty when it answered

        bool Answered() const { return Failure.empty(); }
    };

    // No log, no question, no mirror.
    Reach CheckConnection();

    // The mirror question, with the reason the current host gave no response. On Yes the rest of
    // the run stays on the mirror; the settings file is not told.
    bool OfferMirror(const std::string& failure);
    static std::string MirrorQuestion(const std::string& failure);

    // What one command came to: the reply's fields, or why no response came.
    struct CommandReply
    {
        FlatReply Fields;    // empty when no response came
        std::string Failure; // why none came; empty when one did

        bool Answered() const { return Failure.empty(); }
    };

    // The five request steps every command takes: build, scramble, post, unscramble, flatten.
    // A reply that is not a JSON object throws ReplyError, a value that cannot be sent throws
    // CommandError.
    CommandReply SendCommand(const ServiceCommand& command);

    // A command for the account of the settings: the one place that adds its e-mail address and
    // digest to a request.
    template <class Request> CommandReply SendForAccount(const Settings& account, Request request)
    {
        request.Account = {account.AccountEmail, account.AccountPassword};
        return SendCommand(request.Command());
    }

    // SHA-1 of the password's bytes as 40 upper-case hex digits; the only form ever stored or sent.
    std::string PasswordDigest(std::string_view password);

    // An account command's verdict, or why the service gave none.
    struct AccountAnswer
    {
        bool Accepted = false;
        std::string Failure; // why no response came; empty when one did

        bool Answered() const { return Failure.empty(); }
    };

    std::string VerifyLoader();
    AccountAnswer VerifyUser(std::string_view email, std::string_view passwordDigest);
    AccountAnswer RecoverPassword(std::string_view email);
    AccountAnswer SetPassword(std::string_view activationCode, std::string_view passwordDigest,
                              std::string_view email);

    // The base addresses every request goes to; the main window's mirror button switches them.
    ServiceHosts& Hosts() { return m_hosts; }
    const ServiceHosts& Hosts() const { return m_hosts; }

    // A client with the same settings and the same connections, for the downloaders.
    HttpClient NewHttpClient() const { return m_client; }

private:
    std::string CommandAddress() const;
    PostResult Attempt(const std::string& body);

    ServiceHosts m_hosts;
    EventLog& m_log;
    Prompter& m_prompter;
    HttpClient m_client;
    std::unique_ptr<Botan::HashFunction> m_sha1;
};

} // namespace zorvane
