// The main window as built: controls, menus, actions, shortcuts, docking order,
// settings file, creation and destruction.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "IniFile.h"
#include "ListView.h"
#include "PageControl.h"
#include "SynEdit.h"
#include "SynHighlighterMooCode.h"
#include "TerminalPane.h"
#include "WindowTestBase.h"
#include "tarnwickReplace.h"

namespace {

class MainWindowTest : public WindowTestBase {};

QWidget* FindByTypeEditor(TTabSheet* tab)
{
    return TfrmTarnwickMain::FindByType(tab, QStringLiteral("TSynEdit"));
}

TEST_F(MainWindowTest, InitialStateOfControls)
{
    NewWindow(false);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Tarnwick"));
    EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(w->font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(w->font().pixelSize(), 13);

    EXPECT_TRUE(w->Edit1->text().isEmpty());
    EXPECT_EQ(w->Edit1->font().pixelSize(), 16);
    EXPECT_TRUE(w->Memo1->toPlainText().isEmpty());
    EXPECT_EQ(w->Memo1->font().family(), QStringLiteral("Courier"));
    EXPECT_EQ(w->Memo1->font().pixelSize(), 16);
    EXPECT_EQ(w->Memo1->palette().color(QPalette::Base), QColor(Qt::black));
    EXPECT_EQ(w->Memo1->palette().color(QPalette::Text), QColor(Qt::white));
    EXPECT_EQ(w->Memo1->font().styleHint(), QFont::TypeWriter);
    EXPECT_EQ(w->Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(w->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(w->Memo1->palette().color(QPalette::Inactive, QPalette::Highlight),
              w->Memo1->palette().color(QPalette::Active, QPalette::Highlight));

    EXPECT_TRUE(w->memoDebug->isHidden());
    EXPECT_TRUE(w->Splitter1->isHidden());
    EXPECT_TRUE(w->memoStack->isHidden());
    EXPECT_TRUE(w->Splitter3->isHidden());
    EXPECT_FALSE(w->memoHistory->isHidden());
    EXPECT_FALSE(w->Splitter2->isHidden());
    EXPECT_TRUE(w->memoDebug->toPlainText().isEmpty());
    EXPECT_EQ(w->memoStack->toPlainText(), QStringLiteral("Stack"));
    EXPECT_TRUE(w->memoHistory->toPlainText().isEmpty());
    EXPECT_EQ(w->memoHistory->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(w->memoHistory->font().pixelSize(), 16);
    EXPECT_EQ(w->memoDebug->font().pixelSize(), 16);

    EXPECT_EQ(w->Button1->text(), QStringLiteral("Send"));
    EXPECT_EQ(w->ckConnect->text(), QStringLiteral("Connect"));
    EXPECT_FALSE(w->ckConnect->isChecked());
    EXPECT_EQ(w->btnDump->text(), QStringLiteral("Dump"));
    EXPECT_EQ(w->btnDump->toolTip(), QStringLiteral("Grab the output of a dump."));
    EXPECT_EQ(w->btnVerbs->text(), QStringLiteral("Get Verbs"));
    EXPECT_EQ(w->btnVerbs->toolTip(), QStringLiteral("Load Verb list for an object"));
    EXPECT_EQ(w->btnCompile->text(), QStringLiteral("&Compile"));
    EXPECT_FALSE(w->btnCompile->isEnabled());

    EXPECT_EQ(w->StatusPanel0->text(), QStringLiteral("Line"));
    EXPECT_EQ(w->StatusPanel1->text(), QStringLiteral("Other"));
    EXPECT_EQ(w->StatusPanel0->width(), 50);
    EXPECT_EQ(w->StatusPanel1->width(), 60);

    EXPECT_EQ(w->client->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(w->clientPort, 8492);
    EXPECT_TRUE(w->clientHost.isEmpty());
    EXPECT_TRUE(w->tmrQueue->isActive());
    EXPECT_EQ(w->tmrQueue->interval(), 1000);

    ASSERT_EQ(w->pages->PageCount(), 2);
    EXPECT_EQ(w->pages->Page(0), w->tbMain);
    EXPECT_EQ(w->pages->Page(1), w->tbVerbs);
    EXPECT_EQ(w->tbMain->Caption(), QStringLiteral("Main"));
    EXPECT_EQ(w->tbVerbs->Caption(), QStringLiteral("Verbs"));
    EXPECT_EQ(w->pages->ActivePage(), w->tbMain);

    QStringList headers;
    for (int i = 0; i < w->lvVerbs->columnCount(); ++i)
        headers << w->lvVerbs->headerItem()->text(i);
    EXPECT_EQ(headers, (QStringList{"Obj", "Name", "Verb", "Detail"}));
    EXPECT_EQ(w->lvVerbs->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_TRUE(w->lvVerbs->header()->stretchLastSection());

    // State fields at creation.
    EXPECT_EQ(w->OnExamineLine, nullptr);
    EXPECT_TRUE(w->msgqueue.isEmpty());
    EXPECT_TRUE(static_cast<bool>(w->whenfinished));
    EXPECT_EQ(w->style.myfontcolor, 0xFFFFFFu);
    EXPECT_EQ(w->style.mycolor, 0x000000u);
    EXPECT_EQ(w->style.myfontStyle, 0);
    ASSERT_NE(w->moosyn, nullptr);
    EXPECT_EQ(w->moosyn->StringDelim(), sdDoubleQuote);
}

struct ActionRow {
    const char* name;
    const char* caption;
    const char* hint;
    QKeySequence key;
    bool enabled;
};

TEST_F(MainWindowTest, ActionsAndMenusMatchTheirTables)
{
    NewWindow();
    const ActionRow rows[] = {
        {"ActCompile", "&Compile", "", QKeySequence(Qt::Key_F5), false},
        {"actVerb", "Get Verbs", "Load Verb list for an object", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V), true},
        {"actNewVerb", "New Verb", "", QKeySequence(), true},
        {"actDump", "Dump", "Grab the output of a dump.", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), true},
        {"actClear", "Clear All", "", QKeySequence(), true},
        {"Connection1", "Connection", "", QKeySequence(), true},
        {"Stack1", "&Stack", "", QKeySequence(), true},
        {"Debug1", "&Debug", "", QKeySequence(), true},
        {"GotoLine1", "Goto Line", "", QKeySequence(Qt::CTRL | Qt::Key_G), true},
        {"FindTab1", "Find Verb", "", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), true},
        {"NewTab1", "New Tab", "", QKeySequence(Qt::CTRL | Qt::Key_N), true},
        {"Refresh1", "Refresh", "", QKeySequence(Qt::CTRL | Qt::Key_R), true},
        {"Find1", "Find", "", QKeySequence(Qt::CTRL | Qt::Key_F), true},
        {"FindAgain1", "Find Again", "", QKeySequence(Qt::Key_F3), true},
        {"Replace1", "Replace", "", QKeySequence(Qt::CTRL | Qt::Key_H), true},
        {"RemoveTab1", "Remove Tab", "", QKeySequence(), true},
        {"LastCommand1", "Last Command", "", QKeySequence(Qt::CTRL | Qt::Key_Up), true},
        {"NextCommand1", "Next Command", "", QKeySequence(Qt::CTRL | Qt::Key_Down), true},
    };
    for (const ActionRow& row : rows) {
        SCOPED_TRACE(row.name);
        auto* a = w->findChild<QAction*>(QString::fromLatin1(row.name));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), QString::fromLatin1(row.caption));
        if (*row.hint) {
            EXPECT_EQ(a->toolTip(), QString::fromLatin1(row.hint));
        }
        EXPECT_EQ(a->shortcut(), row.key);
        EXPECT_EQ(a->isEnabled(), row.enabled);
        // Added to the window itself, so the shortcut works anywhere in it.
        EXPECT_TRUE(w->actions().contains(a));
    }
    EXPECT_EQ(w->ActionList1, (QList<QAction*>{w->ActCompile, w->actVerb, w->actNewVerb, w->actDump, w->actClear}));

    // A menu entry bound to an action is that action.
    EXPECT_EQ(w->Compile1, w->ActCompile);
    EXPECT_EQ(w->Verb1, w->actVerb);
    EXPECT_EQ(w->NewVerb1, w->actNewVerb);
    EXPECT_EQ(w->Dump1, w->actDump);
    EXPECT_EQ(w->Clear1, w->actClear);

    const QList<QAction*> bar = w->MainMenu1->actions();
    ASSERT_EQ(bar.size(), 3);
    EXPECT_EQ(bar[0]->text(), QStringLiteral("&Project"));
    EXPECT_EQ(bar[1]->text(), QStringLiteral("&Settings"));
    EXPECT_EQ(bar[2]->text(), QStringLiteral("&View"));
    EXPECT_EQ(w->Project1->actions(), (QList<QAction*>{w->Compile1, w->Verb1, w->NewVerb1, w->Dump1, w->Clear1}));
    EXPECT_EQ(w->Settings1->actions(), (QList<QAction*>{w->Connection1}));
    EXPECT_EQ(w->View1->actions(), (QList<QAction*>{w->Stack1, w->Debug1}));
    EXPECT_EQ(w->PopupMenu1->actions(),
              (QList<QAction*>{w->GotoLine1, w->FindTab1, w->NewTab1, w->Refresh1, w->Find1, w->FindAgain1,
                               w->Replace1, w->RemoveTab1, w->LastCommand1, w->NextCommand1}));
}

TEST_F(MainWindowTest, CompileButtonFollowsItsAction)
{
    NewWindow();
    EXPECT_FALSE(w->btnCompile->isEnabled());
    w->ActCompile->setEnabled(true);
    EXPECT_TRUE(w->btnCompile->isEnabled());
    QSignalSpy spy(w->ActCompile, &QAction::triggered);
    w->btnCompile->click();
    EXPECT_EQ(spy.count(), 1);
}

// Vertical order of the docked panes, top to bottom, of those visible.
QList<QWidget*> dockOrder(TfrmTarnwickMain* w)
{
    QList<QWidget*> all{w->pages, w->Splitter1, w->memoDebug, w->Splitter2, w->memoHistory, w->Panel1, w->StatusBar1};
    QList<QWidget*> shown;
    for (QWidget* x : all) {
        if (x->isVisible())
            shown << x;
    }
    std::sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) {
        return a->mapTo(a->window(), QPoint(0, 0)).y() < b->mapTo(b->window(), QPoint(0, 0)).y();
    });
    return shown;
}

TEST_F(MainWindowTest, DockingOrderKeptWhenPanesAreToggled)
{
    NewWindow();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    EXPECT_EQ(dockOrder(w.get()), (QList<QWidget*>{w->pages, w->Splitter2, w->memoHistory, w->Panel1, w->StatusBar1}));
    EXPECT_EQ(w->Panel1->height(), 87);

    EXPECT_FALSE(w->Debug1->isChecked());
    w->Debug1->trigger();
    ProcessEvents();
    EXPECT_EQ(dockOrder(w.get()), (QList<QWidget*>{w->pages, w->Splitter1, w->memoDebug, w->Splitter2, w->memoHistory,
                                                   w->Panel1, w->StatusBar1}));
    EXPECT_TRUE(w->Debug1->isChecked());
    const int debugHeight = w->memoDebug->height();
    EXPECT_GT(debugHeight, 0);
    w->Debug1->trigger();
    ProcessEvents();
    EXPECT_TRUE(w->memoDebug->isHidden());
    EXPECT_TRUE(w->Splitter1->isHidden());
    EXPECT_FALSE(w->Debug1->isChecked());
    w->AddDebug(QStringLiteral("while hidden"));
    w->Debug1->trigger();
    ProcessEvents();
    EXPECT_EQ(w->memoDebug->height(), debugHeight);
    EXPECT_EQ(DebugLines().last(), QStringLiteral("while hidden"));

    // The stack pane takes the right edge with its splitter directly to its left.
    EXPECT_FALSE(w->Stack1->isChecked());
    w->Stack1->trigger();
    ProcessEvents();
    ASSERT_TRUE(w->memoStack->isVisible());
    ASSERT_TRUE(w->Splitter3->isVisible());
    EXPECT_TRUE(w->Stack1->isChecked());
    const int pagesRight = w->pages->mapTo(w.get(), QPoint(w->pages->width(), 0)).x();
    const int splitterMid = w->Splitter3->mapTo(w.get(), QPoint(w->Splitter3->width() / 2, 0)).x();
    const int stackLeft = w->memoStack->mapTo(w.get(), QPoint(0, 0)).x();
    EXPECT_LE(pagesRight, splitterMid);
    EXPECT_LE(splitterMid, stackLeft);
    EXPECT_GE(w->memoStack->mapTo(w.get(), QPoint(w->memoStack->width(), 0)).x(), w->width() - 2);
    w->Stack1->trigger();
    ProcessEvents();
    EXPECT_TRUE(w->memoStack->isHidden());
    EXPECT_TRUE(w->Splitter3->isHidden());
    EXPECT_FALSE(w->Stack1->isChecked());
    // Shown by code (a compile error, a traceback): the mark follows.
    w->SetStackVisible(true);
    EXPECT_TRUE(w->Stack1->isChecked());
}

// In a 640 x 480 window every control stays whole and visible, and the side
// panes give way so that the terminal keeps most of the width.
TEST_F(MainWindowTest, SmallWindowKeepsEveryControlVisible)
{
    NewWindow();
    w->setWindowState(Qt::WindowNoState);
    w->resize(943, 700);
    w->Debug1->trigger();
    w->Stack1->trigger();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ProcessEvents();
    EXPECT_EQ(w->memoStack->width(), 343);
    EXPECT_EQ(w->memoDebug->height(), 89);
    const int historyHeight = w->memoHistory->height();
    w->resize(640, 480);
    ProcessEvents();
    ASSERT_EQ(w->size(), QSize(640, 480));
    const QRect window = w->rect();
    for (QWidget* c : QList<QWidget*>{w->Edit1, w->Button1, w->ckConnect, w->btnDump, w->btnCompile, w->btnVerbs,
                                      w->pages, w->Memo1, w->memoStack, w->memoDebug, w->memoHistory, w->StatusBar1,
                                      w->MainMenu1}) {
        SCOPED_TRACE(c->objectName().toStdString());
        EXPECT_TRUE(c->isVisible());
        const QRect r(c->mapTo(w.get(), QPoint(0, 0)), c->size());
        EXPECT_TRUE(window.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        EXPECT_GE(c->width(), 20);
        EXPECT_GE(c->height(), 15);
    }
    // Send sits right of the command line, both whole.
    EXPECT_GE(w->Button1->x(), w->Edit1->x() + w->Edit1->width());
    EXPECT_EQ(w->Button1->size(), QSize(75, 25));
    // The terminal keeps well over half the width beside the stack pane, and
    // the page most of the height above the debug and history panes.
    EXPECT_GT(w->pages->width(), 640 / 2);
    EXPECT_GT(w->pages->height(), w->memoDebug->height() + w->memoHistory->height());

    // Back at the design size the panes have their own sizes again.
    w->resize(943, 700);
    ProcessEvents();
    EXPECT_EQ(w->memoStack->width(), 343);
    EXPECT_EQ(w->memoDebug->height(), 89);
    EXPECT_EQ(w->memoHistory->height(), historyHeight);
    EXPECT_EQ(w->Button1->pos(), QPoint(848, 8));
    EXPECT_EQ(w->Edit1->geometry(), QRect(8, 12, 834, 27));
}

TEST_F(MainWindowTest, TheWindowOpensWithTheFocusInTheCommandLine)
{
    NewWindow();
    w->show();
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    EXPECT_EQ(QApplication::focusWidget(), w->Edit1);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("look"));
    EXPECT_EQ(w->Edit1->text(), QStringLiteral("look"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(HistoryLines(), QStringList{QStringLiteral("look")});
}

// Typed text belongs to the command line; the pane keeps its selection, copy and caret.
TEST_F(MainWindowTest, KeysTypedInTheTerminalLandInTheCommandLine)
{
    NewWindow();
    w->whenfinished = nullptr;
    w->show();
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->ReceivePiece("Welcome to the LambdaCore database.\r\nsecond line\r\n");
    w->Memo1->WriteNow();
    const QString transcript = w->Memo1->toPlainText();

    // Caret movement and selection stay in the pane.
    w->Memo1->setFocus();
    QTest::keyClick(w->Memo1, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(w->Memo1, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(w->Memo1, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), w->Memo1);
    EXPECT_EQ(w->Memo1->SelectedText(), QStringLiteral("We"));
    QTest::keyClick(w->Memo1, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("We"));

    // A printable key moves the focus and lands in the command line.
    QTest::keyClicks(w->Memo1, QStringLiteral("lo"));
    EXPECT_EQ(QApplication::focusWidget(), w->Edit1);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ok"));
    EXPECT_EQ(w->Edit1->text(), QStringLiteral("look"));
    // Enter in the pane sends the command line.
    w->Memo1->setFocus();
    QTest::keyClick(w->Memo1, Qt::Key_Return);
    EXPECT_EQ(HistoryLines(), QStringList{QStringLiteral("look")});
    EXPECT_EQ(QApplication::focusWidget(), w->Edit1);
    // A paste lands there too.
    QApplication::clipboard()->setText(QStringLiteral("say hi"));
    w->Memo1->setFocus();
    QTest::keyClick(w->Memo1, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(w->Edit1->text(), QStringLiteral("say hi"));
    w->Memo1->WriteNow();
    // The transcript holds only what the server sent, and the notice for the
    // command sent while offline on a line of its own.
    EXPECT_EQ(w->Memo1->toPlainText(), transcript + QStringLiteral("Not sent, not connected: look\n"));

    // Tab leaves the terminal and the history pane like any other control.
    auto textOf = [&](QWidget* pane) {
        return pane == w->Memo1 ? w->Memo1->toPlainText() : w->memoHistory->toPlainText();
    };
    for (QWidget* pane : QList<QWidget*>{w->Memo1, w->memoHistory}) {
        SCOPED_TRACE(pane->objectName().toStdString());
        const QString before = textOf(pane);
        pane->setFocus();
        QTest::keyClick(pane, Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), pane);
        EXPECT_EQ(textOf(pane), before);
    }
}

TEST_F(MainWindowTest, EnterInACodeEditorOrTheHistoryPaneNeverPressesSend)
{
    NewWindow();
    w->whenfinished = nullptr;
    w->show();
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    TTabSheet* tab = w->AddTab(QStringLiteral("#1:x"), QStringLiteral("@program #1:x\r\nreturn;\r\n.\r\n"), 1);
    w->pages->SetActivePage(tab);
    w->Edit1->setText(QStringLiteral("half typed"));
    w->Edit1->setFocus();
    QTest::keyClick(w->Edit1, Qt::Key_Return);
    ASSERT_EQ(HistoryLines(), QStringList{QStringLiteral("half typed")}); // Enter there does send
    w->Edit1->setText(QStringLiteral("not yet"));
    auto* editor = static_cast<TSynEdit*>(FindByTypeEditor(tab));
    for (QWidget* target : QList<QWidget*>{editor, w->memoHistory}) {
        SCOPED_TRACE(target->metaObject()->className());
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
        ProcessEvents();
        EXPECT_EQ(w->Edit1->text(), QStringLiteral("not yet"));
        EXPECT_EQ(QApplication::focusWidget(), target);
    }
    EXPECT_EQ(editor->LineCount(), 5); // the editor took both line breaks
    EXPECT_EQ(HistoryLines().first(), QStringLiteral("half typed"));
}

TEST_F(MainWindowTest, AnExceptionFromAnyHandlerIsShownAndTheProgramGoesOn)
{
    NewWindow();
    w->whenfinished = nullptr;
    // A slot outside the window's own handlers: the application's last resort.
    QTimer::singleShot(0, qApp, [] { throw std::runtime_error("thrown by a slot"); });
    ProcessEvents();
    ProcessEvents();
    ASSERT_EQ(MessagesShown(), QStringList{QStringLiteral("thrown by a slot")});
    EXPECT_EQ(dialogs.last().messageKind, DialogRequest::mtError);
    // The program goes on: events are still delivered and handlers still run.
    bool later = false;
    QTimer::singleShot(0, qApp, [&] { later = true; });
    ProcessEvents();
    EXPECT_TRUE(later);
    w->Edit1->setText(QStringLiteral("still here"));
    w->Button1->click();
    EXPECT_EQ(HistoryLines(), QStringList{QStringLiteral("still here")});
}

TEST_F(MainWindowTest, AHeaderClickOnTheVerbListSortsByThatColumn)
{
    NewWindow();
    w->pages->SetActivePage(w->tbVerbs);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    for (const char* obj : {"#3", "#1", "#2"}) {
        auto* item = new TListItem(w->lvVerbs);
        item->setText(0, QString::fromLatin1(obj));
    }
    QHeaderView* header = w->lvVerbs->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(2) + 5, 5));
    EXPECT_EQ(w->sortby, 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(0) + 5, 5));
    EXPECT_EQ(w->sortby, 0);
}

// Shortcuts work with the focus in each kind of control.
TEST_F(MainWindowTest, ShortcutsFireWhereverTheFocusIs)
{
    NewWindow();
    w->show();
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    TTabSheet* tab = w->AddTab(QStringLiteral("#1:x"), QStringLiteral("@program #1:x\r\nreturn;\r\n.\r\n"), 1);

    struct Key {
        QAction* action;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    };
    const Key keys[] = {
        {w->LastCommand1, Qt::Key_Up, Qt::ControlModifier},   {w->NextCommand1, Qt::Key_Down, Qt::ControlModifier},
        {w->Replace1, Qt::Key_H, Qt::ControlModifier},        {w->Find1, Qt::Key_F, Qt::ControlModifier},
        {w->NewTab1, Qt::Key_N, Qt::ControlModifier},         {w->Refresh1, Qt::Key_R, Qt::ControlModifier},
        {w->GotoLine1, Qt::Key_G, Qt::ControlModifier},       {w->FindAgain1, Qt::Key_F3, Qt::NoModifier},
        {w->ActCompile, Qt::Key_F5, Qt::NoModifier},          {w->FindTab1, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier},
        {w->actVerb, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier},
        {w->actDump, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier},
    };
    struct Place {
        const char* name;
        std::function<QWidget*()> widget;
    };
    const Place places[] = {
        {"command line", [&] {
             w->pages->SetActivePage(tab);
             return static_cast<QWidget*>(w->Edit1);
         }},
        {"terminal pane", [&] {
             w->pages->SetActivePage(w->tbMain);
             return static_cast<QWidget*>(w->Memo1);
         }},
        {"verb list", [&] {
             w->pages->SetActivePage(w->tbVerbs);
             return static_cast<QWidget*>(w->lvVerbs);
         }},
        {"history pane", [&] {
             w->pages->SetActivePage(tab);
             return static_cast<QWidget*>(w->memoHistory);
         }},
        {"code editor", [&] {
             w->pages->SetActivePage(tab);
             return FindByTypeEditor(tab);
         }},
    };
    for (const Place& place : places) {
        for (const Key& k : keys) {
            SCOPED_TRACE(std::string(place.name) + " / " + k.action->objectName().toStdString());
            QWidget* target = place.widget();
            ASSERT_NE(target, nullptr);
            target->setFocus();
            ProcessEvents();
            // Compile is available only while a code tab is the active page.
            const bool enabled = k.action != w->ActCompile || w->pages->ActivePage() == tab;
            EXPECT_EQ(k.action->isEnabled(), enabled);
            QSignalSpy spy(k.action, &QAction::triggered);
            QTest::keyClick(target, k.key, k.mods);
            ProcessEvents();
            EXPECT_EQ(spy.count(), enabled ? 1 : 0);
        }
    }
}

TEST_F(MainWindowTest, RightClickAnywhereShowsTheContextMenu)
{
    NewWindow();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    TTabSheet* tab = w->AddTab(QStringLiteral("#1:x"), QStringLiteral("@program #1:x\r\n.\r\n"), 1);
    w->pages->SetActivePage(tab);
    ProcessEvents();
    QList<QWidget*> targets{w->Edit1, w->Memo1->viewport(), w->memoHistory->viewport(), w->Panel1,
                            FindByTypeEditor(tab)};
    for (QWidget* t : targets) {
        SCOPED_TRACE(t->objectName().toStdString() + " " + t->metaObject()->className());
        w->PopupMenu1->hide();
        QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(5, 5), t->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(t, &ev);
        ProcessEvents();
        EXPECT_TRUE(w->PopupMenu1->isVisible());
    }
    w->PopupMenu1->hide();
}

TEST_F(MainWindowTest, EnterInTheCommandLinePressesSendOnce)
{
    NewWindow();
    w->show();
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->Edit1->setText(QStringLiteral("look"));
    w->Edit1->setFocus();
    QTest::keyClick(w->Edit1, Qt::Key_Return);
    ProcessEvents();
    EXPECT_EQ(HistoryLines(), QStringList{QStringLiteral("look")});
    EXPECT_TRUE(w->Edit1->text().isEmpty());
    QTest::keyClick(w->Edit1, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(HistoryLines(), (QStringList{QStringLiteral("look"), QString()}));
}

TEST_F(MainWindowTest, ReplaceDialogIsCreatedHidden)
{
    NewWindow();
    TfrmReplace replace(w.get());
    EXPECT_EQ(replace.windowTitle(), QStringLiteral("Find and Replace"));
    EXPECT_FALSE(replace.isVisible());
    EXPECT_FALSE(replace.ckSelection->isChecked());
    EXPECT_FALSE(replace.ckAll->isChecked());
    EXPECT_FALSE(replace.ckCase->isChecked());
    EXPECT_EQ(replace.ckCase->text(), QStringLiteral("Case Sensitive"));
}

// ---------------------------------------------------------------- settings file

TEST_F(MainWindowTest, LastDumpSurvivesARestartAndTheFolderIsCreated)
{
    EXPECT_FALSE(QFileInfo::exists(DataHome() + QStringLiteral("/Tarnwick")));
    NewWindow();
    EXPECT_TRUE(w->dumpobject.isEmpty());
    w->dumpobject = QStringLiteral("#97");
    DestroyWindow();
    EXPECT_TRUE(QFileInfo(DataHome() + QStringLiteral("/Tarnwick")).isDir());
    EXPECT_TRUE(ReadIni().contains(QStringLiteral("LastDump=#97")));
    NewWindow();
    EXPECT_EQ(w->dumpobject, QStringLiteral("#97"));
    EXPECT_TRUE(MessagesShown().isEmpty());
}

TEST_F(MainWindowTest, UnwritableSettingsFileIsReportedAndTheProgramGoesOn)
{
    // A regular file where the folder should be: nothing can be written below it, even as root.
    QFile blocker(DataHome() + QStringLiteral("/Tarnwick"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    NewWindow();
    w->dumpobject = QStringLiteral("#5");
    const QString iniName = w->ifile->FileName();
    DestroyWindow();
    ASSERT_EQ(MessagesShown().size(), 1);
    EXPECT_EQ(MessagesShown().first(), QStringLiteral("Unable to write to ") + iniName);
    EXPECT_EQ(dialogs.first().messageKind, DialogRequest::mtError);

    // And the program goes on: a second window works as before.
    NewWindow();
    EXPECT_TRUE(w->dumpobject.isEmpty());
}

TEST_F(MainWindowTest, HandEditedSettingsFileKeepsItsOtherLines)
{
    WriteIni("; my notes\r\n[Settings]\r\nLastDump=#12\r\ngarbage line\r\n[Test]\r\n#12:foo=look\r\n");
    NewWindow();
    EXPECT_EQ(w->dumpobject, QStringLiteral("#12"));
    w->dumpobject = QStringLiteral("#13");
    DestroyWindow();
    const QString ini = ReadIni();
    EXPECT_TRUE(ini.contains(QStringLiteral("; my notes")));
    EXPECT_TRUE(ini.contains(QStringLiteral("garbage line")));
    EXPECT_TRUE(ini.contains(QStringLiteral("#12:foo=look")));
    EXPECT_TRUE(ini.contains(QStringLiteral("LastDump=#13")));
    EXPECT_FALSE(ini.contains(QStringLiteral("LastDump=#12")));
}

} // namespace
