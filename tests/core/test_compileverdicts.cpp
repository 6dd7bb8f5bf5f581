// The verdicts on uploads alone: which lines are an upload's, how it ends,
// and the check of a "Verb programmed." against the server's copy.
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "CompileVerdicts.h"
#include "RecordingEffects.h"

namespace {

// Three lines: the program header, one line of code and the closing dot, matching the three-line
// copy in CopyTest.
const QString kUpload = QStringLiteral("@program #97:a\nreturn 1;\n.");

// Lines from the server in order, whether the upload took each one, the log lines that end or
// confirm it, and how many uploads remain owed.
struct VerdictCase {
    const char* name;
    std::vector<const char*> lines;
    std::vector<bool> taken; // each line taken by the upload
    QStringList ends;        // the log lines that end it, or ask for the copy
    int owed;                // still owed after the lines
};

class VerdictTest : public ::testing::TestWithParam<VerdictCase> {};

// After "Verb programmed." the upload stands aside while its copy is awaited, so each line goes to
// ReadAside then and to Read otherwise.
TEST_P(VerdictTest, TheServersLinesEndTheUpload)
{
    const VerdictCase& c = GetParam();
    RecordingEffects fx;
    RecordingHost host(fx);
    CompileVerdicts verdicts(fx, host);
    // Both numbers reappear in the expected log lines below.
    verdicts.Uploaded(1, 5, kUpload);
    ASSERT_EQ(c.lines.size(), c.taken.size());
    for (size_t i = 0; i < c.lines.size(); ++i) {
        const QString line = QString::fromLatin1(c.lines[i]);
        const bool taken = verdicts.StandsAside(1) ? verdicts.ReadAside(1, line) : verdicts.Read(1, line);
        EXPECT_EQ(taken, c.taken[i]) << c.lines[i];
    }
    // Collected by kind in this fixed order, not in time order, so "refused" precedes "read copy"
    // in the expected lists even where the copy was asked for first.
    QStringList ends = fx.With(QStringLiteral("refused upload")) + fx.With(QStringLiteral("read copy"))
        + fx.With(QStringLiteral("programmed upload")) + fx.With(QStringLiteral("compile error"));
    EXPECT_EQ(ends, c.ends);
    EXPECT_EQ(verdicts.Owed(), c.owed);
    // The host is answered once an upload is settled and not at all while one is still owed.
    EXPECT_EQ(host.answered.size(), c.owed ? 0 : 1);
}

// "0 errors." is not taken, yet the following "Verb programmed." is. A line printed before "Now
// programming" is not taken either but lands in the refusal's second bracket. A second "Now
// programming", and every line after the next upload begins, belong to someone else.
INSTANTIATE_TEST_SUITE_P(
    Lines, VerdictTest,
    ::testing::Values(
        VerdictCase{"programmed",
                    {"Now programming Widget:a(1).", "0 errors.", "Verb programmed."},
                    {true, false, true},
                    {"  read copy of #97:a for upload 1 from tab 5"},
                    1},
        VerdictCase{"errors",
                    {"Now programming Widget:a(1).", "Line 1:  syntax error", "1 error(s).", "Verb not programmed."},
                    {true, true, false, true},
                    {"  refused upload 5: [Verb not programmed.] []", "  compile error in upload 5 on line 1: [  syntax error]"},
                    0},
        VerdictCase{"permission_denied",
                    {"Permission denied", "Now programming Widget:a(1).", "Verb not programmed."},
                    {false, true, true},
                    {"  refused upload 5: [Verb not programmed.] [Permission denied]"},
                    0},
        VerdictCase{"no_such_verb",
                    {"That object does not have that verb definition.", "Now ignoring code for #97:a.", "Verb code ignored."},
                    {false, true, true},
                    {"  refused upload 5: [Verb code ignored.] [That object does not have that verb definition.]"},
                    0},
        VerdictCase{"printed_before_it_began", {"Verb programmed.", "Line 9:  printed"}, {false, false}, {}, 1},
        VerdictCase{"a_second_start_is_another_uploads",
                    {"Now programming Widget:a(1).", "Now programming Widget:z(1)."},
                    {true, false},
                    {},
                    1},
        VerdictCase{"printed_programmed_then_the_servers_errors",
                    {"Now programming Widget:a(1).", "Verb programmed.", "Line 1:  syntax error", "Verb not programmed."},
                    {true, true, true, true},
                    {"  refused upload 5: [Verb not programmed.] []", "  read copy of #97:a for upload 1 from tab 5",
                     "  compile error in upload 5 on line 1: [  syntax error]"},
                    0},
        VerdictCase{"programmed_twice",
                    {"Now programming Widget:a(1).", "Verb programmed.", "Verb programmed."},
                    {true, true, true},
                    {"  read copy of #97:a for upload 1 from tab 5"},
                    1},
        VerdictCase{"the_next_upload_begins_while_confirming",
                    {"Now programming Widget:a(1).", "Verb programmed.", "Now programming Widget:b(1).",
                     "Line 1:  syntax error"},
                    {true, true, false, false},
                    {"  read copy of #97:a for upload 1 from tab 5"},
                    1}),
    [](const auto& p) { return std::string(p.param.name); });

// The server's copy read after "Verb programmed." ends the upload; the tab's
// test command goes out as the user's.
struct CopyCase {
    // Also serves as the instance name.
    const char* name;
    bool copyAsked;  // the copy could be asked for
    bool copyCame;   // and came
    const char* test; // the tab's test command
    QStringList log;  // from the verdict on
};

class CopyTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyTest, TheCopyEndsTheUpload)
{
    // In each row the upload is ended by the copy or by failing to ask for it, so nothing stays
    // owed.
    const CopyCase& c = GetParam();
    RecordingEffects fx;
    RecordingHost host(fx);
    CompileVerdicts verdicts(fx, host);
    host.copyAsked = c.copyAsked;
    fx.testCommand = QString::fromLatin1(c.test);
    verdicts.Uploaded(1, 5, kUpload);
    verdicts.Read(1, QStringLiteral("Now programming Widget:a(1)."));
    // Cleared so the expected log begins at the verdict line and leaves out the upload's start.
    fx.log.clear();
    verdicts.Read(1, QStringLiteral("Verb programmed."));
    if (c.copyCame) {
        FetchReply copy;
        copy.kind = FetchReply::Kind::Verb;
        copy.object = QStringLiteral("#97");
        copy.verb = QStringLiteral("a");
        // Three lines, hence "3 lines" in the programmed log entry.
        copy.lines = QStringList{"@program #97:a", "return 1;", "."};
        verdicts.CopyRead(1, &copy);
    }
    EXPECT_EQ(fx.log, c.log);
    EXPECT_EQ(verdicts.Owed(), 0);
    // A copy that comes after the upload ended decides nothing.
    verdicts.CopyRead(1, nullptr);
    EXPECT_EQ(fx.With(QStringLiteral("programmed upload")).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, CopyTest,
    ::testing::Values(CopyCase{"read",
                               true,
                               true,
                               "",
                               {"  debug Verb programmed.", "  read copy of #97:a for upload 1 from tab 5", "  answered 1",
                                "  programmed upload 5, server copy #97:a, 3 lines"}},
                      CopyCase{"with_a_test_command",
                               true,
                               true,
                               "kaboom widget",
                               {"  debug Verb programmed.", "  read copy of #97:a for upload 1 from tab 5", "  answered 1",
                                "  programmed upload 5, server copy #97:a, 3 lines", "  test kaboom widget"}},
                      CopyCase{"not_asked",
                               false,
                               false,
                               "",
                               {"  debug Verb programmed.", "  read copy of #97:a for upload 1 from tab 5", "  answered 1",
                                "  programmed upload 5, server copy not read"}}),
    [](const auto& p) { return std::string(p.param.name); });

// Two uploads wait. Only the first, once its verdict is read, stands aside; a lost connection
// refuses both with empty brackets and leaves nothing owed.
TEST(CompileVerdicts, EachLineIsTheOldestUploadsAndALostConnectionRefusesEveryOne)
{
    RecordingEffects fx;
    RecordingHost host(fx);
    CompileVerdicts verdicts(fx, host);
    verdicts.Uploaded(1, 5, kUpload);
    verdicts.Uploaded(2, 6, QStringLiteral("@program #97:b\nx = ;\n."));
    EXPECT_EQ(verdicts.Owed(), 2);
    verdicts.Read(1, QStringLiteral("Now programming Widget:a(1)."));
    verdicts.Read(1, QStringLiteral("Verb programmed."));
    EXPECT_TRUE(verdicts.StandsAside(1));
    EXPECT_FALSE(verdicts.StandsAside(2));
    verdicts.ConnectionLost();
    EXPECT_EQ(fx.With(QStringLiteral("refused upload")),
              (QStringList{"  refused upload 5: [] []", "  refused upload 6: [] []"}));
    EXPECT_EQ(verdicts.Owed(), 0);
}

} // namespace
