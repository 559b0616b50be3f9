#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace zorvane::service {

// The one SQLite file of a data folder. Connections are shared by the server's worker threads,
// so every use goes through Lock(); statements are prepared per call (the service is small).
class ServiceDatabase
{
public:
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
        void Run(); // steps to the end, for statements without rows
        std::string Text(int column) const;
        int64_t Integer(int column) const;

    private:
        ServiceDatabase& m_database;
        sqlite3_stmt* m_statement = nullptr;
    };

    explicit ServiceDatabase(const std::filesystem::path& file);
    // The database file of a data folder; the folder is made when missing.
    static std::filesystem::path FileIn(const std::filesystem::path& dataFolder);
    ~ServiceDatabase();
    ServiceDatabase(const ServiceDatabase&) = delete;
    ServiceDatabase& operator=(const ServiceDatabase&) = delete;

    // BEGIN IMMEDIATE takes SQLite's write lock at once, so what is read and written inside sees
    // one database even with another process writing. Rolled back unless committed.
    class WriteTransaction
    {
    public:
        explicit WriteTransaction(ServiceDatabase& database);
        ~WriteTransaction();
        WriteTransaction(const WriteTransaction&) = delete;
        WriteTransaction& operator=(const WriteTransaction&) = delete;

        void Commit();

    private:
        ServiceDatabase& m_database;
        std::unique_lock<std::recursive_mutex> m_lock;
        bool m_committed = false;
    };

    std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(m_mutex); }
    void Execute(std::string_view sql);
    int64_t Changes() const;

    // Seconds since the epoch: the stores' clock unless a test gives its own.
    static int64_t SystemNow();

private:
    [[noreturn]] void Fail(std::string_view what) const;

    sqlite3* m_db = nullptr;
    std::recursive_mutex m_mutex;
};

} // namespace zorvane::service
