// A day at the keyboard: the loop without the mouse, read-only panes that stay
// so, feedback where the eye is, many tabs, the verb list's sort, dialogs.
// Keys are real key events sent to the widget that has the focus.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "IniFile.h"
#include "ListView.h"
#include "PageControl.h"
#include "SynEdit.h"
#include "TerminalPane.h"
#include "TestMooPeer.h"
#include "WindowTestBase.h"
#include "tarnwickReplace.h"

namespace {

class KeyboardTest : public WindowTestBase {
protected:
    void SetUp() override
    {
        WindowTestBase::SetUp();
        NewWindow();
        w->Stream().ClearDeferred();
        w->resize(1100, 760);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        QApplication::setActiveWindow(w.get());
    }
    TTabSheet* Tab(const QString& ref, const QStringList& code = {"return 1;"})
    {
        QStringList lines{QStringLiteral("@program ") + ref};
        lines << code << QStringLiteral(".");
        return w->AddTab(ref, lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), 1);
    }
    static void Key(int key, Qt::KeyboardModifiers mods = {})
    {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, Qt::Key(key), mods);
        QCoreApplication::processEvents();
    }
    QLabel* Status() const { return Parts().Find<QLabel>("awaitLabel"); }
};

TEST_F(KeyboardTest, PagesSwitchAndCloseFromTheKeyboard)
{
    TTabSheet* a = Tab(QStringLiteral("#1:a"));
    TTabSheet* b = Tab(QStringLiteral("#1:b"));
    pages()->SetActivePage(a);
    TWorkspace::EditorOf(a)->setFocus();
    struct Step {
        int key;
        Qt::KeyboardModifiers mods;
        int wantIndex;
    } steps[] = {
        {Qt::Key_Tab, Qt::ControlModifier, TWorkspace::kFirstTab + 1},
        {Qt::Key_Tab, Qt::ControlModifier, 0}, // round to Main
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, TWorkspace::kFirstTab + 1},
        {Qt::Key_PageUp, Qt::ControlModifier, TWorkspace::kFirstTab},
        {Qt::Key_PageDown, Qt::ControlModifier, TWorkspace::kFirstTab + 1},
    };
    for (const Step& s : steps) {
        Key(s.key, s.mods);
        EXPECT_EQ(pages()->ActivePageIndex(), s.wantIndex);
    }
    // Ctrl+W removes the tab in front, asking first when it holds changes.
    ASSERT_EQ(pages()->ActivePage(), b);
    TWorkspace::EditorOf(b)->setFocus();
    QTest::keyClicks(TWorkspace::EditorOf(b), QStringLiteral("x"));
    Answer_(Cancel());
    Key(Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(MessagesShown(), QStringList{QStringLiteral("Delete modified tab?")});
    EXPECT_EQ(TabCaptions(), (QStringList{"#1:a", "#1:b*"}));
    Answer_(Ok());
    Key(Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(TabCaptions(), QStringList{"#1:a"});
}

TEST_F(KeyboardTest, EnterOpensAVerbRowAndCompilesFromTheTestField)
{
    TTabSheet* delta = Tab(QStringLiteral("#9:delta"));
    w->Router().Verbs().Add(QStringLiteral("#9:delta"));
    w->UpdateVerbs();
    pages()->SetActivePage(verbsPage());
    verbList()->setFocus();
    verbList()->setCurrentItem(verbList()->topLevelItem(0));
    const QStringList historyBefore = HistoryLines();
    Key(Qt::Key_Return);
    EXPECT_EQ(pages()->ActivePage(), delta);
    EXPECT_EQ(HistoryLines(), historyBefore); // no empty command sent

    // Enter in the Test field: Compile (here without a connection, which it says).
    QLineEdit* test = TWorkspace::TestOf(delta);
    test->setFocus();
    test->setText(QStringLiteral(";#9:delta()"));
    Key(Qt::Key_Return);
    terminal()->WriteNow();
    EXPECT_TRUE(terminal()->toPlainText().contains(QStringLiteral("Not compiled, not connected: #9:delta")));
    EXPECT_EQ(HistoryLines(), historyBefore);
}

// F4 and Shift+F4 walk the frames of the last traceback, as next and previous
// error do in an IDE: each verb in front on its line.
TEST_F(KeyboardTest, F4WalksTheFramesOfTheLastTraceback)
{
    TTabSheet* failer = Tab(QStringLiteral("#97:failer"), {"x = 1;", "y = 2;", "return {1}[5];"});
    TTabSheet* caller = Tab(QStringLiteral("#97:caller"), {"\"caller\";", "y = this:failer();"});
    w->Router().LoggedIn(); // tracebacks are read once the login is answered
    w->ReceivePiece("#97:failer, line 3:  Range error\r\n... called from #97:caller, line 2\r\n"
                    "... called from #-1:Input to EVAL, line 3\r\n(End of traceback)\r\n");
    pages()->SetActivePage(mainPage());
    commandLine()->setFocus();
    Key(Qt::Key_F4);
    EXPECT_EQ(pages()->ActivePage(), failer);
    EXPECT_EQ(ShownLine(TWorkspace::EditorOf(failer)), QStringLiteral("return {1}[5];"));
    Key(Qt::Key_F4);
    EXPECT_EQ(pages()->ActivePage(), caller);
    EXPECT_EQ(ShownLine(TWorkspace::EditorOf(caller)), QStringLiteral("y = this:failer();"));
    Key(Qt::Key_F4); // round again: the eval's own frame leads nowhere
    EXPECT_EQ(pages()->ActivePage(), failer);
    Key(Qt::Key_F4, Qt::ShiftModifier);
    EXPECT_EQ(pages()->ActivePage(), caller);
    EXPECT_TRUE(Status()->text().startsWith(QStringLiteral("Frame 2 of 2")));
}

TEST_F(KeyboardTest, AClickOnATabsCaptionPutsTheKeyboardInItsEditor)
{
    TTabSheet* a = Tab(QStringLiteral("#1:a"));
    commandLine()->setFocus();
    QAbstractButton* button = pages()->TabButton(pages()->IndexOf(a));
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(pages()->ActivePage(), a);
    EXPECT_EQ(QApplication::focusWidget(), TWorkspace::EditorOf(a));
}

// The letter after a single '&'; none for "&&".
QChar AccessLetter(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != u'&')
            continue;
        if (text.at(i + 1) != u'&')
            return text.at(i + 1).toLower();
        ++i;
    }
    return {};
}

// Every menu entry has an access letter, used once where it is pressed (the
// bar with the buttons below the command line, each menu), and every command
// with a key is in a menu of the bar, where its key shows.
TEST_F(KeyboardTest, MenusCarryAccessLettersAndEveryKeyedCommand)
{
    QList<QAction*> inBar;
    QMap<QChar, QString> windowLetters; // Alt+letter anywhere in the window
    auto claim = [](QMap<QChar, QString>& letters, const QString& text) {
        const QChar c = AccessLetter(text);
        EXPECT_FALSE(c.isNull()) << text.toStdString();
        EXPECT_FALSE(letters.contains(c)) << text.toStdString() << " and " << letters.value(c).toStdString();
        letters.insert(c, text);
    };
    for (QPushButton* b : commandPanel()->findChildren<QPushButton*>()) {
        if (b->text().contains(u'&'))
            claim(windowLetters, b->text());
    }
    for (QAction* top : mainMenu()->actions()) {
        claim(windowLetters, top->text());
        ASSERT_NE(top->menu(), nullptr);
        top->menu()->aboutToShow();
        QMap<QChar, QString> menuLetters;
        for (QAction* a : top->menu()->actions()) {
            if (a->isSeparator() || a->objectName().isEmpty())
                continue; // the tabs by name
            claim(menuLetters, a->text());
            inBar << a;
        }
    }
    for (QAction* a : w->actions()) {
        if (!a->shortcut().isEmpty()) {
            EXPECT_TRUE(inBar.contains(a)) << a->objectName().toStdString();
        }
    }
}

// The stack, debug and history panes take no typing: it goes to the command
// line, as in the terminal, and Tab leaves them.
TEST_F(KeyboardTest, ReadOnlyPanesSendTypingToTheCommandLine)
{
    w->ToggleDebugPane(debugAction());
    w->SetStackVisible(true);
    w->AddHistory(QStringLiteral("look"));
    for (QPlainTextEdit* pane : {stackPane(), debugPane(), historyPane()}) {
        SCOPED_TRACE(pane->objectName().toStdString());
        commandLine()->clear();
        const QString before = pane->toPlainText();
        pane->setFocus();
        QTest::keyClicks(pane, QStringLiteral("HIST"));
        EXPECT_EQ(pane->toPlainText(), before);
        EXPECT_EQ(commandLine()->text(), QStringLiteral("HIST"));
        EXPECT_TRUE(commandLine()->hasFocus());
        pane->setFocus();
        Key(Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), pane);
        EXPECT_EQ(pane->toPlainText(), before);
    }
}

// Scrolled up, the reader keeps the place; at the bottom the view follows.
TEST_F(KeyboardTest, TheTerminalKeepsTheReadersPlace)
{
    for (int i = 0; i < 300; ++i)
        w->ReceivePiece(QByteArray("line ") + QByteArray::number(i) + "\r\n");
    terminal()->WriteNow();
    ASSERT_TRUE(terminal()->IsAtBottom());
    terminal()->ScrollToRow(10);
    const qint64 top = terminal()->TopRow();
    terminal()->SetCaret({12, 2});
    w->ReceivePiece("more text\r\n");
    terminal()->WriteNow();
    EXPECT_EQ(terminal()->TopRow(), top);
    EXPECT_EQ(terminal()->Caret().line, 12);
    EXPECT_TRUE(terminal()->HasNewTextBelow());
    // End returns to the bottom, and the mark goes.
    terminal()->setFocus();
    Key(Qt::Key_End);
    EXPECT_TRUE(terminal()->IsAtBottom());
    EXPECT_FALSE(terminal()->HasNewTextBelow());
    // At the bottom it follows.
    w->ReceivePiece("and more\r\n");
    terminal()->WriteNow();
    EXPECT_TRUE(terminal()->IsAtBottom());
    EXPECT_FALSE(terminal()->HasNewTextBelow());
    // The mark, clicked, returns too.
    terminal()->ScrollToRow(0);
    w->ReceivePiece("again\r\n");
    terminal()->WriteNow();
    auto* mark = terminal()->findChild<QToolButton*>(QStringLiteral("newTextBelow"));
    ASSERT_NE(mark, nullptr);
    ASSERT_TRUE(mark->isVisible());
    QTest::mouseClick(mark, Qt::LeftButton);
    EXPECT_TRUE(terminal()->IsAtBottom());
    EXPECT_FALSE(terminal()->HasNewTextBelow());
}

TEST_F(KeyboardTest, FeedbackWhereTheEyeIs)
{
    // The status bar's line number follows the caret.
    TTabSheet* a = Tab(QStringLiteral("#1:a"), {"x = 1;", "y = 2;", "z = 3;"});
    pages()->SetActivePage(a);
    TSynEdit* ed = TWorkspace::EditorOf(a);
    ed->setFocus();
    ed->SetCaretXY(1, 2); // the first line of code
    QTest::keyClick(ed, Qt::Key_Down);
    QTest::keyClick(ed, Qt::Key_Down);
    EXPECT_EQ(caretLabel()->text(), QStringLiteral("3"));
    // Find says so when nothing is found.
    Answer_(Ok({QStringLiteral("nowhere")}));
    w->Find();
    EXPECT_EQ(Status()->text(), QStringLiteral("Not found: nowhere"));
    Answer_(Ok({QStringLiteral("y = 2")}));
    w->Find();
    EXPECT_TRUE(Status()->text().isEmpty());
}

// The status bar says what is awaited; a dropped connection leaves a line.
TEST_F(KeyboardTest, WaitsAreSaidAndADropIsMarkedInTheTerminal)
{
    TestMooPeer peer;
    peer.SetResponder([](const QByteArray&) { return QByteArray(); }); // a server that answers nothing
    w->Settings()->WriteString(QStringLiteral("Connection"), QStringLiteral("Server"), peer.Address());
    w->ConnectWithSettings();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return w->IsConnected() && peer.IsConnected(); }));
    Answer_(Ok({QStringLiteral("#97")}));
    verbsAction()->trigger();
    Tick();
    EXPECT_EQ(Status()->text(), QStringLiteral("Waiting: a verb list"));
    w->FetchVerb(QStringLiteral("#97"), QStringLiteral("failer"));
    QCoreApplication::processEvents();
    EXPECT_EQ(Status()->text(), QStringLiteral("Waiting: fetching #97:failer, a verb list"));
    peer.CloseConnection();
    ASSERT_TRUE(TestMooPeer::WaitFor([&] { return !w->IsConnected(); }));
    w->QueueTick();
    EXPECT_TRUE(Status()->text().isEmpty());
    terminal()->WriteNow();
    const QString said = QStringLiteral("Disconnected from 127.0.0.1:%1 at ").arg(peer.Port());
    EXPECT_TRUE(terminal()->toPlainText().contains(said)) << terminal()->toPlainText().toStdString();
}

// Three hundred tabs: one row that scrolls, the pages keep their room, and
// any tab is a menu entry away.
TEST_F(KeyboardTest, ManyTabsStayInOneRow)
{
    const int rowHeight = pages()->TabButton(0)->sizeHint().height();
    for (int i = 0; i < 300; ++i)
        Tab(QStringLiteral("#97:verb%1").arg(i));
    QCoreApplication::processEvents();
    auto* scroll = pages()->findChild<QScrollArea*>(QStringLiteral("tabScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_LE(scroll->height(), rowHeight + 4);
    auto* list = pages()->findChild<QToolButton*>(QStringLiteral("tabList"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    // Ctrl+E shows the picker; a part of the caption and Enter bring the tab.
    Key(Qt::Key_E, Qt::ControlModifier);
    auto* filter = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->objectName(), QStringLiteral("tabFilter"));
    QTest::keyClicks(filter, QStringLiteral("verb248"));
    QTest::keyClick(filter, Qt::Key_Return);
    EXPECT_EQ(pages()->ActivePage()->Caption(), QStringLiteral("#97:verb248"));
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), TWorkspace::EditorOf(pages()->ActivePage()))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    // The tab in front is scrolled into view.
    QAbstractButton* b = pages()->TabButton(250);
    const QRect inView(b->mapTo(scroll->viewport(), QPoint(0, 0)), b->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(inView)) << inView.x();
    // Three hundred do not go into the Tabs menu; "Go to Tab" is there instead.
    QMenu* tabs = mainMenu()->findChild<QMenu*>(QStringLiteral("tabsMenu"));
    ASSERT_NE(tabs, nullptr);
    tabs->aboutToShow();
    EXPECT_TRUE(tabs->actions().contains(goToTabAction()));
    EXPECT_LT(tabs->actions().size(), 20);
}

TEST_F(KeyboardTest, TheVerbListKeepsItsSortAcrossRebuilds)
{
    for (const char* e : {"#10:beta", "#9:alpha", "#100:gamma"})
        w->Router().Verbs().Add(QString::fromLatin1(e));
    w->UpdateVerbs();
    verbList()->header()->sectionClicked(2); // by verb
    EXPECT_TRUE(verbList()->header()->isSortIndicatorShown());
    EXPECT_EQ(verbList()->header()->sortIndicatorSection(), 2);
    w->Router().Verbs().Add(QStringLiteral("#1:aardvark"));
    w->UpdateVerbs();
    QStringList verbs;
    for (int i = 0; i < verbList()->topLevelItemCount(); ++i)
        verbs << verbList()->topLevelItem(i)->text(2);
    EXPECT_EQ(verbs, (QStringList{"aardvark", "alpha", "beta", "gamma"}));
}

TEST_F(KeyboardTest, DialogsSitBesideTheEditorAndSayWhatTheyWant)
{
    TTabSheet* a = Tab(QStringLiteral("#1:a"), {"foo;"});
    pages()->SetActivePage(a);
    TSynEdit* ed = TWorkspace::EditorOf(a);
    ed->setFocus();
    // The real dialog: placed beside the editor, Tab order down its fields and ticks.
    DialogSeam::SetScript({});
    TfrmReplace* form = w->ReplaceForm();
    QPoint shownAt;
    QList<QWidget*> order;
    QTimer::singleShot(0, form, [&] {
        shownAt = form->pos();
        QWidget* f = form->eFind;
        for (int i = 0; i < 7 && f; ++i) {
            order << f;
            f = f->nextInFocusChain();
            while (f && !(f->focusPolicy() & Qt::TabFocus))
                f = f->nextInFocusChain();
        }
        form->reject();
    });
    w->Replace();
    const QRect editor(ed->mapToGlobal(QPoint(0, 0)), ed->size());
    EXPECT_TRUE(editor.contains(shownAt)) << shownAt.x() << "," << shownAt.y();
    EXPECT_EQ(order, (QList<QWidget*>{form->eFind, form->eReplace, form->ckSelection, form->ckAll, form->ckCase,
                                      form->Button1, form->Button2}));
    // New Verb shows what it wants.
    DialogSeam::SetScript([this](const DialogRequest& r) {
        dialogs.append(r);
        return DialogReply{DialogReply::mrCancel, {}};
    });
    newVerbAction()->trigger();
    ASSERT_FALSE(dialogs.isEmpty());
    EXPECT_EQ(dialogs.last().placeholders, QStringList{QStringLiteral("#12:name this none this")});
}

} // namespace
