// The verb workflow against the real server: Get Verbs with the object's name,
// fetches (own, inherited, undefined, two at once), New Verb and a refetch of
// an open tab.
#include <QAction>
#include <QLineEdit>
#include <QRegularExpression>

#include "ListView.h"
#include "PageControl.h"
#include "RealWindowTest.h"
#include "SynEdit.h"

namespace {

const QString kMarker = QStringLiteral(";player:tell(\"***finished***\")");

class RealVerbsTest : public RealWindowTest {
protected:
    // A $thing of this test's own, made over a plain connection before the window logs in.
    static QString MakeThing(const QString& name)
    {
        RealServer::Session s;
        if (!s.Connect(RealServer::Port()) || !s.Login())
            return {};
        const std::optional<QStringList> made = s.Converse({"@create $thing named " + name.toLatin1()});
        s.Quit();
        if (!made)
            return {};
        static const QRegularExpression number(QStringLiteral("with object number (#\\d+) "));
        const QRegularExpressionMatch m = number.match(made->value(0));
        return m.hasMatch() ? m.captured(1) : QString();
    }

    // Waits until no reply of the kind is owed any more.
    bool WaitDone(Reader reader)
    {
        return RealServer::WaitFor([&] { return Reading() != reader; });
    }
    // Waits until every fetch has its reply.
    bool WaitFetched()
    {
        return RealServer::WaitFor([&] { return w->Router().OwedFetches() == 0; });
    }
    // The queued name queries leave, one a tick, and their replies are read.
    void AnswerNames()
    {
        for (int i = 0; i < 20 && (!w->Stream().Queued().isEmpty() || w->Router().PendingNameQueries() > 0); ++i) {
            const int pending = w->Router().PendingNameQueries();
            TickSecond();
            if (pending > 0)
                RealServer::WaitFor([&] { return w->Router().PendingNameQueries() < pending; }, 5000);
        }
    }
    void Fetch(const QString& obj, const QString& verb)
    {
        w->FindVerb(obj, verb, 0);
        ASSERT_TRUE(WaitFetched()) << TerminalLines().join(QLatin1Char('\n')).toStdString();
        ProcessEvents();
    }
};

TEST_F(RealVerbsTest, GetVerbsListsTheWidgetsVerbsUnderItsName)
{
    const QString widget = RealServer::Made().widget;
    StartLoggedIn();
    Answer_(Ok({widget}));
    verbsAction()->trigger();
    ProcessEvents();
    TickSecond();
    ASSERT_TRUE(WaitDone(Reader::Verbs)) << TerminalLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(MessagesShown().isEmpty());
    for (const char* verb : {"caller", "failer", "kaboom"})
        EXPECT_TRUE(w->Router().Verbs().Contains(widget + QLatin1Char(':') + QLatin1String(verb))) << verb;
    EXPECT_EQ(verbList()->topLevelItemCount(), 3);
    AnswerNames();
    EXPECT_EQ(w->Router().Names().Value(widget), QStringLiteral("Widget"));
    ASSERT_NE(RowOf(widget, QStringLiteral("failer")), nullptr);
    EXPECT_EQ(RowOf(widget, QStringLiteral("failer"))->text(1), QStringLiteral("Widget"));
    EXPECT_EQ(Reading(), Reader::Resting);

    // An object that does not exist: the error box with the server's line.
    Answer_(Ok({QStringLiteral("#99999")}));
    verbsAction()->trigger();
    ProcessEvents();
    TickSecond();
    ASSERT_TRUE(WaitDone(Reader::Verbs));
    ProcessEvents();
    EXPECT_EQ(MessagesShown(), QStringList{QStringLiteral("Verb not found.\r\n#99999 does not exist.")});
    EXPECT_EQ(verbList()->topLevelItemCount(), 3);
}

TEST_F(RealVerbsTest, FetchesOwnInheritedAndUndefinedVerbs)
{
    const QString widget = RealServer::Made().widget;
    StartLoggedIn();
    commandLine()->setText(QStringLiteral("say unfinished"));

    Fetch(widget, QStringLiteral("failer"));
    TSynEdit* failer = EditorOf(widget + QStringLiteral(":failer"));
    ASSERT_NE(failer, nullptr) << TerminalLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(failer->Lines(), (QStringList{QStringLiteral("@program ") + widget + QStringLiteral(":failer"),
                                            QStringLiteral("\"failer: raises E_RANGE on line 3\";"),
                                            QStringLiteral("x = 1;"), QStringLiteral("return {1}[5];"),
                                            QStringLiteral(".")}));
    EXPECT_EQ(commandLine()->text(), QStringLiteral("say unfinished"));
    // The doc string is the Detail of its row.
    ASSERT_NE(RowOf(widget, QStringLiteral("failer")), nullptr);
    EXPECT_EQ(RowOf(widget, QStringLiteral("failer"))->text(3), QStringLiteral("failer: raises E_RANGE on line 3"));

    // Inherited from the root class: the ancestor's verb in its own tab.
    Fetch(widget, QStringLiteral("look_self"));
    TSynEdit* lookSelf = EditorOf(QStringLiteral("#1:look_self"));
    ASSERT_NE(lookSelf, nullptr) << TerminalLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lookSelf->Line(0), QStringLiteral("@program #1:look_self"));
    EXPECT_EQ(lookSelf->Line(1), QStringLiteral("desc = this:description();"));
    EXPECT_EQ(lookSelf->Lines().last(), QStringLiteral("."));

    // Not defined, and no such object: the message, no tab.
    const int tabs = pages()->PageCount();
    Fetch(widget, QStringLiteral("nosuchverb"));
    Fetch(QStringLiteral("#99999"), QStringLiteral("foo"));
    ProcessEvents();
    EXPECT_EQ(pages()->PageCount(), tabs);
    EXPECT_EQ(MessagesShown(), (QStringList{QStringLiteral("Verb not found."),
                                            QStringLiteral("Verb not found.\r\n#99999 does not exist.")}));
    EXPECT_EQ(commandLine()->text(), QStringLiteral("say unfinished"));

    // Names of the objects fetched from.
    AnswerNames();
    EXPECT_EQ(w->Router().Names().Value(widget), QStringLiteral("Widget"));
    EXPECT_EQ(w->Router().Names().Value(QStringLiteral("#1")), QStringLiteral("Root Class"));
}

TEST_F(RealVerbsTest, TwoFetchesAtOnceEachGetTheirOwnVerb)
{
    const QString widget = RealServer::Made().widget;
    StartLoggedIn();
    w->FindVerb(widget, QStringLiteral("failer"), 0);
    w->FindVerb(widget, QStringLiteral("caller"), 2);
    ASSERT_TRUE(WaitFetched()) << TerminalLines().join(QLatin1Char('\n')).toStdString();
    ProcessEvents();
    TSynEdit* failer = EditorOf(widget + QStringLiteral(":failer"));
    TSynEdit* caller = EditorOf(widget + QStringLiteral(":caller"));
    ASSERT_NE(failer, nullptr);
    ASSERT_NE(caller, nullptr);
    EXPECT_EQ(failer->Line(3), QStringLiteral("return {1}[5];"));
    EXPECT_EQ(caller->Lines(), (QStringList{QStringLiteral("@program ") + widget + QStringLiteral(":caller"),
                                            QStringLiteral("\"caller\";"), QStringLiteral("y = this:failer();"),
                                            QStringLiteral("return y;"), QStringLiteral(".")}));
    // The later one in front, on its line.
    EXPECT_EQ(w->CurrentEditor(), caller);
    EXPECT_EQ(ShownLine(caller), QStringLiteral("y = this:failer();"));
}

TEST_F(RealVerbsTest, NewVerbIsCreatedProgrammedAndOpenedThenRefetched)
{
    const QString gizmo = MakeThing(QStringLiteral("Gizmo"));
    ASSERT_FALSE(gizmo.isEmpty());
    StartLoggedIn();
    Answer_(Ok({gizmo + QStringLiteral(":gad*get this none this")}));
    newVerbAction()->trigger();
    ProcessEvents();
    ASSERT_EQ(w->Stream().Queued().size(), 4);
    const int from = TerminalLines().size();
    for (int i = 0; i < 4; ++i)
        TickSecond();
    ASSERT_GE(WaitForTerminalLine(QStringLiteral("Verb programmed."), from), 0)
        << TerminalLines().mid(from).join(QLatin1Char('\n')).toStdString();
    // The fetch waits for two quiet seconds.
    for (int i = 0; i < 10 && w->Stream().HasDeferred(); ++i)
        TickSecond();
    ASSERT_FALSE(w->Stream().HasDeferred());
    // The verb opens under its name, its star kept (LambdaCore's @program takes it out).
    ASSERT_TRUE(RealServer::WaitFor([&] { return EditorOf(gizmo + QStringLiteral(":gad*get")) != nullptr; }))
        << TerminalLines().mid(from).join(QLatin1Char('\n')).toStdString();
    ProcessEvents();
    TSynEdit* ed = EditorOf(gizmo + QStringLiteral(":gad*get"));
    // An empty line 1 with the caret on it, to type the code in.
    EXPECT_EQ(ed->Lines(), (QStringList{QStringLiteral("@program ") + gizmo + QStringLiteral(":gad*get"), QString(),
                                       QLatin1Char('"') + gizmo + QStringLiteral(":gad*get\";"), QStringLiteral(".")}));
    EXPECT_EQ(ed->CaretY(), 2);
    EXPECT_TRUE(MessagesShown().isEmpty());

    // The verb changes on the server; fetching it again replaces the open tab's text.
    const int before = TerminalLines().size();
    Type(QStringLiteral("@program ") + gizmo + QStringLiteral(":gadget"));
    Type(QStringLiteral("return 5;"));
    Type(QStringLiteral("."));
    ASSERT_GE(WaitForTerminalLine(QStringLiteral("Verb programmed."), before), 0);
    const int tabs = pages()->PageCount();
    w->FetchVerb(gizmo, QStringLiteral("gad"));
    ASSERT_TRUE(WaitFetched());
    ProcessEvents();
    EXPECT_EQ(pages()->PageCount(), tabs);
    EXPECT_EQ(ed->Lines(), (QStringList{QStringLiteral("@program ") + gizmo + QStringLiteral(":gad*get"),
                                       QStringLiteral("return 5;"), QStringLiteral(".")}));
    EXPECT_EQ(w->CurrentEditor(), ed);
}

} // namespace
