/*
 * Drives TDM over real HTTPS against a scripted local service and checks what is sent, how replies
 * are read and what happens when no answer comes. A command is scrambled and posted to the current
 * host; if that fails, the prompter asks about the mirror, and a yes switches hosts and sends
 * again. The host choice lives in the TDM and outlasts the call, so later calls in a test depend
 * on earlier answers. Replies and prompt answers must be scripted before the call that uses them.
 * The log sink shows how many commands were started.
 */
#include "client/TDM.h"
#include "common/Errors.h"
#include "support/ScriptedPrompter.h"
#include "support/ScriptedService.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>

namespace zorvane {
namespace {

using Lines = std::vector<std::string>;

// Logged once for a command, even when it is sent again to the mirror; CheckConnection does not
// log it.
const std::string kContacting = "msg => Contacting the application server..";
// SHA-1 of "secret" in upper-case hex, which the PasswordDigest test confirms.
const std::string kSecretDigest = "E5937D08C6B48E1212D1437483308CBA6F117DF9";

// A loopback address with an unused port: requests fail while connecting, without leaving the
// machine.
std::string RefusedBase()
{
    return "https://127.0.0.1:" + std::to_string(test::UnusedLocalPort()) + "/";
}

// GoogleTest builds a new fixture for each test, so host choice, prompts and recorded requests
// start afresh.
class TDMTest : public ::testing::Test
{
protected:
    TDMTest() { UseHosts(m_service.Base("/"), m_service.Base("/mirror/")); }

    // Replacing the whole object also returns to the primary, because a ServiceHosts built from
    // two addresses starts there.
    void UseHosts(const std::string& primary, const std::string& mirror)
    {
        m_tdm.Hosts() = ServiceHosts(primary, mirror);
    }

    // The path prefix tells which host a command reached, as primary and mirror are the same
    // server: "/" or "/mirror/".
    std::vector<std::string> Prefixes() const
    {
        std::vector<std::string> prefixes;
        for (const auto& received : m_service.Commands())
            prefixes.push_back(received.Prefix);
        return prefixes;
    }

    // Declaration order matters: the log needs the folder and the sink, and m_tdm needs the log,
    // the prompter and the service's CA file, so it comes last and is destroyed first.
    test::TempFolder m_folder;
    BufferLogSink m_sink;
    EventLog m_log{m_folder.Path(), &m_sink};
    test::ScriptedPrompter m_prompter;
    test::ScriptedService m_service;
    // Without the service's CA file, every connection to it would fail certificate checking.
    TDM m_tdm{ServiceHosts(), m_log, m_prompter, HttpOptions{m_service.CaFile().string()}};
};

TEST_F(TDMTest, PostsThePercentEncodedScrambledCommand)
{
    m_service.Reply("verifyuser", R"({"result":"true"})");
    const auto answer = m_tdm.VerifyUser("ada@example.org", kSecretDigest);
    EXPECT_TRUE(answer.Accepted);
    EXPECT_TRUE(answer.Answered());

    const auto requests = m_service.Server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "POST");
    EXPECT_EQ(requests[0].Path, "/zorvaneapi/zorvapi.php");
    EXPECT_EQ(requests[0].ContentType, "application/x-www-form-urlencoded");
    // Worked out by hand: "+", "/" and "=" of the Base64 text must travel escaped.
    EXPECT_EQ(requests[0].Body,
              "cmd=GRceZyw%2FKDM8Iy8pPyhhHxcbZzs%2BOxo%2FIjs3KjY%2FdDUoPWEKCQ1nH28fYxwbaxgbaWsfGR5r"
              "Gx9ibhxtbxkbGxtubW4caRtsbGkcam8cbg%3D%3D");
    EXPECT_EQ(m_sink.Lines(), Lines{kContacting});
}

TEST_F(TDMTest, CommandTextsAndFieldOrder)
{
    // No replies are scripted and the results are ignored; only the recorded command texts count.
    m_tdm.VerifyLoader();
    m_tdm.VerifyUser(" ada@example.org ", kSecretDigest);
    m_tdm.RecoverPassword("ada@example.org");
    m_tdm.SetPassword("X7-code", kSecretDigest, "ada@example.org");

    std::vector<std::string> commands;
    for (const auto& received : m_service.Commands())
        commands.push_back(received.Command);
    // The spaces around the address must survive, as values are not trimmed. The order is fixed
    // for each command: setpsw puts CMD last, the others put it first.
    EXPECT_EQ(commands, (std::vector<std::string>{
                            "CMD=verifyloader",
                            "CMD=verifyuser;EMA= ada@example.org ;PSW=" + kSecretDigest,
                            "CMD=recoverpsw;EMA=ada@example.org",
                            "USR=X7-code;PSW=" + kSecretDigest + ";EMA=ada@example.org;CMD=setpsw",
                        }));
}

TEST_F(TDMTest, AccountResultsReadTheirMember)
{
    const struct
    {
        std::string command;
        std::string reply;
        bool expected;
    } cases[] = {
        {"verifyuser", R"({"result":"true"})", true},
        {"verifyuser", R"({"result":"TRUE"})", true},
        {"verifyuser", R"({"result":"True","error":"false"})", true},
        {"verifyuser", R"({"result":" true"})", false},
        {"verifyuser", R"({"result":"false"})", false},
        {"verifyuser", R"({"error":"false"})", false},
        {"recoverpsw", R"({"error":"false"})", true},
        {"recoverpsw", R"({"error":"False"})", false},
        {"recoverpsw", R"({"error":""})", false},
        {"recoverpsw", R"({"result":"true"})", false},
        {"setpsw", R"({"error":"false"})", true},
        {"setpsw", R"({"error":"FALSE"})", false},
        {"setpsw", R"({})", false},
    };
    // Each entry makes its call only when invoked, after the loop has scripted the reply for that
    // row.
    const std::map<std::string, std::function<bool()>> calls = {
        {"verifyuser", [&] { return m_tdm.VerifyUser("a@b.c", kSecretDigest).Accepted; }},
        {"recoverpsw", [&] { return m_tdm.RecoverPassword("a@b.c").Accepted; }},
        {"setpsw", [&] { return m_tdm.SetPassword("code", kSecretDigest, "a@b.c").Accepted; }},
    };
    // The two members are compared differently: "result" accepts "TRUE" but not " true", while
    // "error" must be exactly "false", so "False" is a refusal. A missing member is a refusal as
    // well.
    for (const auto& c : cases) {
        m_service.Reply(c.command, c.reply);
        EXPECT_EQ(calls.at(c.command)(), c.expected) << c.command << " " << c.reply;
    }

    // VerifyLoader returns the "version" member, so a reply without one gives an empty string,
    // just as no reply does.
    m_service.Reply("verifyloader", R"({"result":"true"})");
    EXPECT_EQ(m_tdm.VerifyLoader(), "");
    m_service.Reply("verifyloader", R"({"version":"1"})");
    EXPECT_EQ(m_tdm.VerifyLoader(), "1");
}

TEST_F(TDMTest, ErrorStatusWithABodyIsAReply)
{
    // The body decides, not the status: a 500 with JSON is read as usual and raises no mirror
    // question.
    m_service.Reply("verifyloader", R"({"version":"1"})", 500);
    EXPECT_EQ(m_tdm.VerifyLoader(), "1");
    EXPECT_TRUE(m_prompter.Prompts().empty());
}

TEST_F(TDMTest, ReplyThatIsNotJsonEndsTheOperation)
{
    // An unreadable body throws instead of returning a refusal, so callers must be ready for
    // ReplyError.
    m_service.Reply("verifyuser", "<html>Internal error</html>", 500);
    EXPECT_THROW(m_tdm.VerifyUser("a@b.c", kSecretDigest), ReplyError);
}

TEST_F(TDMTest, ValueThatWouldChangeTheCommandIsNeverSent)
{
    // ";" separates fields, so this address would add a second CMD to the command. The exception
    // comes before anything is posted.
    EXPECT_THROW(m_tdm.VerifyUser("a@b.c;CMD=setpsw", kSecretDigest), CommandError);
    EXPECT_TRUE(m_service.Commands().empty());
}

TEST_F(TDMTest, NoToTheMirrorGivesAnEmptyReply)
{
    UseHosts(RefusedBase(), m_service.Base("/mirror/"));
    // One answer for each of the four commands below: a no keeps the primary, so the next command
    // fails and asks again.
    m_prompter.Answer("mirror", PromptButton::No);
    m_prompter.Answer("mirror", PromptButton::No);
    m_prompter.Answer("mirror", PromptButton::No);
    m_prompter.Answer("mirror", PromptButton::No);

    EXPECT_EQ(m_tdm.VerifyLoader(), "");
    // Each unanswered command says so, and why, in its own result and in its question.
    for (const auto& answer : {m_tdm.VerifyUser("a@b.c", kSecretDigest), m_tdm.RecoverPassword("a@b.c"),
                               m_tdm.SetPassword("c", kSecretDigest, "a@b.c")}) {
        EXPECT_FALSE(answer.Accepted);
        EXPECT_FALSE(answer.Answered());
        EXPECT_FALSE(answer.Failure.empty());
        // The braced list makes all three calls before the first pass, so back() is the same
        // question each time; the texts match because all three fail alike at one address.
        EXPECT_EQ(m_prompter.Prompts().back().Text, "Cannot reach the application server: " + answer.Failure +
                                                        "\nCannot connect to application server. Do you "
                                                        "want to try the mirror site?");
    }

    EXPECT_EQ(m_prompter.Count("mirror"), 4);
    EXPECT_FALSE(m_tdm.Hosts().OnMirror());
    EXPECT_TRUE(m_service.Commands().empty());
    EXPECT_EQ(m_sink.Lines(), Lines(4, kContacting));
}

// The reply and the reason it is missing come back together: an empty body is still an answer.
TEST_F(TDMTest, PostCommandGivesTheBodyOrWhyThereWasNone)
{
    m_service.Reply("verifyloader", "");
    // PostCommand takes text that is already scrambled, unlike SendCommand, which takes a command.
    const auto answered = m_tdm.PostCommand(TDM::ScrambleText("CMD=verifyloader"));
    ASSERT_TRUE(answered.Answered());
    EXPECT_TRUE(answered.Failure.empty());

    UseHosts(RefusedBase(), RefusedBase());
    m_prompter.Answer("mirror", PromptButton::No);
    const auto refused = m_tdm.PostCommand(TDM::ScrambleText("CMD=verifyloader"));
    EXPECT_FALSE(refused.Answered());
    EXPECT_FALSE(refused.Failure.empty());
}

TEST_F(TDMTest, YesMovesThisAndEveryLaterRequestToTheMirror)
{
    const std::string mirror = m_service.Base("/mirror/");
    UseHosts(RefusedBase(), mirror);
    m_service.Reply("verifyloader", R"({"version":"1"})");
    m_prompter.Answer("mirror", PromptButton::Yes);

    // The primary refuses, the yes switches hosts, and the same command is sent again within this
    // call.
    EXPECT_EQ(m_tdm.VerifyLoader(), "1");
    EXPECT_TRUE(m_tdm.Hosts().OnMirror());
    EXPECT_EQ(m_tdm.Hosts().Current(), mirror);
    EXPECT_EQ(m_sink.Lines(), Lines{kContacting}); // once per call, not per attempt

    // No further question is scripted: a second one would fail the test.
    const auto onMirror = m_tdm.VerifyUser("a@b.c", kSecretDigest);
    // With no reply scripted for verifyuser, the service still answers, but nothing in the answer
    // accepts the user.
    EXPECT_FALSE(onMirror.Accepted);
    EXPECT_TRUE(onMirror.Answered());
    // The refused first attempt never reached the service, so two commands leave two entries.
    EXPECT_EQ(Prefixes(), (std::vector<std::string>{"/mirror/", "/mirror/"}));

    EXPECT_TRUE(m_tdm.CheckConnection().Answered());
    const auto requests = m_service.Server().Requests();
    EXPECT_EQ(requests.back().Method, "GET");
    EXPECT_EQ(requests.back().Path, "/mirror/");
}

TEST_F(TDMTest, FailingMirrorGivesEmptyWithoutAnotherQuestionButTheNextRequestAsksAgain)
{
    UseHosts(RefusedBase(), RefusedBase());
    // A single yes is enough, since one call asks at most once, even when the mirror fails too.
    m_prompter.Answer("mirror", PromptButton::Yes);
    EXPECT_EQ(m_tdm.VerifyLoader(), "");
    EXPECT_EQ(m_prompter.Count("mirror"), 1);
    // The switch stays although the mirror failed; it is not undone.
    EXPECT_TRUE(m_tdm.Hosts().OnMirror());

    m_prompter.Answer("mirror", PromptButton::No);
    EXPECT_EQ(m_tdm.VerifyLoader(), "");
    EXPECT_EQ(m_prompter.Count("mirror"), 2);
}

TEST_F(TDMTest, UntrustedCertificateIsNeverAccepted)
{
    test::ScriptedService stranger; // its own CA, which this TDM does not trust
    stranger.Reply("verifyloader", R"({"version":"1"})");
    UseHosts(stranger.Base(), stranger.Base("/mirror/"));
    // A rejected certificate counts as no answer, so SendCommand asks; the mirror address leads to
    // the same stranger and fails as well.
    m_prompter.Answer("mirror", PromptButton::Yes);

    EXPECT_FALSE(m_tdm.SendCommand(ServiceCommand::Named("verifyloader")).Answered());
    EXPECT_FALSE(m_tdm.CheckConnection().Answered());
    // The TLS handshake fails first, so no HTTP request, and no command text, reaches the
    // stranger.
    EXPECT_TRUE(stranger.Server().Requests().empty());

    // The system's store alone does not know the test CA either.
    UseHosts(m_service.Base(), m_service.Base());
    TDM systemOnly(m_tdm.Hosts(), m_log, m_prompter);
    EXPECT_FALSE(systemOnly.CheckConnection().Answered());
    // The same address works with the test CA, so the failure just above comes from trust and not
    // from an unreachable server.
    EXPECT_TRUE(m_tdm.CheckConnection().Answered());
}

TEST_F(TDMTest, OversizedReplyIsAFailure)
{
    HttpOptions small{m_service.CaFile().string()};
    small.MaxBodyBytes = 1024;
    TDM tdm(m_tdm.Hosts(), m_log, m_prompter, small);
    // The text is complete JSON of over 4096 bytes against a limit of 1024, so size is the only
    // reason to fail.
    m_service.Reply("verifyloader", R"({"version":"1","pad":")" + std::string(4096, 'x') + "\"}");
    // A reply that is too large is treated like no reply, mirror question included.
    m_prompter.Answer("mirror", PromptButton::No);

    const auto reply = tdm.SendCommand(ServiceCommand::Named("verifyloader"));
    EXPECT_TRUE(reply.Fields.Empty());
    EXPECT_EQ(m_prompter.Count("mirror"), 1);
    EXPECT_NE(reply.Failure.find("larger"), std::string::npos) << reply.Failure;
}

TEST_F(TDMTest, CheckConnectionTakesAnyStatusAndNeverAsks)
{
    test::TestHttpsServer unavailable(
        [](const httplib::Request&, httplib::Response& response) { response.status = 503; });
    TDM tdm(ServiceHosts(unavailable.Url("/base/"), m_service.Base("/mirror/")), m_log, m_prompter,
            HttpOptions{unavailable.CaFile().string()});
    EXPECT_TRUE(tdm.CheckConnection().Answered());
    EXPECT_EQ(unavailable.Requests().at(0).Path, "/base/");

    tdm.Hosts() = ServiceHosts(RefusedBase(), m_service.Base("/mirror/"));
    // The mirror would answer here, but CheckConnection tries the current host only.
    const auto refused = tdm.CheckConnection();
    EXPECT_FALSE(refused.Answered());
    // "onnect" matches both "Connect" and "connect", so the test does not hang on curl's capital
    // letter.
    EXPECT_NE(refused.Failure.find("onnect"), std::string::npos) << refused.Failure; // the reason, from curl
    EXPECT_TRUE(m_prompter.Prompts().empty());
    EXPECT_TRUE(m_sink.Lines().empty());

    // A page larger than any reply the installer would hold is an answer all the same.
    const std::string page(20 * 1024 * 1024, 'x');
    test::TestHttpsServer large([&page](const httplib::Request&, httplib::Response& response) {
        response.set_content(page, "text/html");
    });
    TDM probing(ServiceHosts(large.Url("/"), m_service.Base("/mirror/")), m_log, m_prompter,
                HttpOptions{large.CaFile().string()});
    // The page is 20 MiB, and unlike SendCommand with its oversized reply, the check still counts
    // it as an answer.
    EXPECT_TRUE(probing.CheckConnection().Answered());
}

TEST_F(TDMTest, PasswordDigest)
{
    // The digest covers the bytes as given: "secret" and "Secret" differ, and the last row is
    // UTF-8, with \xC3\xA4 as one letter. The empty password has a digest too and is not rejected.
    const struct
    {
        std::string password;
        std::string digest;
    } cases[] = {
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"secret", kSecretDigest},
        {"Secret", "F40EC2711F03F1ED1D88157FCE8206CD44414AD2"},
        {"p\xC3\xA4ssw\xC3\xB6rd", "F517DDF1D32A112FF1AD55C66D1B12CB38E7E8F7"},
    };
    for (const auto& c : cases) {
        const std::string digest = m_tdm.PasswordDigest(c.password);
        EXPECT_EQ(digest, c.digest) << c.password;
    }
}

} // namespace
} // namespace zorvane
