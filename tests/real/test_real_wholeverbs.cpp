// Against the real server: a day's work is not lost. A long verb, one whose
// code holds the old marker text, fetched whole and compiled back unchanged;
// a compile of a removed verb says so; F5 without a connection sends nothing.
#include <QAction>
#include <QCheckBox>
#include <QRegularExpression>

#include "PageControl.h"
#include "RealWindowTest.h"
#include "SynEdit.h"
#include "TerminalPane.h"

namespace {

// The helpers drive the real server through the window: Type sends a line as the user would, and
// each wait looks only at terminal lines added after the count taken before sending.
class RealWholeVerbsTest : public RealWindowTest {
protected:
    QString Widget() const { return RealServer::Made().widget; }

    // An evaluation of the user's, and the value line it prints.
    QString Eval(const QString& expr)
    {
        // Searching from the line count before typing keeps an "=> " line left by an earlier
        // evaluation from being taken as this one's value.
        const int from = TerminalLines().size();
        Type(QLatin1Char(';') + expr);
        QString value;
        RealServer::WaitFor([&] {
            for (const QString& l : TerminalLines().mid(from)) {
                if (l.startsWith(QLatin1String("=> "))) {
                    value = l;
                    return true;
                }
            }
            return false;
        });
        // If the wait times out, the value stays empty, so a caller comparing it with an expected
        // "=> ..." line fails instead of waiting on.
        return value;
    }
    // A fingerprint of the verb's code as the server holds it.
    QString CodeHash(const QString& verb)
    {
        // The hash covers the literal form of the whole code list, so two replies are equal only
        // if every line, and the line count, are the same.
        return Eval(QStringLiteral("string_hash(toliteral(verb_code(%1, \"%2\")))").arg(Widget(), verb));
    }
    // A command of the user's, and the server's answer line that contains text.
    void Run(const QString& command, const QString& text)
    {
        const int from = TerminalLines().size();
        Type(command);
        ASSERT_TRUE(RealServer::WaitFor([&] { return !TerminalLines().mid(from).filter(text).isEmpty(); }))
            << command.toStdString() << "\n" << TerminalLines().mid(from).join(QLatin1Char('\n')).toStdString();
    }
    // The verb is added with "this none this" arguments, and the helper waits for the server's
    // "Verb added" reply.
    void MakeVerb(const QString& verb)
    {
        Run(QStringLiteral("@verb %1:%2 this none this").arg(Widget(), verb), QStringLiteral("Verb added"));
    }
    TSynEdit* FetchAndWait(const QString& verb)
    {
        w->FindVerb(Widget(), verb, 0);
        const QString caption = Widget() + QLatin1Char(':') + verb;
        // The wait's result is not checked here; a tab that never opens gives a null return, which
        // every caller asserts on.
        RealServer::WaitFor([&] { return EditorOf(caption) != nullptr; });
        ProcessEvents();
        return EditorOf(caption);
    }
};

TEST_F(RealWholeVerbsTest, ALongVerbAndOneHoldingTheMarkerComeWholeAndF5LeavesThemUnchanged)
{
    StartLoggedIn();
    w->show();
    MakeVerb(QStringLiteral("huge"));
    // Eval puts one more ";" in front, so the line sent begins with two. The list is "x = 0;",
    // then 5999 increments, then "return x;", which is 6001 lines. set_verb_code's success value
    // prints as "=> {}".
    ASSERT_EQ(Eval(QStringLiteral(";c = {\"x = 0;\"}; for i in [1..5999] c = {@c, \"x = x + 1;\"}; endfor "
                                  "c = {@c, \"return x;\"}; return set_verb_code(%1, \"huge\", c);")
                       .arg(Widget())),
              QStringLiteral("=> {}"));
    MakeVerb(QStringLiteral("marker"));
    // The marker verb's first line is the same player:tell of "***finished***" that ends listings,
    // so a fetch that stopped at that text would lose the line and everything after it.
    ASSERT_EQ(Eval(QStringLiteral(";return set_verb_code(%1, \"marker\", {\"player:tell(\\\"***finished***\\\");\", "
                                  "\"return 1;\"});")
                       .arg(Widget())),
              QStringLiteral("=> {}"));

    struct Case {
        const char* verb;
        int codeLines;
    } cases[] = {{"huge", 6001}, {"marker", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb);
        const QString verb = QString::fromLatin1(c.verb);
        const QString before = CodeHash(verb);
        // A timed-out Eval returns an empty string, which fails here before the fetch starts.
        ASSERT_TRUE(before.startsWith(QLatin1String("=> \"")));
        TSynEdit* ed = FetchAndWait(verb);
        ASSERT_NE(ed, nullptr);
        // The header, every code line, the ".".
        EXPECT_EQ(ed->LineCount(), c.codeLines + 2);
        EXPECT_EQ(ed->Line(c.codeLines), verb == QLatin1String("huge") ? QStringLiteral("return x;") : QStringLiteral("return 1;"));
        EXPECT_FALSE(ed->Modified());
        CompileAndWait();
        EXPECT_TRUE(DebugLines().contains(QStringLiteral("Compiled OK.")));
        // An unchanged hash shows the compile uploaded the code exactly as it was fetched.
        EXPECT_EQ(CodeHash(verb), before);
    }
    // The count is read on the server after the upload, so all 6001 lines are still stored there.
    EXPECT_EQ(Eval(QStringLiteral("length(verb_code(%1, \"huge\"))").arg(Widget())), QStringLiteral("=> 6001"));
}

TEST_F(RealWholeVerbsTest, ACompileOfARemovedVerbSaysSoAndTracebacksAreFollowedAfterIt)
{
    StartLoggedIn();
    w->show();
    MakeVerb(QStringLiteral("extra"));
    TSynEdit* ed = FetchAndWait(QStringLiteral("extra"));
    ASSERT_NE(ed, nullptr);
    // Meanwhile the verb goes.
    Run(QStringLiteral("@rmverb %1:extra").arg(Widget()), QStringLiteral("removed"));
    // Replacing the text marks the tab modified, so the compile has changed code to send for a
    // verb that no longer exists.
    ed->SetTextWhole(QStringLiteral("@program %1:extra\nreturn 2;\n.").arg(Widget()));
    ASSERT_TRUE(ed->Modified());
    // The compile acts on the tab in front, so the edited one is brought forward first.
    pages()->SetActivePage(TTabSheet::Of(ed));
    CompileAndWait();
    EXPECT_EQ(MessagesShown().last(),
              QStringLiteral("Verb code ignored.\r\nThat object does not have that verb definition."));
    EXPECT_EQ(StackLines(), (QStringList{"Compile Error", "That object does not have that verb definition."}));
    // A rejected compile leaves the modified mark, so the user's edit is not shown as saved.
    EXPECT_TRUE(ed->Modified());

    // The next traceback is followed.
    const int tb = TerminalLines().size();
    Type(QStringLiteral(";%1:failer()").arg(Widget()));
    ASSERT_GE(WaitForTerminalLine(QStringLiteral("(End of traceback)"), tb), 0);
    ProcessEvents();
    // Index 2 is the first frame, after the heading and the error line.
    EXPECT_EQ(StackLines().value(2), Widget() + QStringLiteral(":failer, line 3"));
}

TEST_F(RealWholeVerbsTest, F5WhileDisconnectedSendsNothing)
{
    StartLoggedIn();
    w->show();
    const QString before = CodeHash(QStringLiteral("failer"));
    TSynEdit* ed = FetchAndWait(QStringLiteral("failer"));
    ASSERT_NE(ed, nullptr);
    ed->SetTextWhole(QStringLiteral("@program %1:failer\nreturn 0;\n.").arg(Widget()));
    // The click toggles the connection off, since the test is logged in at this point.
    connectBox()->click();
    ASSERT_TRUE(RealServer::WaitFor([&] { return !w->IsConnected(); }));
    // If the counter is the same after the trigger, F5 wrote no bytes while disconnected.
    const qint64 sent = rw->bytesSent;
    compileAction()->trigger();
    EXPECT_EQ(rw->bytesSent, sent);
    // No verdict is owed, so no later server reply would be taken as this compile's result.
    EXPECT_EQ(w->Router().OwedVerdicts(), 0);
    terminal()->WriteNow();
    EXPECT_TRUE(terminal()->toPlainText().contains(QStringLiteral("Not compiled, not connected: ")));

    // Back on the server: nothing of it arrives, the tab keeps its mark.
    const qsizetype logins = TerminalLines().filter(QStringLiteral("*** Connected ***")).size();
    connectBox()->click();
    ASSERT_TRUE(RealServer::WaitFor([&] { return w->IsConnected(); }));
    TickSecond(); // the login
    ASSERT_TRUE(RealServer::WaitFor([&] {
        return TerminalLines().filter(QStringLiteral("*** Connected ***")).size() > logins;
    })) << TerminalLines().mid(TerminalLines().size() - 12).join(QLatin1Char('\n')).toStdString();
    // The server's code hash matches the one taken before the edit, so nothing from the
    // disconnected F5 was queued and sent after reconnecting.
    EXPECT_EQ(CodeHash(QStringLiteral("failer")), before);
    EXPECT_TRUE(ed->Modified());
}

} // namespace
