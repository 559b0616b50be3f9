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

std::string TurnKey(std::string_view rule, std::string_view subject)
{
    std::string key(rule);
    key += ' ';
    key += subject;
    return key;
}

// The guess as the address's turns know it: the same digest for another account is another guess.
std::string AddressGuess(std::string_view email, std::string_view guess)
{
    std::string key(email);
    key += '\n';
    key += guess;
    return key;
}

// Longer than any e-mail address: longer subjects are cut, so that junk cannot fill the table.
constexpr size_t kMaxSubject = 320;

constexpr std::string_view kMailAccount = "mail-account";
constexpr std::string_view kMailAddress = "mail-address";

// Old failures are taken out now and then, not on every request.
constexpr int64_t kPurgeEverySeconds = 60;

// The keys of the latest failures in this process, for attempts that read their counts meanwhile.
constexpr size_t kRecentFailures = 256;

int64_t Delay(const Throttle::Backoff& backoff, int64_t failures)
{
    if (failures <= backoff.FreeFailures)
        return 0;
    const int64_t doublings = std::min<int64_t>(failures - backoff.FreeFailures - 1, 30);
    return std::min(backoff.MaxDelaySeconds, backoff.FirstDelaySeconds << doublings);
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

Throttle::Attempt::Attempt(Throttle* throttle, Check check, std::string email, std::string address,
                           std::string guess, bool allowed, int64_t wait)
    : m_throttle(throttle), m_check(check), m_email(std::move(email)), m_address(std::move(address)),
      m_guess(std::move(guess)), m_allowed(allowed), m_wait(wait)
{}

Throttle::Attempt::Attempt(Attempt&& other) noexcept
    : m_throttle(other.m_throttle), m_check(other.m_check), m_email(std::move(other.m_email)),
      m_address(std::move(other.m_address)), m_guess(std::move(other.m_guess)), m_allowed(other.m_allowed),
      m_wait(other.m_wait), m_accountFailures(other.m_accountFailures)
{
    other.m_throttle = nullptr;
}

Throttle::Attempt::~Attempt()
{
    Release(false);
}

void Throttle::Attempt::Release(bool failed)
{
    if (m_throttle && m_allowed)
        m_throttle->EndTurn(*this, failed);
    m_throttle = nullptr;
}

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
    ServiceDatabase::Statement select(m_database, "SELECT COUNT(*), MAX(at) FROM throttle_events "
                                                  "WHERE rule = ? AND subject = ? AND at > ?");
    select.Bind(1, rule).Bind(2, subject).Bind(3, now - backoff.ForgetAfterSeconds).Step();
    const int64_t failures = select.Integer(0);
    if (failures == 0)
        return {};
    return {failures, select.Integer(1) + Delay(backoff, failures)};
}

void Throttle::PurgeWhenDue(int64_t now)
{
    if (now < m_nextPurge)
        return;
    m_nextPurge = now + kPurgeEverySeconds;
    for (const auto check : {Check::Logon, Check::Activation}) {
        const std::pair<std::string, const Backoff*> rules[] = {{AccountRule(check), &m_limits.PerAccount},
                                                                {AddressRule(check), &m_limits.PerAddress}};
        for (const auto& [rule, backoff] : rules) {
            ServiceDatabase::Statement purge(m_database,
                                             "DELETE FROM throttle_events WHERE rule = ? AND at <= ?");
            purge.Bind(1, rule).Bind(2, now - backoff->ForgetAfterSeconds).Run();
        }
    }
}

Throttle::Attempt Throttle::Begin(Check check, std::string_view email, std::string_view address,
                                  std::string_view guess)
{
    email = email.substr(0, kMaxSubject);
    address = address.substr(0, kMaxSubject);
    const std::string accountRule = AccountRule(check);
    const std::string addressRule = AddressRule(check);
    const std::string accountKey = TurnKey(accountRule, email);
    const std::string addressKey = TurnKey(addressRule, address);
    const auto refused = [&](std::string_view rule, std::string_view subject, int64_t wait,
                             const std::string& why) {
        Note(rule, subject, why + ", " + std::to_string(wait) + " s to wait");
        return Attempt(this, check, std::string(email), std::string(address), std::string(guess), false,
                       wait);
    };
    const auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_limits.TurnWaitMilliseconds);
    while (true) {
        Count account;
        Count client;
        int64_t now = 0;
        uint64_t failedBefore = 0;
        {
            std::lock_guard turn(m_turnMutex);
            failedBefore = m_failedTurns;
        }
        {
            // The time is read once the database is ours: nothing decided before it can be newer.
            auto lock = m_database.Lock();
            now = m_clock();
            PurgeWhenDue(now);
            account = Read(accountRule, email, m_limits.PerAccount, now);
            client = Read(addressRule, address, m_limits.PerAddress, now);
        }
        if (now < account.BlockedUntil) {
            return refused(accountRule, email, account.BlockedUntil - now,
                           "refused after " + std::to_string(account.Failures) + " failures");
        }
        if (now < client.BlockedUntil) {
            return refused(addressRule, address, client.BlockedUntil - now,
                           "refused after " + std::to_string(client.Failures) + " failures");
        }
        // As many in flight as failures are still free (one once they are used up): guesses sent
        // at once are checked no faster than they are counted.
        const auto room = [](const Backoff& backoff, int64_t failures) {
            return static_cast<int>(std::max<int64_t>(1, backoff.FreeFailures - failures));
        };
        {
            std::unique_lock turn(m_turnMutex);
            // An attempt of the same account or address failed after the counts were read: they
            // are read again.
            if (FailedSince(failedBefore, accountKey, addressKey))
                continue;
            if (TakeTurn(accountKey, room(m_limits.PerAccount, account.Failures), addressKey,
                         room(m_limits.PerAddress, client.Failures), std::string(guess),
                         AddressGuess(email, guess))) {
                Attempt attempt(this, check, std::string(email), std::string(address), std::string(guess),
                                true, 0);
                attempt.m_accountFailures = account.Failures;
                return attempt;
            }
            // Woken by an attempt that ended: it may have failed, so the counts are read again.
            if (m_turnEnded.wait_until(turn, giveUp) == std::cv_status::no_timeout)
                continue;
        }
        return refused(accountRule, email, 1, "refused, too many attempts in flight");
    }
}

// With m_turnMutex held.
bool Throttle::FailedSince(uint64_t failedBefore, const std::string& accountKey,
                           const std::string& addressKey) const
{
    if (m_failedTurns == failedBefore)
        return false;
    // Older than the keys kept: taken as one of ours.
    if (m_failedTurns - failedBefore > m_recentFailures.size())
        return true;
    return std::any_of(m_recentFailures.end() - static_cast<std::ptrdiff_t>(m_failedTurns - failedBefore),
                       m_recentFailures.end(), [&](const std::pair<std::string, std::string>& keys) {
                           return keys.first == accountKey || keys.second == addressKey;
                       });
}

// With m_turnMutex held.
bool Throttle::TakeTurn(const std::string& accountKey, int accountRoom, const std::string& addressKey,
                        int addressRoom, const std::string& accountGuess, const std::string& addressGuess)
{
    // A guess already in flight is joined; a new one needs room.
    const auto fits = [this](const std::string& key, const std::string& guess, int room) {
        const auto found = m_inFlight.find(key);
        return found == m_inFlight.end() || found->second.count(guess) > 0 ||
               found->second.size() < static_cast<size_t>(room);
    };
    if (!fits(accountKey, accountGuess, accountRoom) || !fits(addressKey, addressGuess, addressRoom))
        return false;
    ++m_inFlight[accountKey][accountGuess];
    ++m_inFlight[addressKey][addressGuess];
    return true;
}

void Throttle::EndTurn(const Attempt& attempt, bool failed)
{
    {
        std::lock_guard turn(m_turnMutex);
        const std::pair<std::string, std::string> turns[] = {
            {TurnKey(AccountRule(attempt.m_check), attempt.m_email), attempt.m_guess},
            {TurnKey(AddressRule(attempt.m_check), attempt.m_address),
             AddressGuess(attempt.m_email, attempt.m_guess)}};
        for (const auto& [key, guess] : turns) {
            const auto found = m_inFlight.find(key);
            if (found == m_inFlight.end())
                continue;
            const auto sharing = found->second.find(guess);
            if (sharing != found->second.end() && --sharing->second <= 0)
                found->second.erase(sharing);
            if (found->second.empty())
                m_inFlight.erase(found);
        }
        if (failed) {
            ++m_failedTurns;
            m_recentFailures.emplace_back(TurnKey(AccountRule(attempt.m_check), attempt.m_email),
                                          TurnKey(AddressRule(attempt.m_check), attempt.m_address));
            if (m_recentFailures.size() > kRecentFailures)
                m_recentFailures.pop_front();
        }
    }
    m_turnEnded.notify_all();
}

void Throttle::Failed(Attempt& attempt)
{
    if (!attempt.m_throttle || !attempt.m_allowed)
        return;
    m_database.WriteTransaction([&] {
        const int64_t now = m_clock();
        AddEvent(m_database, AccountRule(attempt.m_check), attempt.m_email, now);
        AddEvent(m_database, AddressRule(attempt.m_check), attempt.m_address, now);
    });
    attempt.Release(true);
}

void Throttle::Succeeded(Attempt& attempt)
{
    if (!attempt.m_throttle || !attempt.m_allowed)
        return;
    // A log-on that found nothing to clear writes nothing: right passwords cost the database no write.
    if (attempt.m_check == Check::Activation || attempt.m_accountFailures > 0) {
        auto lock = m_database.Lock();
        ServiceDatabase::Statement clear(m_database,
                                         "DELETE FROM throttle_events WHERE subject = ? AND rule IN (?, ?)");
        clear.Bind(1, attempt.m_email)
            .Bind(2, AccountRule(attempt.m_check))
            .Bind(3, AccountRule(Check::Logon))
            .Run();
    }
    attempt.Release(false);
}

bool Throttle::TakeMail(std::string_view email, std::string_view address)
{
    email = email.substr(0, kMaxSubject);
    address = address.substr(0, kMaxSubject);
    std::string_view rule;
    std::string_view subject;
    int64_t sent = 0;
    int64_t period = 0;
    m_database.WriteTransaction([&] {
        rule = {};
        const int64_t now = m_clock();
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
