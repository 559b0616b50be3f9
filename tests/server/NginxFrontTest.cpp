// The deployment with nginx in front: the sample configuration of deploy/nginx, run by a real
// nginx on loopback, serving the published tree itself and passing the commands to two service
// instances; the real zorvane-cli installs through it.
#include "CatalogueStore.h"
#include "HttpsService.h"
#include "PackagePublisher.h"
#include "ServiceDatabase.h"

#include "protocol/Scrambling.h"
#include "support/ChildProcess.h"
#include "support/HelperPrograms.h"
#include "support/TempFolder.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zorvane::service {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempFolder;

// Returns the first executable named nginx, with PATH searched before the added folders, or an
// empty path when there is none, on which SetUp() skips the test.
fs::path FindNginx()
{
    std::string folders = std::getenv("PATH") ? std::getenv("PATH") : "";
    // nginx lives in sbin, which a user's PATH often leaves out.
    folders += ":/usr/sbin:/usr/local/sbin:/sbin";
    std::istringstream list(folders);
    for (std::string folder; std::getline(list, folder, ':');) {
        const fs::path candidate = fs::path(folder) / "nginx";
        // Empty entries come from "::" or from an unset PATH, whose list then starts with a colon.
        // Without this check they would mean a file named nginx in the current folder.
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Wraps the text in single quotes, inside which the shell leaves everything alone. A single quote
// cannot be escaped there, so each one closes the quotes, adds an escaped quote and opens them
// again: it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void Replace(std::string& text, const std::string& from, const std::string& to)
{
    // A text that is missing fails the test, so a changed sample cannot quietly keep its original
    // ports or paths. The assertion leaves only this function; the caller carries on with the
    // failure recorded.
    ASSERT_NE(text.find(from), std::string::npos) << "the sample no longer holds " << from;
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. Replacing "a" by "ab" in "aa" gives "abab" and ends.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The part has to lie within a single line; text that spans a line break is not found.
bool HasLine(const std::string& text, const std::string& part)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(part) != std::string::npos)
            return true;
    }
    return false;
}

// nginx with its master and one worker; ended with SIGTERM, so that the master takes its worker
// along (SIGKILL would leave the worker listening).
class Nginx
{
public:
    // "daemon off" keeps the master as the direct child, so the process that is watched and
    // signalled is the master itself. The error log and pid file are put under the prefix, away
    // from those of an installed nginx.
    Nginx(const fs::path& program, const fs::path& prefix, const fs::path& config)
        : m_errorLog(prefix / "error.log"),
          m_process(program, {"-p", prefix.string() + "/", "-c", config.string(), "-e", m_errorLog.string(),
                              "-g", "daemon off; pid " + (prefix / "nginx.pid").string() + ";"})
    {}
    ~Nginx() { Stop(); }
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    // May be called more than once: a process that has already ended is not signalled again.
    // Waiting for the end keeps nginx from writing into folders that are about to be removed.
    void Stop()
    {
        if (m_process.HasEnded())
            return;
        ::kill(m_process.Pid(), SIGTERM);
        test::WaitUntil([this] { return m_process.HasEnded(); });
    }
    bool HasEnded() { return m_process.HasEnded(); }
    std::string ErrorLog() const { return ReadFile(m_errorLog); }

private:
    // Declared before m_process, because the process arguments are built from it.
    fs::path m_errorLog;
    test::ChildProcess m_process;
};

// Runs two service instances over one data folder with nginx before them. Publishing comes first,
// then the instances, then the front, whose configuration needs the ports the instances received.
class NginxFrontTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_nginxProgram = FindNginx();
        // The skip returns from SetUp() with nothing started, and the test body is not run.
        if (m_nginxProgram.empty())
            GTEST_SKIP() << "nginx is not installed (scripts/setup-deps installs it)";
        // A space would split the path into two arguments and a semicolon would end the directive,
        // so such a folder is reported here and not as an obscure nginx error.
        ASSERT_EQ(m_data.Path().string().find_first_of(" \t;'\"{}"), std::string::npos)
            << "the configuration takes the data folder's path unquoted";
        Publish();

        // The front's port has to be chosen before nginx runs, because the instances are told the
        // front's address when they are created, while nginx needs the instances' ports. Choosing
        // one side in advance breaks that circle.
        m_frontPort = std::stoi(test::UnusedPort());
        m_front = "https://127.0.0.1:" + std::to_string(m_frontPort) + "/";
        for (size_t i = 0; i < m_services.size(); ++i) {
            // Both instances get the same data folder, and so the same accounts and catalogue, but
            // each has its own log, so a test can tell which one answered.
            HttpsService::Options options{m_data.Path(), "127.0.0.1", 0, {}, &m_serviceLogs[i]};
            options.DownloadsFrom = m_front;
            // nginx connects to the instances over loopback, so this is the address from which
            // they see it.
            options.TrustedProxies = {"127.0.0.1"};
            m_services[i] = std::make_unique<HttpsService>(std::move(options));
            m_services[i]->Start();
        }
        StartFront();
    }

    // Fills the data folder through its own database object, which is closed again on return,
    // before the instances start.
    void Publish()
    {
        const fs::path trees = m_sources.Path();
        m_sources.Write("bin/zorvaneide", std::string(3000, 'i'));
        m_sources.Write("comp/components.txt", "comp");
        m_sources.Write("lib/_libs/zorvane.php", "<?php");
        m_sources.Write("xampp/xampp/php/php.ini", "ini");
        m_sources.Write("xampp/xampp/php/zorvane.ver", "folder=php8\r\n");
        m_sources.Write("module/snippets/loops.snip", "foreach");
        ServiceDatabase database(ServiceDatabase::FileIn(m_data.Path()));
        CatalogueStore catalogue(database);
        // Parts of 512 bytes keep the packages small while leaving bin.001 with the more than 100
        // bytes that the range test asks for.
        PackagePublisher publisher(m_data.Path(), catalogue, 512);
        using Source = PackagePublisher::ComponentSource;
        PackagePublisher::ReleaseRequest release{"9.4", "2026-12-01", "Release-3", "std", {}, std::nullopt};
        // The version and the release id decide the folder of the parts: "9.41" in release 9.4
        // puts the binaries under _bin/9/41/9.4, and "8.2" puts xampp under _xampp/8/2/9.4. The
        // tests spell out these paths, so they change together.
        release.Components = {Source{trees / "bin", "9.41"}, Source{trees / "comp", "9.40"},
                              Source{trees / "lib", "9.42"}, Source{trees / "xampp", "8.2"}};
        publisher.PublishRelease(release);
        // After an install this location becomes release/modules, where the first test looks for
        // the module's file.
        publisher.PublishModule({"snippets", "1.0", "release-3", "2026-12-01", "[%instance%]\\modules",
                                 "Folder", trees / "module"});
        AccountStore(database).Add("ann@example.test", AccountStore::PasswordDigest("secret"));
    }

    // The sample, pointed at the test's folders and ports, inside a main configuration that keeps
    // every file nginx writes in the test's folder.
    void StartFront()
    {
        std::string sample = ReadFile(ZORVANE_NGINX_SAMPLE);
        const std::string data = m_data.Path().string();
        const std::string tls = CertificateMaker::DefaultFiles(m_data.Path()).Certificate.string();
        const std::string key = CertificateMaker::DefaultFiles(m_data.Path()).Key.string();
        Replace(sample, "listen 443 ssl;", "listen 127.0.0.1:" + std::to_string(m_frontPort) + " ssl;");
        // Only the IPv4 loopback listener is kept; the sample's IPv6 one would open port 443 on
        // all addresses.
        Replace(sample, "listen [::]:443 ssl;", "");
        // The front presents the certificate from the data folder, which Client() and the
        // installer verify against the CA kept beside it.
        Replace(sample, "/etc/ssl/zorvane/fullchain.pem", tls);
        Replace(sample, "/etc/ssl/zorvane/privkey.pem", key);
        Replace(sample, "/srv/zorvane/data", data);
        // The sample names two upstream addresses; each is pointed at the port that one instance
        // received on starting.
        Replace(sample, "127.0.0.1:8444", "127.0.0.1:" + std::to_string(m_services[0]->Port()));
        Replace(sample, "127.0.0.1:8445", "127.0.0.1:" + std::to_string(m_services[1]->Port()));
        const fs::path prefix = m_nginxFolder.Path();
        m_nginxFolder.Write("zorvane.conf", sample);
        std::string main;
        // As root, the workers would otherwise become "nobody", who cannot read the test's folders.
        if (::geteuid() == 0)
            main += "user root;\n";
        main += "worker_processes 1;\n"
                "events { worker_connections 64; }\n"
                "http {\n"
                "  access_log " +
                (prefix / "access.log").string() + ";\n";
        // nginx creates these folders when it starts, and its built-in locations may not be
        // writable for the user running the test.
        for (const std::string temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            main += "  " + temp + "_temp_path " + (prefix / (temp + "_temp")).string() + ";\n";
        // The sample is included inside the http block, because it holds only the server side of a
        // configuration.
        main += "  include " + (prefix / "zorvane.conf").string() + ";\n}\n";
        const fs::path config = m_nginxFolder.Write("nginx.conf", main);

        m_nginx = std::make_unique<Nginx>(m_nginxProgram, prefix, config);
        // Waiting also ends when nginx dies, for instance over a bad configuration, so that the
        // failure shows at once. The result is then true as well, which is why the assertion below
        // asks again whether the process has ended.
        const bool up = test::WaitUntil([this] {
            if (m_nginx->HasEnded())
                return true;
            int status = 0;
            Get("/", status);
            return status == 200;
        });
        ASSERT_TRUE(up && !m_nginx->HasEnded()) << "nginx did not come up:\n" << m_nginx->ErrorLog();
    }

    std::unique_ptr<httplib::SSLClient> Client() const
    {
        auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", m_frontPort);
        client->set_ca_cert_path(CertificateMaker::DefaultFiles(m_data.Path()).Ca.c_str());
        client->enable_server_certificate_verification(true);
        client->set_connection_timeout(10);
        client->set_read_timeout(30);
        // Paths go out exactly as written. With encoding on, the "%2e%2e" and "%2f" of the last
        // test could be altered before nginx sees them.
        client->set_url_encode(false);
        return client;
    }

    // Makes a new connection for each request. No response at all, such as a refused connection,
    // gives status -1 and an empty body.
    std::string Get(const std::string& path, int& status, const httplib::Headers& headers = {}) const
    {
        const auto response = Client()->Get(path.c_str(), headers);
        status = response ? response->status : -1;
        return response ? response->body : std::string();
    }

    struct Run
    {
        int Status = -1;
        std::string Out;
        std::string Err;
    };

    // The real zorvane-cli, its service base the front.
    Run Cli(const std::string& arguments, const std::string& input = "")
    {
        const fs::path in = m_io.Write("stdin.txt", input);
        const fs::path out = m_io.Path() / "stdout.txt";
        const fs::path err = m_io.Path() / "stderr.txt";
        const std::string command =
            "env -u ZORVANE_TRUSTED_KEYS ZORVANE_PRIMARY_BASE=" + ShellQuoted(m_front) +
            " ZORVANE_MIRROR_BASE=" + ShellQuoted(m_front + "mirror/") +
            " ZORVANE_CA_BUNDLE=" + ShellQuoted(CertificateMaker::DefaultFiles(m_data.Path()).Ca.string()) +
            " " + ShellQuoted(ZORVANE_CLI_PATH) + " --dir " + ShellQuoted(m_install.Path().string()) + " " +
            arguments + " <" + ShellQuoted(in.string()) + " >" + ShellQuoted(out.string()) + " 2>" +
            ShellQuoted(err.string());
        const int raw = std::system(command.c_str());
        // std::system() returns a wait status, so the exit code is taken out of it; anything but a
        // normal exit becomes -1.
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out), ReadFile(err)};
    }

    std::string AccessLog() const { return ReadFile(m_nginxFolder.Path() / "access.log"); }

    // Stops the instances so that their logs can be read.
    std::string ServiceLog(size_t instance)
    {
        // The instance answers nothing after this, so a test asks for the log once its requests
        // are done.
        m_services[instance]->Stop();
        return m_serviceLogs[instance].str();
    }

    // The folders are declared first and therefore removed last: on teardown nginx ends before the
    // instances, and both before the files they use.
    TempFolder m_data{"zorvane-front-data"};
    TempFolder m_sources{"zorvane-front-sources"};
    TempFolder m_nginxFolder{"zorvane-front-nginx"};
    TempFolder m_install{"zorvane-front-install"};
    TempFolder m_io{"zorvane-front-io"};
    fs::path m_nginxProgram;
    int m_frontPort = 0;
    std::string m_front;
    std::array<std::ostringstream, 2> m_serviceLogs; // read only after Stop()
    std::array<std::unique_ptr<HttpsService>, 2> m_services;
    std::unique_ptr<Nginx> m_nginx;
};

TEST_F(NginxFrontTest, InstallerInstallsThroughTheFront)
{
    // The password goes in through standard input. What the log-on leaves in the installation
    // folder is what the next, separate process relies on, since it is given no account.
    const Run logon = Cli("logon ann@example.test", "secret\n");
    ASSERT_EQ(logon.Status, 0) << logon.Out << logon.Err;
    const Run install = Cli("--yes install");
    ASSERT_EQ(install.Status, 0) << install.Out << install.Err << m_nginx->ErrorLog();
    EXPECT_TRUE(HasLine(install.Out, "Release 9.4 installed")) << install.Out;
    EXPECT_EQ(ReadFile(m_install.Path() / "release" / "zorvaneide"), std::string(3000, 'i'));
    EXPECT_EQ(ReadFile(m_install.Path() / "release" / "modules" / "snippets" / "loops.snip"), "foreach");

    // nginx served every part from the published tree; the instances answered the commands only,
    // both of them.
    const std::string access = AccessLog();
    // The pattern runs from the opening quote of the request to the status behind it, so a part
    // that was asked for but not delivered does not match.
    for (const std::string part :
         {"_bin/9/41/9.4/bin.000", "_bin/9/41/9.4/bin.001", "_xampp/8/2/9.4/xampp.000",
          "_package/snippets/v1.0/snippets.000", "_package/snippets/v1.0/snippets.001"})
        EXPECT_TRUE(HasLine(access, "\"GET /dl/software/" + part + " HTTP/1.1\" 200 ")) << part << "\n"
                                                                                        << access;
    EXPECT_TRUE(HasLine(access, "\"POST /zorvaneapi/zorvapi.php HTTP/1.1\" 200 ")) << access;
    for (size_t i = 0; i < m_services.size(); ++i) {
        const std::string log = ServiceLog(i);
        // Holds only if nginx spread the commands over both instances; one that was left idle
        // fails here.
        EXPECT_TRUE(HasLine(log, "POST /zorvaneapi/zorvapi.php cmd=")) << "instance " << i << ":\n" << log;
        EXPECT_FALSE(HasLine(log, "/dl/software/")) << log;
    }
}

// One instance down, the other answers; both down, nginx answers the commands with the
// service's own short refusal, which the installer shows, instead of its HTML page.
TEST_F(NginxFrontTest, OneInstanceDownTheOtherAnswers)
{
    ASSERT_EQ(Cli("logon ann@example.test", "secret\n").Status, 0);
    m_services[0]->Stop();
    // Several runs, so that a request whose turn falls to the stopped instance is likely to be
    // among them. The user must not notice it.
    for (int i = 0; i < 3; ++i) {
        const Run releases = Cli("releases");
        EXPECT_EQ(releases.Status, 0) << releases.Err;
        // The first row after the title row.
        EXPECT_EQ(releases.Out.find("\n9.4\t2026-12-01\t"), releases.Out.find('\n')) << releases.Out;
    }

    m_services[1]->Stop();
    // Sent without the installer, so that the raw reply can be examined. The command itself does
    // not matter, because neither instance is there to read it.
    const auto response =
        Client()->Post("/zorvaneapi/zorvapi.php", "cmd=x", "application/x-www-form-urlencoded");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 503);
    EXPECT_EQ(response->get_header_value("Content-Type"), "text/plain");
    // The body has the scrambled form of a service reply, and the quotes belong to its text; the
    // installer's message further down shows it without them.
    EXPECT_EQ(protocol::UnscrambleText(response->body),
              "\"the service is unavailable for a moment, try again\"");
    const Run releases = Cli("releases");
    EXPECT_NE(releases.Status, 0);
    EXPECT_NE(releases.Err.find("refused the request: the service is unavailable for a moment, try again"),
              std::string::npos)
        << releases.Err;
}

TEST_F(NginxFrontTest, RangesComeFromNginx)
{
    const std::string part = ReadFile(m_data.Path() / "dl/software/_bin/9/41/9.4/bin.001");
    // Makes sure that the ranges from 10 to 49 and from 90 onwards both lie inside the part.
    ASSERT_GT(part.size(), 100u);
    for (const std::string prefix : {"/", "/mirror/"}) {
        int status = 0;
        const std::string body =
            Get(prefix + "dl/software/_bin/9/41/9.4/bin.001", status, {{"Range", "bytes=10-49"}});
        EXPECT_EQ(status, 206) << prefix;
        // Both ends of a byte range are included, so 10-49 is 49 - 10 + 1 = 40 bytes, the same 40
        // that the access log records below.
        EXPECT_EQ(body, part.substr(10, 40)) << prefix;
        EXPECT_EQ(Get(prefix + "dl/software/_bin/9/41/9.4/bin.001", status, {{"Range", "bytes=90-"}}),
                  part.substr(90));
        EXPECT_EQ(status, 206);
        // Starts far beyond the end of a part of at most 512 bytes, so there is nothing to send
        // and the range is refused.
        Get(prefix + "dl/software/_bin/9/41/9.4/bin.001", status, {{"Range", "bytes=999999-"}});
        EXPECT_EQ(status, 416);
    }
    EXPECT_TRUE(HasLine(AccessLog(), "\"GET /mirror/dl/software/_bin/9/41/9.4/bin.001 HTTP/1.1\" 206 40 "))
        << AccessLog();
}

TEST_F(NginxFrontTest, NothingButTheTreeAndTheCommandsIsReachable)
{
    const std::string key = ReadFile(CertificateMaker::DefaultFiles(m_data.Path()).Key);
    // The checks below look for this marker in the replies; if the key file did not contain it,
    // they would pass without proving anything.
    ASSERT_NE(key.find("PRIVATE KEY"), std::string::npos);
    fs::create_symlink(CertificateMaker::DefaultFiles(m_data.Path()).Key,
                       m_data.Path() / "dl/software/_bin/link.000");
    // Leads from inside the published tree back to the whole data folder, so following it would
    // expose the key under a path that looks published.
    fs::create_directory_symlink(m_data.Path(), m_data.Path() / "dl/software/_up");
    m_data.Write("dl/software/_bin/.hidden.000", key);
    m_data.Write(".publishing/stage/bin.000", key);

    // The paths try different routes to content outside the published parts: direct names, dot
    // segments both plain and percent-encoded, links, a hidden file, the staging folder and folder
    // listings. The last one asks for the command address with GET instead of POST.
    const std::vector<std::string> hostile = {
        "server-key.pem",
        "zorvane-service.db",
        "dl/software/../server-key.pem",
        "dl/software/%2e%2e/server-key.pem",
        "dl/software/_bin/..%2f..%2f..%2fserver-key.pem",
        "dl/software/_bin/link.000",
        "dl/software/_up/server-key.pem",
        "dl/software/_bin/.hidden.000",
        "dl/software/../.publishing/stage/bin.000",
        "dl/software/",
        "dl/software/_bin/",
        "zorvaneapi/zorvapi.php",
    };
    for (const std::string prefix : {"/", "/mirror/"}) {
        for (const auto& path : hostile) {
            int status = 0;
            const std::string body = Get(prefix + path, status);
            // The routes are refused at different stages, so any of the three codes will do. A
            // redirect or a 200 with harmless content would still fail.
            EXPECT_TRUE(status == 400 || status == 403 || status == 404)
                << prefix + path << " gave " << status;
            EXPECT_EQ(body.find("PRIVATE KEY"), std::string::npos) << prefix + path;
        }
    }
    // A GET of this part succeeds in the install test, so the refusal here concerns the method,
    // not the path.
    const auto posted = Client()->Post("/dl/software/_bin/9/41/9.4/bin.000", "x", "text/plain");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 403);
}

} // namespace
} // namespace zorvane::service
