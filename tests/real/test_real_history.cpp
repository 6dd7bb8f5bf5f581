// Against the real server with a second player: a colleague reprograms a verb
// the window has open; F5 then uploads nothing and asks; Merge brings both
// changes together, Overwrite uploads the tab; every version is in the local
// history, which the git command reads.
#include <QAction>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "PageControl.h"
#include "RealWindowTest.h"
#include "SynEdit.h"
#include "VerbHistory.h"

namespace {

class RealHistoryTest : public RealWindowTest {
protected:
    // An object of the test's own, so the suite's Widget keeps its three verbs.
    static QString& Shared()
    {
        static QString obj;
        return obj;
    }
    static QString Ref() { return Shared() + QStringLiteral(":shared"); }

    // Carol, a second wizard (any wizard may program the Wizard's verbs), made
    // over a connection of the Wizard's own before the window logs in.
    static void MakeColleague()
    {
        if (!Shared().isEmpty())
            return;
        RealServer::Session s;
        ASSERT_TRUE(s.Connect(RealServer::Port()));
        ASSERT_TRUE(s.Login());
        // One evaluation makes Carol a programmer ($prog, for @program and ";"),
        // a wizard, and sets her password: LambdaCore's @programmer and
        // @newpassword ask questions, and answering them from a script failed
        // now and then on ToastStunt.
        const std::optional<QStringList> reply = s.Converse(
            {"@make-player Carol carol@example.com",
             ";;c = $string_utils:match_player(\"Carol\"); chparent(c, $prog); c.programmer = 1; c.wizard = 1; "
             "c.password = crypt(\"secret\"); return c.wizard;",
             "@create $thing named Shared"});
        ASSERT_TRUE(reply.has_value());
        ASSERT_TRUE(reply->contains(QStringLiteral("=> 1"))) << reply->join(QLatin1Char('\n')).toStdString();
        static const QRegularExpression number(QStringLiteral("^You now have Shared with object number (#\\d+) "));
        QString obj;
        for (const QString& l : *reply) {
            if (const QRegularExpressionMatch m = number.match(l); m.hasMatch())
                obj = m.captured(1);
        }
        ASSERT_FALSE(obj.isEmpty()) << reply->join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(s.Converse({"@verb " + obj.toLatin1() + ":shared this none this"}).has_value());
        ASSERT_TRUE(s.Quit());
        Shared() = obj;
    }
    // Carol programs the verb over her own connection.
    static void ColleaguePrograms(const QString& ref, const QStringList& code)
    {
        RealServer::Session s;
        ASSERT_TRUE(s.Connect(RealServer::Port()));
        ASSERT_TRUE(s.Converse({"connect Carol secret"}).has_value());
        QList<QByteArray> upload{"@program " + ref.toLatin1()};
        for (const QString& line : code)
            upload << line.toLatin1();
        upload << ".";
        const std::optional<QStringList> reply = s.Converse(upload);
        ASSERT_TRUE(reply.has_value());
        ASSERT_TRUE(reply->contains(QStringLiteral("Verb programmed."))) << reply->join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(s.Quit());
    }
    // The verb's code as the server holds it, asked in the window's terminal.
    QString ServerCode()
    {
        const int from = TerminalLines().size();
        Type(QStringLiteral(";verb_code(%1, \"shared\")").arg(Shared()));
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
    static QString Literal(const QStringList& code)
    {
        QStringList quoted;
        for (const QString& l : code)
            quoted << QLatin1Char('"') + QString(l).replace(QLatin1Char('"'), QStringLiteral("\\\"")) + QLatin1Char('"');
        return QStringLiteral("=> {") + quoted.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    void SetCode(TSynEdit* ed, const QStringList& code)
    {
        QStringList lines{ed->Line(0)};
        lines << code << QStringLiteral(".");
        ed->SetTextUndoable(lines.join(QLatin1Char('\n')));
    }
    static Answer Press(DialogReply::Button button)
    {
        return [button](const DialogRequest&) {
            DialogReply r;
            r.button = button;
            return r;
        };
    }
    int Conflicts() const
    {
        int n = 0;
        for (const DialogRequest& r : dialogs)
            n += r.kind == DialogRequest::Conflict ? 1 : 0;
        return n;
    }
};

TEST_F(RealHistoryTest, AColleaguesVersionIsNeverOverwrittenWithoutAWord)
{
    MakeColleague();
    const QStringList start{"a = 1;", "b = 2;", "c = 3;", "d = 4;", "e = 5;", "f = 6;", "return a;"};
    ColleaguePrograms(Ref(), start);
    StartLoggedIn();
    w->show();

    w->FindVerb(Shared(), QStringLiteral("shared"), 0);
    ASSERT_TRUE(RealServer::WaitFor([&] { return EditorOf(Ref()) != nullptr; }));
    TSynEdit* ed = EditorOf(Ref());
    ASSERT_EQ(ed->Lines().mid(1, 7), start);

    // Carol changes line 6 meanwhile; the tab changes line 2.
    QStringList theirs = start;
    theirs[5] = QStringLiteral("f = 60;");
    ColleaguePrograms(Ref(), theirs);
    QStringList mine = start;
    mine[1] = QStringLiteral("b = 20;");
    SetCode(ed, mine);
    pages()->SetActivePage(TTabSheet::Of(ed));

    // Cancel: nothing is uploaded.
    Answer_(Cancel());
    CompileAndWait();
    EXPECT_EQ(Conflicts(), 1);
    EXPECT_EQ(ServerCode(), Literal(theirs));

    // Merge: both in the tab, not uploaded; F5 then uploads them without a question.
    Answer_(Press(DialogReply::mrMerge));
    CompileAndWait();
    EXPECT_EQ(Conflicts(), 2);
    QStringList both = mine;
    both[5] = QStringLiteral("f = 60;");
    EXPECT_EQ(ed->Lines().mid(1, 7), both);
    EXPECT_EQ(ServerCode(), Literal(theirs));
    CompileAndWait();
    EXPECT_EQ(Conflicts(), 2);
    EXPECT_EQ(ServerCode(), Literal(both));

    // Carol again; Overwrite uploads the tab as it is.
    QStringList again = both;
    again[6] = QStringLiteral("return f;");
    ColleaguePrograms(Ref(), again);
    Answer_(Press(DialogReply::mrOverwrite));
    CompileAndWait();
    EXPECT_EQ(Conflicts(), 3);
    EXPECT_EQ(ServerCode(), Literal(both));

    // The server keeps its own rendering of what it compiles ("a=1;" becomes
    // "a = 1;"): the next F5 compares with that, so it asks nothing.
    QStringList compact = both;
    compact[0] = QStringLiteral("a=1;");
    SetCode(ed, compact);
    CompileAndWait();
    ASSERT_EQ(ServerCode(), Literal(both)); // the server wrote it back as before
    CompileAndWait();
    EXPECT_EQ(Conflicts(), 3);

    // Every version is kept: the fetched one, Carol's two, the two programmed.
    w->History()->Flush();
    QStringList kept;
    for (const HistoryVersion& v : w->History()->Versions(Shared(), QStringLiteral("shared")))
        kept << v.code.join(QLatin1Char('|'));
    const QString b = both.join(QLatin1Char('|'));
    EXPECT_EQ(kept, (QStringList{b, b, b, again.join(QLatin1Char('|')), b, theirs.join(QLatin1Char('|')),
                                 start.join(QLatin1Char('|'))}));
    if (QStandardPaths::findExecutable(QStringLiteral("git")).isEmpty())
        return;
    QProcess git;
    git.setWorkingDirectory(w->History()->Dir());
    git.start(QStringLiteral("git"), {QStringLiteral("log"), QStringLiteral("--oneline")});
    ASSERT_TRUE(git.waitForFinished(10000));
    const QStringList log = QString::fromUtf8(git.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(log.size(), 7) << log.join(QLatin1Char('\n')).toStdString();
    for (int i : {0, 1, 2, 4})
        EXPECT_TRUE(log.at(i).endsWith(QStringLiteral(" programmed ") + Ref())) << log.at(i).toStdString();
    for (int i : {3, 5, 6})
        EXPECT_TRUE(log.at(i).endsWith(QStringLiteral(" fetched ") + Ref())) << log.at(i).toStdString();
}

} // namespace
