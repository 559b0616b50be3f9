#include "DatabaseConnection.h"

#include "common/Errors.h"

#include <libpq-fe.h>

#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvane::service {

namespace {

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

// The stores write "?" as SQLite does; PostgreSQL numbers its parameters. No statement of ours
// has a "?" inside a quoted text, but quotes are skipped anyway.
std::string NumberedParameters(std::string_view sql)
{
    std::string numbered;
    int count = 0;
    bool quoted = false;
    for (char c : sql) {
        if (c == '\'')
            quoted = !quoted;
        // Appended piece by piece: GCC 12 -O3 takes "$" + string for an overlapping copy.
        if (c == '?' && !quoted) {
            numbered += '$';
            numbered += std::to_string(++count);
        } else {
            numbered += c;
        }
    }
    return numbered;
}

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

bool IsLoopback(std::string_view host)
{
    return host.empty() || host.front() == '/' || host.front() == '@' || host == "localhost" ||
           host == "::1" || host.rfind("127.", 0) == 0;
}

// Every host of a comma list is on this machine (or a Unix socket).
bool AllLoopback(std::string_view hosts)
{
    size_t start = 0;
    while (true) {
        const size_t comma = hosts.find(',', start);
        if (!IsLoopback(hosts.substr(start, comma == std::string_view::npos ? comma : comma - start)))
            return false;
        if (comma == std::string_view::npos)
            return true;
        start = comma + 1;
    }
}

// The address without its password, and the password as written in it (percent-encoded or not):
// what must never reach a log.
struct AddressParts
{
    std::string Bare;
    std::vector<std::string> Secrets;
};

AddressParts SplitPassword(std::string_view address)
{
    AddressParts parts{std::string(address), {}};
    const size_t scheme = address.find("://");
    if (scheme == std::string_view::npos)
        return parts;
    // As libpq reads it: the user part ends at the first "@" before any "/".
    const size_t start = scheme + 3;
    const size_t at = address.find_first_of("@/", start);
    std::string bare(address.substr(0, start));
    size_t rest = start;
    if (at != std::string_view::npos && address[at] == '@') {
        const std::string_view user = address.substr(start, at - start);
        const size_t colon = user.find(':');
        bare += user.substr(0, colon);
        if (colon != std::string_view::npos && colon + 1 < user.size())
            parts.Secrets.emplace_back(user.substr(colon + 1));
        rest = at;
    }
    const size_t query = address.find('?', rest);
    bare += address.substr(rest, query == std::string_view::npos ? query : query - rest);
    if (query != std::string_view::npos) {
        char separator = '?';
        size_t begin = query + 1;
        while (begin <= address.size()) {
            size_t end = address.find('&', begin);
            if (end == std::string_view::npos)
                end = address.size();
            const std::string_view parameter = address.substr(begin, end - begin);
            if (parameter.rfind("password=", 0) == 0) {
                if (parameter.size() > 9)
                    parts.Secrets.emplace_back(parameter.substr(9));
            } else if (!parameter.empty()) {
                bare += separator;
                bare += parameter;
                separator = '&';
            }
            begin = end + 1;
        }
    }
    parts.Bare = std::move(bare);
    return parts;
}

std::string WithoutSecrets(std::string text, const std::vector<std::string>& secrets)
{
    for (const auto& secret : secrets) {
        if (secret.empty())
            continue;
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
            text.replace(at, secret.size(), "***");
    }
    return text;
}

class PostgresConnection;

class PostgresCursor : public ServiceDatabase::Cursor
{
public:
    PostgresCursor(PostgresConnection& connection, std::string_view sql)
        : m_connection(connection), m_sql(NumberedParameters(sql))
    {}

    void Bind(int index, std::string_view text) override { Set(index, std::string(text)); }
    void Bind(int index, int64_t value) override { Set(index, std::to_string(value)); }
    bool Step() override;
    std::string Text(int column) const override
    {
        if (PQgetisnull(m_result.get(), m_row, column))
            return {};
        return std::string(PQgetvalue(m_result.get(), m_row, column),
                           static_cast<size_t>(PQgetlength(m_result.get(), m_row, column)));
    }
    int64_t Integer(int column) const override
    {
        const std::string text = Text(column);
        int64_t value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    }

private:
    void Set(int index, std::string value)
    {
        if (index < 1)
            throw IoError("service database: parameter " + std::to_string(index));
        if (m_parameters.size() < static_cast<size_t>(index))
            m_parameters.resize(static_cast<size_t>(index));
        m_parameters[static_cast<size_t>(index) - 1] = std::move(value);
    }

    PostgresConnection& m_connection;
    std::string m_sql;
    std::vector<std::optional<std::string>> m_parameters;
    ResultPtr m_result{nullptr, &PQclear};
    int m_row = -1;
};

class PostgresConnection : public ServiceDatabase::Connection
{
public:
    explicit PostgresConnection(std::string_view address)
        : m_address(address), m_parts(SplitPassword(address)), m_described("PostgreSQL " + m_parts.Bare)
    {
        if (m_address.rfind("postgresql://", 0) != 0 && m_address.rfind("postgres://", 0) != 0)
            throw ZorvaneError("--database: expected postgresql://USER@HOST:PORT/DATABASE");
        char* error = nullptr;
        PQconninfoOption* options = PQconninfoParse(m_address.c_str(), &error);
        if (!options) {
            const std::string message = error ? Trimmed(error) : "out of memory";
            PQfreemem(error);
            // The parser quotes the piece it stumbled on, which may be the password.
            throw ZorvaneError("--database: not a usable PostgreSQL address " + m_parts.Bare + ": " +
                               Scrubbed(message));
        }
        std::string hosts;
        std::string sslMode;
        for (auto* option = options; option->keyword; ++option) {
            const std::string_view keyword = option->keyword;
            const std::string value = option->val ? option->val : "";
            if (keyword == "password")
                m_parts.Secrets.push_back(value);
            else if (keyword == "host" || keyword == "hostaddr")
                hosts += (hosts.empty() ? "" : ",") + value;
            else if (keyword == "sslmode")
                sslMode = value;
        }
        PQconninfoFree(options);
        // Encryption that does not check who answers is not offered: verify-full, or none at all.
        if (sslMode == "allow" || sslMode == "prefer" || sslMode == "require" || sslMode == "verify-ca")
            throw ZorvaneError("--database: sslmode=" + sslMode +
                               " does not verify the server's name and certificate; use verify-full (or "
                               "disable on this machine)");
        // Not given: none on this machine, a verified certificate anywhere else.
        m_sslMode = sslMode.empty() ? (AllLoopback(hosts) ? "disable" : "verify-full") : sslMode;
        Connect();
    }
    ~PostgresConnection() override { PQfinish(m_conn); }

    ServiceDatabase::Dialect Kind() const override { return ServiceDatabase::Dialect::PostgreSQL; }
    std::string Describe() const override { return m_described; }

    void Execute(std::string_view sql) override
    {
        EnsureConnected();
        Check(ResultPtr(PQexec(m_conn, std::string(sql).c_str()), &PQclear));
    }
    std::unique_ptr<ServiceDatabase::Cursor> Prepare(std::string_view sql) override
    {
        EnsureConnected();
        return std::make_unique<PostgresCursor>(*this, sql);
    }
    // SERIALIZABLE: the server refuses whichever of two overlapping transactions would see a
    // world that no order of the two gives; WriteTransaction runs the refused one again.
    void BeginWrite() override { Execute("BEGIN ISOLATION LEVEL SERIALIZABLE"); }
    // Two service processes starting at once: the second waits for the first to finish, then
    // (READ COMMITTED, a fresh view per statement) sees the migrations done.
    void BeginMigration() override
    {
        Execute("BEGIN ISOLATION LEVEL READ COMMITTED; SELECT pg_advisory_xact_lock(7419270231)");
    }

    PGresult* Run(const std::string& sql, const std::vector<std::optional<std::string>>& parameters)
    {
        std::vector<const char*> values;
        for (const auto& parameter : parameters)
            values.push_back(parameter ? parameter->c_str() : nullptr);
        ResultPtr result(PQexecParams(m_conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                      values.data(), nullptr, nullptr, 0),
                         &PQclear);
        Check(result);
        return result.release();
    }

private:
    void Connect()
    {
        // Given before the address so that the address may say otherwise; the address is read
        // as a whole ("dbname" expanded).
        const char* keywords[] = {"connect_timeout", "application_name", "sslmode", "dbname", nullptr};
        const char* values[] = {"10", "zorvane-service", m_sslMode.c_str(), m_address.c_str(), nullptr};
        PQfinish(m_conn);
        m_conn = PQconnectdbParams(keywords, values, 1);
        if (!m_conn)
            throw DatabaseUnavailable("cannot connect to the service database " + m_described +
                                      ": out of memory");
        if (PQstatus(m_conn) != CONNECTION_OK) {
            std::string error = Scrubbed(Trimmed(PQerrorMessage(m_conn)));
            // A constructor that throws runs no destructor: the failed connection goes here.
            PQfinish(m_conn);
            m_conn = nullptr;
            throw DatabaseUnavailable("cannot connect to the service database " + m_described + ": " + error);
        }
        // "already exists, skipping" and the like would go to standard error.
        PQsetNoticeProcessor(
            m_conn, [](void*, const char*) {}, nullptr);
    }

    // A connection that broke while serving is made again for the next request.
    void EnsureConnected()
    {
        if (m_conn && PQstatus(m_conn) == CONNECTION_OK && !m_broken)
            return;
        m_broken = false;
        Connect();
    }

    void Check(const ResultPtr& result)
    {
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return;
        const std::string message =
            Scrubbed(Trimmed(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(m_conn)));
        const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
        const std::string_view code = state ? state : "";
        // Class 08: the connection failed; 57P0x: the server shuts down or ended this session.
        if (PQstatus(m_conn) != CONNECTION_OK || code.rfind("08", 0) == 0 || code.rfind("57P0", 0) == 0) {
            m_broken = true;
            throw DatabaseUnavailable("lost the connection to the service database " + m_described + ": " +
                                      message);
        }
        if (code == "40001" || code == "40P01")
            throw TransactionConflict("service database: " + message);
        throw IoError("service database: " + message);
    }

    std::string Scrubbed(std::string text) const { return WithoutSecrets(std::move(text), m_parts.Secrets); }

    std::string m_address;
    AddressParts m_parts;
    std::string m_described;
    bool m_broken = false;
    std::string m_sslMode;
    PGconn* m_conn = nullptr;
};

bool PostgresCursor::Step()
{
    if (!m_result) {
        m_result.reset(m_connection.Run(m_sql, m_parameters));
        m_row = -1;
    }
    ++m_row;
    return m_row < PQntuples(m_result.get());
}

} // namespace

std::string ServiceDatabase::WithoutPassword(std::string_view address)
{
    return SplitPassword(address).Bare;
}

std::unique_ptr<ServiceDatabase::Connection> OpenPostgres(std::string_view address)
{
    return std::make_unique<PostgresConnection>(address);
}

} // namespace zorvane::service
