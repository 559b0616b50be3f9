#include "ServiceDatabase.h"

#include "AccountStore.h"
#include "CatalogueStore.h"
#include "CertificateMaker.h"
#include "HttpsService.h"
#include "Throttle.h"

#include "common/Errors.h"
#include "protocol/FlatReply.h"
#include "protocol/PercentEncoding.h"
#include "protocol/ReplyFlattening.h"
#include "protocol/Scrambling.h"
#include "support/ChildProcess.h"
#include "support/PostgresServer.h"
#include "support/TempFolder.h"
#include "support/TestDatabase.h"

#include <httplib.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <latch>
#include <regex>
#include <sstream>
#include <thread>

namespace zorvane::service {
namespace {

namespace fs = std::filesystem;
using test::Backend;
using test::PostgresServer;
using test::TempFolder;

std::string DatabaseName(const std::string& address)
{
    return address.substr(address.rfind('/') + 1);
}

// A loopback port that refuses connections: bound, never listening, for as long as it lives.
class DeadPort
{
public:
    DeadPort()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~DeadPort() { ::close(m_socket); }
    int Port() const { return m_port; }

private:
    int m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    int m_port = 0;
};

TEST(DatabaseAddressTest, PasswordsNeverShowInDescriptionsOrErrors)
{
    const std::vector<std::pair<std::string, std::string>> described = {
        {"postgresql://svc:s3cret@db.example:5433/zorvane", "postgresql://svc@db.example:5433/zorvane"},
        {"postgresql://svc@db.example/zorvane", "postgresql://svc@db.example/zorvane"},
        {"postgres://svc:@h/d?sslmode=verify-full&password=s3cret", "postgres://svc@h/d?sslmode=verify-full"},
        {"postgresql://h/d?password=s3cret&application_name=x", "postgresql://h/d?application_name=x"},
        {"postgresql://svc:s3cret@/d?host=/run/postgresql", "postgresql://svc@/d?host=/run/postgresql"},
    };
    for (const auto& [address, bare] : described)
        EXPECT_EQ(ServiceDatabase::WithoutPassword(address), bare) << address;

    TempFolder folder("zorvane-address");
    const DeadPort dead;
    const std::string port = std::to_string(dead.Port());
    struct Case
    {
        std::string Address;
        std::string Says;
        bool Unreachable; // DatabaseUnavailable, not a wrong address
    };
    const std::vector<Case> cases = {
        {"mysql://svc:s3cret@127.0.0.1/zorvane", "expected postgresql://", false},
        {"svc:s3cret@127.0.0.1/zorvane", "expected postgresql://", false},
        {"postgresql://svc:s3cret%zz@127.0.0.1/zorvane", "not a usable PostgreSQL address", false},
        {"postgresql://svc:s3cret@127.0.0.1/zorvane?nonsense=1", "not a usable PostgreSQL address", false},
        {"postgresql://svc:s3cret@db.example/zorvane?sslmode=require", "sslmode=require does not verify",
         false},
        {"postgresql://svc:s3cret@127.0.0.1:" + port + "/zorvane", "cannot connect to the service database",
         true},
        {"postgresql://svc@127.0.0.1:" + port + "/zorvane?password=s3cret", "cannot connect", true},
    };
    for (const auto& c : cases) {
        try {
            ServiceDatabase database(c.Address, folder.Path());
            ADD_FAILURE() << c.Address << " opened";
        } catch (const DatabaseUnavailable& e) {
            EXPECT_TRUE(c.Unreachable) << c.Address << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
        } catch (const ZorvaneError& e) {
            EXPECT_FALSE(c.Unreachable) << c.Address << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(fs::exists(folder.Path() / "zorvane-service.db")) << "no SQLite file made instead";
}

// Several connections at once, as several service processes have them.
class ServiceDatabaseTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        if (!m_whyNot.empty())
            GTEST_SKIP() << m_whyNot;
    }

    std::unique_ptr<ServiceDatabase> AnotherConnection() const
    {
        if (GetParam() == Backend::SQLite)
            return std::make_unique<ServiceDatabase>(m_folder.Path() / "service.db");
        return std::make_unique<ServiceDatabase>(m_address, m_folder.Path());
    }

    TempFolder m_folder{"zorvane-database"};
    std::string m_whyNot;
    std::string m_address;
    std::unique_ptr<ServiceDatabase> m_database =
        test::OpenTestDatabase(GetParam(), m_folder.Path(), m_whyNot, &m_address);
};

TEST_P(ServiceDatabaseTest, FailuresFromManyConnectionsAtOnceAreAllCounted)
{
    constexpr int kConnections = 4;
    constexpr int kAttempts = 15;
    Throttle::Limits limits;
    limits.PerAccountFromAddress.FreeFailures = 1000;
    limits.PerAccountOverall.FreeFailures = 1000;
    limits.PerAddress.FreeFailures = 1000;
    std::vector<std::thread> threads;
    std::latch start(kConnections);
    std::atomic<int> allowed = 0;
    for (int i = 0; i < kConnections; ++i) {
        threads.emplace_back([&] {
            const auto database = AnotherConnection();
            Throttle throttle(
                *database, limits, [] { return int64_t{1'800'000'000}; }, nullptr);
            start.arrive_and_wait();
            for (int n = 0; n < kAttempts; ++n) {
                auto attempt =
                    throttle.Begin(Throttle::Check::Logon, "ann@example.test", "192.0.2.1", "GUESS");
                allowed += attempt.Allowed() ? 1 : 0;
                throttle.Failed(attempt);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(allowed, kConnections * kAttempts);
    ServiceDatabase::Statement count(
        *m_database,
        "SELECT rule, COUNT(*) FROM throttle_events WHERE subject IN (?, ?) GROUP BY rule ORDER BY rule");
    count.Bind(1, "ann@example.test").Bind(2, "192.0.2.1");
    std::vector<std::string> counts;
    while (count.Step())
        counts.push_back(count.Text(0) + " " + std::to_string(count.Integer(1)));
    const std::string expected = std::to_string(kConnections * kAttempts);
    EXPECT_EQ(counts, (std::vector<std::string>{"logon-account " + expected, "logon-address " + expected}));
}

TEST_P(ServiceDatabaseTest, ACodeSentTwiceAtOnceWorksOnce)
{
    const auto other = AnotherConnection();
    const AccountStore::Settings settings{256, 1, 3600};
    AccountStore here(*m_database, settings, ServiceDatabase::SystemNow);
    AccountStore there(*other, settings, ServiceDatabase::SystemNow);
    here.Add("ann@example.test", AccountStore::PasswordDigest("old"));
    for (int round = 0; round < 5; ++round) {
        const auto code = here.IssueActivationCode("ann@example.test");
        ASSERT_TRUE(code);
        std::latch start(2);
        bool set[2] = {false, false};
        const auto use = [&](AccountStore& store, int index, const std::string& password) {
            start.arrive_and_wait();
            set[index] = store.SetPassword(*code, AccountStore::PasswordDigest(password), "ann@example.test");
        };
        std::thread first(use, std::ref(here), 0, "first");
        std::thread second(use, std::ref(there), 1, "second");
        first.join();
        second.join();
        ASSERT_NE(set[0], set[1]) << "round " << round;
        EXPECT_TRUE(
            there.Verify("ann@example.test", AccountStore::PasswordDigest(set[0] ? "first" : "second")));
    }
}

TEST_P(ServiceDatabaseTest, ReopenedDatabaseKeepsItsDataAndSchema)
{
    AccountStore(*m_database).Add("ann@example.test", AccountStore::PasswordDigest("secret"));
    CatalogueStore(*m_database)
        .AddModule({"Alpha", "release-3", "1.0", "2026-01-05", "p", "[%instance%]", "Folder"});
    m_database.reset();
    m_database = AnotherConnection();
    EXPECT_EQ(AccountStore(*m_database).Emails(), std::vector<std::string>{"ann@example.test"});
    CatalogueStore catalogue(*m_database);
    EXPECT_TRUE(catalogue.HasModule("ALPHA", "1.0"));
    EXPECT_THROW(catalogue.AddModule({"alpha", "beta-3", "1.0", "2026-02-01", "q", "[%instance%]", "File"}),
                 ZorvaneError);
    ServiceDatabase::Statement versions(*m_database, "SELECT COUNT(*) FROM schema_migrations");
    ASSERT_TRUE(versions.Step());
    EXPECT_EQ(versions.Integer(0), 6); // one row per migration, none run twice
}

INSTANTIATE_TEST_SUITE_P(Backends, ServiceDatabaseTest, test::kBackends, test::BackendName);

// A file that the service made before it recorded schema versions keeps working.
TEST(SqliteDatabaseTest, AFileFromBeforeSchemaVersionsIsTakenOver)
{
    TempFolder folder("zorvane-old-file");
    const fs::path file = folder.Path() / "old.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(
                  db,
                  "CREATE TABLE modules (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                  " module_name TEXT NOT NULL COLLATE NOCASE, module_ver TEXT NOT NULL,"
                  " module_version_type TEXT NOT NULL, module_dt TEXT NOT NULL,"
                  " passphrase TEXT NOT NULL, module_location TEXT NOT NULL, file_or_folder TEXT NOT NULL,"
                  " UNIQUE (module_name, module_ver));"
                  "INSERT INTO modules (module_name, module_ver, module_version_type, module_dt, passphrase,"
                  " module_location, file_or_folder) VALUES ('Alpha', '1.0', 'release-3', '2026-01-05',"
                  " 'p', '[%instance%]', 'Folder');"
                  "CREATE TABLE throttle_failures (rule TEXT NOT NULL, subject TEXT NOT NULL,"
                  " failures INTEGER NOT NULL, last INTEGER NOT NULL, PRIMARY KEY (rule, subject));"
                  "INSERT INTO throttle_failures VALUES ('logon-account', 'ann@example.test', 9, 1800000000);"
                  "CREATE TABLE releases (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                  " deploy_id TEXT NOT NULL UNIQUE, deploy_date TEXT NOT NULL,"
                  " version_type TEXT NOT NULL, dispatch TEXT NOT NULL,"
                  " bin_fileid TEXT, bin_vid TEXT, bin_subvid TEXT, bin_key TEXT,"
                  " comp_fileid TEXT, comp_vid TEXT, comp_subvid TEXT, comp_key TEXT,"
                  " lib_fileid TEXT, lib_vid TEXT, lib_subvid TEXT, lib_key TEXT,"
                  " xampp_fileid TEXT, xampp_vid TEXT, xampp_subvid TEXT, xampp_key TEXT,"
                  " patch_vid TEXT, patch_subvid TEXT);"
                  "INSERT INTO releases (deploy_id, deploy_date, version_type, dispatch, bin_fileid, bin_key)"
                  " VALUES ('9.3', '2025-11-02', 'Release-3', 'std', '/9.3/bin.dat', 'k3');",
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    ServiceDatabase database(file);
    CatalogueStore catalogue(database);
    ASSERT_EQ(catalogue.Modules().size(), 1u);
    EXPECT_TRUE(catalogue.HasModule("alpha", "1.0"));
    // A release published before archive digests and sizes were kept reads without them.
    const auto release = catalogue.Release("9.3");
    ASSERT_TRUE(release);
    EXPECT_EQ(release->Components[0].FileId, "/9.3/bin.dat");
    EXPECT_EQ(release->Components[0].Key, "k3");
    EXPECT_EQ(release->Components[0].Sha256, "");
    EXPECT_EQ(release->Components[0].Size, "");
    // Nor signed: getversion sends it as it always did, without a signature member.
    EXPECT_EQ(release->Signature, "");
    const std::string record = protocol::GetVersionReply{{release->Download()}}.Json();
    EXPECT_EQ(record.find("signature"), std::string::npos);
    EXPECT_EQ(record.find("_size"), std::string::npos);
    EXPECT_EQ(catalogue.Modules().front().Sha256, "");
    EXPECT_EQ(protocol::ModulesReply{catalogue.Modules()}.Json().find("module_s"), std::string::npos);
    Throttle throttle(
        database, Throttle::Limits{}, [] { return int64_t{1'800'000'001}; }, nullptr);
    EXPECT_FALSE(throttle.Begin(Throttle::Check::Logon, "ann@example.test", "192.0.2.1", "GUESS").Allowed())
        << "still blocked: failures kept without their address count from every address";
    AccountStore accounts(database);
    accounts.Add("ann@example.test", AccountStore::PasswordDigest("secret")); // tables it lacked are made
    EXPECT_EQ(accounts.Emails().size(), 1u);
}

// The command text as the installer posts it, the reply unscrambled; `status` the HTTP status.
std::string Command(int port, const fs::path& ca, const std::string& text, int* status = nullptr)
{
    httplib::SSLClient client("127.0.0.1", port);
    client.set_ca_cert_path(ca.c_str());
    client.enable_server_certificate_verification(true);
    client.set_connection_timeout(10);
    client.set_read_timeout(30);
    const auto response =
        client.Post("/zorvaneapi/zorvapi.php", "cmd=" + protocol::PercentEncode(protocol::ScrambleText(text)),
                    "application/x-www-form-urlencoded");
    EXPECT_TRUE(response) << httplib::to_string(response.error());
    if (status)
        *status = response ? response->status : -1;
    return response ? protocol::UnscrambleText(response->body) : std::string();
}

FlatReply Ask(int port, const fs::path& ca, const std::string& text)
{
    return FlatReply::FromText(protocol::FlattenReply(Command(port, ca, text)));
}

TEST(PostgreSQLConnectionTest, ALostConnectionFailsThatRequestAndTheNextConnectsAgain)
{
    std::string whyNot;
    auto* server = PostgresServer::Shared(whyNot);
    if (!server)
        GTEST_SKIP() << "no PostgreSQL server for this test: " << whyNot;
    TempFolder data("zorvane-pg-lost");
    const std::string address = server->NewDatabase();
    std::ostringstream log;
    HttpsService::Options options{data.Path(), "127.0.0.1", 0, {}, &log};
    options.Database = address;
    HttpsService service(options);
    service.Start();
    const std::string digest = AccountStore::PasswordDigest("secret");
    service.Accounts().Add("ann@example.test", digest);
    const auto ca = service.Tls().Ca;
    const std::string logon = "CMD=verifyuser;EMA=ann@example.test;PSW=" + digest;
    EXPECT_EQ(Ask(service.Port(), ca, logon).Member("result"), "true");

    int status = 0;
    const std::string wrong = "CMD=verifyuser;EMA=ann@example.test;PSW=" + AccountStore::PasswordDigest("x");
    for (const auto& command : {logon, wrong}) {
        EXPECT_EQ(Ask(service.Port(), ca, logon).Member("result"), "true"); // connected again
        server->DropConnections(DatabaseName(address));
        const std::string failed = Command(service.Port(), ca, command, &status);
        EXPECT_EQ(status, 503);
        // No object: the installer shows the refusal instead of reading a wrong password.
        EXPECT_EQ(failed, "\"the service is unavailable for a moment, try again\"");
    }
    EXPECT_EQ(Ask(service.Port(), ca, logon).Member("result"), "true");
    EXPECT_EQ(server->Query(DatabaseName(address), "SELECT COUNT(*) FROM throttle_events"), "0")
        << "requests that failed with the database counted nothing";
    service.Stop();
    EXPECT_EQ(log.str().find("error while answering"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("requests refused, the database unavailable: 1 in 1 s, the latest: lost the"),
              std::string::npos)
        << log.str();
    EXPECT_NE(log.str().find("lost the connection to the service database PostgreSQL postgresql://zorvane@"),
              std::string::npos)
        << log.str();
    EXPECT_EQ(log.str().find(PostgresServer::kPassword), std::string::npos) << log.str();
}

// The real program twice, on different ports, sharing one PostgreSQL database.
class ServeProcess
{
public:
    ServeProcess(const fs::path& data, const std::string& database)
        : m_data(data), m_log(data / "serve.log"),
          m_process("/bin/sh",
                    {"-c", "exec \"$0\" \"$@\" 2>\"" + m_log.string() + "\"", ZORVANE_SERVICE_PATH, "serve",
                     "--data", data.string(), "--database", database, "--listen", "127.0.0.1:0"})
    {
        const std::string line = m_process.ReadLine();
        std::smatch match;
        if (std::regex_search(line, match, std::regex(":([0-9]+)/$")))
            m_port = std::stoi(match[1].str());
    }

    int Port() const { return m_port; }
    fs::path Ca() const { return CertificateMaker::DefaultFiles(m_data).Ca; }
    void Kill()
    {
        ::kill(m_process.Pid(), SIGKILL);
        while (!m_process.HasEnded())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string Log() const { return test::ReadFile(m_log); }
    FlatReply Ask(const std::string& text) const { return service::Ask(m_port, Ca(), text); }
    std::string Command(const std::string& text) const { return service::Command(m_port, Ca(), text); }

    std::string LatestCode() const
    {
        std::vector<fs::path> mails;
        for (const auto& entry : fs::directory_iterator(m_data / "outbox"))
            mails.push_back(entry.path());
        std::sort(mails.begin(), mails.end());
        std::smatch match;
        const std::string text = mails.empty() ? "" : test::ReadFile(mails.back());
        return std::regex_search(text, match, std::regex("Activation code: ([A-Z0-9]+)")) ? match[1].str()
                                                                                          : "";
    }

private:
    fs::path m_data;
    fs::path m_log;
    test::ChildProcess m_process;
    int m_port = 0;
};

// Log-ons under way when their process is killed never learn their outcome: they count nothing,
// and the other instance lets the account and the address in.
TEST(TwoServicesOnOnePostgreSQL, AnInstanceKilledMidRequestLeavesNoCountedFailure)
{
    std::string whyNot;
    auto* server = PostgresServer::Shared(whyNot);
    if (!server)
        GTEST_SKIP() << "no PostgreSQL server for this test: " << whyNot;
    TempFolder dataA("zorvane-kill-a");
    TempFolder dataB("zorvane-kill-b");
    const std::string address = server->NewDatabase();
    const std::string digest = AccountStore::PasswordDigest("secret");
    {
        ServiceDatabase database(address, dataA.Path());
        AccountStore(database).Add("ann@example.test", digest);
    }
    ServeProcess a(dataA.Path(), address);
    ASSERT_GT(a.Port(), 0) << a.Log();
    const std::string logon =
        "cmd=" +
        protocol::PercentEncode(protocol::ScrambleText("CMD=verifyuser;EMA=ann@example.test;PSW=" + digest));
    // A request cut off by the kill would otherwise end the test program with SIGPIPE.
    const auto pipeBefore = std::signal(SIGPIPE, SIG_IGN);
    std::atomic<int> answered = 0;
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i) {
        clients.emplace_back([&] {
            // Until the process is gone: each request on a connection of its own.
            while (true) {
                httplib::SSLClient client("127.0.0.1", a.Port());
                client.set_ca_cert_path(a.Ca().c_str());
                client.enable_server_certificate_verification(true);
                client.set_connection_timeout(5);
                client.set_read_timeout(10);
                const auto response =
                    client.Post("/zorvaneapi/zorvapi.php", logon, "application/x-www-form-urlencoded");
                if (!response)
                    return;
                ++answered;
            }
        });
    }
    while (answered < 40)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    a.Kill();
    for (auto& client : clients)
        client.join();
    std::signal(SIGPIPE, pipeBefore);

    EXPECT_EQ(server->Query(DatabaseName(address), "SELECT COUNT(*) FROM throttle_events"), "0");
    const ServeProcess b(dataB.Path(), address);
    ASSERT_GT(b.Port(), 0) << b.Log();
    EXPECT_EQ(b.Ask("CMD=verifyuser;EMA=ann@example.test;PSW=" + digest).Member("result"), "true");
}

TEST(TwoServicesOnOnePostgreSQL, AnswerAsOne)
{
    std::string whyNot;
    auto* server = PostgresServer::Shared(whyNot);
    if (!server)
        GTEST_SKIP() << "no PostgreSQL server for this test: " << whyNot;
    TempFolder dataA("zorvane-serve-a");
    TempFolder dataB("zorvane-serve-b");
    const std::string address = server->NewDatabase();
    const std::string old = AccountStore::PasswordDigest("old secret");
    {
        ServiceDatabase database(address, dataA.Path());
        AccountStore accounts(database);
        accounts.Add("ann@example.test", old);
        accounts.Add("bob@example.test", old);
    }
    const ServeProcess a(dataA.Path(), address);
    const ServeProcess b(dataB.Path(), address);
    ASSERT_GT(a.Port(), 0) << a.Log();
    ASSERT_GT(b.Port(), 0) << b.Log();
    ASSERT_NE(a.Port(), b.Port());

    // Log-on on one, activation on the other, log-on again on the first.
    EXPECT_EQ(a.Ask("CMD=verifyuser;EMA=ann@example.test;PSW=" + old).Member("result"), "true");
    EXPECT_EQ(b.Ask("CMD=recoverpsw;EMA=ann@example.test").Member("error"), "false");
    const std::string code = b.LatestCode();
    ASSERT_FALSE(code.empty());
    const std::string fresh = AccountStore::PasswordDigest("new secret");
    EXPECT_EQ(a.Ask("USR=" + code + ";PSW=" + fresh + ";EMA=ann@example.test;CMD=setpsw").Member("error"),
              "false");
    EXPECT_EQ(b.Ask("USR=" + code + ";PSW=" + old + ";EMA=ann@example.test;CMD=setpsw").Member("error"),
              "true")
        << "the code was spent on the other service";
    EXPECT_EQ(b.Ask("CMD=verifyuser;EMA=ann@example.test;PSW=" + fresh).Member("result"), "true");
    EXPECT_EQ(a.Ask("CMD=verifyuser;EMA=ann@example.test;PSW=" + old).Member("result"), "false");

    // Guesses spread over both services count together: after the free ones, both refuse.
    const std::string guess =
        "CMD=verifyuser;EMA=bob@example.test;PSW=" + AccountStore::PasswordDigest("guess");
    const int free = Throttle::Limits{}.PerAccountFromAddress.FreeFailures;
    for (int i = 0; i <= free; ++i) {
        const auto& service = i % 2 ? a : b;
        EXPECT_EQ(service.Ask(guess).Member("result"), "false") << i;
    }
    for (const auto* service : {&a, &b}) {
        const std::string refused = service->Command("CMD=verifyuser;EMA=bob@example.test;PSW=" + old);
        EXPECT_NE(refused.find("too many attempts"), std::string::npos) << refused;
    }

    for (const auto* service : {&a, &b}) {
        const std::string log = service->Log();
        EXPECT_NE(log.find("database PostgreSQL postgresql://zorvane@127.0.0.1:"), std::string::npos) << log;
        EXPECT_EQ(log.find(PostgresServer::kPassword), std::string::npos) << log;
    }
}

TEST(TwoServicesOnOnePostgreSQL, ADatabaseThatIsDownStopsTheStartWithAClearMessage)
{
    TempFolder data("zorvane-serve-down");
    const DeadPort dead;
    const std::string address = "postgresql://zorvane:" + std::string(PostgresServer::kPassword) +
                                "@127.0.0.1:" + std::to_string(dead.Port()) + "/x";
    const std::vector<std::vector<std::string>> commands = {{"serve", "--listen", "127.0.0.1:0"},
                                                            {"user", "list"}};
    for (const auto& command : commands) {
        std::vector<std::string> arguments = command;
        arguments.insert(arguments.end(), {"--data", data.Path().string(), "--database", address});
        const std::string log = (data.Path() / "err.txt").string();
        std::vector<std::string> shell{"-c", "\"$0\" \"$@\" 2>\"" + log + "\"; echo $?",
                                       ZORVANE_SERVICE_PATH};
        shell.insert(shell.end(), arguments.begin(), arguments.end());
        test::ChildProcess process("/bin/sh", shell);
        EXPECT_EQ(process.ReadLine(), "1") << command.front();
        const std::string err = test::ReadFile(log);
        EXPECT_NE(
            err.find("cannot connect to the service database PostgreSQL postgresql://zorvane@127.0.0.1:"),
            std::string::npos)
            << err;
        EXPECT_EQ(err.find(PostgresServer::kPassword), std::string::npos) << err;
    }
}

} // namespace
} // namespace zorvane::service
