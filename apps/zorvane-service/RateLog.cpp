#include "RateLog.h"

#include "ServiceDatabase.h"

namespace zorvane::service {

RateLog::RateLog(std::string what, Log log, Clock clock, int64_t periodSeconds)
    : m_what(std::move(what)), m_log(std::move(log)),
      m_clock(clock ? std::move(clock) : Clock(ServiceDatabase::SystemNow)), m_period(periodSeconds)
{}

void RateLog::Note(const std::string& detail)
{
    std::lock_guard lock(m_mutex);
    const int64_t now = m_clock();
    if (m_pending == 0)
        m_since = now;
    ++m_pending;
    m_latest = detail;
    m_last = now;
    if (now >= m_quietUntil)
        WriteLocked(now);
}

void RateLog::Tick()
{
    std::lock_guard lock(m_mutex);
    const int64_t now = m_clock();
    if (m_pending > 0 && now >= m_quietUntil)
        WriteLocked(now);
}

void RateLog::Flush()
{
    std::lock_guard lock(m_mutex);
    if (m_pending > 0)
        WriteLocked(m_clock());
}

void RateLog::WriteLocked(int64_t now)
{
    if (m_log) {
        m_log(m_what + ": " + std::to_string(m_pending) + " in " + std::to_string(m_last - m_since + 1) +
              " s, the latest: " + m_latest);
    }
    m_pending = 0;
    m_quietUntil = now + m_period;
}

} // namespace zorvane::service
