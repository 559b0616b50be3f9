#include "ServiceDatabase.h"

#include <chrono>

#include "common/Errors.h"
#include "common/Paths.h"

#include <sqlite3.h>

namespace zorvane::service {

ServiceDatabase::ServiceDatabase(const std::filesystem::path& file)
{
    const std::string name = paths::ToUtf8(file);
    if (sqlite3_open_v2(name.c_str(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw IoError("cannot open the service database " + name + ": " + message);
    }
    // Publishing from the command line while the server runs: wait instead of failing.
    sqlite3_busy_timeout(m_db, 5000);
    // WAL lets `publish` write while the server reads; NORMAL is durable enough for a catalogue.
    Execute("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL");
}

std::filesystem::path ServiceDatabase::FileIn(const std::filesystem::path& dataFolder)
{
    std::filesystem::create_directories(dataFolder);
    return dataFolder / "zorvane-service.db";
}

ServiceDatabase::~ServiceDatabase()
{
    sqlite3_close(m_db);
}

void ServiceDatabase::Execute(std::string_view sql)
{
    auto lock = Lock();
    char* error = nullptr;
    const std::string text(sql);
    if (sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw IoError("service database: " + message);
    }
}

int64_t ServiceDatabase::Changes() const
{
    return sqlite3_changes(m_db);
}

void ServiceDatabase::Fail(std::string_view what) const
{
    throw IoError("service database: " + std::string(what) + ": " + sqlite3_errmsg(m_db));
}

ServiceDatabase::Statement::Statement(ServiceDatabase& database, std::string_view sql) : m_database(database)
{
    if (sqlite3_prepare_v2(database.m_db, sql.data(), static_cast<int>(sql.size()), &m_statement, nullptr) !=
        SQLITE_OK)
        database.Fail("prepare");
}

ServiceDatabase::Statement::~Statement()
{
    sqlite3_finalize(m_statement);
}

ServiceDatabase::Statement& ServiceDatabase::Statement::Bind(int index, std::string_view text)
{
    if (sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        m_database.Fail("bind");
    return *this;
}

ServiceDatabase::Statement& ServiceDatabase::Statement::Bind(int index, int64_t value)
{
    if (sqlite3_bind_int64(m_statement, index, value) != SQLITE_OK)
        m_database.Fail("bind");
    return *this;
}

bool ServiceDatabase::Statement::Step()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    m_database.Fail("step");
}

void ServiceDatabase::Statement::Run()
{
    while (Step()) {
    }
}

std::string ServiceDatabase::Statement::Text(int column) const
{
    const auto* text = sqlite3_column_text(m_statement, column);
    if (!text)
        return {};
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(m_statement, column)));
}

int64_t ServiceDatabase::Statement::Integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

ServiceDatabase::WriteTransaction::WriteTransaction(ServiceDatabase& database)
    : m_database(database), m_lock(database.Lock())
{
    m_database.Execute("BEGIN IMMEDIATE");
}

ServiceDatabase::WriteTransaction::~WriteTransaction()
{
    if (m_committed)
        return;
    try {
        m_database.Execute("ROLLBACK");
    } catch (const std::exception&) {
        // SQLite has rolled back already when it fails in the middle of a statement.
    }
}

void ServiceDatabase::WriteTransaction::Commit()
{
    m_database.Execute("COMMIT");
    m_committed = true;
}

int64_t ServiceDatabase::SystemNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace zorvane::service
