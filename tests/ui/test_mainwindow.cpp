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
    return TWorkspace::FindByType(tab, QStringLiteral("TSynEdit"));
}

TEST_F(MainWindowTest, InitialStateOfControls)
{
    NewWindow(false);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Tarnwick"));
    EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(w->font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(w->font().pixelSize(), 13);

    EXPECT_TRUE(Edit1()->text().isEmpty());
    EXPECT_EQ(Edit1()->font().pixelSize(), 16);
    EXPECT_TRUE(Memo1()->toPlainText().isEmpty());
    EXPECT_EQ(Memo1()->font().family(), QStringLiteral("Courier"));
    EXPECT_EQ(Memo1()->font().pixelSize(), 16);
    EXPECT_EQ(Memo1()->palette().color(QPalette::Base), QColor(Qt::black));
    EXPECT_EQ(Memo1()->palette().color(QPalette::Text), QColor(Qt::white));
    EXPECT_EQ(Memo1()->font().styleHint(), QFont::TypeWriter);
    EXPECT_EQ(Memo1()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(Memo1()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(Memo1()->palette().color(QPalette::Inactive, QPalette::Highlight),
              Memo1()->palette().color(QPalette::Active, QPalette::Highlight));

    EXPECT_TRUE(memoDebug()->isHidden());
    EXPECT_TRUE(Splitter1()->isHidden());
    EXPECT_TRUE(memoStack()->isHidden());
    EXPECT_TRUE(Splitter3()->isHidden());
    EXPECT_FALSE(memoHistory()->isHidden());
    EXPECT_FALSE(Splitter2()->isHidden());
    EXPECT_TRUE(memoDebug()->toPlainText().isEmpty());
    EXPECT_EQ(memoStack()->toPlainText(), QStringLiteral("Stack"));
    EXPECT_TRUE(memoHistory()->toPlainText().isEmpty());
    EXPECT_EQ(memoHistory()->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(memoHistory()->font().pixelSize(), 16);
    EXPECT_EQ(memoDebug()->font().pixelSize(), 16);

    EXPECT_EQ(Button1()->text(), QStringLiteral("Send"));
    EXPECT_EQ(ckConnect()->text(), QStringLiteral("Connect"));
    EXPECT_FALSE(ckConnect()->isChecked());
    EXPECT_EQ(btnDump()->text(), QStringLiteral("&Dump"));
    EXPECT_EQ(btnDump()->toolTip(), QStringLiteral("Grab the output of a dump."));
    EXPECT_EQ(btnVerbs()->text(), QStringLiteral("&Get Verbs"));
    EXPECT_EQ(btnVerbs()->toolTip(), QStringLiteral("Load Verb list for an object"));
    EXPECT_EQ(btnCompile()->text(), QStringLiteral("&Compile"));
    EXPECT_FALSE(btnCompile()->isEnabled());

    EXPECT_EQ(StatusPanel0()->text(), QStringLiteral("Line"));
    EXPECT_EQ(StatusPanel1()->text(), QStringLiteral("Other"));
    EXPECT_EQ(StatusPanel0()->width(), 50);
    EXPECT_EQ(StatusPanel1()->width(), 60);

    EXPECT_EQ(client()->state(), QAbstractSocket::UnconnectedState);
    EXPECT_TRUE(tmrQueue()->isActive());
    EXPECT_EQ(tmrQueue()->interval(), 1000);

    ASSERT_EQ(pages()->PageCount(), 3);
    EXPECT_EQ(pages()->Page(0), tbMain());
    EXPECT_EQ(pages()->Page(1), tbVerbs());
    EXPECT_EQ(tbMain()->Caption(), QStringLiteral("Main"));
    EXPECT_EQ(tbVerbs()->Caption(), QStringLiteral("Verbs"));
    EXPECT_EQ(pages()->Page(2)->Caption(), QStringLiteral("Objects"));
    EXPECT_EQ(pages()->ActivePage(), tbMain());

    QStringList headers;
    for (int i = 0; i < lvVerbs()->columnCount(); ++i)
        headers << lvVerbs()->headerItem()->text(i);
    EXPECT_EQ(headers, (QStringList{"Obj", "Name", "Verb", "Detail"}));
    EXPECT_EQ(lvVerbs()->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_TRUE(lvVerbs()->header()->stretchLastSection());

    // State fields at creation.
    EXPECT_EQ(Reading(), Reader::None);
    EXPECT_TRUE(w->Stream().Queued().isEmpty());
    EXPECT_TRUE(w->Stream().HasDeferred());
    EXPECT_EQ(w->Style().myfontcolor, 0xFFFFFFu);
    EXPECT_EQ(w->Style().mycolor, 0x000000u);
    EXPECT_EQ(w->Style().myfontStyle, 0);
    ASSERT_NE(w->Highlighter(), nullptr);
    EXPECT_EQ(w->Highlighter()->StringDelim(), sdDoubleQuote);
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
        {"actVerb", "&Get Verbs", "Load Verb list for an object", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V), true},
        {"actNewVerb", "&New Verb", "", QKeySequence(), true},
        {"actDump", "&Dump", "Grab the output of a dump.", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), true},
        {"actClear", "C&lear All", "", QKeySequence(), true},
        {"Connection1", "&Connection", "", QKeySequence(), true},
        {"Stack1", "&Stack", "", QKeySequence(), true},
        {"Debug1", "&Debug", "", QKeySequence(), true},
        {"GotoLine1", "&Goto Line", "", QKeySequence(Qt::CTRL | Qt::Key_G), true},
        {"FindTab1", "Find &Verb", "", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), true},
        {"NewTab1", "&New Tab", "", QKeySequence(Qt::CTRL | Qt::Key_N), true},
        {"Refresh1", "&Refresh", "", QKeySequence(Qt::CTRL | Qt::Key_R), true},
        {"Find1", "&Find", "", QKeySequence(Qt::CTRL | Qt::Key_F), true},
        {"FindAgain1", "Find &Again", "", QKeySequence(Qt::Key_F3), true},
        {"Replace1", "R&eplace", "", QKeySequence(Qt::CTRL | Qt::Key_H), true},
        {"RemoveTab1", "Re&move Tab", "", QKeySequence(Qt::CTRL | Qt::Key_W), true},
        {"LastCommand1", "&Last Command", "", QKeySequence(Qt::CTRL | Qt::Key_Up), true},
        {"NextCommand1", "Ne&xt Command", "", QKeySequence(Qt::CTRL | Qt::Key_Down), true},
        {"GoToTab1", "Go &to Tab...", "", QKeySequence(Qt::CTRL | Qt::Key_E), true},
        {"History1", "&History...", "", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H), true},
        {"NextTab1", "Ne&xt Tab", "", QKeySequence(Qt::CTRL | Qt::Key_Tab), true},
        {"PrevTab1", "&Previous Tab", "", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), true},
        {"NextFrame1", "Next &Frame", "", QKeySequence(Qt::Key_F4), true},
        {"PrevFrame1", "Previous Fr&ame", "", QKeySequence(Qt::SHIFT | Qt::Key_F4), true},
        {"actMirror", "&Mirror This MOO", "", QKeySequence(), true},
        {"actMirrorOnConnect", "Mirror &After Connecting", "", QKeySequence(), true},
        {"actSearchVerbs", "&Search All Verbs", "", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F), true},
        {"actGoToDefinition", "Go to &Definition", "", QKeySequence(Qt::Key_F12), true},
        {"actFindReferences", "Find &References", "", QKeySequence(Qt::SHIFT | Qt::Key_F12), true},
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

    // A menu entry bound to an action is that action.
    const QList<QAction*> bar = MainMenu1()->actions();
    ASSERT_EQ(bar.size(), 6);
    EXPECT_EQ(bar[0]->text(), QStringLiteral("&Project"));
    EXPECT_EQ(bar[1]->text(), QStringLiteral("&Settings"));
    EXPECT_EQ(bar[2]->text(), QStringLiteral("&View"));
    EXPECT_EQ(bar[3]->text(), QStringLiteral("&Edit"));
    EXPECT_EQ(bar[4]->text(), QStringLiteral("&Tabs"));
    EXPECT_EQ(bar[5]->text(), QStringLiteral("T&ools"));
    EXPECT_EQ(Project1()->actions(), (QList<QAction*>{ActCompile(), actVerb(), actNewVerb(), actDump(), actClear()}));
    EXPECT_EQ(Settings1()->actions(), (QList<QAction*>{Connection1()}));
    EXPECT_EQ(View1()->actions().mid(0, 2), (QList<QAction*>{Stack1(), Debug1()}));
    EXPECT_EQ(View1()->actions().last()->objectName(), QStringLiteral("Objects1"));
    EXPECT_EQ(View1()->actions().last()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    EXPECT_EQ(Edit2()->actions().first(), Find1());
    EXPECT_TRUE(Edit2()->actions().contains(LastCommand1()));
    Tabs1()->aboutToShow(); // filled when opened: the fixed entries, then every page
    EXPECT_EQ(Tabs1()->actions().mid(0, 4), (QList<QAction*>{NewTab1(), FindTab1(), Refresh1(), RemoveTab1()}));
    EXPECT_EQ(Tabs1()->actions().mid(5, 5),
              (QList<QAction*>{GoToTab1(), NextTab1(), PrevTab1(), NextFrame1(), PrevFrame1()}));
    EXPECT_EQ(PopupMenu1()->actions(),
              (QList<QAction*>{GotoLine1(), FindTab1(), NewTab1(), Refresh1(), Find1(), FindAgain1(),
                               Replace1(), RemoveTab1(), LastCommand1(), NextCommand1()}));
}

TEST_F(MainWindowTest, CompileButtonFollowsItsAction)
{
    NewWindow();
    EXPECT_FALSE(btnCompile()->isEnabled());
    ActCompile()->setEnabled(true);
    EXPECT_TRUE(btnCompile()->isEnabled());
    QSignalSpy spy(ActCompile(), &QAction::triggered);
    btnCompile()->click();
    EXPECT_EQ(spy.count(), 1);
}

// Vertical order of the docked panes, top to bottom, of those visible.
QList<QWidget*> dockOrder(TfrmTarnwickMain* w)
{
    const WindowParts p(w);
    QList<QWidget*> all{p.pages(), p.Splitter1(), p.memoDebug(), p.Splitter2(), p.memoHistory(), p.Panel1(), p.StatusBar1()};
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
    EXPECT_EQ(dockOrder(w.get()), (QList<QWidget*>{pages(), Splitter2(), memoHistory(), Panel1(), StatusBar1()}));
    EXPECT_EQ(Panel1()->height(), 87);

    EXPECT_FALSE(Debug1()->isChecked());
    Debug1()->trigger();
    ProcessEvents();
    EXPECT_EQ(dockOrder(w.get()), (QList<QWidget*>{pages(), Splitter1(), memoDebug(), Splitter2(), memoHistory(),
                                                   Panel1(), StatusBar1()}));
    EXPECT_TRUE(Debug1()->isChecked());
    const int debugHeight = memoDebug()->height();
    EXPECT_GT(debugHeight, 0);
    Debug1()->trigger();
    ProcessEvents();
    EXPECT_TRUE(memoDebug()->isHidden());
    EXPECT_TRUE(Splitter1()->isHidden());
    EXPECT_FALSE(Debug1()->isChecked());
    w->AddDebug(QStringLiteral("while hidden"));
    Debug1()->trigger();
    ProcessEvents();
    EXPECT_EQ(memoDebug()->height(), debugHeight);
    EXPECT_EQ(DebugLines().last(), QStringLiteral("while hidden"));

    // The stack pane takes the right edge with its splitter directly to its left.
    EXPECT_FALSE(Stack1()->isChecked());
    Stack1()->trigger();
    ProcessEvents();
    ASSERT_TRUE(memoStack()->isVisible());
    ASSERT_TRUE(Splitter3()->isVisible());
    EXPECT_TRUE(Stack1()->isChecked());
    const int pagesRight = pages()->mapTo(w.get(), QPoint(pages()->width(), 0)).x();
    const int splitterMid = Splitter3()->mapTo(w.get(), QPoint(Splitter3()->width() / 2, 0)).x();
    const int stackLeft = memoStack()->mapTo(w.get(), QPoint(0, 0)).x();
    EXPECT_LE(pagesRight, splitterMid);
    EXPECT_LE(splitterMid, stackLeft);
    EXPECT_GE(memoStack()->mapTo(w.get(), QPoint(memoStack()->width(), 0)).x(), w->width() - 2);
    Stack1()->trigger();
    ProcessEvents();
    EXPECT_TRUE(memoStack()->isHidden());
    EXPECT_TRUE(Splitter3()->isHidden());
    EXPECT_FALSE(Stack1()->isChecked());
    // Shown by code (a compile error, a traceback): the mark follows.
    w->SetStackVisible(true);
    EXPECT_TRUE(Stack1()->isChecked());
}

// In a 640 x 480 window every control stays whole and visible, and the side
// panes give way so that the terminal keeps most of the width.
TEST_F(MainWindowTest, SmallWindowKeepsEveryControlVisible)
{
    NewWindow();
    w->setWindowState(Qt::WindowNoState);
    w->resize(943, 700);
    Debug1()->trigger();
    Stack1()->trigger();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ProcessEvents();
    EXPECT_EQ(memoStack()->width(), 343);
    EXPECT_EQ(memoDebug()->height(), 89);
    const int historyHeight = memoHistory()->height();
    w->resize(640, 480);
    ProcessEvents();
    ASSERT_EQ(w->size(), QSize(640, 480));
    const QRect window = w->rect();
    for (QWidget* c : QList<QWidget*>{Edit1(), Button1(), ckConnect(), btnDump(), btnCompile(), btnVerbs(),
                                      pages(), Memo1(), memoStack(), memoDebug(), memoHistory(), StatusBar1(),
                                      MainMenu1()}) {
        SCOPED_TRACE(c->objectName().toStdString());
        EXPECT_TRUE(c->isVisible());
        const QRect r(c->mapTo(w.get(), QPoint(0, 0)), c->size());
        EXPECT_TRUE(window.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        EXPECT_GE(c->width(), 20);
        EXPECT_GE(c->height(), 15);
    }
    // Send sits right of the command line, both whole.
    EXPECT_GE(Button1()->x(), Edit1()->x() + Edit1()->width());
    EXPECT_EQ(Button1()->size(), QSize(75, 25));
    // The terminal keeps well over half the width beside the stack pane, and
    // the page most of the height above the debug and history panes.
    EXPECT_GT(pages()->width(), 640 / 2);
    EXPECT_GT(pages()->height(), memoDebug()->height() + memoHistory()->height());

    // Back at the design size the panes have their own sizes again.
    w->resize(943, 700);
    ProcessEvents();
    EXPECT_EQ(memoStack()->width(), 343);
    EXPECT_EQ(memoDebug()->height(), 89);
    EXPECT_EQ(memoHistory()->height(), historyHeight);
    EXPECT_EQ(Button1()->pos(), QPoint(848, 8));
    EXPECT_EQ(Edit1()->geometry(), QRect(8, 12, 834, 27));
}

TEST_F(MainWindowTest, TheWindowOpensWithTheFocusInTheCommandLine)
{
    NewWindow();
    w->show();
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    EXPECT_EQ(QApplication::focusWidget(), Edit1());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("look"));
    EXPECT_EQ(Edit1()->text(), QStringLiteral("look"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(HistoryLines(), QStringList{QStringLiteral("look")});
}

// Typed text belongs to the command line; the pane keeps its selection, copy and caret.
TEST_F(MainWindowTest, KeysTypedInTheTerminalLandInTheCommandLine)
{
    NewWindow();
    w->Stream().ClearDeferred();
    w->show();
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->ReceivePiece("Welcome to the LambdaCore database.\r\nsecond line\r\n");
    Memo1()->WriteNow();
    const QString transcript = Memo1()->toPlainText();

    // Caret movement and selection stay in the pane.
    Memo1()->setFocus();
    QTest::keyClick(Memo1(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(Memo1(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(Memo1(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), Memo1());
    EXPECT_EQ(Memo1()->SelectedText(), QStringLiteral("We"));
    QTest::keyClick(Memo1(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("We"));

    // A printable key moves the focus and lands in the command line.
    QTest::keyClicks(Memo1(), QStringLiteral("lo"));
    EXPECT_EQ(QApplication::focusWidget(), Edit1());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ok"));
    EXPECT_EQ(Edit1()->text(), QStringLiteral("look"));
    // Enter in the pane sends the command line.
    Memo1()->setFocus();
    QTest::keyClick(Memo1(), Qt::Key_Return);
    EXPECT_EQ(HistoryLines(), QStringList{QStringLiteral("look")});
    EXPECT_EQ(QApplication::focusWidget(), Edit1());
    // A paste lands there too.
    QApplication::clipboard()->setText(QStringLiteral("say hi"));
    Memo1()->setFocus();
    QTest::keyClick(Memo1(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Edit1()->text(), QStringLiteral("say hi"));
    Memo1()->WriteNow();
    // The transcript holds only what the server sent, and the notice for the
    // command sent while offline on a line of its own.
    EXPECT_EQ(Memo1()->toPlainText(), transcript + QStringLiteral("Not sent, not connected: look\n"));

    // Tab leaves the terminal and the history pane like any other control.
    auto textOf = [&](QWidget* pane) {
        return pane == Memo1() ? Memo1()->toPlainText() : memoHistory()->toPlainText();
    };
    for (QWidget* pane : QList<QWidget*>{Memo1(), memoHistory()}) {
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
    w->Stream().ClearDeferred();
    w->show();
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    TTabSheet* tab = w->AddTab(QStringLiteral("#1:x"), QStringLiteral("@program #1:x\r\nreturn;\r\n.\r\n"), 1);
    pages()->SetActivePage(tab);
    Edit1()->setText(QStringLiteral("half typed"));
    Edit1()->setFocus();
    QTest::keyClick(Edit1(), Qt::Key_Return);
    ASSERT_EQ(HistoryLines(), QStringList{QStringLiteral("half typed")}); // Enter there does send
    Edit1()->setText(QStringLiteral("not yet"));
    auto* editor = static_cast<TSynEdit*>(FindByTypeEditor(tab));
    for (QWidget* target : QList<QWidget*>{editor, memoHistory()}) {
        SCOPED_TRACE(target->metaObject()->className());
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
        ProcessEvents();
        EXPECT_EQ(Edit1()->text(), QStringLiteral("not yet"));
        EXPECT_EQ(QApplication::focusWidget(), target);
    }
    EXPECT_EQ(editor->LineCount(), 5); // the editor took both line breaks
    EXPECT_EQ(HistoryLines().first(), QStringLiteral("half typed"));
}

TEST_F(MainWindowTest, AnExceptionFromAnyHandlerIsShownAndTheProgramGoesOn)
{
    NewWindow();
    w->Stream().ClearDeferred();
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
    Edit1()->setText(QStringLiteral("still here"));
    Button1()->click();
    EXPECT_EQ(HistoryLines(), QStringList{QStringLiteral("still here")});
}

TEST_F(MainWindowTest, AHeaderClickOnTheVerbListSortsByThatColumn)
{
    NewWindow();
    pages()->SetActivePage(tbVerbs());
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    for (const char* obj : {"#3", "#1", "#2"}) {
        auto* item = new TListItem(lvVerbs());
        item->setText(0, QString::fromLatin1(obj));
    }
    QHeaderView* header = lvVerbs()->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(2) + 5, 5));
    EXPECT_EQ(w->SortColumn(), 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(0) + 5, 5));
    EXPECT_EQ(w->SortColumn(), 0);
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
        {LastCommand1(), Qt::Key_Up, Qt::ControlModifier},   {NextCommand1(), Qt::Key_Down, Qt::ControlModifier},
        {Replace1(), Qt::Key_H, Qt::ControlModifier},        {Find1(), Qt::Key_F, Qt::ControlModifier},
        {NewTab1(), Qt::Key_N, Qt::ControlModifier},         {Refresh1(), Qt::Key_R, Qt::ControlModifier},
        {GotoLine1(), Qt::Key_G, Qt::ControlModifier},       {FindAgain1(), Qt::Key_F3, Qt::NoModifier},
        {ActCompile(), Qt::Key_F5, Qt::NoModifier},          {FindTab1(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier},
        {actVerb(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier},
        {actDump(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier},
    };
    struct Place {
        const char* name;
        std::function<QWidget*()> widget;
    };
    const Place places[] = {
        {"command line", [&] {
             pages()->SetActivePage(tab);
             return static_cast<QWidget*>(Edit1());
         }},
        {"terminal pane", [&] {
             pages()->SetActivePage(tbMain());
             return static_cast<QWidget*>(Memo1());
         }},
        {"verb list", [&] {
             pages()->SetActivePage(tbVerbs());
             return static_cast<QWidget*>(lvVerbs());
         }},
        {"history pane", [&] {
             pages()->SetActivePage(tab);
             return static_cast<QWidget*>(memoHistory());
         }},
        {"code editor", [&] {
             pages()->SetActivePage(tab);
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
            const bool enabled = k.action != ActCompile() || pages()->ActivePage() == tab;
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
    pages()->SetActivePage(tab);
    ProcessEvents();
    QList<QWidget*> targets{Edit1(), Memo1()->viewport(), memoHistory()->viewport(), Panel1(),
                            FindByTypeEditor(tab)};
    for (QWidget* t : targets) {
        SCOPED_TRACE(t->objectName().toStdString() + " " + t->metaObject()->className());
        PopupMenu1()->hide();
        QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(5, 5), t->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(t, &ev);
        ProcessEvents();
        EXPECT_TRUE(PopupMenu1()->isVisible());
    }
    PopupMenu1()->hide();
}

TEST_F(MainWindowTest, EnterInTheCommandLinePressesSendOnce)
{
    NewWindow();
    w->show();
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    Edit1()->setText(QStringLiteral("look"));
    Edit1()->setFocus();
    QTest::keyClick(Edit1(), Qt::Key_Return);
    ProcessEvents();
    EXPECT_EQ(HistoryLines(), QStringList{QStringLiteral("look")});
    EXPECT_TRUE(Edit1()->text().isEmpty());
    QTest::keyClick(Edit1(), Qt::Key_Enter, Qt::KeypadModifier);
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
    EXPECT_TRUE(w->DumpObject().isEmpty());
    Answer_(Ok({QStringLiteral("#97")}));
    actVerb()->trigger();
    DestroyWindow();
    EXPECT_TRUE(QFileInfo(DataHome() + QStringLiteral("/Tarnwick")).isDir());
    EXPECT_TRUE(ReadIni().contains(QStringLiteral("LastDump=#97")));
    NewWindow();
    EXPECT_EQ(w->DumpObject(), QStringLiteral("#97"));
    EXPECT_TRUE(MessagesShown().isEmpty());
}

TEST_F(MainWindowTest, UnwritableSettingsFileIsReportedAndTheProgramGoesOn)
{
    // A regular file where the folder should be: nothing can be written below it, even as root.
    QFile blocker(DataHome() + QStringLiteral("/Tarnwick"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    NewWindow();
    Answer_(Ok({QStringLiteral("#5")}));
    actVerb()->trigger();
    const QString iniName = w->Settings()->FileName();
    DestroyWindow();
    ASSERT_EQ(MessagesShown().size(), 1);
    EXPECT_EQ(MessagesShown().first(), QStringLiteral("Unable to write to ") + iniName);
    EXPECT_EQ(dialogs.last().messageKind, DialogRequest::mtError);

    // And the program goes on: a second window works as before.
    NewWindow();
    EXPECT_TRUE(w->DumpObject().isEmpty());
}

TEST_F(MainWindowTest, HandEditedSettingsFileKeepsItsOtherLines)
{
    WriteIni("; my notes\r\n[Settings]\r\nLastDump=#12\r\ngarbage line\r\n[Test]\r\n#12:foo=look\r\n");
    NewWindow();
    EXPECT_EQ(w->DumpObject(), QStringLiteral("#12"));
    Answer_(Ok({QStringLiteral("#13")}));
    actVerb()->trigger();
    DestroyWindow();
    const QString ini = ReadIni();
    EXPECT_TRUE(ini.contains(QStringLiteral("; my notes")));
    EXPECT_TRUE(ini.contains(QStringLiteral("garbage line")));
    EXPECT_TRUE(ini.contains(QStringLiteral("#12:foo=look")));
    EXPECT_TRUE(ini.contains(QStringLiteral("LastDump=#13")));
    EXPECT_FALSE(ini.contains(QStringLiteral("LastDump=#12")));
}

} // namespace
