// The editor workspace against the real server: compile with errors and
// success (the upload read back as written), the test command and the jump
// its traceback gives, Dump into tabs, and Refresh.
#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

#include "PageControl.h"
#include "RealWindowTest.h"
#include "SynEdit.h"
#include "TerminalPane.h"

namespace {

class RealWorkspaceTest : public RealWindowTest {
protected:
    QString Widget() const { return RealServer::Made().widget; }
    // The verb fetched, as a user opens it, then its code typed over: the tab
    // is in step with the server, so F5's look at the server's copy finds no change.
    TTabSheet* OpenTab(const QString& ref, const QStringList& code)
    {
        const QString obj = ref.section(QLatin1Char(':'), 0, 0);
        const QString verb = ref.section(QLatin1Char(':'), 1);
        w->FindVerb(obj, verb, 0);
        EXPECT_TRUE(RealServer::WaitFor([&] { return EditorOf(ref) != nullptr; })) << ref.toStdString();
        ProcessEvents();
        TSynEdit* ed = EditorOf(ref);
        if (!ed)
            return nullptr;
        // The object's name query the fetch started goes and is answered first.
        for (int i = 0; i < 10 && !w->Stream().Queued().isEmpty(); ++i)
            TickSecond();
        EXPECT_TRUE(RealServer::WaitFor([&] { return w->Router().PendingNameQueries() == 0; }));
        QStringList lines{QStringLiteral("@program ") + ref};
        lines << code << QStringLiteral(".");
        ed->SetTextUndoable(lines.join(QLatin1Char('\n')));
        TTabSheet* page = TTabSheet::Of(ed);
        pages()->SetActivePage(page);
        return page;
    }
    // Runs a command and waits for the server's answer line that begins with `reply`.
    void Run(const QString& command, const QString& reply)
    {
        const int from = TerminalLines().size();
        Type(command);
        ASSERT_TRUE(RealServer::WaitFor([&] {
            const QStringList lines = TerminalLines().mid(from);
            return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(reply); });
        })) << command.toStdString() << "\n" << TerminalLines().mid(from).join(QLatin1Char('\n')).toStdString();
    }
    // F5 on the tab in front, then the server's verdict.
    // The verb's code as the server lists it now, its verb line first.
    QStringList Listing(const QString& ref)
    {
        const int from = TerminalLines().size();
        Type(QStringLiteral("@list ") + ref + QStringLiteral(" without numbers"));
        Type(QStringLiteral(";player:tell(\"***end of listing***\")"));
        const int end = WaitForTerminalLine(QStringLiteral("***end of listing***"), from);
        EXPECT_GE(end, 0);
        const QStringList lines = TerminalLines().mid(from, end - from);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].startsWith(ref + QLatin1Char(' ')))
                return lines.mid(i);
        }
        return lines;
    }
};

// Compile with an error, fix it, compile again with a test command whose
// traceback jumps to the failing verb's line.
TEST_F(RealWorkspaceTest, CompileErrorThenSuccessThenTheTestCommandsTraceback)
{
    StartLoggedIn();
    w->show();
    const QString ref = Widget() + QStringLiteral(":compiled");
    Run(QStringLiteral("@verb ") + ref + QStringLiteral(" this none this"), QStringLiteral("Verb added"));
    TTabSheet* failer = OpenTab(Widget() + QStringLiteral(":failer"),
                                {"\"failer: raises E_RANGE on line 3\";", "x = 1;", "return {1}[5];"});
    TTabSheet* page = OpenTab(ref, {"x = 1;", "y = ;", "return this:caller();"});

    CompileAndWait();
    EXPECT_EQ(pages()->ActivePage(), page);
    EXPECT_EQ(w->LineNo(), 2);
    EXPECT_EQ(ShownLine(EditorOf(page)), QStringLiteral("y = ;"));
    EXPECT_EQ(StackLines(), (QStringList{"Compile Error", "  syntax error"}));
    EXPECT_TRUE(DebugLines().contains(QStringLiteral("Error found:   syntax error")));

    // The fix, with lines the server would take for its own if sent as written:
    // a line "?" alone would print the server's help; one beginning with "." would lose its dot.
    EditorOf(page)->SetTextWhole(QStringLiteral("@program %1\n.5;\ny = 1\n?\n2 | 3;\nreturn this:caller();\n.").arg(ref));
    ASSERT_EQ(page->Caption(), ref + QLatin1Char('*'));
    auto* test = qobject_cast<QLineEdit*>(TWorkspace::FindByType(page, QStringLiteral("TEdit")));
    test->setText(QStringLiteral(";") + ref + QStringLiteral("()"));
    CompileAndWait();
    EXPECT_TRUE(DebugLines().contains(QStringLiteral("Compiled OK.")));
    EXPECT_EQ(StackLines(), QStringList{QStringLiteral("Stack")}); // the old error is gone
    EXPECT_EQ(page->Caption(), ref);
    EXPECT_EQ(pages()->ActivePage(), mainPage());
    ASSERT_EQ(w->Stream().Queued().size(), 1);

    // The test command leaves on the next tick; its traceback names failer's line 3.
    const int from = TerminalLines().size();
    TickSecond();
    ASSERT_GE(WaitForTerminalLine(QStringLiteral("(End of traceback)"), from), 0);
    ProcessEvents();
    EXPECT_EQ(pages()->ActivePage(), failer);
    EXPECT_EQ(ShownLine(EditorOf(failer)), QStringLiteral("return {1}[5];"));
    EXPECT_EQ(StackLines().mid(0, 3),
              (QStringList{"Stack", "  Range error", Widget() + QStringLiteral(":failer, line 3")}));
    // The server numbers the lines of its own listing, where the statement split
    // over three lines is one.
    QStringList stack;
    for (const QString& line : StackLines())
        stack << RealServer::WithoutThisRemark(line);
    EXPECT_TRUE(stack.contains(QStringLiteral("... called from ") + ref + QStringLiteral(", line 3")))
        << StackLines().join(QLatin1Char('\n')).toStdString();

    // The server stored the code as written (its listing is decompiled: .5 reads 0.5).
    EXPECT_EQ(Listing(ref), (QStringList{ref + QStringLiteral("   this none this"), "0.5;", "y = 1 ? 2 | 3;",
                                         "return this:caller();"}));
}

// The test command's traceback names a verb no tab holds: it is fetched at
// the end line and opens on the failing line.
TEST_F(RealWorkspaceTest, TracebackOfAVerbNotOpenFetchesIt)
{
    StartLoggedIn();
    w->show();
    const int from = TerminalLines().size();
    Type(QStringLiteral("kaboom ") + Widget());
    ASSERT_GE(WaitForTerminalLine(QStringLiteral("(End of traceback)"), from), 0);
    ASSERT_TRUE(RealServer::WaitFor([&] { return TabCaptions().contains(Widget() + QStringLiteral(":failer")); }));
    ProcessEvents();
    EXPECT_EQ(w->CurrentEditor()->Line(0), QStringLiteral("@program ") + Widget() + QStringLiteral(":failer"));
    EXPECT_EQ(ShownLine(w->CurrentEditor()), QStringLiteral("return {1}[5];"));

    // A caller line double-clicked in the terminal pane: caller opens on its line 2.
    ASSERT_TRUE(PutTerminalCaretOn(QStringLiteral("... called from ") + Widget() + QStringLiteral(":caller")));
    w->OpenDebugLine(terminal());
    ASSERT_TRUE(RealServer::WaitFor([&] { return TabCaptions().contains(Widget() + QStringLiteral(":caller")); }));
    ProcessEvents();
    EXPECT_EQ(ShownLine(w->CurrentEditor()), QStringLiteral("y = this:failer();"));
}

TEST_F(RealWorkspaceTest, DumpGivesOneCodeTabPerVerbThatCompilesBack)
{
    StartLoggedIn();
    DialogSeam::SetScript([this](const DialogRequest& r) {
        dialogs.append(r);
        DialogReply reply;
        reply.button = DialogReply::mrOk;
        reply.values = {Widget()};
        return reply;
    });
    dumpAction()->trigger();
    ASSERT_TRUE(RealServer::WaitFor([&] { return !w->Decoder().capture; }));
    ProcessEvents();
    // Ended by the server's own marker line, not by silence.
    EXPECT_TRUE(w->Decoder().captureList.endsWith(QLatin1String("\"***finished***")));
    const QStringList captions = TabCaptions();
    ASSERT_FALSE(captions.isEmpty());
    EXPECT_EQ(captions.first(), QStringLiteral("Dump"));
    // Captioned as fetched tabs are.
    const qsizetype f = captions.indexOf(Widget() + QStringLiteral(":failer"));
    const qsizetype c = captions.indexOf(Widget() + QStringLiteral(":caller"));
    const qsizetype k = captions.indexOf(Widget() + QStringLiteral(":kaboom"));
    ASSERT_GT(f, 0);
    EXPECT_GT(c, f);
    EXPECT_GT(k, c);
    EXPECT_EQ(EditorOf(pages()->Page(TWorkspace::kFirstTab + int(f)))->Lines(),
              (QStringList{QStringLiteral("@program ") + Widget() + QStringLiteral(":failer"),
                           "\"failer: raises E_RANGE on line 3\";", "x = 1;", "return {1}[5];", "."}));
    EXPECT_TRUE(w->Router().Verbs().Contains(Widget() + QStringLiteral(":kaboom")));

    // A dumped tab compiles back unchanged.
    pages()->SetActivePage(pages()->Page(TWorkspace::kFirstTab + int(c)));
    CompileAndWait();
    EXPECT_TRUE(DebugLines().contains(QStringLiteral("Compiled OK.")));
    EXPECT_EQ(Listing(Widget() + QStringLiteral(":caller")).mid(1),
              (QStringList{"\"caller\";", "y = this:failer();", "return y;"}));
}

TEST_F(RealWorkspaceTest, RefreshReloadsTheServersCode)
{
    StartLoggedIn();
    TTabSheet* page = OpenTab(Widget() + QStringLiteral(":caller"), {"edited but never uploaded;"});
    QTest::keyClick(EditorOf(page), Qt::Key_End, Qt::ControlModifier); // in the code, not the header
    QTest::keyClicks(EditorOf(page), QStringLiteral("x"));
    refreshAction()->trigger();
    ASSERT_TRUE(RealServer::WaitFor([&] { return EditorOf(page)->LineCount() == 5; }))
        << EditorOf(page)->Text().toStdString();
    EXPECT_EQ(EditorOf(page)->Lines(),
              (QStringList{QStringLiteral("@program ") + Widget() + QStringLiteral(":caller"), "\"caller\";",
                           "y = this:failer();", "return y;", "."}));
    EXPECT_EQ(TabCaptions().size(), 1);
    EXPECT_TRUE(dialogs.isEmpty());
}

} // namespace
