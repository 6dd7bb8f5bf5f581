// The verb listing alone: which lines answer "@verbs", what the verb list
// holds after them, and when a listing is given up.
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "RecordingEffects.h"
#include "VerbListing.h"

namespace {

// Fixed start time in milliseconds; each test gives its times as offsets from it, so only
// differences between times matter.
constexpr qint64 kT0 = 1'800'000'000'000LL;

// One line read while command 1 waits for its listing, together with what each check should report
// afterwards.
struct ListingLineCase {
    const char* name;
    const char* line;
    bool taken;          // the line was the listing's
    bool answered;       // the listing is complete
    QStringList entries; // the verb list after it
    bool refused;        // "Verb not found." shown
};

class ListingLineTest : public ::testing::TestWithParam<ListingLineCase> {};

TEST_P(ListingLineTest, EachLineAnswersTheListingOrPassesOn)
{
    const ListingLineCase& c = GetParam();
    // RecordingEffects logs each effect as text, and With() returns the logged lines that hold the
    // given text, as the "ask name" check shows; RecordingHost collects in answered the commands
    // whose wait has ended.
    RecordingEffects fx;
    RecordingHost host(fx);
    VerbListing listing(fx, host);
    // Left marks command 1 as sent, so one listing is owed until a line answers it or the wait is
    // given up.
    listing.Left(1, kT0);
    EXPECT_EQ(listing.Read(1, QString::fromLatin1(c.line)), c.taken);
    EXPECT_EQ(host.answered, c.answered ? QList<quint64>{1} : QList<quint64>{});
    EXPECT_EQ(listing.Owed(), c.answered ? 0 : 1);
    // A refused listing leaves the list empty; a taken one stores each verb as the object, a colon
    // and the verb's names.
    EXPECT_EQ(listing.List().Entries(), c.entries);
    EXPECT_EQ(fx.With(QStringLiteral("message error [Cancel]: Verb not found.")).size(), c.refused ? 1 : 0);
    // The object's name is asked only for a listing the server made.
    EXPECT_EQ(fx.With(QStringLiteral("ask name")).size(), c.entries.isEmpty() ? 0 : 1);
}

// Traceback lines from tasks running in the background are passed on and leave the listing owed.
// Every other line ends the wait: it is a listing only in the exact ';verbs(#number) => {...}'
// form, and a refusal otherwise. Entries come out sorted, so "left" comes before "space".
INSTANTIATE_TEST_SUITE_P(
    Lines, ListingLineTest,
    ::testing::Values(
        ListingLineCase{"listing", ";verbs(#20) => {\"space\", \"left\"}", true, true, {"#20:left", "#20:space"}, false},
        ListingLineCase{"names_with_stars", ";verbs(#5) => {\"g*et t*ake\"}", true, true, {"#5:g*et t*ake"}, false},
        ListingLineCase{"a_background_traceback", "#97:failer, line 3:  Range error", false, false, {}, false},
        ListingLineCase{"a_caller_line", "... called from #97:caller, line 2", false, false, {}, false},
        ListingLineCase{"a_traceback_end", "(End of traceback)", false, false, {}, false},
        ListingLineCase{"the_evaluations_own_error", "#-1:Input to EVAL, line 1:  Invalid argument", true, true, {}, true},
        ListingLineCase{"anything_else", "Joe waves.", true, true, {}, true},
        ListingLineCase{"an_object_that_is_no_number", ";verbs($thing) => {\"a\"}", true, true, {}, true},
        ListingLineCase{"code_in_the_parentheses", ";verbs(#1; x) => {\"a\"}", true, true, {}, true}),
    [](const auto& p) { return std::string(p.param.name); });

// Entries of the listed object are dropped before the new ones go in, and entries of other objects
// stay.
TEST(VerbListing, ANewListingReplacesTheObjectsVerbs)
{
    RecordingEffects fx;
    RecordingHost host(fx);
    VerbListing listing(fx, host);
    listing.List().Add(QStringLiteral("#20:gone"));
    listing.List().Add(QStringLiteral("#5:get"));
    listing.Left(1, kT0);
    ASSERT_TRUE(listing.Read(1, QStringLiteral(";verbs(#20) => {\"left\"}")));
    EXPECT_EQ(listing.List().Entries(), (QStringList{"#20:left", "#5:get"}));
    EXPECT_EQ(fx.With(QStringLiteral("ask name")), QStringList{"  ask name #20"});
}

// Both times are milliseconds after kT0, when the command left; a negative quietSinceMs means the
// last text came before it left.
struct GiveUpCase {
    const char* name;
    qint64 quietSinceMs; // the last text, after the command left
    qint64 tickMs;       // the tick, after the command left
    bool givenUp;
};

class ListingGiveUpTest : public ::testing::TestWithParam<GiveUpCase> {};

// Silence is counted from the later of the command leaving and the last text. With text at +5000
// and a tick at +34000 the silence is 29000 ms, so the wait goes on. A tick at +35000 makes it
// 30000 ms, and the listing is given up: command 7 is answered and the notice is shown.
TEST_P(ListingGiveUpTest, ThirtyQuietSecondsEndTheWait)
{
    const GiveUpCase& c = GetParam();
    RecordingEffects fx;
    RecordingHost host(fx);
    VerbListing listing(fx, host);
    listing.Left(7, kT0);
    listing.Tick(kT0 + c.tickMs, kT0 + c.quietSinceMs);
    EXPECT_EQ(listing.Owed(), c.givenUp ? 0 : 1);
    EXPECT_EQ(host.answered, c.givenUp ? QList<quint64>{7} : QList<quint64>{});
    EXPECT_EQ(fx.With(QStringLiteral("No reply to the verb listing")).size(), c.givenUp ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Silences, ListingGiveUpTest,
    ::testing::Values(GiveUpCase{"quiet_29_s", -1000, 29'999, false},
                      GiveUpCase{"quiet_30_s", -1000, 30'000, true},
                      GiveUpCase{"text_after_it_left", 5000, 34'000, false},
                      GiveUpCase{"text_after_it_left_then_30_s", 5000, 35'000, true}),
    [](const auto& p) { return std::string(p.param.name); });

// Two commands wait, and losing the connection drops both without any listing arriving, so nothing
// is owed.
TEST(VerbListing, ALostConnectionForgetsTheListingsOwed)
{
    RecordingEffects fx;
    RecordingHost host(fx);
    VerbListing listing(fx, host);
    listing.Left(1, kT0);
    listing.Left(2, kT0);
    listing.ConnectionLost();
    EXPECT_EQ(listing.Owed(), 0);
    // Command builds the line sent to the server: "@verbs " followed by the object as given.
    EXPECT_EQ(VerbListing::Command(QStringLiteral("#20")), QStringLiteral("@verbs #20"));
}

} // namespace
