// LambdaCore's own editor sending its text to the client (@edit-o +local):
// @edit of a verb and of a property open tabs, and F5 stores the change.
#include <QTest>

#include "RealWindowTest.h"
#include "SynEdit.h"
#include "TerminalPane.h"

namespace {

class RealServerEditTest : public RealWindowTest {
protected:
    // The reply line to a command that starts with prefix (or another of the
    // prefixes separated by "|"), waiting for it.
    QString Ask(const QString& command, const QString& prefix)
    {
        const int from = TerminalLines().size();
        Type(command);
        QString found;
        RealServer::WaitFor([&] {
            const QStringList lines = TerminalLines().mid(from);
            for (const QString& l : lines)
                for (const QString& p : prefix.split(QLatin1Char('|')))
                    if (l.startsWith(p)) {
                        found = l;
                        return true;
                    }
            return false;
        });
        return found;
    }
    TSynEdit* WaitForTab(const QString& caption)
    {
        RealServer::WaitFor([&] {
            ProcessEvents();
            return TabCaptions().contains(caption);
        });
        return EditorOf(caption);
    }
};

TEST_F(RealServerEditTest, AtEditOfAVerbAndOfAPropertyOpenTabsWhoseF5StoresTheChange)
{
    StartLoggedIn();
    // An object of its own: the suite's Widget keeps the verbs other tests count.
    const QString widget = CreateThing(QStringLiteral("Edited"));
    ASSERT_FALSE(widget.isEmpty()) << TerminalLines().join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(Ask(QStringLiteral("@edit-o +local"), QStringLiteral("+local |No change.")).isEmpty())
        << TerminalLines().join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(Ask(QStringLiteral("@verb %1:edited this none this").arg(widget), QStringLiteral("Verb added")).isEmpty());

    // A verb: the same tab a fetch opens, and F5 compiles it.
    Type(QStringLiteral("@edit %1:edited").arg(widget));
    TSynEdit* verb = WaitForTab(widget + QStringLiteral(":edited"));
    ASSERT_TRUE(verb) << TerminalLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(terminal()->toPlainText().contains(QStringLiteral("#$# edit")));
    EXPECT_EQ(verb->Text().section(QLatin1Char('\n'), 0, 0), QStringLiteral("@program %1:edited").arg(widget));
    verb->SetTextUndoable(QStringLiteral("@program %1:edited\n\"edited here\";\nreturn 42;\n.").arg(widget));
    CompileAndWait();
    EXPECT_TRUE(DebugLines().contains(QStringLiteral("Verb programmed."))) << DebugLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Ask(QStringLiteral(";verb_code(%1, \"edited\")").arg(widget), QStringLiteral("=> ")),
              QStringLiteral("=> {\"\\\"edited here\\\";\", \"return 42;\"}"));

    // A property: its own tab; F5 sends LambdaCore's own command back.
    Type(QStringLiteral("@edit %1.description").arg(widget));
    TSynEdit* desc = WaitForTab(QStringLiteral("Edited.description"));
    ASSERT_TRUE(desc) << TerminalLines().join(QLatin1Char('\n')).toStdString();
    desc->SetTextUndoable(QStringLiteral("A widget, edited \"locally\"."));
    compileAction()->trigger();
    ASSERT_TRUE(RealServer::WaitFor([&] {
        ProcessEvents();
        return DebugLines().join(QLatin1Char('\n')).contains(QStringLiteral("Set description property"));
    })) << DebugLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(TWorkspace::IsModified(TTabSheet::Of(desc)));
    EXPECT_EQ(Ask(QStringLiteral(";%1.description").arg(widget), QStringLiteral("=> ")),
              QStringLiteral("=> \"A widget, edited \\\"locally\\\".\""));
    Type(QStringLiteral("@edit-o -local"));
}

} // namespace
