#include "Throttle.h"

#include "ServiceDatabase.h"

#include <algorithm>
#include <chrono>

namespace zorvane::service {

namespace {

std::string AccountRule(Throttle::Check check)
{
    return check == Throttle::Check::Logon ? "logon-account" : "activation-account";
}

std::string AddressRule(Throttle::Check check)
{
    return check == Throttle::Check::Logon ? "logon-address" : "activation-address";
}

// Longer than any e-mail address: longer subjects are cut, so that junk cannot fill the table.
constexpr size_t kMaxSubject = 320;

constexpr std::string_view kMailAccount = "mail-account";
constexpr std::string_view kMailAddress = "mail-address";

int64_t Delay(const Throttle::Backoff& backoff, int64_t failures)
{
    if (failures <= backoff.FreeFailures)
        return 0;
    const int64_t doublings = std::min<int64_t>(failures - backoff.FreeFailures - 1, 30);
    return std::min(backoff.MaxDelaySeconds, backoff.FirstDelaySeconds << doublings);
}

void Purge(ServiceDatabase& database, std::string_view rule, int64_t before)
{
    ServiceDatabase::Statement purge(database, "DELETE FROM throttle_failures WHERE rule = ? AND last <= ?");
    purge.Bind(1, rule).Bind(2, before).Run();
}

void Store(ServiceDatabase& database, std::string_view rule, std::string_view subject, int64_t failures,
           int64_t now)
{
    ServiceDatabase::Statement store(
        database,
        "INSERT INTO throttle_failures (rule, subject, failures, last) VALUES (?, ?, ?, ?)"
        " ON CONFLICT (rule, subject) DO UPDATE SET failures = excluded.failures, last = excluded.last");
    store.Bind(1, rule).Bind(2, subject).Bind(3, failures).Bind(4, now).Run();
}

int64_t Events(ServiceDatabase& database, std::string_view rule, std::string_view subject,
               const Throttle::Quota& quota, int64_t now)
{
    ServiceDatabase::Statement purge(database, "DELETE FROM throttle_events WHERE rule = ? AND at <= ?");
    purge.Bind(1, rule).Bind(2, now - quota.PeriodSeconds).Run();
    ServiceDatabase::Statement count(database,
                                     "SELECT COUNT(*) FROM throttle_events WHERE rule = ? AND subject = ?");
    count.Bind(1, rule).Bind(2, subject).Step();
    return count.Integer(0);
}

void AddEvent(ServiceDatabase& database, std::string_view rule, std::string_view subject, int64_t now)
{
    ServiceDatabase::Statement insert(database,
                                      "INSERT INTO throttle_events (rule, subject, at) VALUES (?, ?, ?)");
    insert.Bind(1, rule).Bind(2, subject).Bind(3, now).Run();
}

} // namespace

struct Throttle::Count
{
    int64_t Failures = 0;
    int64_t BlockedUntil = 0;
};

Throttle::Throttle(ServiceDatabase& database, Log log)
    : Throttle(database, Limits{}, ServiceDatabase::SystemNow, std::move(log))
{}

Throttle::Throttle(ServiceDatabase& database, Limits limits, Clock clock, Log log)
    : m_database(database), m_limits(limits),
      m_clock(clock ? std::move(clock) : Clock(ServiceDatabase::SystemNow)), m_log(std::move(log))
{}

Throttle::Count Throttle::Read(std::string_view rule, std::string_view subject, const Backoff& backoff,
                               int64_t now)
{
    Purge(m_database, rule, now - backoff.ForgetAfterSeconds);
    ServiceDatabase::Statement select(
        m_database, "SELECT failures, last FROM throttle_failures WHERE rule = ? AND subject = ?");
    if (!select.Bind(1, rule).Bind(2, subject).Step())
        return {};
    const int64_t failures = select.Integer(0);
    return {failures, select.Integer(1) + Delay(backoff, failures)};
}

bool Throttle::Begin(Check check, std::string_view email, std::string_view address)
{
    email = email.substr(0, kMaxSubject);
    address = address.substr(0, kMaxSubject);
    const int64_t now = m_clock();
    const std::string accountRule = AccountRule(check);
    const std::string addressRule = AddressRule(check);
    std::string refusal;
    std::string_view rule;
    std::string_view subject;
    m_database.WriteTransaction([&] {
        refusal.clear();
        const Count account = Read(accountRule, email, m_limits.PerAccount, now);
        const Count client = Read(addressRule, address, m_limits.PerAddress, now);
        if (now < account.BlockedUntil) {
            rule = accountRule;
            subject = email;
            refusal = "refused after " + std::to_string(account.Failures) + " failures, " +
                      std::to_string(account.BlockedUntil - now) + " s to wait";
        } else if (now < client.BlockedUntil) {
            rule = addressRule;
            subject = address;
            refusal = "refused after " + std::to_string(client.Failures) + " failures, " +
                      std::to_string(client.BlockedUntil - now) + " s to wait";
        } else {
            Store(m_database, accountRule, email, account.Failures + 1, now);
            Store(m_database, addressRule, address, client.Failures + 1, now);
        }
    });
    if (refusal.empty())
        return true;
    Note(rule, subject, refusal);
    return false;
}

void Throttle::Succeeded(Check check, std::string_view email, std::string_view address)
{
    email = email.substr(0, kMaxSubject);
    address = address.substr(0, kMaxSubject);
    m_database.WriteTransaction([&] {
        ServiceDatabase::Statement clear(
            m_database, "DELETE FROM throttle_failures WHERE subject = ? AND rule IN (?, ?)");
        clear.Bind(1, email).Bind(2, AccountRule(check)).Bind(3, AccountRule(Check::Logon)).Run();
        ServiceDatabase::Statement back(m_database, "UPDATE throttle_failures SET failures = failures - 1 "
                                                    "WHERE rule = ? AND subject = ? AND failures > 0");
        back.Bind(1, AddressRule(check)).Bind(2, address).Run();
    });
}

bool Throttle::TakeMail(std::string_view email, std::string_view address)
{
    email = email.substr(0, kMaxSubject);
    address = address.substr(0, kMaxSubject);
    const int64_t now = m_clock();
    std::string_view rule;
    std::string_view subject;
    int64_t sent = 0;
    int64_t period = 0;
    m_database.WriteTransaction([&] {
        rule = {};
        const int64_t byAccount = Events(m_database, kMailAccount, email, m_limits.MailsPerAccount, now);
        const int64_t byAddress = Events(m_database, kMailAddress, address, m_limits.MailsPerAddress, now);
        if (byAccount >= m_limits.MailsPerAccount.Count) {
            rule = kMailAccount;
            subject = email;
            sent = byAccount;
            period = m_limits.MailsPerAccount.PeriodSeconds;
        } else if (byAddress >= m_limits.MailsPerAddress.Count) {
            rule = kMailAddress;
            subject = address;
            sent = byAddress;
            period = m_limits.MailsPerAddress.PeriodSeconds;
        } else {
            AddEvent(m_database, kMailAccount, email, now);
            AddEvent(m_database, kMailAddress, address, now);
        }
    });
    if (rule.empty())
        return true;
    Note(rule, subject,
         "no mail, " + std::to_string(sent) + " asked for within " + std::to_string(period) + " s");
    return false;
}

void Throttle::Note(std::string_view rule, std::string_view subject, const std::string& what)
{
    if (!m_log)
        return;
    // The subject came from the network: no control characters, no flooding of the log.
    std::string safe;
    for (unsigned char c : subject.substr(0, 200))
        safe += (c < 32 || c == 127) ? '?' : static_cast<char>(c);
    m_log("throttle " + std::string(rule) + " " + (safe.empty() ? "-" : safe) + ": " + what);
}

} // namespace zorvane::service
