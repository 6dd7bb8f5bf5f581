// The conversation router without a window or a socket: which reader takes
// each line when several replies are owed, what holds the queue, and the
// bounds of a traceback's collection.
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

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

    transcript::LineSink sink;
    StreamDecoder decoder;
    RecordingEffects fx;
    ConversationRouter router;
};

// ---------------------------------------------------------------- uploads

// F5 on tab 1, then on tab 2 before 1's verdict: each verdict and each error
// line belongs to the oldest upload still waiting.
TEST_F(RouterTest, EachVerdictBelongsToTheOldestUploadWaiting)
{
    router.LoggedIn();
    router.Uploaded(1, QStringLiteral("@program #97:a\nreturn 1;\n."));
    router.Uploaded(2, QStringLiteral("@program #97:b\nx = ;\n."));
    EXPECT_EQ(router.OwedVerdicts(), 2);
    Lines({"Now programming Widget:a(1).", "0 errors.", "Verb programmed."});
    EXPECT_EQ(fx.With(QStringLiteral("programmed upload")), QStringList{"  programmed upload 1"});
    // The reader stays for the second verdict.
    EXPECT_EQ(router.Reading(), Reader::Compile);
    Lines({"Now programming Widget:b(2).", "Line 1:  syntax error", "1 error(s).", "Verb not programmed."});
    EXPECT_EQ(fx.With(QStringLiteral("compile error")), QStringList{"  compile error in upload 2 on line 1: [  syntax error]"});
    EXPECT_EQ(fx.With(QStringLiteral("programmed upload")).size(), 1);
    EXPECT_EQ(router.Reading(), Reader::Resting);
}

// A test command queued by the verdict; a traceback between an upload and its
// verdict is still followed.
TEST_F(RouterTest, VerdictQueuesTheTestCommandAndTracebacksAreFollowedMeanwhile)
{
    router.LoggedIn();
    fx.testCommand = QStringLiteral("kaboom widget");
    router.Uploaded(7, QStringLiteral("..."));
    Lines({"#97:failer, line 3:  Range error", "... called from #97:caller, line 2", "(End of traceback)"});
    EXPECT_EQ(fx.stack, QStringLiteral("Stack\n  Range error\n#97:failer, line 3\n... called from #97:caller, line 2\n"
                                       "(End of traceback)"));
    EXPECT_EQ(fx.With(QStringLiteral("send ;;try o = #97; v = \"failer\"")).size(), 1);
    Lines({"Verb programmed."});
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

TEST_F(RouterTest, AQueryIsReadOnlyOnceItHasLeftAndTheUsersOwnIsNotOurs)
{
    router.LoggedIn();
    router.CheckName(QStringLiteral("#5"));
    router.CheckName(QStringLiteral("#5")); // asked already: once is enough
    ASSERT_EQ(fx.queued.size(), 1);
    EXPECT_EQ(router.PendingNameQueries(), 1);
    // A reply to an earlier command of the user's is not taken for it.
    Lines({"=> \"the user's own\""});
    EXPECT_EQ(router.Names().size(), 0);
    Leave(QStringLiteral(";#5.name"));
    EXPECT_EQ(router.Reading(), Reader::Name);
    EXPECT_TRUE(router.HoldsQueue());
    Lines({"=> \"generic thing\""});
    EXPECT_EQ(router.Names().Value(QStringLiteral("#5")), QStringLiteral("generic thing"));
    EXPECT_FALSE(router.HoldsQueue());
}

// Get Verbs asked while a name reply is owed: the listing is read after the name.
TEST_F(RouterTest, RepliesAreReadInTheOrderTheirCommandsLeft)
{
    router.LoggedIn();
    router.CheckName(QStringLiteral("#5"));
    router.GetVerbs(QStringLiteral("#20"));
    Leave(QStringLiteral(";#5.name"));
    Leave(QStringLiteral("@verbs #20"));
    Lines({"=> \"generic thing\"", ";verbs(#20) => {\"space\", \"left\"}"});
    EXPECT_EQ(router.Names().Value(QStringLiteral("#5")), QStringLiteral("generic thing"));
    EXPECT_EQ(router.Verbs().Entries(), (QStringList{"#20:left", "#20:space"}));
    EXPECT_TRUE(fx.With(QStringLiteral("message")).isEmpty());
}

struct QueryLineCase {
    const char* name;
    std::vector<const char*> lines;
    const char* stored;     // the name stored for #5
    bool stillOwed;         // the query still waits after the lines
    const char* stackStart; // the stack pane's first lines ("" untouched)
};

class QueryLineTest : public RouterTest, public ::testing::WithParamInterface<QueryLineCase> {};

TEST_P(QueryLineTest, NameReaderTakesItsReplyAndLetsForeignTracebacksPass)
{
    const QueryLineCase& c = GetParam();
    router.LoggedIn();
    router.CheckName(QStringLiteral("#5"));
    Leave(QStringLiteral(";#5.name"));
    for (const char* l : c.lines)
        router.Examine(QString::fromLatin1(l));
    EXPECT_EQ(router.Names().Value(QStringLiteral("#5")), QString::fromLatin1(c.stored));
    EXPECT_EQ(router.Reading() == Reader::Name, c.stillOwed);
    if (*c.stackStart) {
        EXPECT_TRUE(fx.stack.startsWith(QString::fromLatin1(c.stackStart))) << fx.stack.toStdString();
    } else {
        EXPECT_TRUE(fx.stack.isEmpty()) << fx.stack.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, QueryLineTest,
    ::testing::Values(
        QueryLineCase{"reply", {"=> \"generic thing\""}, "generic thing", false, ""},
        QueryLineCase{"own_eval_error_is_the_reply",
                      {"#-1:Input to EVAL, line 3:  Invalid indirection", "... called from built-in function eval()",
                       "(End of traceback)"},
                      "", false, ""},
        QueryLineCase{"a_background_traceback_passes_to_the_stack",
                      {"#97:failer, line 3:  Range error", "... called from #97:caller, line 2", "(End of traceback)",
                       "=> \"generic thing\""},
                      "generic thing", false, "Stack\n  Range error\n#97:failer, line 3\n... called from #97:caller"},
        QueryLineCase{"an_unrelated_line_first_leaves_no_name", {"Joe arrives.", "=> \"generic thing\""}, "", false, ""},
        QueryLineCase{"fetch_marker_lines_pass", {"***finished***", "=> 0"}, "", true, ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(RouterTest, AQueryWithoutAReplyIsGivenUpAfterThirtyQuietSeconds)
{
    router.LoggedIn();
    router.CheckName(QStringLiteral("#5"));
    Leave(QStringLiteral(";#5.name"), kT0);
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
    Leave(QStringLiteral(";#20.name"));
    Lines({"=> {\"tw-t-2\", #1, {#2, \"rxd\", \"eject eject_nice\"}, {\"x = 1;\", \"***finished***\"}}",
           "=> \"string utilities\"",
           "Joe waves.",
           "=> {\"tw-x-1\", #5, {#2, \"rxd\", \"g*et t*ake\"}, {\"evil();\"}}",
           "=> {\"tw-t-1\", #5, {#2, \"rxd\", \"g*et t*ake\"}, {\"return 1;\"}}"});
    EXPECT_EQ(fx.With(QStringLiteral("  tab ")),
              (QStringList{"  tab #1:eject line 2 (in front) safe=yes", "  tab #5:g line 0 (opened) safe=yes"}));
    EXPECT_EQ(fx.With(QStringLiteral("  | ")), (QStringList{"  | @program #1:eject", "  | x = 1;", "  | ***finished***", "  | .",
                                                           "  | @program #5:g", "  | return 1;", "  | ."}));
    EXPECT_EQ(router.OwedFetches(), 0);
    // The name query between them read its own reply.
    EXPECT_EQ(router.Names().Value(QStringLiteral("#20")), QStringLiteral("string utilities"));
    // Name queries for both objects, in the order the replies came.
    QStringList queued;
    for (const auto& q : fx.queued)
        queued << q.text;
    EXPECT_EQ(queued, (QStringList{";#1.name", ";#5.name"}));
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
    // Its end line after the reconnection fetches nothing.
    const int sends = int(fx.With(QStringLiteral("send")).size());
    Lines({"(End of traceback)"});
    EXPECT_EQ(fx.With(QStringLiteral("send")).size(), sends);
}

// The check before an upload and the look after one: no tab, no message, no
// verb list entry, no name query; the answer (or its loss) goes to the tab.
TEST_F(RouterTest, AQuietFetchAnswersItsTabAlone)
{
    router.LoggedIn();
    router.SetFetchTokens(QStringLiteral("tw-t-"), 0);
    ASSERT_TRUE(router.FetchQuietly(7, QStringLiteral("#97"), QStringLiteral("failer"), false));
    EXPECT_EQ(router.Awaiting(), QStringLiteral("Waiting: the server's copy of #97:failer"));
    ASSERT_TRUE(router.FetchQuietly(8, QStringLiteral("#97"), QStringLiteral("gone"), true));
    router.Fetch(QStringLiteral("#5"), QStringLiteral("get"), 0);
    Lines({"=> {\"tw-t-2\", E_VERBNF}",
           "=> {\"tw-t-1\", #97, {#2, \"rxd\", \"failer\"}, {\"x = 1;\", \"return x;\"}}"});
    EXPECT_EQ(fx.With(QStringLiteral("  server copy")),
              (QStringList{"  server copy for upload 8 after compile: none",
                           "  server copy for upload 7 before upload: #97:failer, 4 lines"}));
    EXPECT_TRUE(fx.With(QStringLiteral("  tab ")).isEmpty());
    EXPECT_TRUE(fx.With(QStringLiteral("  message")).isEmpty());
    EXPECT_TRUE(fx.queued.isEmpty()); // no name query
    EXPECT_FALSE(router.Verbs().Contains(QStringLiteral("#97:failer")));
    // A check whose answer the connection took with it is told so; the shown fetch is not.
    ASSERT_TRUE(router.FetchQuietly(9, QStringLiteral("#97"), QStringLiteral("failer"), false));
    router.ConnectionLost();
    EXPECT_EQ(fx.With(QStringLiteral("  server copy for upload 9")),
              QStringList{"  server copy for upload 9 before upload: lost"});
    EXPECT_EQ(router.OwedFetches(), 0);
    // Without a connection nothing is owed.
    fx.online = false;
    EXPECT_FALSE(router.FetchQuietly(10, QStringLiteral("#97"), QStringLiteral("failer"), false));
    EXPECT_EQ(router.OwedFetches(), 0);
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
    ASSERT_EQ(fx.queued.size(), 1);
    EXPECT_EQ(fx.queued.first().text, QStringLiteral(";#97.name"));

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

} // namespace
