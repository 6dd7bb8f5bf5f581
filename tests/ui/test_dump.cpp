// Dump capture over a socket: the questions, the recording ended by the
// marker or by silence (longer inside a verb block, where a lagged server
// pauses), and the Dump tab with one code tab per verb block.
#include <QLineEdit>
#include <QPushButton>
#include <QAction>
#include <QTest>

#include "PageControl.h"
#include "SynEdit.h"
#include "WorkspaceTestBase.h"

namespace {

class DumpTest : public WorkspaceTestBase {
protected:
    // What the real server printed for "@dump #97": property lines, four verb
    // blocks, and its own marker line "***finished*** after a double quote.
    static QByteArray WidgetDump()
    {
        return FixtureSlice(QStringLiteral("g_dump_widget"), ";;#97.(\"color\")", "\"***finished***");
    }
    static QByteArray WithoutMarker(const QByteArray& dump) { return dump.left(dump.indexOf("\"***finished***")); }
    // The verb blocks of the transcript, each as the server must read it back.
    static QList<QByteArray> WidgetBlocks()
    {
        QList<QByteArray> out;
        const QByteArray d = WidgetDump();
        for (qsizetype at = d.indexOf("@program"); at >= 0; at = d.indexOf("@program", at + 1)) {
            QByteArray block = d.mid(at, d.indexOf("\r\n.\r\n", at) + 5 - at);
            out << block.replace("\r\n", "\n");
        }
        return out;
    }
    // Dump, answering the input dialog with obj.
    void Dump(const QString& obj)
    {
        Answer_(Ok({obj}));
        dumpAction()->trigger();
    }
    bool WaitCaptureEnded() { return TestMooPeer::WaitFor([&] { return !w->Decoder().capture; }); }
    static const QStringList kWidgetTabs;
};

const QStringList DumpTest::kWidgetTabs = {"Dump", "#97:testverb", "#97:failer", "#97:caller", "#97:kaboom"};

TEST_F(DumpTest, RealDumpGivesTheDumpTabAndOneCodeTabPerVerbWhoseUploadsEqualTheBlocks)
{
    StartLoggedIn();
    w->show();
    commandAnswers.insert("@dump #97", WidgetDump());
    OpenVerb(QStringLiteral("#1:old"), {"@program #1:old", "."});
    pages()->SetActivePage(verbsPage());
    const qsizetype mark = peer.Received().size();
    Dump(QStringLiteral("#97"));
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].kind, DialogRequest::InputQuery);
    EXPECT_EQ(dialogs[0].caption, QStringLiteral("Dump"));
    EXPECT_EQ(dialogs[0].prompts, QStringList{QStringLiteral("Dump object id:")});
    EXPECT_EQ(TabCaptions(), QStringList{"#1:old"}); // open tabs stay
    ASSERT_TRUE(WaitCaptureEnded());                 // ended by the server's own marker line
    EXPECT_EQ(ReceivedSince(mark).left(10), "@dump #97\n");
    // The program's own command: in the debug pane, out of the history.
    EXPECT_TRUE(DebugLines().contains(QStringLiteral("Sent: @dump #97")));
    EXPECT_TRUE(HistoryLines().isEmpty());

    EXPECT_EQ(TabCaptions(), QStringList{"#1:old"} + kWidgetTabs);
    EXPECT_EQ(pages()->ActivePage(), verbsPage());
    EXPECT_EQ(pages()->Page(TWorkspace::kFirstTab + 1)->Tag, 0);
    // The Dump tab holds the recording up to the marker's last asterisk.
    QString recording = QString::fromLatin1(WidgetDump());
    recording.chop(2);
    EXPECT_EQ(EditorOf(pages()->Page(TWorkspace::kFirstTab + 1))->Text(), recording.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    EXPECT_TRUE(DebugLines().contains(QStringLiteral("Capture complete.")));
    EXPECT_EQ(w->Router().Verbs().Entries(), (QStringList{"#97:caller", "#97:failer", "#97:kaboom", "#97:testverb"}));
    EXPECT_EQ(w->DumpObject(), QStringLiteral("#97"));
    // The name of the blocks' object is asked for.
    EXPECT_TRUE(std::any_of(w->Stream().Queued().begin(), w->Stream().Queued().end(),
                            [](const OutgoingStream::Entry& e) { return e.text.contains(QStringLiteral("`#97.name ! ANY'")); }));
    w->Stream().ClearQueue();

    // Each code tab compiles back to exactly its block.
    const QList<QByteArray> blocks = WidgetBlocks();
    ASSERT_EQ(blocks.size(), 4);
    for (int i = 0; i < 4; ++i) {
        TTabSheet* page = pages()->Page(TWorkspace::kFirstTab + 2 + i);
        EXPECT_EQ(page->Tag, 1);
        EXPECT_FALSE(EditorOf(page)->Modified());
        pages()->SetActivePage(page);
        compileAction()->trigger();
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return uploads.size() == i + 1; }));
        EXPECT_EQ(uploads.at(i), blocks.at(i));
        ASSERT_TRUE(WaitVerdicts());
    }
}

// A dump closes nothing: its tabs open beside the others; a tab of a dumped
// verb takes the dump's code when it has no unsaved changes, and the ones
// that have are named in one question.
TEST_F(DumpTest, OtherTabsStayAndUnsavedWorkIsAskedAboutOnce)
{
    StartLoggedIn();
    commandAnswers.insert("@dump #97", WidgetDump());
    TTabSheet* mine = OpenVerb(QStringLiteral("#1:a"), {"@program #1:a", "."});
    TTabSheet* failer = OpenVerb(QStringLiteral("#97:failer"), {"@program #97:failer", "return 0;", "."});
    TTabSheet* caller = OpenVerb(QStringLiteral("#97:caller"), {"@program #97:caller", "return 0;", "."});
    QTest::keyClicks(EditorOf(mine), QStringLiteral("x"));
    QTest::keyClicks(EditorOf(failer), QStringLiteral("x"));
    const QString mineText = EditorOf(mine)->Text();
    const QString failerText = EditorOf(failer)->Text();

    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "kept");
        const int asked = int(dialogs.size());
        Answer_(Ok({QStringLiteral("#97")})); // "Dump object id:"
        Answer_(replace ? Ok() : Cancel());   // the question about failer
        dumpAction()->trigger();
        ASSERT_TRUE(WaitCaptureEnded());
        ASSERT_TRUE(TestMooPeer::WaitFor([&] {
            ProcessEvents();
            return int(dialogs.size()) == asked + 2;
        })) << TabCaptions().join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(dialogs.last().text.startsWith(QStringLiteral("The dump holds the server's code of #97:failer, "
                                                                  "whose tab has changes")))
            << dialogs.last().text.toStdString();
        EXPECT_EQ(TabCaptions(), (QStringList{"#1:a*", replace ? "#97:failer" : "#97:failer*", "#97:caller", "Dump",
                                              "#97:testverb", "#97:kaboom"}))
            << TabCaptions().join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(EditorOf(mine)->Text(), mineText) << "unrelated work is untouched";
        EXPECT_TRUE(EditorOf(caller)->Text().contains(QStringLiteral("y = this:failer();")));
        EXPECT_FALSE(TWorkspace::IsModified(caller));
        if (replace) {
            EXPECT_TRUE(EditorOf(failer)->Text().contains(QStringLiteral("return {1}[5];")));
            EXPECT_FALSE(TWorkspace::IsModified(failer));
        } else {
            EXPECT_EQ(EditorOf(failer)->Text(), failerText);
            EXPECT_TRUE(TWorkspace::IsModified(failer));
        }
    }
}

// Without the marker the recording ends after two quiet seconds.
TEST_F(DumpTest, WithoutTheMarkerTwoQuietSecondsEndTheRecording)
{
    StartLoggedIn();
    commandAnswers.insert("@dump #97", WithoutMarker(WidgetDump()));
    Dump(QStringLiteral("#97"));
    ASSERT_TRUE(WaitReceived("@dump #97\n"));
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->Decoder().captureList.endsWith("\r\n.\r\n\r\n"); }));
    TickSecond();
    EXPECT_TRUE(w->Decoder().capture);
    TickSecond();
    EXPECT_FALSE(w->Decoder().capture);
    EXPECT_EQ(TabCaptions(), kWidgetTabs);
}

// A lagged server pauses inside a verb's listing. The recording waits: every
// tab arrives. Only a long silence inside a block ends it, and then the open
// block is dropped (its text stays in the Dump tab) and nothing else is lost.
TEST_F(DumpTest, PauseInsideAVerbBlockDoesNotEndTheRecording)
{
    StartLoggedIn();
    const QByteArray dump = WidgetDump();
    const qsizetype cut = dump.indexOf("x = 1;\r\n") + 8; // inside failer's block
    Dump(QStringLiteral("#97"));
    ASSERT_TRUE(WaitReceived("@dump #97\n"));
    ServerSends(dump.left(cut));
    for (int s = 0; s < 10; ++s)
        TickSecond();
    EXPECT_TRUE(w->Decoder().capture);
    EXPECT_TRUE(TabCaptions().isEmpty()) << "no tab before the recording has ended";
    ServerSends(dump.mid(cut));
    ASSERT_TRUE(WaitCaptureEnded());
    EXPECT_EQ(TabCaptions(), kWidgetTabs);
}

TEST_F(DumpTest, LongSilenceInsideABlockEndsTheRecordingAndTheExaminerReadsOn)
{
    StartLoggedIn();
    w->show();
    const QByteArray dump = WidgetDump();
    const qsizetype cut = dump.indexOf("y = this:failer();\r\n"); // inside caller's block
    Dump(QStringLiteral("#97"));
    ASSERT_TRUE(WaitReceived("@dump #97\n"));
    ServerSends(dump.left(cut));
    for (int s = 0; s < 29; ++s)
        TickSecond();
    EXPECT_TRUE(w->Decoder().capture);
    TickSecond();
    EXPECT_FALSE(w->Decoder().capture);
    EXPECT_EQ(TabCaptions(), (QStringList{"Dump", "#97:testverb", "#97:failer"}));
    EXPECT_TRUE(EditorOf(pages()->Page(TWorkspace::kFirstTab))->Text().endsWith(QStringLiteral("@program #97:caller\n\"caller\";")));

    // The resting reader follows the next traceback into the dumped tab: a
    // background task's, so its line is marked where it is.
    TTabSheet* before = pages()->ActivePage();
    ServerSends(FixtureSlice(QStringLiteral("f_traceback"), "#97:failer, line 3", "(End of traceback)"));
    EXPECT_EQ(pages()->ActivePage(), before);
    EXPECT_EQ(EditorOf(pages()->Page(TWorkspace::kFirstTab + 2))->MarkedLine(), 3);
    EXPECT_EQ(EditorOf(pages()->Page(TWorkspace::kFirstTab + 2))->CaretY(), 4);
}

// The marker ends the recording at once, also inside a block and in other letter case.
TEST_F(DumpTest, MarkerEndsTheRecordingAtOnceEvenInsideABlock)
{
    StartLoggedIn();
    const QByteArray dump = WidgetDump();
    Dump(QStringLiteral("#97"));
    ASSERT_TRUE(WaitReceived("@dump #97\n"));
    ServerSends(dump.left(dump.indexOf("return y;")) + "say ***FINISHED*** and more\r\n");
    EXPECT_FALSE(w->Decoder().capture);
    EXPECT_EQ(TabCaptions(), (QStringList{"Dump", "#97:testverb", "#97:failer"}));
    EXPECT_TRUE(EditorOf(pages()->Page(TWorkspace::kFirstTab))->Text().endsWith(QStringLiteral("say ***FINISHED***")));
}

// The name query is a MOO evaluation: it is asked only for an object number,
// never for what another player could make the server print as a header.
TEST_F(DumpTest, NameQueryOnlyForAnObjectNumber)
{
    StartLoggedIn();
    commandAnswers.insert("@dump $thing", "@program $thing:foo\r\nreturn;\r\n.\r\n\"***finished***\r\n");
    commandAnswers.insert("@dump nothing", "\"***finished***\r\n");
    for (const char* obj : {"$thing", "nothing"}) {
        Dump(QString::fromLatin1(obj));
        ASSERT_TRUE(WaitCaptureEnded());
        ProcessEvents();
        for (const OutgoingStream::Entry& e : w->Stream().Queued())
            EXPECT_FALSE(e.text.contains(QStringLiteral(".name"))) << e.text.toStdString();
    }
    // The second dump's recording replaced the first's; the verb's tab stays.
    EXPECT_EQ(TabCaptions(), (QStringList{"Dump", "$thing:foo"}));
    // A server that says nothing: after two quiet seconds, an empty Dump tab.
    Dump(QStringLiteral("#404"));
    ASSERT_TRUE(WaitReceived("@dump #404\n"));
    TickSecond();
    TickSecond();
    EXPECT_FALSE(w->Decoder().capture);
    EXPECT_EQ(TabCaptions(), (QStringList{"Dump", "$thing:foo"}));
    EXPECT_TRUE(EditorOf(pages()->Page(TWorkspace::kFirstTab))->Text().isEmpty());
    EXPECT_TRUE(w->Stream().Queued().isEmpty());
}

// A command queued while a dump is recorded (a name query, a test command)
// and New Verb's deferred fetch wait until the recording has ended: in the
// dump's pause the server would answer them into the code of a verb.
TEST_F(DumpTest, NothingQueuedOrDeferredLeavesWhileTheRecordingRuns)
{
    StartLoggedIn();
    const QByteArray dump = WidgetDump();
    const qsizetype cut = dump.indexOf("y = this:failer();\r\n"); // inside caller's block: a lagged pause
    Dump(QStringLiteral("#97"));
    ASSERT_TRUE(WaitReceived("@dump #97\n"));
    ServerSends(dump.left(cut));
    const qsizetype mark = peer.Received().size();
    w->QueueCommand(QStringLiteral("look"));
    Answer_(Ok({QStringLiteral("#97:extra this none this")}));
    newVerbAction()->trigger();
    for (int s = 0; s < 10; ++s)
        TickSecond();
    EXPECT_TRUE(w->Decoder().capture);
    EXPECT_TRUE(ReceivedSince(mark).isEmpty());
    EXPECT_TRUE(w->Stream().HasDeferred());

    // The rest of the dump, with its own last line: then they go, in order.
    ServerSends(dump.mid(cut));
    ASSERT_TRUE(WaitCaptureEnded());
    EXPECT_EQ(TabCaptions(), kWidgetTabs);
    EXPECT_FALSE(EditorOf(QStringLiteral("#97:caller"))->Text().contains(QStringLiteral("The First Room")));
    // One a tick, each reply read before the next query; the fetch once all is quiet.
    for (int s = 0; s < 20 && !fetches.contains(QStringLiteral("#97:extra")); ++s) {
        TickSecond();
        QTest::qWait(20);
    }
    const QByteArray sent = ReceivedSince(mark);
    EXPECT_TRUE(sent.startsWith("look\n@verb #97:extra this none this\n")) << sent.toStdString();
    EXPECT_TRUE(fetches.contains(QStringLiteral("#97:extra"))) << sent.toStdString();
}

} // namespace
