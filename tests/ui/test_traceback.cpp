// Tracebacks: the resting examiner fills the stack pane and jumps to the
// failing line, fetching the verb at the end line when no tab holds it; a
// double-click on a traceback line in any pane jumps too; text that another
// player could have crafted never becomes a command.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include "PageControl.h"
#include "SynEdit.h"
#include "TerminalPane.h"
#include "WorkspaceTestBase.h"

namespace {


class TracebackTest : public WorkspaceTestBase {
protected:
    // The traceback of "kaboom widget" in f_traceback.
    static QByteArray Kaboom()
    {
        return FixtureSlice(QStringLiteral("f_traceback"), "#97:failer, line 3", "(End of traceback)", 2);
    }
    TTabSheet* OpenFailer()
    {
        return OpenVerb(QStringLiteral("#97:failer"), {"@program #97:failer", "\"failer: raises E_RANGE on line 3\";",
                                                       "x = 1;", "return {1}[5];", "."});
    }
    TTabSheet* OpenCaller()
    {
        return OpenVerb(QStringLiteral("#97:caller"),
                        {"@program #97:caller", "\"caller\";", "y = this:failer();", "return y;", "."});
    }
    // The code the server holds for failer, for a fetch.
    void AnswerFetchOfFailer()
    {
        verbCode.insert(QStringLiteral("#97:failer"),
                        {"\"failer: raises E_RANGE on line 3\";", "x = 1;", "return {1}[5];"});
    }
    // The user sends a command of their own: a traceback now is theirs.
    void UserTyped()
    {
        commandAnswers.insert("say hi", "You say, \"hi\"\r\n");
        commandLine()->setText(QStringLiteral("say hi"));
        sendButton()->click();
        ASSERT_TRUE(WaitLine(QStringLiteral("You say, \"hi\"")));
    }
    bool WaitFetch(const QString& ref)
    {
        return TestMooPeer::WaitFor([&] { return fetches.contains(ref); });
    }
};

TEST_F(TracebackTest, FirstLineJumpsToTheOpenTabAndTheStackPaneGetsTheRest)
{
    StartLoggedIn();
    w->show();
    TTabSheet* failer = OpenFailer();
    pages()->SetActivePage(mainPage());
    UserTyped();
    const qsizetype mark = peer.Received().size();
    const QList<QByteArray> lines = Kaboom().split('\n');
    // The jump comes with the first line, before the rest has arrived.
    ServerSends(lines.first() + '\n');
    EXPECT_EQ(pages()->ActivePage(), failer);
    EXPECT_EQ(ShownLine(EditorOf(failer)), QStringLiteral("return {1}[5];"));
    EXPECT_EQ(w->LineNo(), 3);
    EXPECT_TRUE(stackPane()->isVisibleTo(w.get()));
    EXPECT_TRUE(w->Router().CollectingTraceback());
    ServerSends(Kaboom().mid(lines.first().size() + 1));
    EXPECT_EQ(StackLines(), (QStringList{"Stack", "  Range error", "#97:failer, line 3",
                                         "... called from #97:caller, line 2", "... called from #97:kaboom, line 1",
                                         "(End of traceback)"}));
    EXPECT_FALSE(w->Router().CollectingTraceback());
    // Lines after the end line stay out of the pane.
    ServerSends("You see nothing special.\r\n");
    EXPECT_EQ(StackLines().size(), 6);
    ProcessEvents();
    EXPECT_TRUE(ReceivedSince(mark).isEmpty());
}

// A background task fails while the user types a command: the stack pane
// shows it and the verb's line is marked, but the keyboard stays in the
// command line, no tab comes to the front and nothing is selected that the
// next key would replace.
TEST_F(TracebackTest, ABackgroundTracebackLeavesTheKeyboardAndThePagesAlone)
{
    StartLoggedIn();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    TTabSheet* failer = OpenFailer();
    AnswerFetchOfFailer();
    pages()->SetActivePage(mainPage());
    UserTyped();
    AdvanceMs(10'000); // long after the user's last command
    commandLine()->setFocus();
    QTest::keyClicks(commandLine(), QStringLiteral("say I am typing"));
    ServerSends(Kaboom());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" a chat message"));
    EXPECT_EQ(commandLine()->text(), QStringLiteral("say I am typing a chat message"));
    EXPECT_EQ(pages()->ActivePage(), mainPage());
    EXPECT_EQ(ShownLine(EditorOf(failer)), QStringLiteral("return {1}[5];"));
    EXPECT_FALSE(EditorOf(failer)->Modified());
    EXPECT_EQ(StackLines().mid(0, 3), (QStringList{"Stack", "  Range error", "#97:failer, line 3"}));
    // A verb that is not open is fetched behind: its tab opens, not in front.
    delete failer;
    ServerSends(Kaboom());
    ASSERT_TRUE(WaitFetch(QStringLiteral("#97:failer")));
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return TabCaptions() == QStringList{QStringLiteral("#97:failer")}; }));
    EXPECT_EQ(pages()->ActivePage(), mainPage());
    EXPECT_EQ(QApplication::focusWidget(), commandLine());
    EXPECT_EQ(ShownLine(EditorOf(QStringLiteral("#97:failer"))), QStringLiteral("return {1}[5];"));
}

struct FirstLineCase {
    const char* name;
    const char* line;
    const char* selected; // in the failer tab; null: no jump
};

void PrintTo(const FirstLineCase& c, std::ostream* os)
{
    *os << c.name;
}

class FirstLineTest : public TracebackTest, public ::testing::WithParamInterface<FirstLineCase> {};

TEST_P(FirstLineTest, ReadsTheReferenceAndLine)
{
    const FirstLineCase& c = GetParam();
    StartLoggedIn();
    w->show();
    TTabSheet* failer = OpenFailer();
    pages()->SetActivePage(mainPage());
    UserTyped();
    ServerSends(QByteArray(c.line) + "\r\n");
    if (c.selected) {
        EXPECT_EQ(pages()->ActivePage(), failer);
        EXPECT_EQ(ShownLine(EditorOf(failer)), QString::fromLatin1(c.selected));
    } else {
        EXPECT_EQ(pages()->ActivePage(), mainPage());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FirstLineTest,
    ::testing::Values(FirstLineCase{"plain", "#97:failer, line 3:  Range error", "return {1}[5];"},
                      FirstLineCase{"remark_after_the_verb", "#97:failer (this == #40), line 2:  x", "x = 1;"},
                      FirstLineCase{"no_line_number_marks_nothing", "#97:failer, line :  x", "<nothing marked>"},
                      FirstLineCase{"line_beyond_the_end_marks_nothing", "#97:failer, line 40:  x", "<nothing marked>"},
                      FirstLineCase{"other_verb", "#97:fail, line 3:  Range error", nullptr},
                      FirstLineCase{"not_at_the_line_start", " #97:failer, line 3:  Range error", nullptr},
                      FirstLineCase{"lower_case_line_word", "#97:failer, Line 3:  Range error", nullptr}),
    [](const auto& row) { return std::string(row.param.name); });

// A traceback's lines come together: any other line (here an end line in
// other letter case) ends the collection, and nothing is fetched for it.
TEST_F(TracebackTest, AnyOtherLineEndsTheCollectionAndANewFirstLineStartsOver)
{
    StartLoggedIn();
    const qsizetype sent = peer.Received().size();
    ServerSends("#97:failer, line 3:  Range error\r\n... called from #97:caller, line 2\r\n(end of traceback)\r\nchatter\r\n");
    EXPECT_FALSE(w->Router().CollectingTraceback());
    EXPECT_EQ(StackLines(), (QStringList{"Stack", "  Range error", "#97:failer, line 3", "... called from #97:caller, line 2"}));
    ServerSends("(End of traceback)\r\nafter\r\n");
    EXPECT_EQ(peer.Received().size(), sent);
    // The next traceback clears the pane and is read whole.
    ServerSends(FixtureSlice(QStringLiteral("f_traceback"), "#-1:Input to EVAL, line 3:  Range error", "(End of traceback)"));
    EXPECT_FALSE(w->Router().CollectingTraceback());
    EXPECT_EQ(StackLines().mid(0, 4), (QStringList{"Stack", "  Range error", "#-1:Input, line 3",
                                                   "... called from built-in function eval()"}));
}

TEST_F(TracebackTest, EvalFramesSendNothing)
{
    StartLoggedIn();
    const qsizetype mark = peer.Received().size();
    ServerSends(FixtureSlice(QStringLiteral("f_traceback"), "#-1:Input to EVAL, line 3:  Verb not found", "(End of traceback)"));
    ProcessEvents();
    EXPECT_EQ(StackLines().mid(0, 3), (QStringList{"Stack", "  Verb not found", "#-1:Input, line 3"}));
    EXPECT_TRUE(ReceivedSince(mark).isEmpty());
    EXPECT_EQ(Reading(), Reader::Resting);
}

// No tab holds the failing verb: it is fetched once the traceback has ended
// whole, and its tab opens with the failing line shown.
TEST_F(TracebackTest, VerbNotOpenIsFetchedAtTheEndLine)
{
    StartLoggedIn();
    w->show();
    AnswerFetchOfFailer();
    UserTyped();
    const qsizetype mark = peer.Received().size();
    const QByteArray tb = Kaboom();
    ServerSends(tb.left(tb.indexOf("(End")));
    ProcessEvents();
    EXPECT_TRUE(ReceivedSince(mark).isEmpty());
    ServerSends(tb.mid(tb.indexOf("(End")));
    ASSERT_TRUE(WaitFetch(QStringLiteral("#97:failer")));
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return TabCaptions() == QStringList{QStringLiteral("#97:failer")}; }));
    EXPECT_EQ(ShownLine(w->CurrentEditor()), QStringLiteral("return {1}[5];"));
    EXPECT_EQ(StackLines().last(), QStringLiteral("(End of traceback)"));
}

// The terminal, debug and stack panes: a double-click on a caller line, or on
// a first line (the stack pane's third line is one), jumps to that verb's line.
struct PaneCase {
    const char* name;
    int pane;           // 0 terminal, 1 debug, 2 stack
    const char* line;   // the line double-clicked
    const char* tab;    // the tab that comes to the front; null: nothing happens
    const char* selected;
};

void PrintTo(const PaneCase& c, std::ostream* os)
{
    *os << c.name;
}

class PaneDoubleClickTest : public TracebackTest, public ::testing::WithParamInterface<PaneCase> {};

TEST_P(PaneDoubleClickTest, JumpsToTheLine)
{
    const PaneCase& c = GetParam();
    StartLoggedIn();
    w->resize(1100, 800);
    w->show();
    if (debugPane()->isHidden())
        w->ToggleDebugPane(debugAction());
    TTabSheet* failer = OpenFailer();
    TTabSheet* caller = OpenCaller();
    // The traceback reaches the terminal and the stack pane; the debug pane gets its lines by hand.
    ServerSends(Kaboom());
    for (const QByteArray& l : Kaboom().split('\n'))
        w->AddDebug(QString::fromLatin1(l).trimmed());
    terminal()->WriteNow();
    pages()->SetActivePage(mainPage());
    ProcessEvents();
    const qsizetype mark = peer.Received().size();

    const QString line = QString::fromLatin1(c.line);
    if (c.pane == 0) {
        ASSERT_TRUE(terminal()->isVisibleTo(w.get()));
        ASSERT_TRUE(PutTerminalCaretOn(line, 4)) << c.line;
        ASSERT_EQ(w->CaretLineOf(terminal()), line);
        terminal()->EnsureVisible(terminal()->Caret());
        QTest::mouseDClick(terminal()->viewport(), Qt::LeftButton, {}, terminal()->CellRect(terminal()->Caret()).center());
    } else {
        QPlainTextEdit* pane = c.pane == 1 ? debugPane() : stackPane();
        ASSERT_TRUE(pane->isVisibleTo(w.get()));
        QTextCursor at = pane->document()->find(line, 0, QTextDocument::FindCaseSensitively);
        ASSERT_FALSE(at.isNull()) << c.line;
        at.setPosition(at.selectionStart() + 4);
        pane->setTextCursor(at);
        ASSERT_EQ(w->CaretLineOf(pane), line);
        pane->ensureCursorVisible();
        QTest::mouseDClick(pane->viewport(), Qt::LeftButton, {}, pane->cursorRect(at).center());
    }
    ProcessEvents();

    TTabSheet* tabs[] = {failer, caller};
    if (!c.tab) {
        EXPECT_EQ(pages()->ActivePage(), mainPage());
    } else {
        TTabSheet* expected = tabs[QByteArray(c.tab) == "caller" ? 1 : 0];
        EXPECT_EQ(pages()->ActivePage(), expected);
        EXPECT_EQ(ShownLine(EditorOf(expected)), QString::fromLatin1(c.selected));
    }
    EXPECT_TRUE(ReceivedSince(mark).isEmpty()); // both verbs are open
}

INSTANTIATE_TEST_SUITE_P(
    Panes, PaneDoubleClickTest,
    ::testing::Values(
        PaneCase{"terminal_caller_line", 0, "... called from #97:caller, line 2", "caller", "y = this:failer();"},
        PaneCase{"terminal_first_line", 0, "#97:failer, line 3:  Range error", "failer", "return {1}[5];"},
        PaneCase{"terminal_end_line", 0, "(End of traceback)", nullptr, ""},
        PaneCase{"debug_caller_line", 1, "... called from #97:caller, line 2", "caller", "y = this:failer();"},
        PaneCase{"debug_first_line", 1, "#97:failer, line 3:  Range error", "failer", "return {1}[5];"},
        PaneCase{"stack_caller_line", 2, "... called from #97:caller, line 2", "caller", "y = this:failer();"},
        PaneCase{"stack_summary_line", 2, "#97:failer, line 3", "failer", "return {1}[5];"},
        PaneCase{"stack_caption_line", 2, "Stack", nullptr, ""},
        PaneCase{"stack_message_line", 2, "  Range error", nullptr, ""}),
    [](const auto& row) { return std::string(row.param.name); });

// A caller line in the terminal for a verb that is not open: fetched, and its
// tab opens on the line.
TEST_F(TracebackTest, DoubleClickFetchesAVerbThatIsNotOpen)
{
    StartLoggedIn();
    AnswerFetchOfFailer();
    ServerSends("... called from #97:failer (this == #40), line 3\r\n");
    ASSERT_TRUE(PutTerminalCaretOn(QStringLiteral("... called from #97:failer")));
    w->OpenDebugLine(terminal());
    ASSERT_TRUE(WaitFetch(QStringLiteral("#97:failer")));
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return TabCaptions() == QStringList{QStringLiteral("#97:failer")}; }));
    EXPECT_EQ(ShownLine(w->CurrentEditor()), QStringLiteral("return {1}[5];"));
}

// The verb fetched for a caller line opens on that line, shown from its start
// even when it is wider than the editor.
TEST_F(TracebackTest, AFetchedVerbShowsItsLineFromTheStart)
{
    StartLoggedIn();
    w->resize(1100, 800);
    w->show();
    w->SetStackVisible(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    verbCode.insert(QStringLiteral("#58:eval_cmd_string"),
                    {"x = 1;", "    return $code_utils:eval_d(program, this.eval_env, debug);"});
    ServerSends("... called from #58:eval_cmd_string (this == #2), line 2\r\n");
    ASSERT_TRUE(PutTerminalCaretOn(QStringLiteral("... called from #58")));
    w->OpenDebugLine(terminal());
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return TabCaptions() == QStringList{QStringLiteral("#58:eval_cmd_string")}; }));
    ProcessEvents();
    TSynEdit* ed = w->CurrentEditor();
    ASSERT_EQ(ShownLine(ed), QStringLiteral("    return $code_utils:eval_d(program, this.eval_env, debug);"));
    EXPECT_EQ(ed->horizontalScrollBar()->value(), 0);
}

// Another player can make the server print a line that looks like a
// traceback. Holding a control character, or naming an object that is not an
// object number, it sends nothing; the same line in its sound form does.
struct CraftedCase {
    const char* name;
    const char* bytes;  // what the server prints
    bool streamSends;   // the resting examiner fetches at the end line
    bool clickSends;    // a double-click on the line fetches
};

void PrintTo(const CraftedCase& c, std::ostream* os)
{
    *os << c.name;
}

class CraftedLineTest : public TracebackTest, public ::testing::WithParamInterface<CraftedCase> {};

TEST_P(CraftedLineTest, SendsOnlyForAnObjectNumberWithoutControlCharacters)
{
    const CraftedCase& c = GetParam();
    StartLoggedIn();
    const QByteArray bytes(c.bytes);
    const QString line = QString::fromLatin1(bytes.left(bytes.indexOf("\r\n")));

    // The resting examiner, at the end line.
    qsizetype mark = peer.Received().size();
    ServerSends(bytes + "(End of traceback)\r\n");
    commandLine()->setText(QStringLiteral("look"));
    w->SendCommand(sendButton()); // a command after it, so anything sent before has arrived
    ASSERT_TRUE(WaitReceived("look\n", mark));
    EXPECT_EQ(ReceivedSince(mark) != "look\n", c.streamSends) << ReceivedSince(mark).toStdString();

    // A double-click on the same line in the debug pane.
    debugPane()->setPlainText(line);
    mark = peer.Received().size();
    w->OpenDebugLine(debugPane());
    commandLine()->setText(QStringLiteral("look"));
    w->SendCommand(sendButton());
    ASSERT_TRUE(WaitReceived("look\n", mark));
    EXPECT_EQ(ReceivedSince(mark) != "look\n", c.clickSends) << ReceivedSince(mark).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CraftedLineTest,
    ::testing::Values(CraftedCase{"sound_first_line", "#97:failer, line 3:  Range error\r\n", true, true},
                      CraftedCase{"cr_inside_the_verb", "#97:failer\rsay gotcha, line 3:  x\r\n", false, false},
                      CraftedCase{"control_char_inside_the_verb", "#97:fail\x01" "er, line 3:  x\r\n", false, false},
                      CraftedCase{"object_not_a_number", "#97.owner:failer, line 3:  x\r\n", false, false},
                      CraftedCase{"object_with_code", "#1; $code(); #1:failer, line 3:  x\r\n", false, false},
                      CraftedCase{"sound_caller_line", "... called from #97:failer, line 3\r\n", false, true},
                      CraftedCase{"caller_with_control_char", "... called from #97:fa\x02iler, line 3\r\n", false, false},
                      CraftedCase{"caller_named_by_property", "... called from #97.owner:failer, line 3\r\n", false, false}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
