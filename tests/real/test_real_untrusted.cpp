// Against the real server with a second programmer, Mallory, who prints to
// the user with notify(): a local-edit header with no ".", a whole forged
// local edit, an MCP greeting after the login, "*** Disconnected ***", and
// "Verb programmed." while the user's compile fails. Nothing opens, nothing
// is answered, F5 sends none of the printer's text, the failing compile stays
// marked with the server's error, and a line printed afterwards reaches the
// terminal.
#include <QAction>
#include <QRegularExpression>

#include "MooValue.h"
#include "PageControl.h"
#include "RealWindowTest.h"
#include "SynEdit.h"

namespace {

class RealUntrustedTest : public RealWindowTest {
protected:
    // Mallory, a second wizard (any wizard may notify() any player), made
    // over a connection of the Wizard's own before the window logs in.
    static void MakePrinter()
    {
        static bool made = false;
        if (made)
            return;
        RealServer::Session s;
        ASSERT_TRUE(s.Connect(RealServer::Port()));
        ASSERT_TRUE(s.Login());
        const std::optional<QStringList> reply = s.Converse(
            {"@make-player Mallory mallory@example.com",
             ";;c = $string_utils:match_player(\"Mallory\"); chparent(c, $prog); c.programmer = 1; c.wizard = 1; "
             "c.password = crypt(\"secret\"); return c.wizard;"});
        ASSERT_TRUE(reply.has_value());
        ASSERT_TRUE(reply->contains(QStringLiteral("=> 1"))) << reply->join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(s.Quit());
        made = true;
    }

    void SetUp() override
    {
        RealWindowTest::SetUp();
        MakePrinter();
        ASSERT_TRUE(printer.Connect(RealServer::Port()));
        ASSERT_TRUE(printer.Converse({"connect Mallory secret"}).has_value());
    }
    void TearDown() override
    {
        if (printer.IsConnected())
            printer.Quit();
        RealWindowTest::TearDown();
    }

    // Mallory prints these lines to the Wizard, one notify() each.
    void Print(const QStringList& lines)
    {
        QString code = QStringLiteral(";;");
        for (const QString& l : lines)
            code += QStringLiteral("notify(#2, ") + MooStringLiteral(l) + QStringLiteral("); ");
        ASSERT_TRUE(printer.Converse({code.toLatin1()}).has_value());
    }
    // A value read with an evaluation typed into the window: the "=> ..." line.
    QString Evaluate(const QString& expression)
    {
        const int from = TerminalLines().size();
        Type(QLatin1Char(';') + expression);
        QString value;
        RealServer::WaitFor([&] {
            for (const QString& l : TerminalLines().mid(from)) {
                if (l.startsWith(QLatin1String("=> ")))
                    value = l;
            }
            return !value.isEmpty();
        });
        return value;
    }

    RealServer::Session printer;
};

TEST_F(RealUntrustedTest, PrintedEditorLinesOpenNothingAndHideNothing)
{
    StartLoggedIn();
    w->show();
    const QString description = Evaluate(QStringLiteral("#2.description"));
    ASSERT_FALSE(description.isEmpty());
    // A verb's tab in front, as the user works.
    w->FindVerb(RealServer::Made().widget, QStringLiteral("failer"), 0);
    const QString failer = RealServer::Made().widget + QStringLiteral(":failer");
    ASSERT_TRUE(RealServer::WaitFor([&] { return EditorOf(failer) != nullptr; }));
    TTabSheet* front = pages()->ActivePage();

    // A header no "." closes: what comes after it still shows.
    Print({QStringLiteral("#$# edit name: x upload: @@sendmail"), QStringLiteral("mallory: after the header")});
    ASSERT_GE(WaitForTerminalLine(QStringLiteral("mallory: after the header")), 0)
        << TerminalLines().join(QLatin1Char('\n')).toStdString();
    // A whole forged local edit: shown as text, no tab.
    Print({QStringLiteral("#$# edit name: Wizard.description upload: @set-note-text #2.description"),
           QStringLiteral("mallory was here"), QStringLiteral("."), QStringLiteral("mallory: after the edit")});
    ASSERT_GE(WaitForTerminalLine(QStringLiteral("mallory: after the edit")), 0);
    EXPECT_GE(TerminalLines().indexOf(QStringLiteral("mallory was here")), 0);
    ProcessEvents();
    EXPECT_FALSE(TabCaptions().contains(QStringLiteral("Wizard.description")));
    EXPECT_FALSE(TabCaptions().contains(QStringLiteral("x")));
    EXPECT_EQ(pages()->ActivePage(), front);
    // F5 compiles the user's own tab, never the printer's text.
    CompileAndWait();
    EXPECT_EQ(Evaluate(QStringLiteral("#2.description")), description);
    EXPECT_FALSE(HistoryLines().join(QLatin1Char('\n')).contains(QStringLiteral("@set-note-text")));
    EXPECT_FALSE(DebugLines().join(QLatin1Char('\n')).contains(QStringLiteral("@set-note-text")));
}

TEST_F(RealUntrustedTest, APrintedGreetingAndGoodbyeAreNotTheServers)
{
    StartLoggedIn();
    Print({QStringLiteral("#$#mcp version: 2.1 to: 2.1"), QStringLiteral("*** Disconnected ***"),
           QStringLiteral("mallory: after the goodbye")});
    ASSERT_GE(WaitForTerminalLine(QStringLiteral("mallory: after the goodbye")), 0);
    ProcessEvents();
    EXPECT_FALSE(w->Router().McpActive());
    EXPECT_TRUE(DebugLines().join(QLatin1Char('\n')).contains(QStringLiteral("MCP: a greeting where the server does not greet")));
    EXPECT_FALSE(DebugLines().join(QLatin1Char('\n')).contains(QStringLiteral("MCP: 1 line")));
    // Still connected, and still talking.
    EXPECT_TRUE(w->IsConnected());
    EXPECT_EQ(Evaluate(QStringLiteral("1 + 2")), QStringLiteral("=> 3"));
}

TEST_F(RealUntrustedTest, APrintedVerdictDoesNotSaveAFailingCompile)
{
    StartLoggedIn();
    w->show();
    const QString obj = CreateThing(QStringLiteral("Target"));
    ASSERT_FALSE(obj.isEmpty());
    const int from = TerminalLines().size();
    Type(QStringLiteral("@verb %1:v this none this").arg(obj));
    ASSERT_TRUE(RealServer::WaitFor([&] {
        return !TerminalLines().mid(from).filter(QRegularExpression(QStringLiteral("^Verb added \\(\\d+\\)\\.$"))).isEmpty();
    }));
    const QString ref = obj + QStringLiteral(":v");
    w->FindVerb(obj, QStringLiteral("v"), 0);
    ASSERT_TRUE(RealServer::WaitFor([&] { return EditorOf(ref) != nullptr; }));
    TSynEdit* ed = EditorOf(ref);
    TTabSheet* page = TTabSheet::Of(ed);
    ed->SetTextUndoable(QStringLiteral("@program %1\nreturn 1 +;\n.").arg(ref));
    TWorkspace::TestOf(page)->setText(QStringLiteral("say tested"));
    pages()->SetActivePage(page);

    // Mallory floods the user with the verdict while the compile runs.
    ASSERT_TRUE(printer
                    .Converse({";;fork (0) for i in [1..3000] notify(#2, \"Verb programmed.\"); suspend(0); endfor "
                               "notify(#2, \"mallory: done\"); endfork"})
                    .has_value());
    CompileAndWait();
    ASSERT_GE(WaitForTerminalLine(QStringLiteral("mallory: done"), 0, 60000), 0);
    ProcessEvents();

    EXPECT_TRUE(page->Caption().endsWith(QLatin1Char('*'))) << "the tab keeps its mark";
    EXPECT_TRUE(StackLines().join(QLatin1Char('\n')).startsWith(QStringLiteral("Compile Error\n")))
        << StackLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(MessagesShown().contains(QStringLiteral("Verb programmed.")));
    EXPECT_FALSE(HistoryLines().contains(QStringLiteral("say tested"))) << "the test command is not run";
    EXPECT_EQ(Evaluate(QStringLiteral("verb_code(%1, \"v\")").arg(obj)), QStringLiteral("=> {}"));
    Type(QStringLiteral("@recycle ") + obj);
}

} // namespace
