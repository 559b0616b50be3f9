/*
 * Runs one private PostgreSQL server for the whole test program and hands out fresh databases on
 * it. The first call of Shared runs Start, which creates a cluster with initdb in a temporary
 * folder, starts postgres on a free loopback port, waits until it accepts connections and then
 * sets up the watchdog. Later calls get the same server or the same failure text. NewDatabase and
 * DropConnections go through Query, which opens a new connection for each call.
 */
#include "support/PostgresServer.h"

#include <libpq-fe.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace zorvane::test {

namespace fs = std::filesystem;

namespace {

// The newest installed server's programs (Debian keeps each major version apart).
std::optional<fs::path> ServerPrograms()
{
    std::error_code ec;
    std::vector<fs::path> found;
    // With the error code, a missing directory gives an empty loop instead of an exception, and
    // the result is nullopt.
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        if (fs::exists(entry.path() / "bin" / "initdb") && fs::exists(entry.path() / "bin" / "postgres"))
            found.push_back(entry.path() / "bin");
    }
    if (found.empty())
        return std::nullopt;
    // Versions are compared as numbers: 9 comes before 16, while as text "16" would come before
    // "9".
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return std::stoi(a.parent_path().filename().string()) <
               std::stoi(b.parent_path().filename().string());
    });
    return found.back();
}

// Binding to port 0 lets the system choose. The port is free again once the socket closes and can
// be lost before postgres binds it, which is why Start makes several attempts.
int FreePort()
{
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(sock);
        throw std::runtime_error("no free port");
    }
    ::close(sock);
    return ntohs(address.sin_port);
}

// As root, the command runs as `nobody` through setpriv, which replaces itself by the program.
std::vector<std::string> AsServerUser(std::vector<std::string> command, const passwd* nobody)
{
    // A null `nobody` means the tests don't run as root, and the command stays as it is.
    if (!nobody)
        return command;
    // setpriv keeps its process id when it becomes the program, so the id from Spawn is the
    // server's own and signals sent to it reach the server. The "--" keeps the program's options
    // from being read as setpriv's.
    std::vector<std::string> wrapped{"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                                     "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups", "--"};
    wrapped.insert(wrapped.end(), command.begin(), command.end());
    return wrapped;
}

pid_t Spawn(std::vector<std::string> command, const fs::path& output)
{
    std::vector<char*> argv;
    // argv points into `command`, a copy owned by this call, so it stays valid until posix_spawn
    // returns. The first element must be a path, because posix_spawn doesn't search PATH.
    for (auto& text : command)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Appending lets initdb and each start of postgres share one log, which the error messages
    // quote in full.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // The actions run in the order they were added: standard error is copied from standard output
    // only after that points to the file.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    // posix_spawn returns the error number itself instead of setting errno.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + command.front());
    return pid;
}

int Wait(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;

Connection Connect(const std::string& address)
{
    // A failed attempt also gives a connection object, which holds the error text, so the caller
    // has to check PQstatus.
    return Connection(PQconnectdb(address.c_str()), &PQfinish);
}

} // namespace

PostgresServer* PostgresServer::Shared(std::string& whyNot)
{
    static std::unique_ptr<PostgresServer> server;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        // Set before the attempt, so a failed start isn't repeated by each test that asks; they
        // all get null and the stored reason.
        tried = true;
        try {
            // The object is stored before Start runs. If Start throws after launching postgres,
            // the reset below runs the destructor, which stops that process.
            server.reset(new PostgresServer);
            server->Start();
        } catch (const std::exception& e) {
            server.reset();
            failure = e.what();
        }
    }
    whyNot = failure;
    return server.get();
}

void PostgresServer::Start()
{
    const auto programs = ServerPrograms();
    if (!programs)
        throw std::runtime_error("PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb)");
    const passwd* nobody = nullptr;
    // initdb and postgres refuse to run as root, so another user has to be found.
    if (::geteuid() == 0) {
        nobody = ::getpwnam("nobody");
        if (!nobody || !fs::exists("/usr/bin/setpriv"))
            throw std::runtime_error("running as root, and no user nobody or no setpriv to run initdb as");
    }
    m_folder = std::make_unique<TempFolder>("zorvane-postgres");
    const fs::path root = m_folder->Path();
    const fs::path log = root / "server.log";
    const fs::path passwordFile = m_folder->Write("password", kPassword);
    if (nobody) {
        // initdb creates its data folder under root and reads the password file, so `nobody` must
        // own both.
        for (const auto& path : {root, passwordFile}) {
            if (::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
                throw std::runtime_error("cannot hand " + path.string() + " to nobody");
        }
    }
    // Connections over TCP must give the password, as Address does, while those over the local
    // socket need none. --no-sync saves waiting for the disk, since the cluster is thrown away
    // afterwards.
    const int initdb =
        Wait(Spawn(AsServerUser({(*programs / "initdb").string(), "-D", (root / "data").string(), "-U", kUser,
                                 "--pwfile=" + passwordFile.string(), "--auth-local=trust",
                                 "--auth-host=scram-sha-256", "-E", "UTF8", "--locale=C.UTF-8", "--no-sync"},
                                nobody),
                   log));
    if (initdb != 0)
        throw std::runtime_error("initdb failed: " + ReadFile(log));

    // Each attempt takes a new port but reuses the cluster made by initdb.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = FreePort();
        // -k puts the socket in the temporary folder, away from any installed server's, and -F
        // turns off fsync for speed.
        m_pid = Spawn(AsServerUser({(*programs / "postgres").string(), "-D", (root / "data").string(), "-k",
                                    root.string(), "-h", "127.0.0.1", "-p", std::to_string(m_port), "-F",
                                    "-c", "max_connections=200"},
                                   nobody),
                      log);
        const std::string ping =
            "host=127.0.0.1 port=" + std::to_string(m_port) + " dbname=postgres user=" + kUser;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            // PQping needs no password; it only reports whether the server accepts connections.
            if (PQping(ping.c_str()) == PQPING_OK) {
                StartWatchdog();
                return;
            }
            int status = 0;
            // The process has ended and is now collected. Clearing m_pid keeps the destructor from
            // signalling an id that may be in use again, and tells the check after the loop that
            // this was an exit and not a timeout.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                break; // the port was taken meanwhile: another one
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Still running after 60 seconds: this isn't a lost port, so there is no further attempt.
        // The destructor stops the process.
        if (m_pid > 0)
            throw std::runtime_error("postgres did not answer: " + ReadFile(log));
    }
    throw std::runtime_error("postgres did not start: " + ReadFile(log));
}

// A test program killed (by a timeout, say) never stops its server: a small shell waits for the
// program to end and then stops the server, unless the program removed the folder on its way out.
void PostgresServer::StartWatchdog()
{
    // $0 is this program's id, $1 the server's and $2 the folder. kill -0 sends no signal and only
    // tests whether the process exists. If the folder is gone, the chain stops at once; otherwise
    // the server gets 10 seconds to shut down before its files are deleted.
    const std::string script = "while kill -0 \"$0\" 2>/dev/null; do sleep 1; done; "
                               "[ -d \"$2\" ] && kill -INT \"$1\" && sleep 10 && rm -rf \"$2\"";
    Spawn({"/bin/sh", "-c", script, std::to_string(::getpid()), std::to_string(m_pid),
           m_folder->Path().string()},
          "/dev/null");
}

PostgresServer::~PostgresServer()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGINT); // fast shutdown
        // The server writes to its folder until it has ended, so the removal below has to wait for
        // that.
        Wait(m_pid);
    }
    m_folder.reset(); // before the watchdog looks again
}

std::string PostgresServer::Address(const std::string& database) const
{
    return std::string("postgresql://") + kUser + ":" + kPassword + "@127.0.0.1:" + std::to_string(m_port) +
           "/" + database;
}

std::string PostgresServer::Query(const std::string& database, const std::string& sql)
{
    const auto connection = Connect(Address(database));
    if (PQstatus(connection.get()) != CONNECTION_OK)
        throw std::runtime_error(PQerrorMessage(connection.get()));
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection.get(), sql.c_str()), &PQclear);
    const auto status = PQresultStatus(result.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        throw std::runtime_error(sql + ": " + PQresultErrorMessage(result.get()));
    // Commands without rows, such as CREATE DATABASE, give an empty string. So does a NULL value,
    // which PQgetvalue also returns as empty text.
    if (PQntuples(result.get()) == 0 || PQnfields(result.get()) == 0)
        return {};
    return PQgetvalue(result.get(), 0, 0);
}

std::string PostgresServer::NewDatabase()
{
    // The counter makes the names unique within this server: test1, test2 and so on.
    const std::string name = "test" + std::to_string(++m_databases);
    Query("postgres", "CREATE DATABASE " + name);
    return Address(name);
}

void PostgresServer::DropConnections(const std::string& database)
{
    // pg_backend_pid() leaves out the session running this query, which would otherwise end itself
    // when the database is "postgres". The count turns the calls into a single row.
    Query("postgres", "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = '" +
                          database + "' AND pid <> pg_backend_pid()");
}

} // namespace zorvane::test
