// A whole installation through a real proxy (tinyproxy, started by the test on a loopback port):
// the proxy sees only CONNECT tunnels to the service, and its password appears in no log line.
// Skipped where tinyproxy is not installed (scripts/setup-deps installs it).
#include "AccountStore.h"
#include "CatalogueStore.h"
#include "HttpsService.h"
#include "PackagePublisher.h"
#include "ServiceDatabase.h"
#include "StandardRelease.h"

#include "client/ProxyChoice.h"
#include "client/TDM.h"
#include "common/Text.h"
#include "install/InstallSequence.h"
#include "package/Downloader.h"
#include "package/HttpPartFetcher.h"
#include "support/ChildProcess.h"
#include "support/FakeProcesses.h"
#include "support/HelperPrograms.h"
#include "support/RecordingReleaseView.h"
#include "support/ScriptedPrompter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

namespace zorvane::service {
namespace {

namespace fs = std::filesystem;
using Outcome = InstallSequence::Outcome;

std::optional<fs::path> TinyproxyProgram()
{
    for (const char* folder : {"/usr/bin", "/usr/sbin", "/usr/local/bin"}) {
        const fs::path program = fs::path(folder) / "tinyproxy";
        if (::access(program.c_str(), X_OK) == 0)
            return program;
    }
    return std::nullopt;
}

bool Accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return connected;
}

// tinyproxy in the foreground with its own configuration and log in a temporary folder.
class Tinyproxy
{
public:
    Tinyproxy(const fs::path& program, const std::string& basicAuth)
    {
        // The port was free a moment ago; another process may take it first, then tinyproxy ends.
        for (int start = 0; start < 3 && !Started(); ++start) {
            m_port = test::UnusedPort();
            std::ofstream(m_folder.Path() / "tinyproxy.conf")
                << "Port " << m_port << "\nListen 127.0.0.1\nTimeout 30\nLogFile \""
                << (m_folder.Path() / "tinyproxy.log").string()
                << "\"\nLogLevel Connect\nMaxClients 20\nAllow 127.0.0.1\nDisableViaHeader Yes\n"
                << (basicAuth.empty() ? "" : "BasicAuth " + basicAuth + "\n");
            m_process.reset();
            m_process.emplace(
                program, std::vector<std::string>{"-d", "-c", (m_folder.Path() / "tinyproxy.conf").string()});
            while (!Started() && !m_process->HasEnded())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::string Address(const std::string& credentials = "") const
    {
        return "http://" + (credentials.empty() ? "" : credentials + "@") + "127.0.0.1:" + m_port;
    }
    // The request lines the proxy logged ("CONNECT 127.0.0.1:4711 HTTP/1.1").
    std::vector<std::string> Requests() const
    {
        std::vector<std::string> requests;
        for (const auto& line : text::SplitLines(test::ReadFile(m_folder.Path() / "tinyproxy.log"))) {
            const size_t at = line.find("Request (file descriptor ");
            if (at != std::string::npos)
                requests.push_back(line.substr(line.find(": ", at) + 2));
        }
        return requests;
    }

private:
    bool Started() const { return m_process && Accepts(std::stoi(m_port)); }

    test::TempFolder m_folder{"zorvane-tinyproxy"};
    std::string m_port;
    std::optional<test::ChildProcess> m_process;
};

void Write(const fs::path& file, const std::string& content)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

class ProxyInstallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_program = TinyproxyProgram();
        if (!m_program)
            GTEST_SKIP() << "tinyproxy is not installed";
        const fs::path trees = m_data.Path() / "trees";
        Write(trees / "bin" / "zorvaneide", "ide");
        Write(trees / "comp" / "components.txt", "comp");
        Write(trees / "lib" / "_libs" / "zorvane.php", "<?php");
        Write(trees / "xampp" / "xampp" / "htdocs" / "index.php", "<?php");
        PublishStandardRelease(m_data.Path(), trees, 256);
        m_service.Start();
    }

    // The session as the program opens it, with the environment given, and the data module's
    // client with the proxy it chooses.
    Outcome Install(const fs::path& folder, const std::string& setting, ProxyEnvironment environment)
    {
        ProgramContext context;
        context.ProgramFolder = folder;
        context.PrimaryBase = m_service.BaseAddress();
        context.MirrorBase = m_service.MirrorAddress();
        context.Proxy = std::move(environment);
        InstallerSession session(context, &m_sink);
        session.FormCreate();
        session.Settings().AccountEmail = "ann@example.test";
        session.Settings().AccountPassword = AccountStore::PasswordDigest("secret");
        session.Settings().Proxy = setting;

        HttpOptions options{m_service.Tls().Ca.string()};
        options.Proxy = ProxyChoice::Of(session);
        TDM dm(ServiceHosts::Of(session), session.Log(), m_prompter, options);
        HttpPartFetcher fetcher(dm.NewHttpClient());
        Downloader downloader(m_view, session.Log(), session.Settings(), m_prompter, fetcher,
                              Downloader::LogStyle::Release);
        downloader.SetWait([](std::chrono::milliseconds) {});
        test::FakeProcesses running;
        ProcessControl processes(folder, running);
        InstallSequence sequence(session, dm, m_prompter, processes, downloader, m_view, [] {});
        m_prompter.Answer(InstallSequence::kBackupQuestionId, PromptButton::Ignore);
        InstallSequence::Choice choice{"9.4", "2026-12-01", "std", "release", {true, true, true, true}};
        return sequence.BitBtn1Click(choice).Kind;
    }

    std::string ServiceHostPort() const
    {
        const std::string base = m_service.BaseAddress(); // "https://127.0.0.1:PORT/"
        return base.substr(8, base.size() - 9);
    }

    static void ExpectInstalled(const fs::path& folder)
    {
        EXPECT_EQ(test::ReadFile(folder / "release" / "zorvaneide"), "ide");
        EXPECT_EQ(test::ReadFile(folder / "release" / "zorvcomp" / "components.txt"), "comp");
        EXPECT_EQ(test::ReadFile(folder / "release" / "_libs" / "zorvane.php"), "<?php");
        EXPECT_EQ(test::ReadFile(folder / "xampp" / "htdocs" / "index.php"), "<?php");
    }

    std::optional<fs::path> m_program;
    test::TempFolder m_data{"zorvane-service-data"};
    HttpsService m_service{{m_data.Path(), "127.0.0.1", 0, {}, nullptr}};
    BufferLogSink m_sink;
    test::ScriptedPrompter m_prompter;
    test::RecordingReleaseView m_view;
};

// The proxy from the setting, with a password the proxy asks for: every request is a CONNECT to
// the service, and the password is in no log line, no memo line and not in the log file.
TEST_F(ProxyInstallTest, AWholeInstallGoesThroughTheProxyTunnelled)
{
    Tinyproxy proxy(*m_program, "ann s3cret-pw");
    test::TempFolder install("zorvane install");
    ASSERT_EQ(Install(install.Path(), proxy.Address("ann:s3cret-pw"), {}), Outcome::Completed);
    ExpectInstalled(install.Path());

    const auto requests = proxy.Requests();
    EXPECT_GE(requests.size(), 1u); // one tunnel per connection, and connections are reused
    for (const auto& request : requests)
        EXPECT_EQ(request, "CONNECT " + ServiceHostPort() + " HTTP/1.1");

    EXPECT_NE(std::find(m_sink.Lines().begin(), m_sink.Lines().end(),
                        "proxy => " + proxy.Address("***") + " (the setting)"),
              m_sink.Lines().end());
    for (const auto& line : m_sink.Lines())
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    for (const auto& line : m_view.Lines)
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_EQ(test::ReadFile(install.Path() / "zorvlog.txt").find("s3cret"), std::string::npos);
}

// The environment's proxy when the setting names none; its no_proxy list reaches the service
// directly. A wrong password fails the exchanges with an error that does not show it.
TEST_F(ProxyInstallTest, TheEnvironmentsProxyAndItsExceptions)
{
    {
        Tinyproxy proxy(*m_program, "");
        test::TempFolder install("zorvane install");
        ASSERT_EQ(Install(install.Path(), "", {proxy.Address(), "", {}}), Outcome::Completed);
        ExpectInstalled(install.Path());
        EXPECT_GE(proxy.Requests().size(), 1u);

        // The tunnel leaves the service's certificate to the client: without its CA it is refused.
        HttpOptions untrusted;
        untrusted.Proxy = ProxyChoice::Choose("", {proxy.Address(), "", {}});
        const auto response = HttpClient(untrusted).Get(m_service.BaseAddress());
        EXPECT_FALSE(response.Completed);
        EXPECT_NE(response.Error.find("certificate"), std::string::npos) << response.Error;
    }
    {
        Tinyproxy proxy(*m_program, "");
        test::TempFolder install("zorvane install");
        ASSERT_EQ(Install(install.Path(), "", {proxy.Address(), "example.test,127.0.0.1", {}}),
                  Outcome::Completed);
        ExpectInstalled(install.Path());
        EXPECT_EQ(proxy.Requests(), std::vector<std::string>{});
    }
    {
        Tinyproxy proxy(*m_program, "ann right-pw");
        test::TempFolder install("zorvane install");
        m_prompter.Answer(TDM::kMirrorQuestionId, PromptButton::No);
        EXPECT_EQ(Install(install.Path(), proxy.Address("ann:wrong-pw"), {}), Outcome::Failed);
        EXPECT_FALSE(proxy.Requests().empty());
        for (const auto& line : m_sink.Lines())
            EXPECT_EQ(line.find("wrong-pw"), std::string::npos) << line;
        for (const auto& line : m_view.Lines)
            EXPECT_EQ(line.find("wrong-pw"), std::string::npos) << line;
        for (const auto& prompt : m_prompter.Texts())
            EXPECT_EQ(prompt.find("wrong-pw"), std::string::npos) << prompt;
    }
}

} // namespace
} // namespace zorvane::service
