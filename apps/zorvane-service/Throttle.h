#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zorvane::service {

class ServiceDatabase;

// Limits on guessing (log-on, activation) and on recovery mail, per account and per client
// address. The counts live in the database so that service processes sharing it agree. Nothing
// here waits: an attempt over a limit is refused at once and the client may come back later.
class Throttle
{
public:
    // A few failures are free; each one after that blocks further attempts for a wait that
    // doubles up to MaxDelaySeconds. The count is forgotten once no failure came for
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
    };
    enum class Check
    {
        Logon,      // verifyuser and the credentials of every catalogue command
        Activation, // setpsw
    };
    using Clock = std::function<int64_t()>; // seconds since the epoch
    using Log = std::function<void(const std::string&)>;

    Throttle(ServiceDatabase& database, Log log);
    Throttle(ServiceDatabase& database, Limits limits, Clock clock, Log log);

    // Whether the attempt may be checked at all; false: refused and logged. An allowed attempt
    // counts as a failure until Succeeded says otherwise, so that guesses sent in parallel are
    // all counted before any of them is answered. `email` is the normalised address.
    bool Begin(Check check, std::string_view email, std::string_view address);
    // Clears the account's count (an activation clears its log-on count too) and takes the
    // attempt back from the address's.
    void Succeeded(Check check, std::string_view email, std::string_view address);

    // Takes one recovery mail from both quotas; false (and logged) when either is used up.
    bool TakeMail(std::string_view email, std::string_view address);

private:
    struct Count;
    Count Read(std::string_view rule, std::string_view subject, const Backoff& backoff, int64_t now);
    void Note(std::string_view rule, std::string_view subject, const std::string& what);

    ServiceDatabase& m_database;
    Limits m_limits;
    Clock m_clock;
    Log m_log;
};

} // namespace zorvane::service
