// The Objects page against the real server: an object browsed (ancestry,
// inherited properties and verbs), and property values set from their tabs
// and read back exactly.
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "ObjectBrowser.h"
#include "RealWindowTest.h"
#include "SynEdit.h"

namespace {

class RealObjectsTest : public RealWindowTest {
protected:
    TObjectBrowser* Browser() const { return w->findChild<TObjectBrowser*>(QStringLiteral("objectBrowser")); }
    // Browses obj from the page's own field and button; waits for the answer.
    bool Browse(const QString& obj)
    {
        const int queries = w->Router().OwedObjectQueries();
        Browser()->findChild<QLineEdit*>(QStringLiteral("edObject"))->setText(obj);
        Browser()->findChild<QPushButton*>(QStringLiteral("btnBrowse"))->click();
        if (w->Router().OwedObjectQueries() != queries + 1)
            return false;
        return RealServer::WaitFor([&] { return w->Router().OwedObjectQueries() == queries; });
    }
    QString Ask(const QString& command)
    {
        const int from = TerminalLines().size();
        Type(command);
        QString found;
        RealServer::WaitFor([&] {
            for (const QString& l : TerminalLines().mid(from))
                if (l.startsWith(QLatin1String("=> ")) || l.contains(QLatin1String("error"))) {
                    EXPECT_FALSE(l.startsWith(QLatin1String("=> {\"tw-"))) << "the page's own replies stay out of the terminal";
                    found = l;
                    return true;
                }
            return false;
        });
        return found;
    }
    const ObjectBrowse::PropertyRow* Property(const QString& name) const
    {
        for (const ObjectBrowse::PropertyRow& p : Browser()->Description().properties)
            if (p.name == name)
                return &p;
        return nullptr;
    }
    // Opens a property's tab as a double-click does, replaces its text, F5,
    // and waits for the server's answer.
    void SetFromTab(const QString& name, const QString& text)
    {
        emit Browser()->PropertyOpenRequested(Browser()->Description().number, name);
        ProcessEvents();
        TSynEdit* ed = EditorOf(QStringLiteral("#%1.%2").arg(Browser()->Description().number).arg(name));
        ASSERT_TRUE(ed) << TabCaptions().join(QLatin1Char(',')).toStdString();
        ed->SetTextUndoable(text);
        compileAction()->trigger();
        ASSERT_TRUE(RealServer::WaitFor([&] {
            ProcessEvents();
            return !TWorkspace::IsModified(TTabSheet::Of(ed));
        })) << MessagesShown().join(QLatin1Char('\n')).toStdString();
    }
};

TEST_F(RealObjectsTest, TheWidgetIsBrowsedWithItsAncestryAndWhatItInherits)
{
    const QString widget = RealServer::Made().widget;
    StartLoggedIn();
    ASSERT_TRUE(Browse(widget));
    const ObjectBrowse::ObjectDescription& d = Browser()->Description();
    ASSERT_TRUE(d.ok()) << d.error.toStdString();
    EXPECT_EQ(QStringLiteral("#%1").arg(d.number), widget);
    EXPECT_EQ(d.name, QStringLiteral("Widget"));
    // LambdaCore: the generic thing, then the root class.
    ASSERT_GE(d.ancestry.size(), 2u);
    EXPECT_EQ(d.ancestry.front().number, 5);
    EXPECT_EQ(d.ancestry.back().number, 1);
    QStringList own;
    for (const ObjectBrowse::VerbRow& v : d.verbs)
        if (QStringLiteral("#%1").arg(v.definedOn) == widget)
            own << v.names;
    for (const char* verb : {"failer", "caller", "kaboom"})
        EXPECT_TRUE(own.contains(QString::fromLatin1(verb))) << verb << " in " << own.join(QLatin1Char(',')).toStdString();
    const ObjectBrowse::PropertyRow* description = Property(QStringLiteral("description"));
    ASSERT_TRUE(description);
    EXPECT_NE(QStringLiteral("#%1").arg(description->definedOn), widget) << "inherited, not the widget's own";
    // The page shows it: the verbs and properties in its lists.
    EXPECT_GE(Browser()->findChild<QTreeWidget*>(QStringLiteral("lvObjectVerbs"))->topLevelItemCount(), 3);
    EXPECT_GE(Browser()->findChild<QTreeWidget*>(QStringLiteral("lvObjectProperties"))->topLevelItemCount(), 1);

    // A name the server can match, and one it cannot.
    ASSERT_TRUE(Browse(QStringLiteral("$thing")));
    EXPECT_EQ(Browser()->Description().number, 5);
    ASSERT_TRUE(Browse(QStringLiteral("no such \"thing\"")));
}

TEST_F(RealObjectsTest, APropertySetFromItsTabReadsBackExactly)
{
    StartLoggedIn();
    const QString widget = CreateThing(QStringLiteral("Holder"));
    ASSERT_FALSE(widget.isEmpty()) << TerminalLines().join(QLatin1Char('\n')).toStdString();
    Ask(QStringLiteral(";add_property(%1, \"tw_lines\", {\"one\"}, {player, \"rw\"})").arg(widget));
    Ask(QStringLiteral(";add_property(%1, \"tw_value\", 0, {player, \"rw\"})").arg(widget));
    ASSERT_TRUE(Browse(widget));
    ASSERT_TRUE(Property(QStringLiteral("tw_lines")));

    // A list of strings: one line each, quotes and backslashes as typed.
    SetFromTab(QStringLiteral("tw_lines"), QStringLiteral("say \"hi\"\nC:\\path\\file\n"));
    EXPECT_EQ(Ask(QStringLiteral(";%1.tw_lines").arg(widget)),
              QStringLiteral("=> {\"say \\\"hi\\\"\", \"C:\\\\path\\\\file\", \"\"}"));

    // Anything else as a MOO literal, nested lists included.
    SetFromTab(QStringLiteral("tw_value"), QStringLiteral("{\"q\\\"uote\", {1, 2.5, #3, E_PERM}, \"b\\\\s\", {}}"));
    EXPECT_EQ(Ask(QStringLiteral(";toliteral(%1.tw_value)").arg(widget)),
              QStringLiteral("=> \"{\\\"q\\\\\\\"uote\\\", {1, 2.5, #3, E_PERM}, \\\"b\\\\\\\\s\\\", {}}\""));
    // The page shows the value set.
    ASSERT_TRUE(RealServer::WaitFor([&] { return w->Router().OwedObjectQueries() == 0; }));
    const ObjectBrowse::PropertyRow* value = Property(QStringLiteral("tw_value"));
    ASSERT_TRUE(value);
    EXPECT_EQ(ToMooLiteral(value->value), QStringLiteral("{\"q\\\"uote\", {1, 2.5, #3, E_PERM}, \"b\\\\s\", {}}"));

    // Text that is no MOO value is refused before anything goes out.
    emit Browser()->PropertyOpenRequested(Browser()->Description().number, QStringLiteral("tw_value"));
    ProcessEvents();
    TSynEdit* ed = EditorOf(QStringLiteral("%1.tw_value").arg(widget));
    ASSERT_TRUE(ed);
    ed->SetTextUndoable(QStringLiteral("{1, 2; player:tell(\"x\")}"));
    const qint64 sent = rw->bytesSent;
    compileAction()->trigger();
    ProcessEvents();
    EXPECT_EQ(rw->bytesSent, sent);
    EXPECT_FALSE(MessagesShown().isEmpty());
}

} // namespace
