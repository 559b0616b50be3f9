#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace zorvane::service {

// Events that come in floods (a database outage refuses every request; colliding transactions run
// again) logged as at most one line a period: the first at once, the rest summed up in the next
// line, written by the next event or by Tick once the period is over.
class RateLog
{
public:
    using Clock = std::function<int64_t()>; // seconds since the epoch
    using Log = std::function<void(const std::string&)>;

    RateLog(std::string what, Log log, Clock clock = {}, int64_t periodSeconds = 60);

    void Note(const std::string& detail);
    // Writes what was noted since the last line when the period is over.
    void Tick();
    // Writes what was noted since the last line, period or not (on stopping).
    void Flush();

private:
    void WriteLocked(int64_t now);

    std::string m_what;
    Log m_log;
    Clock m_clock;
    int64_t m_period;
    std::mutex m_mutex;
    int64_t m_pending = 0;
    std::string m_latest;
    int64_t m_since = 0; // the first event not yet written
    int64_t m_last = 0;
    int64_t m_quietUntil = 0;
};

} // namespace zorvane::service
