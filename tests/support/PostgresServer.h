#pragma once

#include "support/TempFolder.h"

#include <sys/types.h>

#include <memory>
#include <string>

namespace zorvane::test {

// A PostgreSQL server of the test program's own: initdb into a temporary folder, postgres on a
// free port of 127.0.0.1, password log-on over TCP. Started on first use, once per program, and
// stopped when the program ends. As root, the server runs as "nobody" (initdb refuses root).
class PostgresServer
{
public:
    static constexpr const char* kUser = "zorvane";
    static constexpr const char* kPassword = "pg-Secret-4711";

    // The program's server, or null with `whyNot` saying why it cannot run on this machine.
    static PostgresServer* Shared(std::string& whyNot);

    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    int Port() const { return m_port; }
    // postgresql://zorvane:PASSWORD@127.0.0.1:PORT/NAME
    std::string Address(const std::string& database) const;
    // A new empty database; its address.
    std::string NewDatabase();
    // Ends every session connected to `database` but the caller's own, as a server restart would.
    void DropConnections(const std::string& database);
    // One statement as the superuser in `database`; the first value of the first row.
    std::string Query(const std::string& database, const std::string& sql);

private:
    PostgresServer() = default;
    void Start();
    void StartWatchdog();

    std::unique_ptr<TempFolder> m_folder;
    pid_t m_pid = -1;
    int m_port = 0;
    int m_databases = 0;
};

} // namespace zorvane::test
