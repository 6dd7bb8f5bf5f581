#include "Clock.h"

#include <QDateTime>

namespace {
std::function<qint64()>& source()
{
    static std::function<qint64()> s;
    return s;
}
} // namespace

namespace Clock {

qint64 Now()
{
    if (source())
        return source()();
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 ZeroDateTime()
{
    // 1899-12-30T00:00:00Z, day zero of the date-time values the settings and timers were modelled on.
    return -2209161600000LL;
}

void SetSource(std::function<qint64()> s)
{
    source() = std::move(s);
}

qint64 WholeSecondsBetween(qint64 a, qint64 b)
{
    const qint64 d = a > b ? a - b : b - a;
    return d / 1000;
}

} // namespace Clock
