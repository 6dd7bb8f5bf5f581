/*
 * Times reconnect attempts. Dropped and AttemptFailed schedule the next one, TakeDue releases it
 * once and marks it under way, and Connected or Stop reset the backoff to its first delay.
 */
#include "ReconnectPolicy.h"

#include <algorithm>

void ReconnectPolicy::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled)
        Stop();
}

void ReconnectPolicy::Intended()
{
    m_intended = true;
}

int ReconnectPolicy::schedule(qint64 now)
{
    // The current delay is used and the next one doubles, capped: successive schedules give 1, 2,
    // 4, 8, 16, 32, then 60 (64 capped) and 60 onward.
    const int delay = m_delay;
    m_nextAt = now + qint64(delay) * 1000;
    m_delay = std::min(m_delay * 2, kMaxDelaySeconds);
    return delay;
}

int ReconnectPolicy::Dropped(qint64 now)
{
    // The flag is consumed here, so it covers only this one drop.
    const bool intended = m_intended;
    m_intended = false;
    m_attempting = false;
    if (!m_enabled || intended) {
        Stop();
        return -1;
    }
    return schedule(now);
}

int ReconnectPolicy::AttemptFailed(qint64 now)
{
    // A failure counts only for an attempt that TakeDue started.
    if (!m_attempting)
        return -1;
    m_attempting = false;
    if (!m_enabled)
        return -1;
    return schedule(now);
}

void ReconnectPolicy::Connected()
{
    m_attempting = false;
    m_intended = false;
    m_nextAt = -1;
    m_delay = kFirstDelaySeconds;
    m_attempts = 0;
}

void ReconnectPolicy::Stop()
{
    m_attempting = false;
    m_nextAt = -1;
    m_delay = kFirstDelaySeconds;
    m_attempts = 0;
}

bool ReconnectPolicy::TakeDue(qint64 now)
{
    if (m_nextAt < 0 || now < m_nextAt || !m_enabled)
        return false;
    m_nextAt = -1;
    m_attempting = true;
    ++m_attempts;
    return true;
}
