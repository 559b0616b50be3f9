/*
 * Implements the service database's connection and cursor interfaces over the SQLite C library.
 * OpenSqlite hands out a connection, whose Prepare creates cursors on the same handle: bind the
 * parameters, Step to a row, then read its columns. Failed open, prepare, bind, step and exec
 * calls become IoError with SQLite's own message.
 */
#include "DatabaseConnection.h"

#include "common/Errors.h"
#include "common/Paths.h"

#include <sqlite3.h>

namespace zorvane::service {

namespace {

class SqliteConnection;

class SqliteCursor : public ServiceDatabase::Cursor
{
public:
    SqliteCursor(sqlite3* db, std::string_view sql) : m_db(db)
    {
        // The length is passed, so the view needs no terminating zero. With no tail pointer only
        // the first statement of the text is compiled; several at once go through Execute.
        if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_statement, nullptr) !=
            SQLITE_OK)
            Fail("prepare");
    }
    ~SqliteCursor() override { sqlite3_finalize(m_statement); }

    void Bind(int index, std::string_view text) override
    {
        // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's string may be gone
        // before Step. Parameter indexes start at 1, column indexes at 0.
        if (sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT) != SQLITE_OK)
            Fail("bind");
    }
    void Bind(int index, int64_t value) override
    {
        if (sqlite3_bind_int64(m_statement, index, value) != SQLITE_OK)
            Fail("bind");
    }
    bool Step() override
    {
        const int result = sqlite3_step(m_statement);
        if (result == SQLITE_ROW)
            return true;
        if (result == SQLITE_DONE)
            return false;
        Fail("step");
    }
    std::string Text(int column) const override
    {
        // NULL reads as an empty string. The text is fetched before its byte count, because the
        // fetch may convert the value and change its length.
        const auto* text = sqlite3_column_text(m_statement, column);
        if (!text)
            return {};
        return std::string(reinterpret_cast<const char*>(text),
                           static_cast<size_t>(sqlite3_column_bytes(m_statement, column)));
    }
    int64_t Integer(int column) const override { return sqlite3_column_int64(m_statement, column); }

private:
    [[noreturn]] void Fail(std::string_view what) const
    {
        throw IoError("service database: " + std::string(what) + ": " + sqlite3_errmsg(m_db));
    }

    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
};

class SqliteConnection : public ServiceDatabase::Connection
{
public:
    explicit SqliteConnection(const std::filesystem::path& file) : m_name(paths::ToUtf8(file))
    {
        if (sqlite3_open_v2(m_name.c_str(), &m_db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            // A failed open usually still yields a handle that must be closed, and the message
            // belongs to it, so it is copied first.
            const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close(m_db);
            m_db = nullptr;
            throw IoError("cannot open the service database " + m_name + ": " + message);
        }
        // Publishing from the command line while the server runs: wait instead of failing.
        sqlite3_busy_timeout(m_db, 5000);
        // WAL lets `publish` write while the server reads; NORMAL is durable enough for a catalogue.
        Execute("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL");
    }
    // Cursors must be destroyed first: sqlite3_close refuses while a statement is not finalised.
    ~SqliteConnection() override { sqlite3_close(m_db); }

    ServiceDatabase::Dialect Kind() const override { return ServiceDatabase::Dialect::SQLite; }
    std::string Describe() const override { return m_name; }

    void Execute(std::string_view sql) override
    {
        char* error = nullptr;
        // sqlite3_exec wants a zero-terminated string, which a view does not promise.
        const std::string text(sql);
        if (sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "unknown error";
            sqlite3_free(error);
            throw IoError("service database: " + message);
        }
    }
    std::unique_ptr<ServiceDatabase::Cursor> Prepare(std::string_view sql) override
    {
        return std::make_unique<SqliteCursor>(m_db, sql);
    }
    // BEGIN IMMEDIATE takes SQLite's one write lock at once: nothing can change between a read
    // and the write that depends on it.
    void BeginWrite() override { Execute("BEGIN IMMEDIATE"); }
    void BeginMigration() override { Execute("BEGIN IMMEDIATE"); }

private:
    std::string m_name;
    sqlite3* m_db = nullptr;
};

} // namespace

std::unique_ptr<ServiceDatabase::Connection> OpenSqlite(const std::filesystem::path& file)
{
    return std::make_unique<SqliteConnection>(file);
}

} // namespace zorvane::service
