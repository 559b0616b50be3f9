#pragma once

#include <array>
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
//
// An account's failures count twice: from the address they came from, with a small allowance, and
// from all addresses together, with a large one. Guesses from one address so make that address
// wait, never the owner elsewhere; only guessing spread over many addresses makes everyone wait.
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
        // One account from one client address: its owner's typing errors, or one guesser.
        Backoff PerAccountFromAddress{5, 15, 900, 3600};
        // One account from all addresses together: about 100 guesses an hour, however many
        // addresses send them.
        Backoff PerAccountOverall{100, 15, 900, 3600};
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
        int64_t m_pairFailures = 0; // the account's from this address, as Begin read them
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
    // Clears the account's failures from this address (an activation clears its log-on failures
    // too); the address keeps its own, and the account those from other addresses.
    void Succeeded(Attempt& attempt);

    // Takes one recovery mail from both quotas; false (and logged) when either is used up.
    bool TakeMail(std::string_view email, std::string_view address);

private:
    struct Count;
    struct AccountCount;
    Count Read(std::string_view rule, std::string_view subject, const Backoff& backoff, int64_t now);
    AccountCount ReadAccount(std::string_view rule, std::string_view email, std::string_view address,
                             int64_t now);
    void PurgeWhenDue(int64_t now);
    bool FailedSince(uint64_t failedBefore, const std::string& accountKey,
                     const std::string& addressKey) const;
    struct Turn;
    bool TakeTurn(const std::array<Turn, 3>& turns);
    std::array<Turn, 3> Turns(Check check, std::string_view email, std::string_view address,
                              std::string_view guess) const;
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
