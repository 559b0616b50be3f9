#pragma once

#include "common/Errors.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace zorvane::service {

// The database could not be reached, or the connection broke: the request fails, the next one
// connects again.
class DatabaseUnavailable : public IoError
{
public:
    using IoError::IoError;
};

// The service's database: the SQLite file of a data folder (the default) or a PostgreSQL
// database that several service processes share. The stores write the same SQL for both, with
// `?` for parameters; what differs is in the back ends and in the migrations' few dialect words.
//
// A connection is shared by the server's worker threads, so every use goes through Lock();
// statements are prepared per call (the service is small).
class ServiceDatabase
{
public:
    enum class Dialect
    {
        SQLite,
        PostgreSQL
    };

    // One open connection of a back end; ServiceDatabase.cpp and its two implementations.
    class Connection;
    class Cursor;

    class Statement
    {
    public:
        Statement(ServiceDatabase& database, std::string_view sql);
        ~Statement();
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        // Parameters are numbered from 1, as SQLite counts them.
        Statement& Bind(int index, std::string_view text);
        Statement& Bind(int index, int64_t value);
        // True while a row is available.
        bool Step();
        void Run();                         // steps to the end, for statements without rows
        std::string Text(int column) const; // NULL reads as ""
        int64_t Integer(int column) const;  // NULL reads as 0

    private:
        std::unique_ptr<Cursor> m_cursor;
    };

    // The SQLite file.
    explicit ServiceDatabase(const std::filesystem::path& file);
    // `database` as the command line gives it: a postgresql:// address, or empty for the SQLite
    // file of the data folder. Throws ZorvaneError for an unusable address and
    // DatabaseUnavailable when the server cannot be reached.
    ServiceDatabase(std::string_view database, const std::filesystem::path& dataFolder);
    // The database file of a data folder; the folder is made when missing.
    static std::filesystem::path FileIn(const std::filesystem::path& dataFolder);
    ~ServiceDatabase();
    ServiceDatabase(const ServiceDatabase&) = delete;
    ServiceDatabase& operator=(const ServiceDatabase&) = delete;

    Dialect Kind() const;
    // Where the database is, fit for a log: a PostgreSQL address without its password.
    std::string Describe() const;

    // Runs `body` as one transaction that sees one database even with other processes writing,
    // and commits it; rolled back when `body` throws. SQLite: BEGIN IMMEDIATE takes the write
    // lock at once. PostgreSQL: SERIALIZABLE, and `body` runs again (a few times at most) when
    // the server says it collided with another transaction, so it must keep its results in
    // variables it sets afresh each time.
    void WriteTransaction(const std::function<void()>& body);
    // Told of each collision that made WriteTransaction run its body again; the service counts
    // them into its log.
    void OnConflict(std::function<void(const std::string&)> note) { m_onConflict = std::move(note); }

    std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(m_mutex); }
    void Execute(std::string_view sql);

    // Seconds since the epoch: the stores' clock unless a test gives its own.
    static int64_t SystemNow();

    // "postgresql://user:secret@host/db" as "postgresql://user@host/db", and a password=
    // parameter taken out.
    static std::string WithoutPassword(std::string_view address);

private:
    explicit ServiceDatabase(std::unique_ptr<Connection> connection);
    void Migrate();

    std::unique_ptr<Connection> m_connection;
    std::recursive_mutex m_mutex;
    bool m_inTransaction = false;
    std::function<void(const std::string&)> m_onConflict;
};

} // namespace zorvane::service
