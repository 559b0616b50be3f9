#include "ServiceDatabase.h"

#include "DatabaseConnection.h"

#include "common/Errors.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace zorvane::service {

namespace {

// The schema, oldest first: a database records the versions it has, and opening it adds the
// missing ones. Never change a published entry; append one. Each entry is written once for both
// back ends; the few words that differ are the %NAMES% below.
struct Migration
{
    int Version;
    std::string_view Sql;
};

// The first version is what SQLite files held before versions were recorded, so "IF NOT EXISTS"
// throughout: such a file takes it over as it is.
constexpr Migration kMigrations[] = {
    {1, "CREATE TABLE IF NOT EXISTS accounts ("
        " email TEXT PRIMARY KEY,"
        " digest_hash TEXT NOT NULL,"
        " active BIGINT NOT NULL DEFAULT 1,"
        " created BIGINT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS activation_codes (%ROWID%"
        " code_hash TEXT PRIMARY KEY,"
        " email TEXT NOT NULL REFERENCES accounts(email) ON DELETE CASCADE,"
        " expires BIGINT NOT NULL,"
        " used BIGINT NOT NULL DEFAULT 0);"
        "CREATE TABLE IF NOT EXISTS releases ("
        " seq %AUTOINCREMENT%,"
        " deploy_id TEXT NOT NULL UNIQUE, deploy_date TEXT NOT NULL,"
        " version_type TEXT NOT NULL, dispatch TEXT NOT NULL,"
        " bin_fileid TEXT, bin_vid TEXT, bin_subvid TEXT, bin_key TEXT,"
        " comp_fileid TEXT, comp_vid TEXT, comp_subvid TEXT, comp_key TEXT,"
        " lib_fileid TEXT, lib_vid TEXT, lib_subvid TEXT, lib_key TEXT,"
        " xampp_fileid TEXT, xampp_vid TEXT, xampp_subvid TEXT, xampp_key TEXT,"
        " patch_vid TEXT, patch_subvid TEXT);"
        "CREATE TABLE IF NOT EXISTS modules ("
        " seq %AUTOINCREMENT%,"
        " module_name TEXT NOT NULL %NOCASE%, module_ver TEXT NOT NULL,"
        " module_version_type TEXT NOT NULL, module_dt TEXT NOT NULL,"
        " passphrase TEXT NOT NULL, module_location TEXT NOT NULL, file_or_folder TEXT NOT NULL,"
        " UNIQUE (module_name, module_ver));"
        // The module name's letter case does not count, on either back end.
        "CREATE UNIQUE INDEX IF NOT EXISTS modules_lower_name ON modules (lower(module_name), module_ver);"
        "CREATE TABLE IF NOT EXISTS throttle_failures ("
        " rule TEXT NOT NULL,"
        " subject TEXT NOT NULL,"
        " failures BIGINT NOT NULL,"
        " last BIGINT NOT NULL,"
        " PRIMARY KEY (rule, subject));"
        "CREATE INDEX IF NOT EXISTS throttle_failures_last ON throttle_failures (rule, last);"
        "CREATE TABLE IF NOT EXISTS throttle_events ("
        " rule TEXT NOT NULL,"
        " subject TEXT NOT NULL,"
        " at BIGINT NOT NULL);"
        "CREATE INDEX IF NOT EXISTS throttle_events_subject ON throttle_events (rule, subject);"
        "CREATE INDEX IF NOT EXISTS throttle_events_at ON throttle_events (rule, at);"},
    // The SHA-256 of each component's deciphered archive; NULL for releases published before.
    {2, "ALTER TABLE releases ADD COLUMN bin_sha256 TEXT;"
        "ALTER TABLE releases ADD COLUMN comp_sha256 TEXT;"
        "ALTER TABLE releases ADD COLUMN lib_sha256 TEXT;"
        "ALTER TABLE releases ADD COLUMN xampp_sha256 TEXT;"},
    // Failed log-ons as one row per failure instead of a count per key: instances that fail at
    // once insert side by side instead of queueing on one row. What was counted is kept, each
    // count as that many failures at its last time (64 is past every limit).
    {3, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 64)"
        " INSERT INTO throttle_events (rule, subject, at)"
        " SELECT f.rule, f.subject, f.last FROM throttle_failures f JOIN n ON n.i <= f.failures;"
        "DROP TABLE throttle_failures;"},
    // Signatures, and the modules' archive digests; what was published before has none.
    {4, "ALTER TABLE releases ADD COLUMN zorv_signature TEXT;"
        "ALTER TABLE modules ADD COLUMN module_sha256 TEXT;"
        "ALTER TABLE modules ADD COLUMN module_signature TEXT;"},
    // The client address of an account's failure, so that guesses from one address make only that
    // address wait. Failures counted before have none and count against every address until they
    // are forgotten.
    {5, "ALTER TABLE throttle_events ADD COLUMN address TEXT;"},
    // The plain archives' sizes in bytes, as the records send and sign them; NULL for what was
    // published before.
    {6, "ALTER TABLE releases ADD COLUMN bin_size TEXT;"
        "ALTER TABLE releases ADD COLUMN comp_size TEXT;"
        "ALTER TABLE releases ADD COLUMN lib_size TEXT;"
        "ALTER TABLE releases ADD COLUMN xampp_size TEXT;"
        "ALTER TABLE modules ADD COLUMN module_size TEXT;"},
};

// What the two dialects spell differently.
struct DialectWord
{
    std::string_view Name;
    std::string_view SQLite;
    std::string_view PostgreSQL;
};

constexpr DialectWord kDialectWords[] = {
    {"%AUTOINCREMENT%", "INTEGER PRIMARY KEY AUTOINCREMENT",
     "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"},
    // Letter case ignored by comparisons; under "C", PostgreSQL's lower() folds ASCII letters
    // only, as SQLite's does, and sorts by bytes as SQLite does.
    {"%NOCASE%", "COLLATE NOCASE", "COLLATE \"C\""},
    // SQLite numbers the rows of a table by itself, in the order they come; PostgreSQL is told.
    {"%ROWID%", "", " rowid BIGINT GENERATED BY DEFAULT AS IDENTITY,"},
};

std::string InDialect(std::string_view sql, ServiceDatabase::Dialect dialect)
{
    std::string text(sql);
    for (const auto& word : kDialectWords) {
        const auto spelling = dialect == ServiceDatabase::Dialect::SQLite ? word.SQLite : word.PostgreSQL;
        for (size_t at = text.find(word.Name); at != std::string::npos; at = text.find(word.Name, at))
            text.replace(at, word.Name.size(), spelling);
    }
    return text;
}

constexpr int kConflictAttempts = 20;

} // namespace

ServiceDatabase::ServiceDatabase(std::unique_ptr<Connection> connection) : m_connection(std::move(connection))
{
    Migrate();
}

ServiceDatabase::ServiceDatabase(const std::filesystem::path& file) : ServiceDatabase(OpenSqlite(file)) {}

ServiceDatabase::ServiceDatabase(std::string_view database, const std::filesystem::path& dataFolder)
    : ServiceDatabase(database.empty() ? OpenSqlite(FileIn(dataFolder)) : OpenPostgres(database))
{}

std::filesystem::path ServiceDatabase::FileIn(const std::filesystem::path& dataFolder)
{
    std::filesystem::create_directories(dataFolder);
    return dataFolder / "zorvane-service.db";
}

ServiceDatabase::~ServiceDatabase() = default;

ServiceDatabase::Dialect ServiceDatabase::Kind() const
{
    return m_connection->Kind();
}

std::string ServiceDatabase::Describe() const
{
    return m_connection->Describe();
}

void ServiceDatabase::Migrate()
{
    auto lock = Lock();
    m_connection->BeginMigration();
    try {
        Execute("CREATE TABLE IF NOT EXISTS schema_migrations (version BIGINT PRIMARY KEY)");
        std::vector<int64_t> done;
        Statement select(*this, "SELECT version FROM schema_migrations");
        while (select.Step())
            done.push_back(select.Integer(0));
        for (const auto& migration : kMigrations) {
            if (std::find(done.begin(), done.end(), migration.Version) != done.end())
                continue;
            Execute(InDialect(migration.Sql, Kind()));
            Statement(*this, "INSERT INTO schema_migrations (version) VALUES (?)")
                .Bind(1, int64_t{migration.Version})
                .Run();
        }
        Execute("COMMIT");
    } catch (...) {
        try {
            Execute("ROLLBACK");
        } catch (const std::exception&) {
        }
        throw;
    }
}

void ServiceDatabase::Execute(std::string_view sql)
{
    auto lock = Lock();
    m_connection->Execute(sql);
}

void ServiceDatabase::WriteTransaction(const std::function<void()>& body)
{
    auto lock = Lock();
    if (m_inTransaction)
        throw ZorvaneError("service database: a transaction inside a transaction");
    std::minstd_rand jitter(
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 1;; ++attempt) {
        m_inTransaction = true;
        try {
            m_connection->BeginWrite();
            body();
            m_connection->Execute("COMMIT");
            m_inTransaction = false;
            return;
        } catch (const std::exception& e) {
            m_inTransaction = false;
            // A broken connection has no transaction left, and is made again by the next request.
            if (!dynamic_cast<const DatabaseUnavailable*>(&e)) {
                try {
                    m_connection->Execute("ROLLBACK");
                } catch (const std::exception&) {
                    // SQLite has rolled back already when it fails in the middle of a statement.
                }
            }
            if (!dynamic_cast<const TransactionConflict*>(&e) || attempt == kConflictAttempts)
                throw;
            if (m_onConflict)
                m_onConflict(e.what());
        }
        // Colliding processes would collide again at once; a short random pause parts them.
        std::this_thread::sleep_for(
            std::chrono::microseconds(jitter() % (1000u * static_cast<unsigned>(attempt))));
    }
}

ServiceDatabase::Statement::Statement(ServiceDatabase& database, std::string_view sql)
    : m_cursor(database.m_connection->Prepare(sql))
{}

ServiceDatabase::Statement::~Statement() = default;

ServiceDatabase::Statement& ServiceDatabase::Statement::Bind(int index, std::string_view text)
{
    m_cursor->Bind(index, text);
    return *this;
}

ServiceDatabase::Statement& ServiceDatabase::Statement::Bind(int index, int64_t value)
{
    m_cursor->Bind(index, value);
    return *this;
}

bool ServiceDatabase::Statement::Step()
{
    return m_cursor->Step();
}

void ServiceDatabase::Statement::Run()
{
    while (Step()) {
    }
}

std::string ServiceDatabase::Statement::Text(int column) const
{
    return m_cursor->Text(column);
}

int64_t ServiceDatabase::Statement::Integer(int column) const
{
    return m_cursor->Integer(column);
}

int64_t ServiceDatabase::SystemNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace zorvane::service
