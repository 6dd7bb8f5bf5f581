#pragma once
// The one place the program reads the present moment, so tests can move time
// instead of sleeping.
#include <QtGlobal>
#include <functional>

namespace Clock {

// Milliseconds since the Unix epoch, UTC.
qint64 Now();

// The zero date-time (30 Dec 1899), the start value of "last traffic": long in the past.
qint64 ZeroDateTime();

// Replaces the source of Now(); an empty function restores the system clock.
void SetSource(std::function<qint64()> source);

// Whole seconds between two moments, the absolute difference truncated.
qint64 WholeSecondsBetween(qint64 a, qint64 b);

} // namespace Clock
