// The resting reader alone: a traceback into the stack pane, its frames, and
// the failing verb marked, brought forward or shown once the traceback ends.
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "RecordingEffects.h"
#include "TracebackReader.h"

namespace {

// Base time for every call; the cases vary only the gap after it.
constexpr qint64 kT0 = 1'800'000'000'000LL;

// A run of server lines with the tabs already open, and the stack pane text, frames and show
// requests the reader must leave behind.
struct TracebackCase {
    const char* name;
    std::vector<const char*> lines;
    QStringList openTabs;
    qint64 afterUserMs; // the lines come this long after the user's command (-1: none)
    const char* stack;  // the stack pane after the lines
    QStringList frames; // "obj:verb:line"
    QStringList shown;  // what the reader asked to show
};

class TracebackReaderTest : public ::testing::TestWithParam<TracebackCase> {};

// UserCommand is called at kT0 only when afterUserMs is not -1, and every line is read at kT0 plus
// that gap, with -1 counting as 0. The shown list puts all "tab of" records before all "show verb"
// ones, so the order between the two kinds is not checked.
TEST_P(TracebackReaderTest, ATracebackIsFollowed)
{
    const TracebackCase& c = GetParam();
    RecordingEffects fx;
    RecordingHost host(fx);
    TracebackReader reader(fx, host);
    fx.openTabs = c.openTabs;
    if (c.afterUserMs >= 0)
        reader.UserCommand(kT0);
    for (const char* l : c.lines)
        reader.Read(QString::fromLatin1(l), kT0 + qMax<qint64>(c.afterUserMs, 0));
    EXPECT_EQ(fx.stack, QString::fromLatin1(c.stack));
    QStringList frames;
    for (const TracebackReader::Frame& f : reader.Frames())
        frames << f.obj + QLatin1Char(':') + f.verb + QLatin1Char(':') + QString::number(f.lno);
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(fx.With(QStringLiteral("tab of")) + fx.With(QStringLiteral("show verb")), c.shown);
}

// The 4999 and 5000 ms cases fix the edge: an open tab is brought forward only under 5000 ms after
// the user's command, and at 5000 it is just marked. With no command and no tab the verb is also
// shown, unless an unrelated line cuts the traceback before its end. "#-1:Input to EVAL" is
// shortened to #-1:Input and left out of the frames, as is the object "#1; 2".
INSTANTIATE_TEST_SUITE_P(
    Lines, TracebackReaderTest,
    ::testing::Values(
        TracebackCase{"background_task_no_tab",
                      {"#97:failer, line 3:  Range error", "... called from #97:caller, line 2", "(End of traceback)"},
                      {},
                      -1,
                      "Stack\n  Range error\n#97:failer, line 3\n... called from #97:caller, line 2\n(End of traceback)",
                      {"#97:failer:3", "#97:caller:2"},
                      {"  no tab of #97:failer for line 3 (marked)", "  show verb #97:failer line 3 (marked)"}},
        TracebackCase{"users_own_test_tab_open",
                      {"#97:failer, line 3:  Range error", "(End of traceback)"},
                      {"#97:failer"},
                      4999,
                      "Stack\n  Range error\n#97:failer, line 3\n(End of traceback)",
                      {"#97:failer:3"},
                      {"  tab of #97:failer for line 3 (in front)"}},
        TracebackCase{"five_seconds_later_only_marked",
                      {"#97:failer, line 3:  Range error"},
                      {"#97:failer"},
                      5000,
                      "Stack\n  Range error\n#97:failer, line 3",
                      {"#97:failer:3"},
                      {"  tab of #97:failer for line 3 (marked)"}},
        TracebackCase{"cut_by_another_line_shows_nothing",
                      {"#97:failer, line 3:  Range error", "Joe waves.", "(End of traceback)"},
                      {},
                      -1,
                      "Stack\n  Range error\n#97:failer, line 3",
                      {"#97:failer:3"},
                      {"  no tab of #97:failer for line 3 (marked)"}},
        TracebackCase{"the_evaluations_own_frame",
                      {"#-1:Input to EVAL, line 1:  Range error", "... called from #97:caller, line 2", "(End of traceback)"},
                      {},
                      -1,
                      "Stack\n  Range error\n#-1:Input, line 1\n... called from #97:caller, line 2\n(End of traceback)",
                      {"#97:caller:2"},
                      {"  no tab of #-1:Input for line 1 (marked)", "  show verb #-1:Input line 1 (marked)"}},
        TracebackCase{"a_crafted_object_is_kept_from_commands",
                      {"#1; 2:x, line 1:  y", "(End of traceback)"},
                      {},
                      -1,
                      "Stack\n  y\n#1; 2:x, line 1\n(End of traceback)",
                      {},
                      {"  no tab of #1; 2:x for line 1 (marked)"}},
        TracebackCase{"a_caller_line_alone_is_nothing", {"... called from #97:caller, line 2"}, {}, -1, "", {}, {}}),
    [](const auto& p) { return std::string(p.param.name); });

// One header line starts a collection; after Stop the reader is no longer collecting, so a later
// end-of-traceback line brings no show verb.
TEST(TracebackReader, StopEndsTheCollectionAndItsEndShowsNothing)
{
    RecordingEffects fx;
    RecordingHost host(fx);
    TracebackReader reader(fx, host);
    reader.Read(QStringLiteral("#97:failer, line 3:  Range error"), kT0);
    EXPECT_TRUE(reader.Collecting());
    reader.Stop();
    EXPECT_FALSE(reader.Collecting());
    reader.Read(QStringLiteral("(End of traceback)"), kT0);
    EXPECT_TRUE(fx.With(QStringLiteral("show verb")).isEmpty());
}

} // namespace
