/*
 * Decides whether a log-on, activation or recovery mail may go ahead, from timestamped rows in
 * throttle_events. Begin reads the recent failures, refuses while a block runs, and otherwise
 * takes a place among the guesses in flight, kept in memory per account and address, per account
 * and per address. The caller then reports Failed or Succeeded, or drops the Attempt; each gives
 * the place back and wakes the waiters. The database lock guards the rows and m_turnMutex the
 * turns; Begin takes them one after the other, not together.
 */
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

// The account's failures from one address are the account's rows of that address: this rule
// names them in refusals and in the turns, not in the table.
std::string PairRule(Throttle::Check check)
{
    return check == Throttle::Check::Logon ? "logon-account-address" : "activation-account-address";
}

std::string PairSubject(std::string_view email, std::string_view address)
{
    return std::string(email) + " from " + std::string(address);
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

// Seconds to wait after the latest failure. With 5 free failures, a first delay of 15 and a
// maximum of 900: 5 failures give 0, the 6th 15, the 7th 30, the 11th 480, and the 12th 900,
// because 960 is over the maximum.
int64_t Delay(const Throttle::Backoff& backoff, int64_t failures)
{
    if (failures <= backoff.FreeFailures)
        return 0;
    // The shift is capped at 30 so that a long run of failures cannot overflow it; the maximum is
    // applied only afterwards.
    const int64_t doublings = std::min<int64_t>(failures - backoff.FreeFailures - 1, 30);
    return std::min(backoff.MaxDelaySeconds, backoff.FirstDelaySeconds << doublings);
}

// Expired rows of the rule are deleted first, for all subjects, so the count needs no time
// condition; an event exactly PeriodSeconds old is already gone. Because it writes, TakeMail calls
// it inside its write transaction.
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

void AddAccountEvent(ServiceDatabase& database, std::string_view rule, std::string_view email,
                     std::string_view address, int64_t now)
{
    ServiceDatabase::Statement insert(
        database, "INSERT INTO throttle_events (rule, subject, at, address) VALUES (?, ?, ?, ?)");
    insert.Bind(1, rule).Bind(2, email).Bind(3, now).Bind(4, address).Run();
}

} // namespace

struct Throttle::Count
{
    int64_t Failures = 0;
    int64_t BlockedUntil = 0;
};

struct Throttle::AccountCount
{
    Count FromAddress;
    Count Overall;
};

struct Throttle::Turn
{
    std::string Key;
    std::string Guess;
    int Room = 1;
};

Throttle::Attempt::Attempt(Throttle* throttle, Check check, std::string email, std::string address,
                           std::string guess, bool allowed, int64_t wait)
    : m_throttle(throttle), m_check(check), m_email(std::move(email)), m_address(std::move(address)),
      m_guess(std::move(guess)), m_allowed(allowed), m_wait(wait)
{}

Throttle::Attempt::Attempt(Attempt&& other) noexcept
    : m_throttle(other.m_throttle), m_check(other.m_check), m_email(std::move(other.m_email)),
      m_address(std::move(other.m_address)), m_guess(std::move(other.m_guess)), m_allowed(other.m_allowed),
      m_wait(other.m_wait), m_pairFailures(other.m_pairFailures)
{
    // The moved-from attempt must not give the turn back as well; without this its destructor
    // would end a turn the new object still holds.
    other.m_throttle = nullptr;
}

Throttle::Attempt::~Attempt()
{
    Release(false);
}

// Gives the turn back at most once: clearing m_throttle makes later calls, the destructor's among
// them, do nothing. A refused attempt took no turn, so it has none to end.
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

// With the default address limits, 52 failures, the latest at 1000, give a delay of 30 s and
// BlockedUntil 1030. While failures are still free, BlockedUntil is just the time of the latest
// one.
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

// Gets both counts in one pass over the account's rows. Each CASE yields NULL for rows outside its
// window or address, which COUNT and MAX skip.
Throttle::AccountCount Throttle::ReadAccount(std::string_view rule, std::string_view email,
                                             std::string_view address, int64_t now)
{
    // Rows from before addresses were kept have none: they count against every address.
    const int64_t pairSince = now - m_limits.PerAccountFromAddress.ForgetAfterSeconds;
    const int64_t overallSince = now - m_limits.PerAccountOverall.ForgetAfterSeconds;
    ServiceDatabase::Statement select(
        m_database, "SELECT COUNT(CASE WHEN at > ? AND (address IS NULL OR address = ?) THEN 1 END),"
                    " MAX(CASE WHEN at > ? AND (address IS NULL OR address = ?) THEN at END),"
                    " COUNT(CASE WHEN at > ? THEN 1 END), MAX(CASE WHEN at > ? THEN at END)"
                    " FROM throttle_events WHERE rule = ? AND subject = ? AND at > ?");
    select.Bind(1, pairSince).Bind(2, address).Bind(3, pairSince).Bind(4, address);
    select.Bind(5, overallSince).Bind(6, overallSince);
    // The outer condition uses the wider of the two windows, so that neither count loses rows; the
    // CASE conditions then narrow each one.
    select.Bind(7, rule).Bind(8, email).Bind(9, std::min(pairSince, overallSince)).Step();
    const auto count = [](int64_t failures, int64_t latest, const Backoff& backoff) {
        return failures == 0 ? Count{} : Count{failures, latest + Delay(backoff, failures)};
    };
    return {count(select.Integer(0), select.Integer(1), m_limits.PerAccountFromAddress),
            count(select.Integer(2), select.Integer(3), m_limits.PerAccountOverall)};
}

void Throttle::PurgeWhenDue(int64_t now)
{
    if (now < m_nextPurge)
        return;
    m_nextPurge = now + kPurgeEverySeconds;
    const int64_t accountForget = std::max(m_limits.PerAccountFromAddress.ForgetAfterSeconds,
                                           m_limits.PerAccountOverall.ForgetAfterSeconds);
    for (const auto check : {Check::Logon, Check::Activation}) {
        const std::pair<std::string, int64_t> rules[] = {
            {AccountRule(check), accountForget},
            {AddressRule(check), m_limits.PerAddress.ForgetAfterSeconds}};
        for (const auto& [rule, forget] : rules) {
            ServiceDatabase::Statement purge(m_database,
                                             "DELETE FROM throttle_events WHERE rule = ? AND at <= ?");
            purge.Bind(1, rule).Bind(2, now - forget).Run();
        }
    }
}

// Begin and EndTurn both build their keys here, so an attempt is taken off under the same keys it
// was entered with. The order matters: index 0 is the account from this address, 1 the account, 2
// the address.
std::array<Throttle::Turn, 3> Throttle::Turns(Check check, std::string_view email, std::string_view address,
                                              std::string_view guess) const
{
    // The same digest for another account is another guess to the address.
    return {
        Turn{TurnKey(PairRule(check), std::string(address) + '\n' + std::string(email)), std::string(guess)},
        Turn{TurnKey(AccountRule(check), email), std::string(guess)},
        Turn{TurnKey(AddressRule(check), address), AddressGuess(email, guess)}};
}

// Each round reads the counts, refuses if a block runs, and tries to take a turn; a related
// failure or a wake-up starts a new round with fresh counts. The calling thread may block
// meanwhile.
Throttle::Attempt Throttle::Begin(Check check, std::string_view email, std::string_view address,
                                  std::string_view guess)
{
    // The cut values are also what the Attempt stores, so that Failed, Succeeded and EndTurn meet
    // the same rows and keys.
    email = email.substr(0, kMaxSubject);
    address = address.substr(0, kMaxSubject);
    const std::string accountRule = AccountRule(check);
    const std::string addressRule = AddressRule(check);
    auto turns = Turns(check, email, address, guess);
    const auto refused = [&](std::string_view rule, std::string_view subject, int64_t wait,
                             const std::string& why) {
        Note(rule, subject, why + ", " + std::to_string(wait) + " s to wait");
        return Attempt(this, check, std::string(email), std::string(address), std::string(guess), false,
                       wait);
    };
    // One deadline for all rounds: being woken does not start the wait anew.
    const auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_limits.TurnWaitMilliseconds);
    while (true) {
        AccountCount account;
        Count client;
        int64_t now = 0;
        uint64_t failedBefore = 0;
        {
            // Read before the counts, not after: a failure recorded between this point and the
            // turn then shows as a changed m_failedTurns. Failed stores its rows before it raises
            // that number, so counts read after the number include them.
            std::lock_guard turn(m_turnMutex);
            failedBefore = m_failedTurns;
        }
        {
            // The time is read once the database is ours: nothing decided before it can be newer.
            auto lock = m_database.Lock();
            now = m_clock();
            PurgeWhenDue(now);
            account = ReadAccount(accountRule, email, address, now);
            client = Read(addressRule, address, m_limits.PerAddress, now);
        }
        const auto afterFailures = [](const Count& count) {
            return "refused after " + std::to_string(count.Failures) + " failures";
        };
        // The narrowest rule comes first, so it is the one logged, and its wait the one returned,
        // when several blocks run. At exactly BlockedUntil the attempt may go ahead.
        if (now < account.FromAddress.BlockedUntil) {
            return refused(PairRule(check), PairSubject(email, address),
                           account.FromAddress.BlockedUntil - now, afterFailures(account.FromAddress));
        }
        if (now < account.Overall.BlockedUntil) {
            return refused(accountRule, email, account.Overall.BlockedUntil - now,
                           afterFailures(account.Overall) + " from all addresses");
        }
        if (now < client.BlockedUntil)
            return refused(addressRule, address, client.BlockedUntil - now, afterFailures(client));
        // As many in flight as failures are still free (one once they are used up): guesses sent
        // at once are checked no faster than they are counted.
        const auto room = [](const Backoff& backoff, int64_t failures) {
            // With 5 free failures and 2 used, 3 different guesses may be in flight; with 4 or
            // more used, 1.
            return static_cast<int>(std::max<int64_t>(1, backoff.FreeFailures - failures));
        };
        turns[0].Room = room(m_limits.PerAccountFromAddress, account.FromAddress.Failures);
        turns[1].Room = room(m_limits.PerAccountOverall, account.Overall.Failures);
        turns[2].Room = room(m_limits.PerAddress, client.Failures);
        {
            std::unique_lock turn(m_turnMutex);
            // An attempt of the same account or address failed after the counts were read: they
            // are read again.
            if (FailedSince(failedBefore, turns[1].Key, turns[2].Key))
                continue;
            if (TakeTurn(turns)) {
                Attempt attempt(this, check, std::string(email), std::string(address), std::string(guess),
                                true, 0);
                attempt.m_pairFailures = account.FromAddress.Failures;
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
    // The newest keys are at the back, one pair per failed attempt: with 10 before and 13 now, the
    // last 3 are searched. A failure of the same account from the same address already matches by
    // account.
    return std::any_of(m_recentFailures.end() - static_cast<std::ptrdiff_t>(m_failedTurns - failedBefore),
                       m_recentFailures.end(), [&](const std::pair<std::string, std::string>& keys) {
                           return keys.first == accountKey || keys.second == addressKey;
                       });
}

// With m_turnMutex held.
bool Throttle::TakeTurn(const std::array<Turn, 3>& turns)
{
    // A guess already in flight is joined; a new one needs room.
    const auto fits = [this](const Turn& turn) {
        // size() counts different guesses, not attempts: ten attempts sharing one guess fill one
        // place. A key without an entry has nothing in flight, and Room is at least 1.
        const auto found = m_inFlight.find(turn.Key);
        return found == m_inFlight.end() || found->second.count(turn.Guess) > 0 ||
               found->second.size() < static_cast<size_t>(turn.Room);
    };
    // All three are tested before any is changed, so a refusal leaves no half-taken turn to undo.
    if (!std::all_of(turns.begin(), turns.end(), fits))
        return false;
    for (const auto& turn : turns)
        ++m_inFlight[turn.Key][turn.Guess];
    return true;
}

void Throttle::EndTurn(const Attempt& attempt, bool failed)
{
    const auto turns = Turns(attempt.m_check, attempt.m_email, attempt.m_address, attempt.m_guess);
    {
        std::lock_guard lock(m_turnMutex);
        for (const auto& turn : turns) {
            const auto found = m_inFlight.find(turn.Key);
            if (found == m_inFlight.end())
                continue;
            // A guess stays in flight until the last attempt sharing it ends. Empty entries are
            // removed so that the map does not grow with every account and address seen.
            const auto sharing = found->second.find(turn.Guess);
            if (sharing != found->second.end() && --sharing->second <= 0)
                found->second.erase(sharing);
            if (found->second.empty())
                m_inFlight.erase(found);
        }
        // Raised under the same lock that frees the turn, so a waiter that finds room also sees
        // that its counts are out of date.
        if (failed) {
            ++m_failedTurns;
            m_recentFailures.emplace_back(turns[1].Key, turns[2].Key);
            if (m_recentFailures.size() > kRecentFailures)
                m_recentFailures.pop_front();
        }
    }
    // All are woken, because waiters hang on different keys and a single one woken might still
    // have no room.
    m_turnEnded.notify_all();
}

void Throttle::Failed(Attempt& attempt)
{
    if (!attempt.m_throttle || !attempt.m_allowed)
        return;
    // Both rows go in with one time, and before the turn is given back: the next attempt to get
    // the place then reads a count that includes this failure.
    m_database.WriteTransaction([&] {
        const int64_t now = m_clock();
        AddAccountEvent(m_database, AccountRule(attempt.m_check), attempt.m_email, attempt.m_address, now);
        AddEvent(m_database, AddressRule(attempt.m_check), attempt.m_address, now);
    });
    attempt.Release(true);
}

void Throttle::Succeeded(Attempt& attempt)
{
    if (!attempt.m_throttle || !attempt.m_allowed)
        return;
    // A log-on that found nothing to clear writes nothing: right passwords cost the database no write.
    // Failures from other addresses stay: the owner logging on must not give a guesser elsewhere
    // a fresh allowance.
    if (attempt.m_check == Check::Activation || attempt.m_pairFailures > 0) {
        // m_pairFailures covers only the attempt's own check, so an activation, which also clears
        // log-on rows, comes here even at 0. For a log-on both rule parameters are the same.
        auto lock = m_database.Lock();
        ServiceDatabase::Statement clear(m_database,
                                         "DELETE FROM throttle_events WHERE subject = ?"
                                         " AND rule IN (?, ?) AND (address IS NULL OR address = ?)");
        clear.Bind(1, attempt.m_email)
            .Bind(2, AccountRule(attempt.m_check))
            .Bind(3, AccountRule(Check::Logon))
            .Bind(4, attempt.m_address)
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
    // Counting and adding happen in one write transaction, so two requests at once cannot both
    // take the last mail of a quota.
    m_database.WriteTransaction([&] {
        // Cleared in the body so that a second run of it would not keep a refusal from the first.
        // An empty rule afterwards means the mail was taken.
        rule = {};
        const int64_t now = m_clock();
        const int64_t byAccount = Events(m_database, kMailAccount, email, m_limits.MailsPerAccount, now);
        const int64_t byAddress = Events(m_database, kMailAddress, address, m_limits.MailsPerAddress, now);
        // With 3 mails per 3600 s, the fourth within an hour finds 3 rows and is refused. A
        // refused request adds no row, so asking again does not lengthen the wait.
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
    // unsigned char matters: as signed values, the bytes of non-ASCII characters would be negative
    // and turn into question marks. An empty subject is logged as a dash.
    for (unsigned char c : subject.substr(0, 200))
        safe += (c < 32 || c == 127) ? '?' : static_cast<char>(c);
    m_log("throttle " + std::string(rule) + " " + (safe.empty() ? "-" : safe) + ": " + what);
}

} // namespace zorvane::service
