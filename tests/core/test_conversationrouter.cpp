// The conversation router without a window or a socket: which reader takes
// each line when several replies are owed, what holds the queue, and the
// bounds of a traceback's collection.
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "Clock.h"
#include "ConversationRouter.h"
#include "RecordingEffects.h"
#include "StreamDecoder.h"
#include "Transcript.h"

namespace {

using Reader = ConversationRouter::Reader;
constexpr qint64 kT0 = 1'800'000'000'000LL;

class RouterTest : public ::testing::Test {
protected:
    RouterTest() : decoder(sink), router(decoder, fx)
    {
        fx.online = true;
        // The decoder's lines and its dump marker go to the router, as in the window.
        sink.onLine = [this](const QString& line) { router.Examine(line); };
        sink.onDump = [this] { router.DumpMarker(decoder.piecetime); };
    }

    void Lines(std::initializer_list<const char*> lines)
    {
        for (const char* l : lines)
            router.Examine(QString::fromLatin1(l));
    }
    // The queued command of ours with this text leaves now.
    void Leave(const QString& text, qint64 now = kT0)
    {
        for (qsizetype i = 0; i < fx.queued.size(); ++i) {
            if (fx.queued.at(i).text == text) {
                router.Left(fx.queued.takeAt(i).tag, true, now);
                return;
            }
        }
        ADD_FAILURE() << "not queued: " << text.toStdString();
    }
    // Bytes through the decoder, as they arrive: the text's time moves with them.
    void Receive(const QByteArray& bytes, qint64 now) { decoder.Feed(bytes, now); }
    // The objects of the name queries in the queue, in its order.
    QStringList NamesQueued() const
    {
        static const QRegularExpression query(QStringLiteral("^;\\{\"tw-[^\"]*\", `(#-?\\d+)\\.name ! ANY'\\}$"));
        QStringList objs;
        for (const auto& q : fx.queued) {
            if (const QRegularExpressionMatch m = query.match(q.text); m.hasMatch())
                objs << m.captured(1);
        }
        return objs;
    }
    // The name query of obj leaves the queue.
    void LeaveName(const QString& obj, qint64 now = kT0)
    {
        for (const auto& q : fx.queued) {
            if (q.text.contains(QStringLiteral("`") + obj + QStringLiteral(".name"))) {
                Leave(q.text, now);
                return;
            }
        }
        ADD_FAILURE() << "no name query of " << obj.toStdString();
    }

    transcript::LineSink sink;
    StreamDecoder decoder;
    RecordingEffects fx;
    ConversationRouter router;
};

// ---------------------------------------------------------------- uploads

// F5 on tab 1, then on tab 2 before 1's verdict: each verdict and each error
// line belongs to the oldest upload still waiting. "Verb programmed." is
// believed once the server's copy has been read after it.
TEST_F(RouterTest, EachVerdictBelongsToTheOldestUploadWaiting)
{
    router.LoggedIn();
    router.SetFetchTokens(QStringLiteral("tw-t-"), 0);
    router.Uploaded(1, QStringLiteral("@program #97:a\nreturn 1;\n."));
    router.Uploaded(2, QStringLiteral("@program #97:b\nx = ;\n."));
    EXPECT_EQ(router.OwedVerdicts(), 2);
    Lines({"Now programming Widget:a(1).", "0 errors.", "Verb programmed."});
    EXPECT_EQ(fx.With(QStringLiteral("send ;;try o = #97; v = \"a\"")).size(), 1);
    EXPECT_TRUE(fx.With(QStringLiteral("programmed upload")).isEmpty());
    // The second upload's lines are its own while the first one's copy is read.
    Lines({"Now programming Widget:b(2).", "Line 1:  syntax error", "1 error(s).", "Verb not programmed."});
    EXPECT_EQ(fx.With(QStringLiteral("compile error")), QStringList{"  compile error in upload 2 on line 1: [  syntax error]"});
    Lines({"=> {\"tw-t-1\", #97, {#2, \"rxd\", \"a\"}, {\"return 1;\"}}"});
    EXPECT_EQ(fx.With(QStringLiteral("programmed upload")),
              QStringList{"  programmed upload 1, server copy #97:a, 3 lines"});
    EXPECT_EQ(router.Reading(), Reader::Resting);
    EXPECT_EQ(router.OwedVerdicts(), 0);
}

// Any player can print a verdict or an error line. The server prints them
// only after "Now programming"; a "Verb programmed." printed in the middle of
// an upload gives way to the server's own errors and refusal.
struct PrintedVerdictCase {
    const char* name;
    std::vector<const char*> lines;
    const char* outcome;    // the log line the upload ends with ("" none yet)
    int errorLines;         // compile errors shown
    bool copyAsked;         // the server's copy was asked for
};

class PrintedVerdictTest : public RouterTest, public ::testing::WithParamInterface<PrintedVerdictCase> {};

TEST_P(PrintedVerdictTest, OnlyTheServersOwnVerdictCounts)
{
    const PrintedVerdictCase& c = GetParam();
    router.LoggedIn();
    router.SetFetchTokens(QStringLiteral("tw-t-"), 0);
    router.Uploaded(1, QStringLiteral("@program #97:a\nx = ;\n."));
    for (const char* l : c.lines)
        router.Examine(QString::fromLatin1(l));
    const QStringList ends = fx.With(QStringLiteral("programmed upload")) + fx.With(QStringLiteral("refused upload"));
    if (*c.outcome)
        EXPECT_EQ(ends, QStringList{QString::fromLatin1(c.outcome)});
    else
        EXPECT_TRUE(ends.isEmpty()) << ends.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(fx.With(QStringLiteral("compile error")).size(), c.errorLines);
    EXPECT_EQ(fx.With(QStringLiteral("send ;;try o = #97; v = \"a\"")).size(), c.copyAsked ? 1 : 0);
    // A copy that comes after the server refused decides nothing.
    Lines({"=> {\"tw-t-1\", #97, {#2, \"rxd\", \"a\"}, {\"return 0;\"}}"});
    if (*c.outcome && QString::fromLatin1(c.outcome).contains(QLatin1String("refused"))) {
        EXPECT_TRUE(fx.With(QStringLiteral("programmed upload")).isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PrintedVerdictTest,
    ::testing::Values(
        PrintedVerdictCase{"before_the_upload_began", {"Verb programmed.", "Line 9:  printed"}, "", 0, false},
        PrintedVerdictCase{"in_the_middle_then_the_servers_errors",
                           {"Now programming Widget:a(1).", "[Type lines of input; `?' for help; end with `.', `@abort' or `@edit'.]",
                            "Verb programmed.", "Line 1:  syntax error", "1 error(s).", "Verb not programmed."},
                           "  refused upload 1: [Verb not programmed.] []", 1, true},
        PrintedVerdictCase{"printed_twice_the_copy_decides",
                           {"Now programming Widget:a(1).", "Verb programmed.", "Verb programmed."}, "", 0, true},
        PrintedVerdictCase{"a_second_start_is_not_the_uploads",
                           {"Now programming Widget:a(1).", "Now programming Widget:z(1).", "Line 1:  syntax error",
                            "Verb not programmed."},
                           "  refused upload 1: [Verb not programmed.] []", 1, false}),
    [](const auto& p) { return std::string(p.param.name); });

// A test command queued by the verdict; a traceback between an upload and its
// verdict is still followed.
TEST_F(RouterTest, VerdictQueuesTheTestCommandAndTracebacksAreFollowedMeanwhile)
{
    router.LoggedIn();
    router.SetFetchTokens(QStringLiteral("tw-t-"), 0);
    fx.testCommand = QStringLiteral("kaboom widget");
    router.Uploaded(7, QStringLiteral("@program #97:caller\nreturn this:failer();\n."));
    Lines({"Now programming Widget:caller(2).", "#97:failer, line 3:  Range error", "... called from #97:caller, line 2",
           "(End of traceback)"});
    EXPECT_EQ(fx.stack, QStringLiteral("Stack\n  Range error\n#97:failer, line 3\n... called from #97:caller, line 2\n"
                                       "(End of traceback)"));
    EXPECT_EQ(fx.With(QStringLiteral("send ;;try o = #97; v = \"failer\"")).size(), 1);
    Lines({"Verb programmed.", "=> {\"tw-t-2\", #97, {#2, \"rxd\", \"caller\"}, {\"return this:failer();\"}}"});
    ASSERT_FALSE(fx.queued.isEmpty());
    EXPECT_EQ(fx.queued.last().text, QStringLiteral("kaboom widget"));
    EXPECT_TRUE(fx.With(QStringLiteral("message")).isEmpty());
    // It is the user's own: its traceback brings the failing verb to the front.
    Leave(QStringLiteral("kaboom widget"));
    EXPECT_EQ(router.Reading(), Reader::Resting);
    fx.openTabs = {QStringLiteral("#97:failer")};
    Receive("#97:failer, line 3:  Range error\r\n", kT0 + 2000);
    EXPECT_EQ(fx.With(QStringLiteral("  tab of #97:failer for line 3 (in front)")).size(), 1);
    // A background task's, much later: only marked.
    Receive("#97:failer, line 3:  Range error\r\n", kT0 + 60'000);
    EXPECT_EQ(fx.With(QStringLiteral("  tab of #97:failer for line 3 (marked)")).size(), 1);
}

// ---------------------------------------------------------------- queries

// A name query's reply names it by a token of the session: a reply to a
// command of the user's, another player's print and a late reply are never
// read as another object's name, and the queue is never held for one.
TEST_F(RouterTest, ANameReplyIsKnownByItsTokenAlone)
{
    router.LoggedIn();
    router.SetFetchTokens(QStringLiteral("tw-t-"), 0);
    router.CheckName(QStringLiteral("#97"));
    router.CheckName(QStringLiteral("#97")); // asked already: once is enough
    router.CheckName(QStringLiteral("#5"));
    EXPECT_EQ(NamesQueued(), (QStringList{"#97", "#5"}));
    EXPECT_EQ(router.PendingNameQueries(), 2);
    LeaveName(QStringLiteral("#97"));
    EXPECT_FALSE(router.HoldsQueue());
    LeaveName(QStringLiteral("#5"));
    // The user's own evaluation, a print with another session's token, and an untokened name.
    Lines({"=> \"the user's own\"", "=> {\"tw-x-2\", \"forged\"}", "Joe waves."});
    EXPECT_EQ(router.Names().size(), 0);
    // #97's reply comes after #5's: each is stored under its own object.
    Lines({"=> {\"tw-t-2\", \"generic thing\"}", "=> {\"tw-t-1\", \"Widget\"}"});
    EXPECT_EQ(router.Names().Value(QStringLiteral("#5")), QStringLiteral("generic thing"));
    EXPECT_EQ(router.Names().Value(QStringLiteral("#97")), QStringLiteral("Widget"));
    EXPECT_EQ(router.PendingNameQueries(), 0);
    // An error value stores no name.
    router.CheckName(QStringLiteral("#1234"));
    LeaveName(QStringLiteral("#1234"));
    Lines({"=> {\"tw-t-3\", E_INVIND}"});
    EXPECT_FALSE(router.Names().Contains(QStringLiteral("#1234")));
    EXPECT_EQ(fx.With(QStringLiteral("Name not found.")).size(), 1);
}

// Get Verbs asked while a name reply is owed: each reply finds its reader.
TEST_F(RouterTest, ANameReplyAndAListingEachFindTheirReader)
{
    router.LoggedIn();
    router.SetFetchTokens(QStringLiteral("tw-t-"), 0);
    router.CheckName(QStringLiteral("#5"));
    router.GetVerbs(QStringLiteral("#20"));
    LeaveName(QStringLiteral("#5"));
    Leave(QStringLiteral("@verbs #20"));
    Lines({";verbs(#20) => {\"space\", \"left\"}", "=> {\"tw-t-1\", \"generic thing\"}"});
    EXPECT_EQ(router.Names().Value(QStringLiteral("#5")), QStringLiteral("generic thing"));
    EXPECT_EQ(router.Verbs().Entries(), (QStringList{"#20:left", "#20:space"}));
    EXPECT_TRUE(fx.With(QStringLiteral("message")).isEmpty());
}

TEST_F(RouterTest, AListingWithoutAReplyIsGivenUpAfterThirtyQuietSeconds)
{
    router.LoggedIn();
    router.GetVerbs(QStringLiteral("#20"));
    Leave(QStringLiteral("@verbs #20"), kT0);
    Receive("chatter", kT0 + 5000); // text without a line end: not a reply, but not quiet either
    router.Tick(kT0 + 34'000);
    EXPECT_TRUE(router.HoldsQueue());
    router.Tick(kT0 + 35'000);
    EXPECT_FALSE(router.HoldsQueue());
    EXPECT_EQ(fx.With(QStringLiteral("No reply")).size(), 1);
    // Uploads and fetches are not given up: their tabs depend on them.
    router.Uploaded(1, QString());
    router.Fetch(QStringLiteral("#1"), QStringLiteral("x"), 0);
    router.Tick(kT0 + 200'000);
    EXPECT_EQ(router.OwedVerdicts(), 1);
    EXPECT_EQ(router.OwedFetches(), 1);
}

// ---------------------------------------------------------------- fetches

// Each fetch's reply is one line naming the fetch: it is known wherever it
// comes, among other output and in any order, and a reply naming another
// session's fetch is nobody's.
TEST_F(RouterTest, EachFetchIsKnownByItsTokenWhereverItsReplyComes)
{
    router.LoggedIn();
    router.SetFetchTokens(QStringLiteral("tw-t-"), 0);
    router.Fetch(QStringLiteral("#5"), QStringLiteral("get"), 0);
    router.Fetch(QStringLiteral("#1"), QStringLiteral("eject"), 2, ShowHow::Front);
    router.CheckName(QStringLiteral("#20"));
    LeaveName(QStringLiteral("#20"));
    Lines({"=> {\"tw-t-2\", #1, {#2, \"rxd\", \"eject eject_nice\"}, {\"x = 1;\", \"***finished***\"}}",
           "=> {\"tw-t-3\", \"string utilities\"}",
           "Joe waves.",
           "=> {\"tw-x-1\", #5, {#2, \"rxd\", \"g*et t*ake\"}, {\"evil();\"}}",
           "=> {\"tw-t-1\", #5, {#2, \"rxd\", \"g*et t*ake\"}, {\"return 1;\"}}"});
    EXPECT_EQ(fx.With(QStringLiteral("  tab ")), (QStringList{"  tab #1:eject eject_nice line 2 (in front) safe=yes",
                                                             "  tab #5:g*et t*ake line 0 (opened) safe=yes"}));
    EXPECT_EQ(fx.With(QStringLiteral("  | ")), (QStringList{"  | @program #1:eject", "  | x = 1;", "  | ***finished***", "  | .",
                                                           "  | @program #5:g*et", "  | return 1;", "  | ."}));
    EXPECT_EQ(router.OwedFetches(), 0);
    // The name query between them read its own reply.
    EXPECT_EQ(router.Names().Value(QStringLiteral("#20")), QStringLiteral("string utilities"));
    // Name queries for both objects, in the order the replies came.
    EXPECT_EQ(NamesQueued(), (QStringList{"#1", "#5"}));
}

TEST_F(RouterTest, AFetchThatCouldNotLeaveIsOwedNothingAndALostConnectionEndsEveryWait)
{
    router.LoggedIn();
    fx.online = false;
    router.Fetch(QStringLiteral("#5"), QStringLiteral("get"), 0);
    EXPECT_EQ(router.OwedReplies(), 0);
    fx.online = true;
    router.Fetch(QStringLiteral("#5"), QStringLiteral("get"), 0);
    router.Uploaded(1, QString());
    Lines({"#97:failer, line 3:  Range error"});
    router.ConnectionLost();
    EXPECT_EQ(router.OwedReplies(), 0);
    EXPECT_FALSE(router.CollectingTraceback());
    EXPECT_EQ(fx.With(QStringLiteral("refused upload 1: [] []")).size(), 1);
    EXPECT_EQ(fx.With(QStringLiteral("notice Not fetched: the connection closed before the server sent #5:get")).size(), 1);
    // Its end line after the reconnection fetches nothing.
    const int sends = int(fx.With(QStringLiteral("send")).size());
    Lines({"(End of traceback)"});
    EXPECT_EQ(fx.With(QStringLiteral("send")).size(), sends);
}

// The check before an upload: no tab, no message, no verb list entry, no
// name query; the answer (or its loss, or its silence) goes to the tab.
TEST_F(RouterTest, AQuietFetchAnswersItsTabAlone)
{
    router.LoggedIn();
    router.SetFetchTokens(QStringLiteral("tw-t-"), 0);
    ASSERT_TRUE(router.FetchQuietly(7, QStringLiteral("#97"), QStringLiteral("failer")));
    EXPECT_EQ(router.Awaiting(), QStringLiteral("Waiting: the server's copy of #97:failer"));
    ASSERT_TRUE(router.FetchQuietly(8, QStringLiteral("#97"), QStringLiteral("gone")));
    router.Fetch(QStringLiteral("#5"), QStringLiteral("get"), 0);
    Lines({"=> {\"tw-t-2\", E_VERBNF}",
           "=> {\"tw-t-1\", #97, {#2, \"rxd\", \"failer\"}, {\"x = 1;\", \"return x;\"}}"});
    EXPECT_EQ(fx.With(QStringLiteral("  server copy")),
              (QStringList{"  server copy for upload 8 before upload: none",
                           "  server copy for upload 7 before upload: #97:failer, 4 lines"}));
    EXPECT_TRUE(fx.With(QStringLiteral("  tab ")).isEmpty());
    EXPECT_TRUE(fx.With(QStringLiteral("  message")).isEmpty());
    EXPECT_TRUE(fx.queued.isEmpty()); // no name query
    EXPECT_FALSE(router.Verbs().Contains(QStringLiteral("#97:failer")));
    // A check whose answer the connection took with it is told so; the shown fetch is not.
    ASSERT_TRUE(router.FetchQuietly(9, QStringLiteral("#97"), QStringLiteral("failer")));
    router.ConnectionLost();
    EXPECT_EQ(fx.With(QStringLiteral("  server copy for upload 9")),
              QStringList{"  server copy for upload 9 before upload: lost (the connection closed)"});
    EXPECT_EQ(router.OwedFetches(), 0);
    // Without a connection nothing is owed.
    fx.online = false;
    EXPECT_FALSE(router.FetchQuietly(10, QStringLiteral("#97"), QStringLiteral("failer")));
    EXPECT_EQ(router.OwedFetches(), 0);
    // A check the server never answers ends its wait, and says so.
    fx.online = true;
    Clock::SetSource([] { return kT0; });
    ASSERT_TRUE(router.FetchQuietly(11, QStringLiteral("#97"), QStringLiteral("failer")));
    router.Tick(kT0 + 59'000);
    EXPECT_EQ(router.OwedFetches(), 1);
    router.Tick(kT0 + 60'000);
    EXPECT_EQ(router.OwedFetches(), 0);
    EXPECT_EQ(fx.With(QStringLiteral("  server copy for upload 11")),
              QStringList{"  server copy for upload 11 before upload: lost (the server did not answer in 60 s)"});
    Clock::SetSource({});
}

TEST_F(RouterTest, AReferenceWithAControlCharacterIsNeverSent)
{
    router.Fetch(QStringLiteral("#5"), QStringLiteral("get\rsay hi"), 0);
    router.FindVerb(QStringLiteral("#5\n"), QStringLiteral("get"), 0);
    EXPECT_TRUE(fx.With(QStringLiteral("send")).isEmpty());
    EXPECT_EQ(router.OwedReplies(), 0);
}

// ---------------------------------------------------------------- tracebacks

struct TracebackBoundCase {
    const char* name;
    QStringList lines; // after the first line
    bool collecting;   // still collecting after them
    int maxStack;      // the stack pane's text stays within this many characters
};

class TracebackBoundTest : public RouterTest, public ::testing::WithParamInterface<TracebackBoundCase> {};

TEST_P(TracebackBoundTest, TheCollectionEndsWhereNoTracebackCanGoOn)
{
    const TracebackBoundCase& c = GetParam();
    router.LoggedIn();
    Lines({"#97:failer, line 3:  Range error"});
    for (const QString& l : c.lines)
        router.Examine(l);
    EXPECT_EQ(router.CollectingTraceback(), c.collecting);
    EXPECT_LE(fx.stack.size(), c.maxStack);
    // Nothing is fetched for a traceback that did not end.
    if (!c.collecting)
        Lines({"(End of traceback)"});
    EXPECT_TRUE(fx.With(QStringLiteral("send")).isEmpty());
}

QStringList Repeated(const QString& line, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << line;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, TracebackBoundTest,
    ::testing::Values(
        TracebackBoundCase{"caller_lines_go_on", {"... called from #97:caller, line 2"}, true, 200},
        TracebackBoundCase{"any_other_line_ends_it", {"Joe says, \"hi\""}, false, 100},
        TracebackBoundCase{"a_megabyte_caller_line_is_cut",
                           {QStringLiteral("... called from ") + QString(1 << 20, QLatin1Char('x'))}, true, 1200},
        TracebackBoundCase{"too_many_lines_end_it",
                           Repeated(QStringLiteral("... called from #97:caller, line 2"), 1000), false, 17 * 1024}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(RouterTest, TracebackEndFetchesTheVerbUnlessItsTabIsOpen)
{
    router.LoggedIn();
    fx.openTabs = {QStringLiteral("#97:caller")};
    Lines({"#97:caller, line 2:  Range error", "(End of traceback)"});
    EXPECT_TRUE(fx.With(QStringLiteral("send")).isEmpty());
    fx.openTabs.clear();
    Lines({"#97:failer, line 3:  Range error", "(End of traceback)"});
    EXPECT_EQ(fx.With(QStringLiteral("send ;;try o = #97; v = \"failer\";")).size(), 1);
    // The eval's own frame names no verb to fetch; a crafted object is not sent.
    Lines({"#-1:Input to EVAL, line 3:  Range error", "(End of traceback)", "#1; 2:x, line 1:  y", "(End of traceback)"});
    EXPECT_EQ(fx.With(QStringLiteral("send ")).size(), 1);
}

// ---------------------------------------------------------------- dump

TEST_F(RouterTest, NothingLeavesWhileADumpIsRecordedAndItEndsAtItsMarkerOrInSilence)
{
    router.LoggedIn();
    router.StartDump(QStringLiteral("#97"), kT0);
    EXPECT_TRUE(router.HoldsQueue());
    Receive("@program #97:a\r\nreturn 1;\r\n.\r\n\r\n\"***finished***\r\n", kT0 + 100);
    EXPECT_FALSE(router.Capturing());
    EXPECT_FALSE(router.HoldsQueue());
    EXPECT_EQ(fx.With(QStringLiteral("dump of")), QStringList{"  dump of 47 characters, 1 blocks"});
    EXPECT_TRUE(router.Verbs().Contains(QStringLiteral("#97:a")));
    EXPECT_EQ(NamesQueued(), QStringList{"#97"});

    // Without the marker: two quiet seconds end it; inside an open block, thirty.
    router.StartDump(QStringLiteral("#98"), kT0 + 1000);
    Receive("@program #98:b\r\nreturn 1;\r\n", kT0 + 1100);
    router.Tick(kT0 + 5000);
    EXPECT_TRUE(router.Capturing());
    router.Tick(kT0 + 31'200);
    EXPECT_FALSE(router.Capturing());
    router.StartDump(QStringLiteral("#99"), kT0 + 40'000);
    router.Tick(kT0 + 41'500);
    EXPECT_TRUE(router.Capturing());
    router.Tick(kT0 + 42'000);
    EXPECT_FALSE(router.Capturing());
}

TEST_F(RouterTest, NewVerbQueuesItsCommandsAndDefersTheFetch)
{
    router.NewVerb(QStringLiteral("#151:wid*get this none this"), QStringLiteral("#151"), QStringLiteral("wid"));
    QStringList texts;
    for (const auto& q : fx.queued)
        texts << q.text;
    EXPECT_EQ(texts, (QStringList{"@verb #151:wid*get this none this", "@program #151:wid", "\"#151:wid\";", "."}));
    ASSERT_TRUE(fx.deferred);
    fx.deferred();
    EXPECT_EQ(fx.With(QStringLiteral("send ;;try o = #151; v = \"wid\";")).size(), 1);
    EXPECT_EQ(router.OwedFetches(), 1);
}

// ---------------------------------------------------------------- the server's own editing

// The server greets (MCP) on the connection's first line or on the line right
// after the login's "*** Connected ***"; a greeting anywhere else is another
// player's print and gets no key.
struct GreetingCase {
    const char* name;
    std::vector<const char*> before; // lines before the greeting
    bool answered;
};

class GreetingTest : public RouterTest, public ::testing::WithParamInterface<GreetingCase> {};

TEST_P(GreetingTest, AGreetingIsAnsweredOnlyWhereTheServerGreets)
{
    const GreetingCase& c = GetParam();
    router.SetMcpEnabled(true);
    router.ConnectionOpened();
    for (const char* l : c.before)
        router.Examine(QString::fromLatin1(l));
    router.Examine(QStringLiteral("#$#mcp version: 2.1 to: 2.1"));
    EXPECT_EQ(!fx.protocol.isEmpty(), c.answered) << fx.protocol.join(QLatin1Char('\n')).toStdString();
    // Nothing printed later is answered either.
    fx.protocol.clear();
    if (!c.answered) {
        router.Examine(QStringLiteral("#$#mcp version: 2.1 to: 2.1"));
        EXPECT_TRUE(fx.protocol.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Places, GreetingTest,
    ::testing::Values(GreetingCase{"first_line_of_the_connection", {}, true},
                      GreetingCase{"right_after_connected", {"Welcome.", "", "*** Connected ***"}, true},
                      GreetingCase{"later_after_login", {"*** Connected ***", "The First Room"}, false},
                      GreetingCase{"after_a_printed_second_connected",
                                   {"*** Connected ***", "The First Room", "*** Connected ***"}, false},
                      GreetingCase{"on_the_login_screen_after_the_banner", {"Welcome.", "Type 'connect wizard'"}, false}),
    [](const auto& p) { return std::string(p.param.name); });

// A local edit is the answer to an editor command the user typed, one edit
// per command, soon after it; any other header is shown as the text it is,
// and what follows it reaches the terminal and the readers.
struct LocalEditCase {
    const char* name;
    const char* command;   // what the user typed first ("" nothing)
    qint64 headerAfterMs;  // when the header comes after the command
    int headers;           // how many whole edits come
    int opened;            // edits opened
};

class LocalEditAnswerTest : public RouterTest, public ::testing::WithParamInterface<LocalEditCase> {};

TEST_P(LocalEditAnswerTest, OnlyAnEditTheUserAskedForOpens)
{
    const LocalEditCase& c = GetParam();
    router.LoggedIn();
    router.ConnectionOpened();
    if (*c.command)
        router.UserCommand(kT0, QString::fromLatin1(c.command));
    QByteArray edits;
    for (int i = 0; i < c.headers; ++i)
        edits += "#$# edit name: Memo upload: @set-note-text #2.description\r\nsome text\r\n.\r\n";
    Receive(edits + "Verb programmed.\r\n", kT0 + c.headerAfterMs);
    EXPECT_EQ(fx.With(QStringLiteral("  local edit ")).size(), c.opened);
    // What is not an edit's reaches the readers as ordinary lines.
    EXPECT_EQ(sink.lines.last(), QStringLiteral("Verb programmed."));
    EXPECT_EQ(router.ExpectedLocalEdits(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, LocalEditAnswerTest,
    ::testing::Values(LocalEditCase{"nobody_asked", "", 0, 1, 0},
                      LocalEditCase{"another_command", "look", 100, 1, 0},
                      LocalEditCase{"edit_asked", "@edit #97:foo", 100, 1, 1},
                      LocalEditCase{"notedit_asked", "@notedit me.description", 100, 1, 1},
                      LocalEditCase{"reply_abbreviated", "@repl 3", 100, 1, 1},
                      LocalEditCase{"one_edit_per_command", "@edit #97:foo", 100, 2, 1},
                      LocalEditCase{"too_late", "@edit #97:foo", 31'000, 1, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(RouterTest, AnEditThatNeverEndsGivesItsLinesBackWhenTheServerGoesQuiet)
{
    router.LoggedIn();
    router.SetFetchTokens(QStringLiteral("tw-t-"), 0);
    router.Fetch(QStringLiteral("#5"), QStringLiteral("get"), 0);
    router.UserCommand(kT0, QStringLiteral("@edit #97:foo"));
    Receive("#$# edit name: x upload: @@sendmail\r\nJoe says, \"hi\"\r\n"
            "=> {\"tw-t-1\", #5, {#2, \"rxd\", \"g*et\"}, {\"return 1;\"}}\r\n",
            kT0 + 100);
    EXPECT_TRUE(decoder.holdLines);
    EXPECT_TRUE(fx.With(QStringLiteral("  tab ")).isEmpty());
    router.Tick(kT0 + 4'000);
    EXPECT_TRUE(decoder.holdLines);
    router.Tick(kT0 + 5'200);
    EXPECT_FALSE(decoder.holdLines);
    EXPECT_EQ(fx.With(QStringLiteral("  shown ")),
              (QStringList{"  shown #$# edit name: x upload: @@sendmail", "  shown Joe says, \"hi\"",
                           "  shown => {\"tw-t-1\", #5, {#2, \"rxd\", \"g*et\"}, {\"return 1;\"}}"}));
    // The fetch's reply it swallowed reached its reader after all.
    EXPECT_EQ(fx.With(QStringLiteral("  tab #5:g")).size(), 1);
    EXPECT_TRUE(fx.With(QStringLiteral("  local edit ")).isEmpty());
    // Lines after it are ordinary lines again.
    Receive("Verb programmed.\r\n", kT0 + 6'000);
    EXPECT_FALSE(decoder.holdLines);
}

} // namespace
