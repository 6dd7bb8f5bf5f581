// The outgoing stream without a socket: what it hands out to write, in which
// order, and what a lost connection drops.
#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

#include "OutgoingStream.h"

namespace {

constexpr qint64 kT0 = 1'800'000'000'000LL;
constexpr qint64 kLongAgo = 0;

std::string S(const QByteArray& b) { return b.toStdString(); }

TEST(OutgoingStream, LinesGoOnlyOnAnOpenConnectionOneBytePerCharacter)
{
    OutgoingStream s;
    EXPECT_TRUE(s.Line(QStringLiteral("look")).isEmpty()); // dropped: no connection
    s.Opened();
    EXPECT_EQ(S(s.Line(QStringLiteral("look"))), "look\n");
    EXPECT_EQ(S(s.Line(QStringLiteral("say h\u00e9 \u20ac"))), "say h\xE9 ?\n");
    EXPECT_EQ(S(s.Telnet(QByteArray("\xff\xfb\x18", 3))), "\xff\xfb\x18");
    EXPECT_EQ(s.UnwrittenBytes(), 5 + 9 + 3);
    s.Written(17);
    EXPECT_EQ(s.UnwrittenBytes(), 0);
}

// An upload goes to the socket whole once, and leaves the buffer only as the
// socket reports it written; a second one queued meanwhile follows it.
TEST(OutgoingStream, UploadsLeaveTheBufferAsTheSocketReportsThemWritten)
{
    OutgoingStream s;
    s.Opened();
    EXPECT_EQ(S(s.Bulk("first\n")), "first\n");
    EXPECT_EQ(S(s.Line(QStringLiteral("tail"))), "tail\n"); // behind the upload, in the socket's order
    EXPECT_EQ(S(s.Bulk("second\n")), "second\n");
    EXPECT_EQ(S(s.SendBuffer()), "first\nsecond\n");
    EXPECT_TRUE(s.Written(3).isEmpty());
    EXPECT_EQ(S(s.SendBuffer()), "st\nsecond\n");
    s.Written(3 + 5); // the rest of "first" and the command line
    EXPECT_EQ(S(s.SendBuffer()), "second\n");
    s.Written(7);
    EXPECT_TRUE(s.SendBuffer().isEmpty());
}

struct LostCase {
    const char* name;
    qint64 written;      // bytes the socket reported before the loss
    qsizetype dropped;   // upload bytes dropped
    qint64 commandsLost; // command bytes the socket had not written
};

class OutgoingStreamLost : public ::testing::TestWithParam<LostCase> {};

// "one\n" (upload), "cmd\n" (line), "two\n" (upload): nothing of an upload
// goes to the next connection, begun or not.
TEST_P(OutgoingStreamLost, ALostConnectionDropsEveryUploadItHadNotWritten)
{
    const LostCase& c = GetParam();
    OutgoingStream s;
    s.Opened();
    s.Bulk("one\n");
    s.Line(QStringLiteral("cmd"));
    s.Bulk("two\n");
    s.Written(c.written);
    const OutgoingStream::LostReport r = s.Lost();
    EXPECT_EQ(r.uploadBytesDropped, c.dropped);
    EXPECT_EQ(r.commandBytesLost, c.commandsLost);
    EXPECT_FALSE(s.IsOpen());
    s.Opened();
    EXPECT_TRUE(s.Written(0).isEmpty());
    EXPECT_TRUE(s.SendBuffer().isEmpty());
    // Without a connection an upload is not taken at all.
    s.Lost();
    EXPECT_TRUE(s.Bulk("late\n").isEmpty());
    s.Opened();
    EXPECT_TRUE(s.Written(0).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutgoingStreamLost,
    ::testing::Values(LostCase{"nothing_written", 0, 8, 4}, LostCase{"half_of_the_first", 2, 6, 4},
                      LostCase{"the_first_and_the_command", 8, 4, 0}, LostCase{"into_the_second", 10, 2, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(OutgoingStream, UploadsWaitForTheLoginWhichLeavesEvenWhileTheQueueIsHeld)
{
    OutgoingStream s;
    s.Opened();
    s.Queue(QStringLiteral("look"));
    s.QueueLogin(QStringLiteral("connect Wizard"));
    EXPECT_TRUE(s.Bulk("@program #1:x\n.\n").isEmpty());
    EXPECT_TRUE(s.UploadWaitsForLogin());
    // Held: the public entry waits, the login goes, and the upload after it.
    OutgoingStream::TickResult t = s.Tick(kT0, kLongAgo, true);
    EXPECT_EQ(S(t.write), "connect Wizard\n@program #1:x\n.\n");
    EXPECT_FALSE(t.command.has_value());
    EXPECT_FALSE(s.UploadWaitsForLogin());
    t = s.Tick(kT0 + 1000, kLongAgo, false);
    ASSERT_TRUE(t.command.has_value());
    EXPECT_EQ(t.command->text, QStringLiteral("look"));

    // On the next connection the login goes before what the last one left queued.
    s.Queue(QStringLiteral(";#5.name"), 7);
    s.Lost();
    s.Opened();
    s.QueueLogin(QStringLiteral("connect Wizard"));
    t = s.Tick(kT0 + 2000, kLongAgo, false);
    EXPECT_EQ(S(t.write), "connect Wizard\n");
    EXPECT_FALSE(t.command.has_value());
    t = s.Tick(kT0 + 3000, kLongAgo, false);
    ASSERT_TRUE(t.command.has_value());
    EXPECT_EQ(t.command->tag, 7);
}

// Nothing of ours leaves before the login: a fetch, a check before F5 or a
// command typed in the second the connection opens waits and follows the
// login in order; if the connection closes first, the lost lines are named.
TEST(OutgoingStream, EveryLineWaitsForTheLoginAndFollowsItInOrder)
{
    OutgoingStream s;
    s.Opened();
    s.QueueLogin(QStringLiteral("connect Wizard"));
    EXPECT_TRUE(s.HoldsForLogin());
    EXPECT_TRUE(s.Line(QStringLiteral(";;try o = #97; fetch")).isEmpty());
    EXPECT_TRUE(s.Bulk("@program #97:x\n.\n").isEmpty());
    EXPECT_TRUE(s.Line(QStringLiteral("look")).isEmpty());
    EXPECT_EQ(s.HeldForLogin(), (QStringList{";;try o = #97; fetch", "look"}));
    // Telnet answers are no commands: they go at once.
    EXPECT_EQ(S(s.Telnet("\xff\xfd\x46")), "\xff\xfd\x46");
    const OutgoingStream::TickResult t = s.Tick(kT0, kLongAgo, true);
    EXPECT_EQ(S(t.write), "connect Wizard\n;;try o = #97; fetch\nlook\n@program #97:x\n.\n");
    EXPECT_FALSE(s.HoldsForLogin());
    EXPECT_EQ(S(s.Line(QStringLiteral("say hi"))), "say hi\n");

    s.Lost();
    s.Opened();
    s.QueueLogin(QStringLiteral("connect Wizard"));
    s.Line(QStringLiteral("@verbs #97"));
    const OutgoingStream::LostReport lost = s.Lost();
    EXPECT_EQ(lost.heldForLogin, QStringList{"@verbs #97"});
    // Without a login to wait for, lines go at once.
    s.Opened();
    EXPECT_EQ(S(s.Line(QStringLiteral("connect Wizard"))), "connect Wizard\n");
}

// One entry a tick; the deferred action waits for an empty queue, two quiet
// seconds (of the server and of the queue) and no hold.
TEST(OutgoingStream, TickReleasesOneEntryAndTheDeferredActionWaitsForQuiet)
{
    OutgoingStream s;
    int runs = 0;
    s.Defer([&] { ++runs; });
    s.Queue(QStringLiteral("a"), 3);
    s.Queue(QStringLiteral("b"));
    struct Step {
        qint64 at;        // ms after kT0
        qint64 lastText;  // ms after kT0 of the last received text
        bool hold;
        const char* released;
        bool deferred;
    };
    const Step steps[] = {
        {0, -10000, false, "a", false},  {1000, -10000, false, "b", false}, {2000, -10000, false, "", false},
        {3000, -10000, true, "", false}, {3000, 2500, false, "", false},    {4000, 2500, false, "", false},
        {4500, 2500, false, "", true},   {9000, 2500, false, "", false},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.at);
        OutgoingStream::TickResult t = s.Tick(kT0 + st.at, kT0 + st.lastText, st.hold);
        EXPECT_EQ(t.command ? t.command->text : QString(), QString::fromLatin1(st.released));
        if (t.command && st.at == 0) {
            EXPECT_EQ(t.command->tag, 3);
        }
        EXPECT_EQ(bool(t.deferred), st.deferred);
        if (t.deferred)
            t.deferred();
    }
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(s.HasDeferred());
}

TEST(OutgoingStream, ForgettingDropsEverythingMeantForTheOldServer)
{
    OutgoingStream s;
    s.Queue(QStringLiteral("look"));
    s.QueueLogin(QStringLiteral("connect Secret"));
    s.Bulk("@program #1:x\n.\n");
    s.Defer([] {});
    s.Forget();
    s.Opened();
    EXPECT_TRUE(s.Queued().isEmpty());
    EXPECT_TRUE(s.SendBuffer().isEmpty());
    EXPECT_FALSE(s.HasDeferred());
    EXPECT_TRUE(s.Written(0).isEmpty());
}

} // namespace
