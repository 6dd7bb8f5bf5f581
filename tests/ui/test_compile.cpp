// Compile over a socket: the upload as the server must read it, the verdict
// and its error lines, the test command, and the verdict applied to the tab
// that was uploaded.
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "FetchCommand.h"
#include "PageControl.h"
#include "SynEdit.h"
#include "VerbHistory.h"
#include "TestPaths.h"
#include "WorkspaceTestBase.h"

namespace {

class CompileTest : public WorkspaceTestBase {
protected:
    // The server's replies to the uploads of e3_compile_errors, in order.
    static QList<QByteArray> TranscriptReplies()
    {
        const QByteArray raw = FixtureRaw(QStringLiteral("e3_compile_errors"));
        QList<QByteArray> out;
        for (qsizetype at = raw.indexOf("Now programming"); at >= 0; at = raw.indexOf("Now programming", at + 1)) {
            const qsizetype not_ = raw.indexOf("Verb not programmed.\r\n", at);
            const qsizetype ok = raw.indexOf("Verb programmed.\r\n", at);
            const qsizetype end = (not_ >= 0 && not_ < ok) ? not_ + 22 : ok + 18;
            out << raw.mid(at, end - at);
        }
        return out;
    }
    // The uploads the real client sent in that transcript, each through its ".".
    static QList<QByteArray> TranscriptUploads()
    {
        QFile f(FixturePath(QStringLiteral("e3_compile_errors.sent")));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray sent = f.readAll();
        QList<QByteArray> out;
        for (qsizetype at = sent.indexOf("@program"); at >= 0; at = sent.indexOf("@program", at + 1))
            out << sent.mid(at, sent.indexOf("\n.\n", at) + 3 - at);
        return out;
    }
    static QStringList LinesOf(const QByteArray& upload)
    {
        QStringList lines = QString::fromLatin1(upload).split(QLatin1Char('\n'));
        lines.removeLast();
        return lines;
    }
    void Compile(TTabSheet* page)
    {
        pages()->SetActivePage(page);
        compileAction()->trigger();
    }
    // A blank typed at the end of the first code line: the tab is modified.
    void Touch(TTabSheet* page)
    {
        TSynEdit* ed = EditorOf(page);
        ed->SetCaretXY(int(ed->Line(1).size()) + 1, 2);
        QTest::keyClicks(ed, QStringLiteral(" "));
    }
    QLineEdit* TestFieldOf(TTabSheet* page)
    {
        return qobject_cast<QLineEdit*>(TWorkspace::FindByType(page, QStringLiteral("TEdit")));
    }
    // The tab's code replaced as typing would: one edit, the mark following.
    void SetCode(TTabSheet* page, const QStringList& code)
    {
        TSynEdit* ed = EditorOf(page);
        QStringList lines{ed->Line(0)};
        lines << code << QStringLiteral(".");
        ed->SetTextUndoable(lines.join(QLatin1Char('\n')));
    }
    QList<DialogRequest> Conflicts() const
    {
        QList<DialogRequest> out;
        for (const DialogRequest& r : dialogs) {
            if (r.kind == DialogRequest::Conflict)
                out << r;
        }
        return out;
    }
    static Answer Press(DialogReply::Button button)
    {
        return [button](const DialogRequest&) {
            DialogReply r;
            r.button = button;
            return r;
        };
    }
    // F5, then wait until the check has answered: an upload has gone or a question was asked.
    void CompileChecked(TTabSheet* page)
    {
        const qsizetype before = uploads.size() + dialogs.size();
        Compile(page);
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return uploads.size() + dialogs.size() > before; }));
        ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->Router().OwedVerdicts() == 0 && w->Router().OwedFetches() == 0; }));
        ProcessEvents();
    }
};

TEST_F(CompileTest, EditedVerbGoesOutAsTheServerReadsItAndCompiles)
{
    StartLoggedIn();
    w->show();
    TTabSheet* page = OpenVerb(QStringLiteral("#97:testverb"),
                               {"@program #97:testverb", "x = 1;", "return x;", "."});
    TSynEdit* ed = EditorOf(page);
    // A code line beginning with "." and one that is "?": the server would eat
    // the dot, or print help instead of storing the line.
    ed->setFocus();
    ed->SetCaretXY(1, 3);
    QTest::keyClicks(ed, QStringLiteral(".5;"));
    QTest::keyClick(ed, Qt::Key_Return);
    QTest::keyClicks(ed, QStringLiteral("?"));
    QTest::keyClick(ed, Qt::Key_Return);
    EXPECT_EQ(page->Caption(), QStringLiteral("#97:testverb*"));

    const qsizetype mark = peer.Received().size();
    compileAction()->trigger();
    const QByteArray expected = "@program #97:testverb\nx = 1;\n..5;\n.?\nreturn x;\n.\n";
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return uploads.size() == 1; }));
    EXPECT_EQ(SentSince(mark), expected);
    EXPECT_EQ(uploads.first(), expected);
    EXPECT_EQ(Reading(), Reader::Compile);

    // The real reply to a good upload; no test command, so the box says so.
    ASSERT_TRUE(WaitVerdicts());
    ProcessEvents();
    EXPECT_EQ(page->Caption(), QStringLiteral("#97:testverb"));
    EXPECT_FALSE(ed->Modified());
    EXPECT_EQ(MessagesShown(), QStringList{QStringLiteral("Verb programmed.")});
    EXPECT_EQ(Reading(), Reader::Resting);
    EXPECT_TRUE(DebugLines().contains(QStringLiteral("Compiled OK.")));
    EXPECT_TRUE(w->Stream().Queued().isEmpty());
    // The blank test field was stored all the same, under the tab's test name.
    EXPECT_TRUE(ReadIni().contains(QStringLiteral("[Test]\n#97:testverb=\n"))) << ReadIni().toStdString();
}

struct ErrorCase {
    const char* name;
    int reply;          // index of the upload and its reply in e3_compile_errors
    int line;           // the gutter line the caret ends on
    const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class CompileErrorTest : public CompileTest, public ::testing::WithParamInterface<ErrorCase> {};

// The real uploads and replies: the upload goes out as the real client sent
// it, the caret lands on the line the server names, the last error wins.
TEST_P(CompileErrorTest, ErrorLineIsSelectedAndShownInTheStackPane)
{
    const ErrorCase& c = GetParam();
    const QByteArray upload = TranscriptUploads().value(c.reply);
    const QByteArray reply = TranscriptReplies().value(c.reply);
    ASSERT_FALSE(upload.isEmpty());
    ASSERT_TRUE(reply.endsWith("Verb not programmed.\r\n"));
    StartLoggedIn();
    w->show();
    uploadAnswers.push_back(reply);
    TTabSheet* page = OpenVerb(QStringLiteral("#97:testverb"), LinesOf(upload));
    TTabSheet* other = OpenVerb(QStringLiteral("#97:other"), {"@program #97:other", "return 0;", "."});
    const qsizetype mark = peer.Received().size();
    Compile(page);
    ASSERT_TRUE(WaitLine(QStringLiteral("Verb not programmed.")));
    EXPECT_EQ(SentSince(mark), upload);

    TSynEdit* ed = EditorOf(page);
    const QString message = QString::fromLatin1(c.message);
    EXPECT_EQ(pages()->ActivePage(), page);
    EXPECT_EQ(ed->CaretY() - 1, c.line);
    EXPECT_EQ(ShownLine(ed), ed->Line(c.line));
    EXPECT_EQ(StackLines(), (QStringList{QStringLiteral("Compile Error"), message}));
    EXPECT_TRUE(stackPane()->isVisibleTo(w.get()));
    EXPECT_TRUE(DebugLines().contains(QStringLiteral("Error found: ") + message));
    EXPECT_EQ(Reading(), Reader::Resting);
    EXPECT_TRUE(MessagesShown().isEmpty());
    EXPECT_EQ(EditorOf(other)->SelText(), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Transcript, CompileErrorTest,
    ::testing::Values(ErrorCase{"syntax_error_on_line_2", 0, 2, "  syntax error"},
                      ErrorCase{"unclosed_if_reported_on_line_3", 1, 3, "  syntax error"},
                      ErrorCase{"message_holding_a_colon", 2, 2, "  Unknown built-in function: frobnicate"},
                      ErrorCase{"two_errors_the_last_wins", 3, 2, "  No enclosing loop for `continue' statement"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(CompileTest, OtherLinesAreOnlyLoggedAndTheCompileStaysOpen)
{
    StartLoggedIn();
    TTabSheet* page = OpenVerb(QStringLiteral("#97:t"), {"@program #97:t", "a;", "b;", "."});
    uploadAnswers.push_back("Now programming Widget:t(1).\r\nline 2:  lower case\r\nLine x:  no number\r\n");
    Compile(page);
    ASSERT_TRUE(WaitLine(QStringLiteral("Line x:  no number")));
    // "line " in lower case is no error line; a line number that is not one counts as line 0.
    EXPECT_TRUE(DebugLines().contains(QStringLiteral("line 2:  lower case")));
    EXPECT_FALSE(DebugLines().contains(QStringLiteral("Error found:   lower case")));
    EXPECT_EQ(StackLines(), (QStringList{QStringLiteral("Compile Error"), QStringLiteral("  no number")}));
    EXPECT_EQ(EditorOf(page)->CaretY(), 2); // no line to show: the start of the code
    EXPECT_EQ(Reading(), Reader::Compile);
}

TEST_F(CompileTest, CompileOnAPageThatIsNoCodeTabSendsNothing)
{
    StartLoggedIn();
    TTabSheet* dump = w->AddTab(QStringLiteral("Dump"), QStringLiteral("@program #1:x\r\n.\r\n"), 0);
    const qsizetype mark = peer.Received().size();
    for (TTabSheet* page : {mainPage(), verbsPage(), dump}) {
        pages()->SetActivePage(page);
        w->Compile(compileAction()); // the command checks the page itself
    }
    ProcessEvents();
    EXPECT_TRUE(SentSince(mark).isEmpty());
    EXPECT_TRUE(w->Stream().SendBuffer().isEmpty());
    EXPECT_EQ(Reading(), Reader::Resting);
}

TEST_F(CompileTest, SuccessQueuesTheTestCommandWhoseTracebackSelectsTheFailingLine)
{
    StartLoggedIn();
    w->show();
    commandAnswers.insert("kaboom widget", FixtureSlice(QStringLiteral("f_traceback"), "#97:failer, line 3",
                                                        "(End of traceback)"));
    // kaboom's traceback names failer, whose tab is open.
    TTabSheet* failer = OpenVerb(QStringLiteral("#97:failer"), {"@program #97:failer", "\"failer: raises E_RANGE on line 3\";",
                                                                "x = 1;", "return {1}[5];", "."});
    TTabSheet* kaboom = OpenVerb(QStringLiteral("#97:kaboom"),
                                 {"@program #97:kaboom", "this:caller();", "player:tell(\"not reached\");", "."});
    TestFieldOf(kaboom)->setText(QStringLiteral("kaboom widget"));
    Touch(kaboom);
    ASSERT_EQ(kaboom->Caption(), QStringLiteral("#97:kaboom*"));
    w->QueueCommand(QStringLiteral("look")); // queued before the compile: leaves first

    Compile(kaboom);
    ASSERT_TRUE(WaitVerdicts());
    ProcessEvents();
    EXPECT_EQ(kaboom->Caption(), QStringLiteral("#97:kaboom"));
    EXPECT_EQ(pages()->ActivePage(), mainPage());
    EXPECT_TRUE(MessagesShown().isEmpty());
    EXPECT_EQ(w->Stream().Queued().size(), 2);
    EXPECT_TRUE(ReadIni().contains(QStringLiteral("#97:kaboom=kaboom widget")));
    EXPECT_FALSE(peer.Received().contains("kaboom widget"));

    TickSecond();
    ASSERT_TRUE(WaitReceived("look\n"));
    EXPECT_FALSE(peer.Received().contains("kaboom widget"));
    const qsizetype mark = peer.Received().size();
    TickSecond();
    ASSERT_TRUE(WaitReceived("kaboom widget\n", mark));
    EXPECT_EQ(HistoryLines().mid(HistoryLines().size() - 2), (QStringList{"look", "kaboom widget"}));
    ASSERT_TRUE(WaitLine(QStringLiteral("(End of traceback)")));
    EXPECT_EQ(pages()->ActivePage(), failer);
    EXPECT_EQ(ShownLine(EditorOf(failer)), QStringLiteral("return {1}[5];"));
    EXPECT_EQ(StackLines().mid(0, 3), (QStringList{"Stack", "  Range error", "#97:failer, line 3"}));
    EXPECT_EQ(SentSince(mark), "kaboom widget\n"); // the open tab needed no fetch
}

// The verdict belongs to the upload, not to whichever tab is in front when it
// comes: the error caret goes to the uploaded tab, and a tab's mark is cleared
// only when the server has exactly what the tab holds.
TEST_F(CompileTest, VerdictAppliesToTheUploadedTab)
{
    StartLoggedIn();
    w->show();
    const QStringList code = {"@program #97:a", "x = 1;", "y = ;", "return x;", "."};
    TTabSheet* a = OpenVerb(QStringLiteral("#97:a"), code);
    TTabSheet* b = OpenVerb(QStringLiteral("#97:b"), {"@program #97:b", "one;", "two;", "three;", "."});
    TestFieldOf(a)->setText(QStringLiteral("look"));
    Touch(b);
    ASSERT_EQ(b->Caption(), QStringLiteral("#97:b*"));

    // An error while b is in front: a comes to the front with its line 2 selected.
    uploadAnswers.push_back(TranscriptReplies().value(0));
    Compile(a);
    pages()->SetActivePage(b);
    EditorOf(b)->SetCaretXY(1, 4);
    ASSERT_TRUE(WaitLine(QStringLiteral("Verb not programmed.")));
    EXPECT_EQ(pages()->ActivePage(), a);
    EXPECT_EQ(ShownLine(EditorOf(a)), QStringLiteral("y = ;"));
    EXPECT_EQ(EditorOf(b)->CaretY(), 4);
    EXPECT_EQ(EditorOf(b)->SelText(), QString());

    // Fixed and compiled, then b in front when the verdict comes: a's mark
    // goes, b's stays, and a's test command is the one queued.
    EditorOf(a)->SetTextWhole(QStringList(code).replaceInStrings(QStringLiteral("y = ;"), QStringLiteral("y = 1;")).join(QLatin1Char('\n')));
    ASSERT_EQ(a->Caption(), QStringLiteral("#97:a*"));
    Compile(a);
    pages()->SetActivePage(b);
    ASSERT_TRUE(WaitVerdicts());
    EXPECT_EQ(a->Caption(), QStringLiteral("#97:a"));
    EXPECT_EQ(b->Caption(), QStringLiteral("#97:b*"));
    EXPECT_TRUE(EditorOf(b)->Modified());
    ASSERT_EQ(w->Stream().Queued().size(), 1);
    EXPECT_EQ(w->Stream().Queued().first().text, QStringLiteral("look"));
    w->Stream().ClearQueue();

    // Typing after the upload: the server has not got it, the mark stays.
    pages()->SetActivePage(a);
    Touch(a);
    Compile(a);
    Touch(a);
    const qsizetype lines = DebugLines().filter(QStringLiteral("Compiled OK.")).size();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return DebugLines().filter(QStringLiteral("Compiled OK.")).size() > lines; }));
    EXPECT_EQ(a->Caption(), QStringLiteral("#97:a*"));
    EXPECT_TRUE(EditorOf(a)->Modified());

    // The uploaded tab removed before the verdict: the others are untouched.
    pages()->SetActivePage(a);
    const qsizetype sent = uploads.size();
    uploadAnswers.push_back(QByteArray()); // the verdict comes once the tab has gone
    Compile(a);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return uploads.size() > sent; }));
    pages()->SetActivePage(a);
    Answer_(Ok()); // "Delete modified tab?"
    w->RemoveTab(removeTabAction());
    ASSERT_EQ(TabCaptions(), QStringList{QStringLiteral("#97:b*")});
    const qsizetype before = DebugLines().filter(QStringLiteral("Compiled OK.")).size();
    // The server takes it: its copy is the upload's code.
    const QStringList took = QString::fromLatin1(uploads.last()).split(QLatin1Char('\n'));
    verbCode[QStringLiteral("#97:a")] = took.mid(1, took.size() - 3);
    ServerSends(ProgrammedReply());
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return DebugLines().filter(QStringLiteral("Compiled OK.")).size() > before; }));
    ProcessEvents();
    EXPECT_EQ(b->Caption(), QStringLiteral("#97:b*"));
    EXPECT_EQ(Reading(), Reader::Resting);
}

// The connection closes in the middle of the reply: the tab and the error
// already shown stay, and after reconnecting the resting examiner follows
// the next traceback.
TEST_F(CompileTest, ReplyCutByADisconnectionLosesNothing)
{
    StartLoggedIn();
    w->show();
    TTabSheet* page = OpenVerb(QStringLiteral("#97:failer"), {"@program #97:failer", "\"failer\";", "x = 1;",
                                                              "return {1}[5];", "."});
    Touch(page);
    uploadAnswers.push_back("Now programming Widget:failer(3).\r\nLine 2:  syntax error\r\n1 err");
    Compile(page);
    ASSERT_TRUE(WaitLine(QStringLiteral("Line 2:  syntax error")));
    peer.CloseConnection();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !w->IsConnected() && !connectBox()->isChecked(); }));
    EXPECT_EQ(TabCaptions(), QStringList{QStringLiteral("#97:failer*")});
    EXPECT_EQ(ShownLine(EditorOf(page)), QStringLiteral("x = 1;"));

    connectBox()->click();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->IsConnected() && peer.IsConnected(); }));
    TickSecond(); // the login
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->Decoder().lastline.startsWith("There is new news"); }));
    pages()->SetActivePage(mainPage());
    // A background task's traceback: the line is marked where the tab is.
    ServerSends(FixtureSlice(QStringLiteral("f_traceback"), "#97:failer, line 3", "(End of traceback)"));
    EXPECT_EQ(pages()->ActivePage(), mainPage());
    EXPECT_EQ(ShownLine(EditorOf(page)), QStringLiteral("return {1}[5];"));
    EXPECT_EQ(StackLines().first(), QStringLiteral("Stack"));
    EXPECT_EQ(TabCaptions(), QStringList{QStringLiteral("#97:failer*")});
}

// F5 on one tab, then on another before the first verdict: each verdict,
// and each error line, belongs to the upload it answers.
TEST_F(CompileTest, TwoCompilesInFlightEachGetTheirOwnVerdict)
{
    StartLoggedIn();
    w->show();
    uploadAnswers = {ProgrammedReply(), FixtureSlice(QStringLiteral("e3_compile_errors"), "Now programming",
                                                       "Verb not programmed.")};
    TTabSheet* a = OpenVerb(QStringLiteral("#97:a"), {"@program #97:a", "return 1;", "."});
    TTabSheet* b = OpenVerb(QStringLiteral("#97:b"), {"@program #97:b", "x = 1;", "y = ;", "return x;", "."});
    TestFieldOf(b)->setText(QStringLiteral("look"));
    Touch(a);
    Touch(b);
    // Both leave before either verdict is read.
    Compile(a);
    Compile(b);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return uploads.size() == 2; }));
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return Reading() == Reader::Resting; }));
    ProcessEvents();
    // a was programmed: unmarked, its verdict in the box (it has no test command).
    EXPECT_EQ(a->Caption(), QStringLiteral("#97:a"));
    EXPECT_EQ(MessagesShown(), QStringList{QStringLiteral("Verb programmed.")});
    // b was refused: still marked, its error line selected, b's test command not run.
    EXPECT_EQ(b->Caption(), QStringLiteral("#97:b*"));
    EXPECT_EQ(pages()->ActivePage(), b);
    EXPECT_EQ(ShownLine(EditorOf(b)), QStringLiteral("y = ;"));
    EXPECT_EQ(StackLines().first(), QStringLiteral("Compile Error"));
    EXPECT_TRUE(w->Stream().Queued().isEmpty());
}

// In the second the connection opens, before the login has gone: a fetch,
// F5's look at the server's copy and a typed command all wait, and follow the
// login in order; the upload then goes, and the fetch opens its tab.
TEST_F(CompileTest, NothingOfOursLeavesBeforeTheLogin)
{
    StartConnected();
    verbCode[QStringLiteral("#97:v")] = QStringList{QStringLiteral("return 1;")};
    verbCode[QStringLiteral("#97:w")] = QStringList{QStringLiteral("return 2;")};
    TTabSheet* page = OpenVerb(QStringLiteral("#97:v"), {"@program #97:v", "return 1;", "."});
    SetCode(page, {QStringLiteral("return 10;")});
    Compile(page);
    w->FetchVerb(QStringLiteral("#97"), QStringLiteral("w"));
    commandLine()->setText(QStringLiteral("look"));
    sendButton()->click();
    ProcessEvents();
    QTest::qWait(50);
    EXPECT_TRUE(peer.Received().isEmpty()) << peer.Received().toStdString();
    TickSecond(); // the login, and everything behind it
    ASSERT_TRUE(TestMooPeer::WaitFor([&] {
        ProcessEvents();
        return uploads.size() == 1 && TabCaptions().contains(QStringLiteral("#97:w"));
    }));
    ASSERT_TRUE(WaitVerdicts());
    const QList<QByteArray> lines = peer.ReceivedLines();
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines.at(0), QByteArray("connect Wizard"));
    EXPECT_TRUE(IsFetchOf(lines.at(1), QStringLiteral("#97"), QStringLiteral("v")));
    EXPECT_TRUE(IsFetchOf(lines.at(2), QStringLiteral("#97"), QStringLiteral("w")));
    EXPECT_EQ(lines.at(3), QByteArray("look"));
    EXPECT_EQ(verbCode.value(QStringLiteral("#97:v")), QStringList{QStringLiteral("return 10;")});
    EXPECT_EQ(page->Caption(), QStringLiteral("#97:v"));
}

// The connection closes before the login goes: every wait ends and says so.
TEST_F(CompileTest, AWaitThatCannotEndEndsAndSaysSo)
{
    StartConnected();
    TTabSheet* page = OpenVerb(QStringLiteral("#97:v"), {"@program #97:v", "return 1;", "."});
    SetCode(page, {QStringLiteral("return 10;")});
    Compile(page);
    w->FetchVerb(QStringLiteral("#97"), QStringLiteral("w"));
    ProcessEvents();
    EXPECT_TRUE(awaitLabel()->text().contains(QStringLiteral("the server's copy of #97:v")))
        << awaitLabel()->text().toStdString();
    peer.CloseConnection();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !w->IsConnected(); }));
    ProcessEvents();
    const QString shown = terminal()->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("Not compiled: the connection closed before the server's copy of #97:v")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Not fetched: the connection closed before the server sent #97:w")));
    EXPECT_TRUE(shown.contains(QStringLiteral("waiting for the login were not sent")));
    w->QueueTick();
    EXPECT_FALSE(awaitLabel()->text().contains(QStringLiteral("Waiting"))) << awaitLabel()->text().toStdString();
}

// Overwrite looks at the server's copy again as it uploads: a colleague's
// change made while the question was open is kept in the history and asked
// about, never overwritten unseen.
TEST_F(CompileTest, OverwriteAsksAgainAboutAChangeMadeWhileTheQuestionWasOpen)
{
    StartLoggedIn();
    const QString ref = QStringLiteral("#97:cedar");
    verbCode[ref] = QStringList{QStringLiteral("return 0;")};
    TTabSheet* page = OpenVerb(ref, {"@program #97:cedar", "return 0;", "."});
    SetCode(page, {QStringLiteral("\"mine\";"), QStringLiteral("return 0;")});
    verbCode[ref] = QStringList{QStringLiteral("\"coll-A\";"), QStringLiteral("return 0;")};
    Answer_([&](const DialogRequest&) {
        // The colleague programs again while the question is open.
        verbCode[ref] = QStringList{QStringLiteral("\"coll-B\";"), QStringLiteral("return 0;")};
        DialogReply r;
        r.button = DialogReply::mrOverwrite;
        return r;
    });
    Answer_(Press(DialogReply::mrOverwrite));
    Compile(page);
    ASSERT_TRUE(TestMooPeer::WaitFor([&] {
        ProcessEvents();
        return uploads.size() == 1;
    }));
    ASSERT_TRUE(WaitVerdicts());
    ASSERT_EQ(Conflicts().size(), 2);
    EXPECT_TRUE(Conflicts().at(0).values.at(0).contains(QStringLiteral("coll-A")));
    EXPECT_TRUE(Conflicts().at(1).values.at(0).contains(QStringLiteral("coll-B")));
    EXPECT_EQ(verbCode.value(ref), (QStringList{"\"mine\";", "return 0;"}));
    EXPECT_EQ(page->Caption(), ref);
    // Both of the colleague's versions are in the history.
    w->History()->Flush();
    QStringList kept;
    for (const HistoryVersion& v : w->History()->Versions(QStringLiteral("#97"), QStringLiteral("cedar")))
        kept << v.code.join(QLatin1Char(' '));
    EXPECT_TRUE(kept.contains(QStringLiteral("\"coll-A\"; return 0;"))) << kept.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(kept.contains(QStringLiteral("\"coll-B\"; return 0;"))) << kept.join(QLatin1Char('|')).toStdString();
}

// Any player can print "Verb programmed.". A failing compile with such a line
// in the middle stays marked with the server's own error, runs no test
// command and shows no success; a verdict the server's copy does not bear out
// says plainly that the server did not take the code.
struct PrintedVerdictCase {
    const char* name;
    QByteArray answer;        // what comes after the upload
    bool storeCode;           // the server really stored the code
    const char* stackStart;   // the stack pane's first lines
    const char* messageStart; // the box shown ("" none)
};

class PrintedVerdictTest : public CompileTest, public ::testing::WithParamInterface<PrintedVerdictCase> {};

TEST_P(PrintedVerdictTest, ACompileIsBelievedOnlyWhenTheServersCopyAgrees)
{
    const PrintedVerdictCase& c = GetParam();
    StartLoggedIn();
    verbCode[QStringLiteral("#97:v")] = QStringList{QStringLiteral("return 1;")};
    TTabSheet* page = OpenVerb(QStringLiteral("#97:v"), {"@program #97:v", "return 1;", "."});
    TestFieldOf(page)->setText(QStringLiteral("look"));
    SetCode(page, {QStringLiteral("x = ;")});
    storeScriptedPrograms = c.storeCode;
    uploadAnswers.push_back(c.answer);
    Compile(page);
    ASSERT_TRUE(WaitVerdicts());
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(page->Caption(), QStringLiteral("#97:v*")) << "the mark stays";
    EXPECT_TRUE(StackLines().join(QLatin1Char('\n')).startsWith(QString::fromLatin1(c.stackStart)))
        << StackLines().join(QLatin1Char('\n')).toStdString();
    const QStringList shown = MessagesShown();
    if (*c.messageStart) {
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown.first().startsWith(QString::fromLatin1(c.messageStart))) << shown.first().toStdString();
    } else {
        EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_TRUE(w->Stream().Queued().isEmpty()) << "the test command is not run";
    EXPECT_FALSE(DebugLines().contains(QStringLiteral("Compiled OK.")));
}

INSTANTIATE_TEST_SUITE_P(
    Prints, PrintedVerdictTest,
    ::testing::Values(
        PrintedVerdictCase{"printed_in_the_middle_of_a_failing_compile",
                           "Now programming Widget:v(1).\r\n[Type lines of input; `?' for help; end with `.', `@abort' or "
                           "`@edit'.]\r\nVerb programmed.\r\nLine 1:  syntax error\r\n1 error(s).\r\nVerb not programmed.\r\n",
                           false, "Compile Error\n  syntax error", ""},
        PrintedVerdictCase{"printed_before_the_upload_began",
                           "Verb programmed.\r\nNow programming Widget:v(1).\r\nLine 1:  syntax error\r\n1 error(s).\r\n"
                           "Verb not programmed.\r\n",
                           false, "Compile Error\n  syntax error", ""},
        PrintedVerdictCase{"the_servers_copy_is_the_old_code",
                           "Now programming Widget:v(1).\r\nVerb programmed.\r\n", false,
                           "Compile Error\nNot compiled: its copy of #97:v is still the code from before the upload",
                           "Not compiled: its copy of #97:v is still the code from before the upload"}),
    [](const auto& p) { return std::string(p.param.name); });

// F5 looks at the server's copy first. Unchanged since the tab was fetched or
// compiled: the upload goes. Changed by someone else: nothing goes, and the
// question shows both changes; Cancel leaves everything, Merge brings both
// into the tab, Overwrite uploads the tab as it is.
TEST_F(CompileTest, TheServersCopyIsCheckedBeforeItIsOverwritten)
{
    StartLoggedIn();
    const QStringList fetched{"a = 1;", "b = 2;", "c = 3;", "d = 4;", "e = 5;", "f = 6;", "g = 7;"};
    verbCode[QStringLiteral("#97:v")] = fetched;
    QStringList lines{QStringLiteral("@program #97:v")};
    lines << fetched << QStringLiteral(".");
    TTabSheet* page = OpenVerb(QStringLiteral("#97:v"), lines);

    // In step: the upload goes after one look.
    QStringList mine = fetched;
    mine[0] = QStringLiteral("a = 10;");
    SetCode(page, mine);
    CompileChecked(page);
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_TRUE(Conflicts().isEmpty());
    EXPECT_EQ(page->Caption(), QStringLiteral("#97:v"));
    EXPECT_EQ(fetches, (QStringList{"#97:v", "#97:v"})); // the check, then the look after the compile

    // A colleague changes line 6; the tab changes line 2. Cancel: nothing happens.
    verbCode[QStringLiteral("#97:v")][5] = QStringLiteral("f = 60;");
    mine[1] = QStringLiteral("b = 20;");
    SetCode(page, mine);
    Answer_(Cancel());
    CompileChecked(page);
    EXPECT_EQ(uploads.size(), 1);
    ASSERT_EQ(Conflicts().size(), 1);
        EXPECT_TRUE(Conflicts().last().text.startsWith(QStringLiteral("#97:v was changed on the server")));
    ASSERT_EQ(Conflicts().last().values.size(), 2);
    EXPECT_TRUE(Conflicts().last().values.at(0).contains(QStringLiteral("\n-f = 6;\n+f = 60;\n")));
    EXPECT_FALSE(Conflicts().last().values.at(0).contains(QStringLiteral("b = 20;")));
    EXPECT_TRUE(Conflicts().last().values.at(1).contains(QStringLiteral("\n-b = 2;\n+b = 20;\n")));
    EXPECT_EQ(EditorOf(page)->Lines().mid(1, 7), mine);

    // Merge: both changes in the tab, marked, not uploaded; then F5 uploads it.
    Answer_(Press(DialogReply::mrMerge));
    CompileChecked(page);
    EXPECT_EQ(uploads.size(), 1);
    QStringList both = mine;
    both[5] = QStringLiteral("f = 60;");
    EXPECT_EQ(EditorOf(page)->Lines().mid(1), both + QStringList{"."});
    EXPECT_EQ(page->Caption(), QStringLiteral("#97:v*"));
    CompileChecked(page);
    ASSERT_EQ(uploads.size(), 2);
    EXPECT_EQ(Conflicts().size(), 2);
    EXPECT_EQ(verbCode.value(QStringLiteral("#97:v")), both);

    // Edits that overlap: Git's conflict markers in the tab, the caret on the first.
    verbCode[QStringLiteral("#97:v")][2] = QStringLiteral("c = 30;");
    QStringList clash = both;
    clash[2] = QStringLiteral("c = 31;");
    SetCode(page, clash);
    Answer_(Press(DialogReply::mrMerge));
    CompileChecked(page);
    EXPECT_EQ(uploads.size(), 2);
    const QStringList merged = EditorOf(page)->Lines();
    EXPECT_TRUE(merged.contains(QStringLiteral("<<<<<<< tab")));
    EXPECT_TRUE(merged.contains(QStringLiteral(">>>>>>> server")));
    EXPECT_EQ(EditorOf(page)->CaretY() - 1, merged.indexOf(QStringLiteral("<<<<<<< tab")));
    // Undo brings the tab's own text back.
    QTest::keyClick(EditorOf(page), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(EditorOf(page)->Lines().mid(1, 7), clash);
    // The merge taken back: F5 asks again rather than write over the colleague's line.
    Answer_(Cancel());
    CompileChecked(page);
    EXPECT_EQ(uploads.size(), 2);
    EXPECT_EQ(Conflicts().size(), 4);

    // Overwrite: the tab goes up as it is over another change of the colleague's.
    verbCode[QStringLiteral("#97:v")][6] = QStringLiteral("g = 70;");
    Answer_(Press(DialogReply::mrOverwrite));
    CompileChecked(page);
    ASSERT_EQ(uploads.size(), 3);
    EXPECT_EQ(verbCode.value(QStringLiteral("#97:v")), clash);
    EXPECT_EQ(page->Caption(), QStringLiteral("#97:v"));
}

// A tab that is not an upload as it stands is not sent: without its header
// every line would run as a command, and lines after the "." would too.
struct RefusalCase {
    const char* name;
    std::vector<const char*> lines;
    const char* message;
};

class CompileRefusalTest : public CompileTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CompileRefusalTest, NothingIsSentAndTheMessageSaysWhy)
{
    const RefusalCase& c = GetParam();
    StartLoggedIn();
    QStringList lines;
    for (const char* l : c.lines)
        lines << QString::fromLatin1(l);
    TTabSheet* page = OpenVerb(QStringLiteral("#97:t"), lines);
    Touch(page);
    const qsizetype mark = peer.Received().size();
    Compile(page);
    ProcessEvents();
    QTest::qWait(30);
    EXPECT_TRUE(SentSince(mark).isEmpty());
    EXPECT_EQ(MessagesShown(), QStringList{QStringLiteral("Not compiled. ") + QString::fromLatin1(c.message)});
    EXPECT_EQ(w->Router().OwedVerdicts(), 0);
    EXPECT_TRUE(EditorOf(page)->Modified());
}

INSTANTIATE_TEST_SUITE_P(
    Tabs, CompileRefusalTest,
    ::testing::Values(
        RefusalCase{"header_typed_over", {"x@program #97:t", "\"doc\";", "return 1;", "."},
                    "Line 0 must be \"@program <object>:<verb>\"."},
        RefusalCase{"header_without_a_verb", {"@program #97", "return 1;", "."}, "Line 0 must be \"@program <object>:<verb>\"."},
        RefusalCase{"no_dot_line", {"@program #97:t", "return 1;"}, "The code must end with a line \".\"."},
        RefusalCase{"text_after_the_dot", {"@program #97:t", "return 1;", ".", "say hi"},
                    "Line 3 stands after the \".\" that ends the code."}),
    [](const auto& p) { return std::string(p.param.name); });

// F5 without a connection uploads nothing, now or later, and says so where
// the eye is; the tab keeps its mark.
TEST_F(CompileTest, CompileWhileDisconnectedSendsNothingEver)
{
    StartLoggedIn();
    TTabSheet* page = OpenVerb(QStringLiteral("#97:t"), {"@program #97:t", "return 1;", "."});
    Touch(page);
    connectBox()->click();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !w->IsConnected(); }));
    Compile(page);
    terminal()->WriteNow();
    EXPECT_TRUE(terminal()->toPlainText().contains(QStringLiteral("Not compiled, not connected: #97:t*")));
    EXPECT_EQ(w->Router().OwedVerdicts(), 0);
    connectBox()->click();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->IsConnected() && peer.ConnectionCount() == 2; }));
    TickSecond(); // the login
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return peer.ReceivedOn(1).contains("connect Wizard\n"); }));
    QTest::qWait(50);
    EXPECT_TRUE(uploads.isEmpty());
    EXPECT_EQ(page->Caption(), QStringLiteral("#97:t*"));
}

// Every verdict the real server prints ends the wait and says what happened;
// the tab keeps its mark unless the verb was programmed.
struct VerdictCase {
    const char* name;
    const char* fixture;   // transcript
    const char* from;      // the reply: from its line beginning so
    const char* through;   // through its line beginning so
    const char* stack;     // the stack pane's second line ("" none)
    const char* message;   // the box ("" none)
    bool marked;
    int occurrence = 1;    // which line beginning with `from` the reply starts at
};

class VerdictTest : public CompileTest, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(VerdictTest, EveryVerdictEndsTheWaitAndSaysWhatHappened)
{
    const VerdictCase& c = GetParam();
    StartLoggedIn();
    w->show();
    TTabSheet* page = OpenVerb(QStringLiteral("#97:failer"), {"@program #97:failer", "return 1;", "."});
    Touch(page);
    uploadAnswers.push_back(FixtureSlice(QString::fromLatin1(c.fixture), c.from, c.through, c.occurrence));
    CompileChecked(page);
    EXPECT_EQ(Reading(), Reader::Resting);
    if (*c.stack) {
        EXPECT_EQ(StackLines(), (QStringList{QStringLiteral("Compile Error"), QString::fromLatin1(c.stack)}));
    }
    EXPECT_EQ(MessagesShown(), *c.message ? QStringList{QString::fromLatin1(c.message)} : QStringList());
    EXPECT_EQ(EditorOf(page)->Modified(), c.marked);
    // A traceback after it is followed again.
    ServerSends("#97:failer, line 1:  Range error\r\n(End of traceback)\r\n");
    EXPECT_EQ(StackLines().first(), QStringLiteral("Stack"));
}

INSTANTIATE_TEST_SUITE_P(
    Server, VerdictTest,
    ::testing::Values(
        VerdictCase{"programmed", "e5_verdicts", "Now programming", "Verb programmed.", "", "Verb programmed.", false},
        VerdictCase{"syntax_error", "e5_verdicts", "Now programming", "Verb not programmed.", "  syntax error", "", true, 2},
        VerdictCase{"verb_removed", "e5_verdicts", "That object does not have", "Verb code ignored.",
                    "That object does not have that verb definition.",
                    "Verb code ignored.\r\nThat object does not have that verb definition.", true},
        VerdictCase{"no_such_object", "e5_verdicts", "#99999 does not exist.", "Verb code ignored.", "#99999 does not exist.",
                    "Verb code ignored.\r\n#99999 does not exist.", true},
        VerdictCase{"permission", "e6_verdict_permission", "Permission denied", "Verb not programmed.", "Permission denied",
                    "Verb not programmed.\r\nPermission denied", true}),
    [](const auto& p) { return std::string(p.param.name); });

// A verdict that cannot come any more ends the wait with a notice.
TEST_F(CompileTest, AVerdictCutByADisconnectionIsReported)
{
    StartLoggedIn();
    TTabSheet* page = OpenVerb(QStringLiteral("#97:t"), {"@program #97:t", "return 1;", "."});
    Touch(page);
    uploadAnswers.push_back("Now programming Widget:t(1).\r\n");
    Compile(page);
    ASSERT_TRUE(WaitLine(QStringLiteral("Now programming Widget:t(1).")));
    peer.CloseConnection();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !w->IsConnected(); }));
    terminal()->WriteNow();
    EXPECT_TRUE(terminal()->toPlainText().contains(QStringLiteral("No verdict on #97:t*: the connection closed.")));
    EXPECT_EQ(w->Router().OwedVerdicts(), 0);
    EXPECT_TRUE(EditorOf(page)->Modified());
}

} // namespace
