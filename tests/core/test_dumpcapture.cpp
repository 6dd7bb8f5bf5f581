// The dump alone: the decoder's recording from the command to its marker or
// a silence, and the blocks that join the verb list.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "DumpCapture.h"
#include "RecordingEffects.h"
#include "StreamDecoder.h"
#include "Transcript.h"

namespace {

// Each test drives a DumpCapture joined to a StreamDecoder: the decoder's LineSink reports a dump
// marker, which calls Marker with the decoder's piecetime, while RecordingEffects and
// RecordingHost log what the capture sends and announces. A test calls Start for an object, then
// feeds server text or ticks the clock, and checks Recording() and the effect lines that With
// picks by their keyword. The silence cases show that 2000 ms of quiet ends a recording, but an
// open @program block keeps it going until 30000 ms.
constexpr qint64 kT0 = 1'800'000'000'000LL;

class DumpCaptureTest : public ::testing::Test {
protected:
    // The members are built in declaration order, so sink exists before the decoder takes it and
    // the decoder, fx and host exist before dump takes them; reordering the members would hand out
    // unbuilt objects.
    DumpCaptureTest() : decoder(sink), host(fx), dump(decoder, fx, host)
    {
        fx.online = true;
        // Set after construction because the lambda reaches dump and decoder through this.
        sink.onDump = [this] { dump.Marker(decoder.piecetime); };
    }

    transcript::LineSink sink;
    StreamDecoder decoder;
    RecordingEffects fx;
    RecordingHost host;
    DumpCapture dump;
};

TEST_F(DumpCaptureTest, TheMarkerEndsTheRecordingAndEachBlockJoinsTheVerbList)
{
    dump.Start(QStringLiteral("#97"), kT0);
    EXPECT_TRUE(dump.Recording());
    EXPECT_EQ(fx.With(QStringLiteral("send")), QStringList{"  send @dump #97"});
    decoder.Feed("@args #97:\"g*et t*ake\" this none this\r\n@program #97:get\r\nreturn 1;\r\n.\r\n"
                 "@program #97:b\r\nreturn 2;\r\n.\r\n\r\n\"***finished***\r\n",
                 kT0 + 100);
    EXPECT_FALSE(dump.Recording());
    EXPECT_EQ(fx.With(QStringLiteral("list verb")), (QStringList{"  list verb #97:g*et t*ake", "  list verb #97:b"}));
    EXPECT_EQ(fx.With(QStringLiteral("dump of")), QStringList{"  dump of 118 characters, 2 blocks"});
    // The name of the last block's object is asked, after the tabs open.
    ASSERT_FALSE(fx.log.isEmpty());
    // The name request must follow the dump summary directly in the log, not come before it.
    EXPECT_EQ(fx.log.indexOf(QStringLiteral("  ask name #97")), fx.log.indexOf(QStringLiteral("  dump of 118 characters, 2 blocks")) + 1);
}

struct SilenceCase {
    const char* name;
    const char* received; // as soon as the command left
    qint64 tickMs; // the tick, after that
    bool recording; // still recording after the tick
};

// Joins the fixture with a parameter, so each SilenceCase runs on a fresh decoder and capture.
class DumpSilenceTest : public DumpCaptureTest, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(DumpSilenceTest, ASilenceEndsTheRecordingButLongerInsideAVerb)
{
    const SilenceCase& c = GetParam();
    dump.Start(QStringLiteral("#98"), kT0);
    decoder.Feed(QByteArray(c.received), kT0);
    dump.Tick(kT0 + c.tickMs);
    EXPECT_EQ(dump.Recording(), c.recording);
}

// The lambda names each instance by its name field.
INSTANTIATE_TEST_SUITE_P(
    Silences, DumpSilenceTest,
    ::testing::Values(SilenceCase{"nothing_came_1_s", "", 1999, true},
                      SilenceCase{"nothing_came_2_s", "", 2000, false},
                      SilenceCase{"a_closed_block_2_s", "@program #98:b\r\nreturn 1;\r\n.\r\n", 2000, false},
                      SilenceCase{"inside_a_block_29_s", "@program #98:b\r\nreturn 1;\r\n", 29'999, true},
                      SilenceCase{"inside_a_block_30_s", "@program #98:b\r\nreturn 1;\r\n", 30'000, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DumpCaptureTest, NothingIsRecordedWithoutAConnection)
{
    // Going offline before Start means the command is never sent and only a notice is logged.
    fx.online = false;
    dump.Start(QStringLiteral("#97"), kT0);
    EXPECT_FALSE(dump.Recording());
    EXPECT_EQ(fx.With(QStringLiteral("notice")), QStringList{"  notice Not dumped, not connected: #97"});
}

TEST_F(DumpCaptureTest, ABlockOfAnObjectThatIsNoNumberAsksNoName)
{
    // An object written as $thing rather than a number gets its verb listed but no name request.
    dump.Start(QStringLiteral("$thing"), kT0);
    decoder.Feed("@program $thing:b\r\nreturn 1;\r\n.\r\n\"***finished***\r\n", kT0 + 100);
    EXPECT_FALSE(dump.Recording());
    EXPECT_EQ(fx.With(QStringLiteral("list verb")), QStringList{"  list verb $thing:b"});
    EXPECT_TRUE(fx.With(QStringLiteral("ask name")).isEmpty());
}

} // namespace
