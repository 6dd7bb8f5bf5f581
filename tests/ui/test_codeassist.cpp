// The MOO language in a verb tab, typed with real keys: the problems found
// while typing (underlines, gutter marks, the Problems list and its jump),
// Format Like the Server as one undo step, completion after ":" from what
// the server told of the object, and F5 saying how many errors Tarnwick saw.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QTextBlock>
#include <QTreeWidget>

#include "CompletionPopup.h"
#include "EditorDiagnostics.h"
#include "LanguageQueries.h"
#include "ObjectBrowse.h"
#include "PageControl.h"
#include "ProblemsPanel.h"
#include "SessionStore.h"
#include "SynEdit.h"
#include "WorkspaceTestBase.h"

namespace {

class CodeAssistTest : public WorkspaceTestBase {
protected:
    TProblemsPanel* ProblemsOf(TTabSheet* page) const { return page->findChild<TProblemsPanel*>(); }
    // Waits until the tab's Problems list shows n rows.
    bool WaitProblems(TTabSheet* page, int n) const
    {
        return TestMooPeer::WaitFor([&] {
            TProblemsPanel* p = ProblemsOf(page);
            return p && p->topLevelItemCount() == n;
        });
    }
    static QStringList Rows(QTreeWidget* list)
    {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* it = list->topLevelItem(i);
            out << it->text(0) + QLatin1Char('|') + it->text(1) + QLatin1Char('|') + it->text(2);
        }
        return out;
    }
    // What each underline covers: "line:text", with the colour's red part.
    static QStringList Underlined(TSynEdit* ed)
    {
        QStringList out;
        for (const QTextEdit::ExtraSelection& s : ed->ProblemUnderlines()) {
            EXPECT_EQ(s.format.underlineStyle(), QTextCharFormat::WaveUnderline);
            out << QStringLiteral("%1:%2").arg(s.cursor.blockNumber()).arg(s.cursor.selectedText());
        }
        return out;
    }
    // A reply of the server to the program's quiet questions, by the token the program sent.
    QByteArray Answer(const QByteArray& commandStart, const QByteArray& replyAfterToken)
    {
        QByteArray token;
        EXPECT_TRUE(TestMooPeer::WaitFor([&] {
            for (const QByteArray& line : peer.ReceivedLines()) {
                if (line.startsWith(commandStart)) {
                    const qsizetype at = line.indexOf("\"tw-");
                    token = line.mid(at, line.indexOf('"', at + 1) - at + 1);
                    return true;
                }
            }
            return false;
        })) << commandStart.constData();
        return "=> {" + token + ", " + replyAfterToken + "}\r\n";
    }
};

TEST_F(CodeAssistTest, ProblemsFollowTheTypingAndTheListJumpsToTheirPlace)
{
    NewWindow();
    w->show();
    TTabSheet* page = w->AddTab(QStringLiteral("#97:t"),
                                QStringLiteral("@program #97:t\r\nx = 1;\r\nreturn x;\r\n.\r\n"), 1);
    pages()->SetActivePage(page);
    TSynEdit* ed = EditorOf(page);
    ASSERT_TRUE(WaitProblems(page, 0));
    EXPECT_TRUE(ed->ProblemUnderlines().isEmpty());

    // Typed after line 1: a function the server does not have, and no ";".
    ed->setFocus();
    ed->SetCaretXY(int(ed->Line(1).size()) + 1, 2);
    QTest::keyClick(ed, Qt::Key_Return);
    QTest::keyClicks(ed, QStringLiteral("x = lenght(x) + 1"));
    QTest::keyClick(ed, Qt::Key_Return);
    QTest::keyClicks(ed, QStringLiteral("x = x + 2;"));
    ASSERT_TRUE(WaitProblems(page, 2)) << Rows(ProblemsOf(page)).join(QLatin1Char('\n')).toStdString();
    QTreeWidget* list = ProblemsOf(page);
    const QStringList rows = Rows(list);
    EXPECT_TRUE(rows.at(0).startsWith(QStringLiteral("Error|"))) << rows.at(0).toStdString();
    EXPECT_TRUE(rows.at(1).startsWith(QStringLiteral("Error|"))) << rows.at(1).toStdString();
    EXPECT_TRUE(rows.filter(QStringLiteral("Error|2|")).join(QString()).contains(QStringLiteral("lenght")))
        << rows.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ProblemsOf(page)->ErrorCount(), 2);
    const QStringList underlined = Underlined(ed);
    EXPECT_TRUE(underlined.contains(QStringLiteral("2:lenght"))) << underlined.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(ed->ProblemMarkOf(2), 2);
    EXPECT_EQ(ed->ProblemMarkOf(1), 0);
    EXPECT_TRUE(list->isVisible());

    // A double-click on a row puts the caret on its place.
    ed->SetCaretXY(1, 1);
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(2).contains(QStringLiteral("lenght")))
            row = list->topLevelItem(i);
    ASSERT_NE(row, nullptr);
    const QPoint at = list->visualItemRect(row).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(ed->CaretY(), 3);
    EXPECT_EQ(ed->CaretX(), 5); // "lenght" starts at column 4 of "x = lenght(x) + 1"
    EXPECT_TRUE(ed->hasFocus());

    // Mended by typing: the list empties and the marks go.
    ed->SetCaretXY(int(ed->Line(2).size()) + 1, 3);
    QTest::keyClicks(ed, QStringLiteral(";"));
    ed->SetCaretXY(5, 3);
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(ed, Qt::Key_Delete);
    QTest::keyClicks(ed, QStringLiteral("length"));
    ASSERT_TRUE(WaitProblems(page, 0)) << Rows(list).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(ed->ProblemUnderlines().isEmpty());
    EXPECT_EQ(ed->ProblemMarkOf(2), 0);

    // A warning: the list fills as one types, and Enter on its row jumps too.
    ed->SetCaretXY(int(ed->Line(3).size()) + 1, 4);
    QTest::keyClick(ed, Qt::Key_Return);
    QTest::keyClicks(ed, QStringLiteral("z = 2;"));
    ASSERT_TRUE(WaitProblems(page, 1));
    EXPECT_EQ(Rows(list), QStringList{QStringLiteral("Warning|4|'z' is assigned but never read")});
    EXPECT_EQ(ed->ProblemMarkOf(4), 1);
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(0));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(ed->CaretY(), 5);
    EXPECT_EQ(ed->CaretX(), 1);
}

TEST_F(CodeAssistTest, ATextTabHasNoProblemsList)
{
    NewWindow();
    TTabSheet* page = w->AddTab(QStringLiteral("notes"), QStringLiteral("not code at all (\r\n"), 1);
    pages()->SetActivePage(page);
    ASSERT_NE(ProblemsOf(page), nullptr);
    TestMooPeer::WaitFor([] { return false; }, TEditorDiagnostics::kQuietMs + 200);
    EXPECT_FALSE(ProblemsOf(page)->isVisible());
    EXPECT_TRUE(EditorOf(page)->ProblemUnderlines().isEmpty());
}

TEST_F(CodeAssistTest, FormatLikeTheServerIsOneUndoStepAndRefusesCodeTheServerWould)
{
    NewWindow();
    w->show();
    TTabSheet* page = w->AddTab(QStringLiteral("#97:f"),
                                QStringLiteral("@program #97:f\r\nif(x)y=(1+2)*3;\r\nendif\r\n.\r\n"), 1);
    pages()->SetActivePage(page);
    TSynEdit* ed = EditorOf(page);
    QAction* format = w->findChild<QAction*>(QStringLiteral("formatLikeServerAction"));
    ASSERT_NE(format, nullptr);
    format->trigger();
    EXPECT_EQ(ed->Lines(), (QStringList{"@program #97:f", "if (x)", "  y = (1 + 2) * 3;", "endif", "."}));
    EXPECT_TRUE(page->Caption().endsWith(QLatin1Char('*')));
    ed->undo();
    EXPECT_EQ(ed->Lines(), (QStringList{"@program #97:f", "if(x)y=(1+2)*3;", "endif", "."}));
    EXPECT_FALSE(page->Caption().endsWith(QLatin1Char('*')));

    // Code the server would refuse stays as it is, and the status bar says why.
    ed->SetTextUndoable(QStringLiteral("@program #97:f\nif (x\n."));
    format->trigger();
    EXPECT_EQ(ed->Lines(), (QStringList{"@program #97:f", "if (x", "."}));
    EXPECT_TRUE(awaitLabel()->text().startsWith(QStringLiteral("Not formatted"))) << awaitLabel()->text().toStdString();
}

TEST_F(CodeAssistTest, CtrlSpaceIsFreeForCompletion)
{
    NewWindow();
    QList<QAction*> bound;
    for (QAction* a : w->findChildren<QAction*>())
        if (a->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Space)))
            bound << a;
    ASSERT_EQ(bound.size(), 1);
    EXPECT_EQ(bound.first()->objectName(), QStringLiteral("completeAction"));
}

TEST_F(CodeAssistTest, TheServersFunctionsAndTheObjectsVerbsCompleteAfterAColon)
{
    StartLoggedIn();
    w->show();
    QApplication::setActiveWindow(w.get());
    TTabSheet* page = OpenVerb(QStringLiteral("#97:c"), {"@program #97:c", "return 1;", "."});
    TSynEdit* ed = EditorOf(page);
    ASSERT_TRUE(WaitProblems(page, 0));

    // The program asks, quietly, for the server's functions and for the verb's object.
    ServerSends(Answer(";{\"tw-", "\"1.8.3+?_ad_hoc_??\", {{\"notify\", 2, 3, {1, 2, -1}}, {\"lengthy\", 1, 1, {4}}}"));
    ServerSends(Answer(";;try o = #97;",
                       "#97, \"Widget\", #2, #2, {0, 0, 0, 1, 0, 0}, {{#1, \"Root Class\"}}, 0, {}, "
                       "{{#97, {{\"color\", {#2, \"rc\"}, {\"blue\"}}}}, {#1, {}}}, "
                       "{{#97, {{\"testverb\", {#2, \"rxd\"}, {\"this\", \"none\", \"this\"}}, "
                       "{\"g*et t*ake\", {#2, \"rxd\"}, {\"this\", \"none\", \"none\"}}}}, {#1, {}}}"));
    // Neither reached the terminal.
    EXPECT_FALSE(terminal()->toPlainText().contains(QStringLiteral("tw-")));

    // Typed: "this:" opens the list of the object's verbs; "t" narrows it; Enter takes it.
    ed->setFocus();
    ed->SetCaretXY(1, 2);
    QTest::keyClicks(ed, QStringLiteral("this:"));
    QListWidget* popup = w->findChild<QListWidget*>(QStringLiteral("completionList"));
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return popup = w->findChild<QListWidget*>(QStringLiteral("completionList")),
                                           popup && popup->isVisible(); }));
    auto* completion = static_cast<TCompletionPopup*>(popup);
    EXPECT_EQ(completion->Texts(), (QStringList{"get", "take", "testverb"}));
    QTest::keyClicks(ed, QStringLiteral("t"));
    EXPECT_EQ(completion->Texts(), (QStringList{"take", "testverb"}));
    QTest::keyClick(ed, Qt::Key_Down);
    QTest::keyClick(ed, Qt::Key_Return);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(ed->Line(1), QStringLiteral("this:testverbreturn 1;"));

    // Ctrl+Space offers the server's own functions with their arguments; Escape closes the list.
    QTest::keyClicks(ed, QStringLiteral("(); lengt"));
    QTest::keyClick(ed, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(completion->Texts(), QStringList{QStringLiteral("lengthy")});
    EXPECT_EQ(popup->item(0)->text(), QStringLiteral("lengthy(LIST)"));
    QTest::keyClick(ed, Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(ed->Line(1), QStringLiteral("this:testverb(); lengtreturn 1;"));

    // The object's verbs are known: a call it lacks is a warning.
    ed->SetTextUndoable(QStringLiteral("@program #97:c\nthis:nosuch();\nreturn length(\"x\");\n."));
    ASSERT_TRUE(WaitProblems(page, 2)) << Rows(ProblemsOf(page)).join(QLatin1Char('\n')).toStdString();
    const QString rows = Rows(ProblemsOf(page)).join(QLatin1Char('\n'));
    EXPECT_TRUE(rows.contains(QStringLiteral("Warning|1|"))) << rows.toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("nosuch"))) << rows.toStdString();
    // Only the server's own functions count: "length" is not among them.
    EXPECT_TRUE(rows.contains(QStringLiteral("Error|2|"))) << rows.toStdString();

    // The functions stay with the session.
    w->SaveSession();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] {
        const std::optional<Session> s = LoadSession(SessionFilePath(peer.Address()));
        return s && s->functions.contains(QStringLiteral("lengthy"));
    }));
}

TEST_F(CodeAssistTest, F5WithErrorsStillUploadsAndSaysHowManyTarnwickSaw)
{
    StartLoggedIn();
    TTabSheet* page = OpenVerb(QStringLiteral("#97:e"), {"@program #97:e", "x = (1;", "y = 2", "."});
    uploadAnswers.push_back("Now programming Widget:e(1).\r\nLine 2:  syntax error\r\n1 error(s).\r\nVerb not programmed.\r\n");
    compileAction()->trigger();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return uploads.size() == 1; }));
    EXPECT_EQ(uploads.first(), QByteArray("@program #97:e\nx = (1;\ny = 2\n.\n"));
    ASSERT_TRUE(TestMooPeer::WaitFor([&] {
        return awaitLabel()->text() == QStringLiteral("Tarnwick saw 2 errors; the server is the judge");
    })) << awaitLabel()->text().toStdString();
}

TEST_F(CodeAssistTest, AServerCopyInAnotherLayoutOnlyRaisesNoQuestionBeforeF5)
{
    StartLoggedIn();
    // The tab holds the code as typed; the server lists the same program in its own layout.
    TTabSheet* page = OpenVerb(QStringLiteral("#97:l"), {"@program #97:l", "x=1;", "if(x)return x;endif", "."});
    verbCode[QStringLiteral("#97:l")] = QStringList{"x = 1;", "if (x)", "  return x;", "endif"};
    TSynEdit* ed = EditorOf(page);
    ed->SetCaretXY(1, 2);
    QTest::keyClicks(ed, QStringLiteral("y = 2; "));
    compileAction()->trigger();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return uploads.size() == 1; }));
    EXPECT_EQ(uploads.first(), QByteArray("@program #97:l\ny = 2; x=1;\nif(x)return x;endif\n.\n"));
    for (const DialogRequest& r : dialogs)
        EXPECT_NE(r.kind, DialogRequest::Conflict) << r.text.toStdString();

    // A colleague's other program still asks.
    TTabSheet* other = OpenVerb(QStringLiteral("#97:m"), {"@program #97:m", "x=1;", "."});
    verbCode[QStringLiteral("#97:m")] = QStringList{"x = 2;"};
    EditorOf(other)->SetCaretXY(1, 2);
    QTest::keyClicks(EditorOf(other), QStringLiteral("y = 2; "));
    Answer_(Cancel());
    compileAction()->trigger();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] {
        for (const DialogRequest& r : dialogs)
            if (r.kind == DialogRequest::Conflict)
                return true;
        return false;
    }));
}

} // namespace
