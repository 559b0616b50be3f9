#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace zorvane::service {

class ServiceDatabase;

// Limits on guessing (log-on, activation) and on recovery mail, per account and per client
// address. Failures live in the database, one row each with the time it failed, so that service
// processes sharing it agree and insert side by side. An attempt over a limit is refused at once
// with the seconds to wait; the client may come back then.
class Throttle
{
public:
    // A few failures are free; each one after that blocks further attempts for a wait that
    // doubles up to MaxDelaySeconds, counted from the latest failure. Failures count for
    // ForgetAfterSeconds (longer than the longest wait, so waiting out a block does not reset it).
    struct Backoff
    {
        int FreeFailures;
        int64_t FirstDelaySeconds;
        int64_t MaxDelaySeconds;
        int64_t ForgetAfterSeconds;
    };
    // At most Count within any PeriodSeconds.
    struct Quota
    {
        int Count;
        int64_t PeriodSeconds;
    };
    struct Limits
    {
        Backoff PerAccount{5, 15, 900, 3600};
        // Offices and carriers put many users behind one address: more free failures there.
        Backoff PerAddress{50, 15, 900, 3600};
        Quota MailsPerAccount{3, 3600};
        Quota MailsPerAddress{10, 3600};
        // How long an attempt waits for its turn behind attempts of its account or address in flight.
        int64_t TurnWaitMilliseconds = 5000;
    };
    enum class Check
    {
        Logon,      // verifyuser and the credentials of every catalogue command
        Activation, // setpsw
    };
    using Clock = std::function<int64_t()>; // seconds since the epoch
    using Log = std::function<void(const std::string&)>;

    // One attempt that Begin let through or refused. While it is let through it holds a place
    // among its account's and address's attempts in flight in this process; it counts nothing
    // unless Failed says so, so an attempt that dies before its outcome is known leaves no trace.
    class Attempt
    {
    public:
        Attempt(Attempt&& other) noexcept;
        Attempt& operator=(Attempt&&) = delete;
        Attempt(const Attempt&) = delete;
        Attempt& operator=(const Attempt&) = delete;
        ~Attempt();

        bool Allowed() const { return m_allowed; }
        int64_t WaitSeconds() const { return m_wait; } // when refused

    private:
        friend class Throttle;
        Attempt(Throttle* throttle, Check check, std::string email, std::string address, std::string guess,
                bool allowed, int64_t wait);
        void Release(bool failed);

        Throttle* m_throttle;
        Check m_check;
        std::string m_email;
        std::string m_address;
        std::string m_guess;
        bool m_allowed;
        int64_t m_wait;
        int64_t m_accountFailures = 0; // as Begin read them
    };

    Throttle(ServiceDatabase& database, Log log);
    Throttle(ServiceDatabase& database, Limits limits, Clock clock, Log log);

    // Whether the attempt may be checked at all; refused ones are logged. Different guesses for one
    // account (or from one address) are checked side by side only as far as its free failures
    // left reach, so guesses sent at once cannot outrun the count; the others wait their turn.
    // Attempts with the same guess (the password digest, the activation code) have one outcome
    // and share a turn: an installer's right password sent many times at once never waits.
    // `email` is the normalised address.
    Attempt Begin(Check check, std::string_view email, std::string_view address, std::string_view guess);
    // Counts the attempt against its account and address, at the time it failed.
    void Failed(Attempt& attempt);
    // Clears the account's failures (an activation clears its log-on failures too); the address
    // keeps its own.
    void Succeeded(Attempt& attempt);

    // Takes one recovery mail from both quotas; false (and logged) when either is used up.
    bool TakeMail(std::string_view email, std::string_view address);

private:
    struct Count;
    enum class Verdict;
    Count Read(std::string_view rule, std::string_view subject, const Backoff& backoff, int64_t now);
    void PurgeWhenDue(int64_t now);
    bool FailedSince(uint64_t failedBefore, const std::string& accountKey,
                     const std::string& addressKey) const;
    bool TakeTurn(const std::string& accountKey, int accountRoom, const std::string& addressKey,
                  int addressRoom, const std::string& accountGuess, const std::string& addressGuess);
    void EndTurn(const Attempt& attempt, bool failed);
    void Note(std::string_view rule, std::string_view subject, const std::string& what);

    ServiceDatabase& m_database;
    Limits m_limits;
    Clock m_clock;
    Log m_log;
    int64_t m_nextPurge = 0;
    // Attempts in flight in this process, per rule and subject.
    std::mutex m_turnMutex;
    std::condition_variable m_turnEnded;
    // Per rule and subject, the guesses in flight and how many attempts share each.
    std::map<std::string, std::map<std::string, int>> m_inFlight;
    uint64_t m_failedTurns = 0;                                       // attempts that ended failed, ever
    std::deque<std::pair<std::string, std::string>> m_recentFailures; // their account and address keys
};

} // namespace zorvane::service
