#include "ReconnectPolicy.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Runs drop, then failed attempts, each taken when due; returns the delays.
std::vector<int> DelaysAfterDrop(ReconnectPolicy& p, int failures, qint64& now)
{
    std::vector<int> delays{p.Dropped(now)};
    for (int i = 0; i < failures && delays.back() >= 0; ++i) {
        now += qint64(delays.back()) * 1000 - 1;
        EXPECT_FALSE(p.TakeDue(now)) << "due a millisecond early";
        ++now;
        EXPECT_TRUE(p.TakeDue(now));
        EXPECT_FALSE(p.TakeDue(now)) << "one attempt per due time";
        delays.push_back(p.AttemptFailed(now));
    }
    return delays;
}

TEST(ReconnectPolicy, DelaysDoubleFromOneSecondUpToAMinute)
{
    ReconnectPolicy p;
    p.SetEnabled(true);
    qint64 now = 1000;
    EXPECT_EQ(DelaysAfterDrop(p, 8, now), (std::vector<int>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
    EXPECT_EQ(p.Attempts(), 8);

    // A connection that opens starts the next series at one second again.
    EXPECT_TRUE(p.TakeDue(now + 60000));
    p.Connected();
    EXPECT_FALSE(p.Waiting());
    EXPECT_EQ(DelaysAfterDrop(p, 2, now), (std::vector<int>{1, 2, 4}));
}

TEST(ReconnectPolicy, NoAttemptsWhenOffIntendedOrStopped)
{
    struct Case {
        const char* what;
        void (*before)(ReconnectPolicy&);
    };
    const Case cases[] = {
        {"off (the default)", [](ReconnectPolicy& p) { p.SetEnabled(false); }},
        {"@quit or a takeover first", [](ReconnectPolicy& p) { p.Intended(); }},
    };
    for (const Case& c : cases) {
        ReconnectPolicy p;
        p.SetEnabled(true);
        c.before(p);
        EXPECT_EQ(p.Dropped(0), -1) << c.what;
        EXPECT_FALSE(p.Waiting()) << c.what;
        EXPECT_FALSE(p.TakeDue(3600 * 1000)) << c.what;
    }

    // The intention covers one drop only: the next unexplained drop is mended.
    ReconnectPolicy p;
    p.SetEnabled(true);
    p.Intended();
    EXPECT_EQ(p.Dropped(0), -1);
    EXPECT_EQ(p.Dropped(0), 1);

    // Clearing Connect while an attempt waits ends the series.
    p.Stop();
    EXPECT_FALSE(p.TakeDue(10000));
    // Turning the setting off while waiting does too.
    EXPECT_EQ(p.Dropped(0), 1);
    p.SetEnabled(false);
    EXPECT_FALSE(p.TakeDue(10000));
}

TEST(ReconnectPolicy, AFailureOfAConnectionNotOursSchedulesNothing)
{
    ReconnectPolicy p;
    p.SetEnabled(true);
    // The user's own connect that fails is reported to the user, not retried.
    EXPECT_EQ(p.AttemptFailed(0), -1);
    EXPECT_FALSE(p.Waiting());
}

} // namespace
