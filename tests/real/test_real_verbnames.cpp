// Against the real server: verbs with unusual names ("*", "pu*sh" beside
// "p*ut", q"uote after "*", the three names "a b c") are listed as their
// names, open as themselves, and F5 programs each one and no other.
#include <QAction>

#include "MooValue.h"
#include "PageControl.h"
#include "RealWindowTest.h"
#include "SynEdit.h"
#include "TerminalPane.h"

namespace {

class RealVerbNamesTest : public RealWindowTest {
protected:
    // An evaluation of the user's, and the value it prints.
    std::optional<MooValue> Eval(const QString& expr)
    {
        const int from = TerminalLines().size();
        Type(QLatin1Char(';') + expr);
        std::optional<MooValue> value;
        RealServer::WaitFor([&] {
            for (const QString& l : TerminalLines().mid(from)) {
                if (l.startsWith(QLatin1String("=> "))) {
                    value = ReadEvalReply(l);
                    return true;
                }
            }
            return false;
        });
        return value;
    }
    // A command of the user's, and the server's answer line that contains text.
    void Run(const QString& command, const QString& text)
    {
        const int from = TerminalLines().size();
        Type(command);
        ASSERT_TRUE(RealServer::WaitFor([&] { return !TerminalLines().mid(from).filter(text).isEmpty(); }))
            << command.toStdString() << "\n" << TerminalLines().mid(from).join(QLatin1Char('\n')).toStdString();
    }
    // The code of every verb of the objects, by "#N:names", as the server holds it.
    QMap<QString, QStringList> Codes(const QStringList& objects)
    {
        QMap<QString, QStringList> out;
        for (const QString& obj : objects) {
            const std::optional<MooValue> names = Eval(QStringLiteral("verbs(%1)").arg(obj));
            EXPECT_TRUE(names && names->IsList()) << obj.toStdString();
            if (!names || !names->IsList())
                continue;
            // By place: a name would reach the first verb that answers to it.
            for (size_t i = 0; i < names->AsList().size(); ++i) {
                const std::optional<MooValue> code = Eval(QStringLiteral("verb_code(%1, %2)").arg(obj).arg(i + 1));
                QStringList lines;
                if (code)
                    for (const MooValue& l : code->AsList())
                        lines << l.AsStr();
                out.insert(obj + QLatin1Char(':') + names->AsList().at(i).AsStr(), lines);
            }
        }
        return out;
    }
    QStringList RowVerbs(const QString& obj) const
    {
        QStringList out;
        for (int i = 0; i < verbList()->topLevelItemCount(); ++i)
            if (verbList()->topLevelItem(i)->text(0) == obj)
                out << verbList()->topLevelItem(i)->text(2);
        out.sort();
        return out;
    }
    void GetVerbs(const QString& obj)
    {
        Answer_(Ok({obj}));
        verbsAction()->trigger();
        ProcessEvents();
        ASSERT_TRUE(RealServer::WaitFor([&] {
            TickSecond();
            ProcessEvents();
            return w->Stream().Queued().isEmpty() && w->Router().OwedReplies() == 0 && !RowVerbs(obj).isEmpty();
        }));
    }
};

TEST_F(RealVerbNamesTest, EachOpensAsItselfAndF5ProgramsItAlone)
{
    StartLoggedIn();
    w->show();
    const QString pusher = CreateThing(QStringLiteral("Pusher"));
    const QString starry = CreateThing(QStringLiteral("Starry"));
    ASSERT_FALSE(pusher.isEmpty());
    ASSERT_FALSE(starry.isEmpty());
    // As a programmer makes them; "*" first, so that it answers to every name after it.
    Run(QStringLiteral("@verb %1:pu*sh this none this").arg(pusher), QStringLiteral("Verb added (1)."));
    Run(QStringLiteral("@verb %1:p*ut this none this").arg(pusher), QStringLiteral("Verb added (2)."));
    Run(QStringLiteral("@verb %1:* this none this").arg(starry), QStringLiteral("Verb added (1)."));
    Run(QStringLiteral("@verb %1:q\\\"uote this none this").arg(starry), QStringLiteral("Verb added (2)."));
    Run(QStringLiteral("@verb %1:\"a b c\" this none this").arg(starry), QStringLiteral("Verb added (3)."));
    for (const auto& [obj, n, code] : {std::tuple{pusher, 1, "push"}, std::tuple{pusher, 2, "put"},
                                       std::tuple{starry, 1, "star"}, std::tuple{starry, 2, "quote"},
                                       std::tuple{starry, 3, "abc"}}) {
        const std::optional<MooValue> set = Eval(
            QStringLiteral("set_verb_code(%1, %2, {\"return \\\"%3\\\";\"})").arg(obj).arg(n).arg(QLatin1String(code)));
        ASSERT_TRUE(set && set->IsList() && set->AsList().empty());
    }

    // Listed as their names.
    GetVerbs(pusher);
    GetVerbs(starry);
    EXPECT_EQ(RowVerbs(pusher), (QStringList{"p*ut", "pu*sh"}));
    EXPECT_EQ(RowVerbs(starry), (QStringList{"*", "a b c", "q\"uote"}));

    struct Case {
        QString obj;
        const char* names;
        const char* header;
        const char* programming; // LambdaCore names the verb it programs, and its place
    } cases[] = {
        {pusher, "pu*sh", "pu*sh", "Pusher:pu*sh(1)"},
        {pusher, "p*ut", "p*ut", "Pusher:p*ut(2)"},
        {starry, "*", "*", "Starry:*(1)"},
        {starry, "q\"uote", "\"q\\\"uote\" (2)", "Starry:q\"uote(2)"},
        {starry, "a b c", "a (3)", "Starry:a b c(3)"},
    };
    for (const Case& c : cases) {
        const QString names = QString::fromUtf8(c.names);
        SCOPED_TRACE(names.toStdString());
        const QMap<QString, QStringList> before = Codes({pusher, starry});
        ASSERT_EQ(before.size(), 5);

        // Opened from its row: its own code under its own header.
        QTreeWidgetItem* row = RowOf(c.obj, names);
        ASSERT_NE(row, nullptr);
        pages()->SetActivePage(verbsPage());
        verbList()->clearSelection();
        row->setSelected(true);
        verbList()->setCurrentItem(row);
        w->OpenSelectedVerb(verbList());
        ASSERT_TRUE(RealServer::WaitFor([&] {
            ProcessEvents();
            return w->Router().OwedFetches() == 0 && pages()->ActivePage()->Tag >= 1;
        }));
        TTabSheet* page = pages()->ActivePage();
        TSynEdit* ed = EditorOf(page);
        const QString header = QStringLiteral("@program ") + c.obj + QLatin1Char(':') + QString::fromUtf8(c.header);
        EXPECT_EQ(ed->Lines(), QStringList{header} + before.value(c.obj + QLatin1Char(':') + names) + QStringList{"."});

        // Changed in its tab and compiled with F5.
        const QString code = QStringLiteral("return \"%1 changed\";").arg(before.value(c.obj + QLatin1Char(':') + names).value(0).mid(8).chopped(2));
        ed->SetTextUndoable(header + QLatin1Char('\n') + code + QStringLiteral("\n."));
        const qsizetype asked = dialogs.size();
        const int from = TerminalLines().size();
        CompileAndWait();
        EXPECT_GE(WaitForTerminalLine(QStringLiteral("Now programming %1.").arg(QString::fromUtf8(c.programming)), from), 0);
        EXPECT_TRUE(DebugLines().contains(QStringLiteral("Compiled OK."))) << DebugLines().join(QLatin1Char('\n')).toStdString();
        for (qsizetype i = asked; i < dialogs.size(); ++i)
            EXPECT_NE(dialogs.at(i).kind, DialogRequest::Conflict) << dialogs.at(i).text.toStdString();
        EXPECT_FALSE(ed->Modified());

        // That verb holds the new code, every other one its old code.
        QMap<QString, QStringList> expected = before;
        expected[c.obj + QLatin1Char(':') + names] = QStringList{code};
        EXPECT_EQ(Codes({pusher, starry}), expected);
    }
}

} // namespace
