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

// Adds nothing to WindowTestBase: each test builds its own window with NewWindow and reaches the
// controls through the base's accessors, such as pages(), commandLine(), dialogs, HistoryLines and
// MessagesShown.
class MainWindowTest : public WindowTestBase {};

// Finds a tab's code editor by class name through TWorkspace::FindByType, so a found widget is
// known to be a TSynEdit; callers static_cast the QWidget* to TSynEdit* only where they need the
// editor's own methods.
QWidget* FindByTypeEditor(TTabSheet* tab)
{
    return TWorkspace::FindByType(tab, QStringLiteral("TSynEdit"));
}

// Reads the window right after creation, before it is ever shown: fonts, colours, which panes
// start hidden, button captions and tooltips, the three fixed pages, the verb list's columns and
// the stream and style state.
TEST_F(MainWindowTest, InitialStateOfControls)
{
    NewWindow(false);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Tarnwick"));
    // Tested as a flag with & because the window state is a set of bits that may hold other flags
    // beside Qt::WindowMaximized.
    EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(w->font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(w->font().pixelSize(), 13);

    EXPECT_TRUE(commandLine()->text().isEmpty());
    EXPECT_EQ(commandLine()->font().pixelSize(), 16);
    EXPECT_TRUE(terminal()->toPlainText().isEmpty());
    EXPECT_EQ(terminal()->font().family(), QStringLiteral("Courier"));
    EXPECT_EQ(terminal()->font().pixelSize(), 16);
    EXPECT_EQ(terminal()->palette().color(QPalette::Base), QColor(Qt::black));
    EXPECT_EQ(terminal()->palette().color(QPalette::Text), QColor(Qt::white));
    // The TypeWriter hint asks the font matcher for a fixed-width face if no Courier is installed,
    // so terminal columns keep lining up.
    EXPECT_EQ(terminal()->font().styleHint(), QFont::TypeWriter);
    EXPECT_EQ(terminal()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(terminal()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // With the inactive highlight equal to the active one, a selection in the terminal keeps its
    // colour while another window has the focus.
    EXPECT_EQ(terminal()->palette().color(QPalette::Inactive, QPalette::Highlight),
              terminal()->palette().color(QPalette::Active, QPalette::Highlight));

    // The debug and stack panes start hidden together with their splitter handles; only the
    // history pane and its handle are shown.
    EXPECT_TRUE(debugPane()->isHidden());
    EXPECT_TRUE(debugHandle()->isHidden());
    EXPECT_TRUE(stackPane()->isHidden());
    EXPECT_TRUE(stackHandle()->isHidden());
    EXPECT_FALSE(historyPane()->isHidden());
    EXPECT_FALSE(historyHandle()->isHidden());
    EXPECT_TRUE(debugPane()->toPlainText().isEmpty());
    // The stack pane is the only pane that is not empty at creation: it holds its own caption as
    // text.
    EXPECT_EQ(stackPane()->toPlainText(), QStringLiteral("Stack"));
    EXPECT_TRUE(historyPane()->toPlainText().isEmpty());
    EXPECT_EQ(historyPane()->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(historyPane()->font().pixelSize(), 16);
    EXPECT_EQ(debugPane()->font().pixelSize(), 16);

    EXPECT_EQ(sendButton()->text(), QStringLiteral("Send"));
    EXPECT_EQ(connectBox()->text(), QStringLiteral("Connect"));
    EXPECT_FALSE(connectBox()->isChecked());
    EXPECT_EQ(dumpButton()->text(), QStringLiteral("&Dump"));
    EXPECT_EQ(dumpButton()->toolTip(), QStringLiteral("Grab the output of a dump."));
    EXPECT_EQ(verbsButton()->text(), QStringLiteral("&Get Verbs"));
    EXPECT_EQ(verbsButton()->toolTip(), QStringLiteral("Load Verb list for an object"));
    EXPECT_EQ(compileButton()->text(), QStringLiteral("&Compile"));
    // Compile starts disabled because the Main page is active, and ShortcutsFireWhereverTheFocusIs
    // expects it enabled only while a code tab is in front.
    EXPECT_FALSE(compileButton()->isEnabled());

    EXPECT_EQ(lineLabel()->text(), QStringLiteral("Line"));
    EXPECT_EQ(caretLabel()->text(), QStringLiteral("Other"));
    EXPECT_EQ(lineLabel()->width(), 50);
    EXPECT_EQ(caretLabel()->width(), 60);

    EXPECT_EQ(client()->state(), QAbstractSocket::UnconnectedState);
    // The queue timer runs from creation with a one-second period, not only once connected.
    EXPECT_TRUE(queueTimer()->isActive());
    EXPECT_EQ(queueTimer()->interval(), 1000);

    // Three fixed pages, Main, Verbs and Objects in that order; any code tab is added after them.
    ASSERT_EQ(pages()->PageCount(), 3);
    EXPECT_EQ(pages()->Page(0), mainPage());
    EXPECT_EQ(pages()->Page(1), verbsPage());
    EXPECT_EQ(mainPage()->Caption(), QStringLiteral("Main"));
    EXPECT_EQ(verbsPage()->Caption(), QStringLiteral("Verbs"));
    EXPECT_EQ(pages()->Page(2)->Caption(), QStringLiteral("Objects"));
    EXPECT_EQ(pages()->ActivePage(), mainPage());

    QStringList headers;
    for (int i = 0; i < verbList()->columnCount(); ++i)
        headers << verbList()->headerItem()->text(i);
    // Column 2, "Verb", is the one the header-click test clicks to sort.
    EXPECT_EQ(headers, (QStringList{"Obj", "Name", "Verb", "Detail"}));
    EXPECT_EQ(verbList()->selectionBehavior(), QAbstractItemView::SelectRows);
    // The last column, Detail, stretches to take whatever width the other three leave.
    EXPECT_TRUE(verbList()->header()->stretchLastSection());

    // State fields at creation.
    EXPECT_EQ(Reading(), Reader::None);
    // Nothing is queued at creation, yet the stream holds deferred content; tests that compare
    // terminal text call ClearDeferred first.
    EXPECT_TRUE(w->Stream().Queued().isEmpty());
    EXPECT_TRUE(w->Stream().HasDeferred());
    // Colours are 0xRRGGBB integers: white text on black, the same as the terminal palette checked
    // above.
    EXPECT_EQ(w->Style().myfontcolor, 0xFFFFFFu);
    EXPECT_EQ(w->Style().mycolor, 0x000000u);
    EXPECT_EQ(w->Style().myfontStyle, 0);
    ASSERT_NE(w->Highlighter(), nullptr);
    // The highlighter treats the double quote as the string delimiter, as MOO code uses it.
    EXPECT_EQ(w->Highlighter()->StringDelim(), sdDoubleQuote);
}

// One row of the expected-action table: the objectName to look up, the caption with its '&' access
// letter, a tooltip (empty means it is not checked), the shortcut (an empty sequence means none)
// and the enabled state at creation.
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
    // Compile is the only row that starts disabled; Ctrl+F, Ctrl+Shift+F and Ctrl+Alt+F are three
    // different actions, so each key sequence must match exactly.
    const ActionRow rows[] = {
        {"compileAction", "&Compile", "", QKeySequence(Qt::Key_F5), false},
        {"verbsAction", "&Get Verbs", "Load Verb list for an object", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V), true},
        {"newVerbAction", "&New Verb", "", QKeySequence(), true},
        {"dumpAction", "&Dump", "Grab the output of a dump.", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), true},
        {"clearAction", "C&lear All", "", QKeySequence(), true},
        {"connectionAction", "&Connection", "", QKeySequence(), true},
        {"stackAction", "&Stack", "", QKeySequence(), true},
        {"debugAction", "&Debug", "", QKeySequence(), true},
        {"gotoLineAction", "&Goto Line", "", QKeySequence(Qt::CTRL | Qt::Key_G), true},
        {"findTabAction", "Find &Verb", "", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), true},
        {"newTabAction", "&New Tab", "", QKeySequence(Qt::CTRL | Qt::Key_N), true},
        {"refreshAction", "&Refresh", "", QKeySequence(Qt::CTRL | Qt::Key_R), true},
        {"findAction", "&Find", "", QKeySequence(Qt::CTRL | Qt::Key_F), true},
        {"findAgainAction", "Find &Again", "", QKeySequence(Qt::Key_F3), true},
        {"replaceAction", "R&eplace", "", QKeySequence(Qt::CTRL | Qt::Key_H), true},
        {"removeTabAction", "Re&move Tab", "", QKeySequence(Qt::CTRL | Qt::Key_W), true},
        {"previousCommandAction", "&Last Command", "", QKeySequence(Qt::CTRL | Qt::Key_Up), true},
        {"nextCommandAction", "Ne&xt Command", "", QKeySequence(Qt::CTRL | Qt::Key_Down), true},
        {"goToTabAction", "Go &to Tab...", "", QKeySequence(Qt::CTRL | Qt::Key_E), true},
        {"historyAction", "&History...", "", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H), true},
        {"nextTabAction", "Ne&xt Tab", "", QKeySequence(Qt::CTRL | Qt::Key_Tab), true},
        {"previousTabAction", "&Previous Tab", "", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), true},
        {"nextFrameAction", "Next &Frame", "", QKeySequence(Qt::Key_F4), true},
        {"previousFrameAction", "Previous Fr&ame", "", QKeySequence(Qt::SHIFT | Qt::Key_F4), true},
        {"mirrorAction", "&Mirror This MOO", "", QKeySequence(), true},
        {"mirrorOnConnectAction", "Mirror &After Connecting", "", QKeySequence(), true},
        {"searchVerbsAction", "&Search All Verbs", "", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F), true},
        {"goToDefinitionAction", "Go to &Definition", "", QKeySequence(Qt::Key_F12), true},
        {"findReferencesAction", "Find &References", "", QKeySequence(Qt::SHIFT | Qt::Key_F12), true},
    };
    // Each action is found by its objectName, so renaming one breaks both this table and the
    // fixture's accessors of that name.
    for (const ActionRow& row : rows) {
        SCOPED_TRACE(row.name);
        auto* a = w->findChild<QAction*>(QString::fromLatin1(row.name));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), QString::fromLatin1(row.caption));
        // Tests only the first character: an empty hint skips the tooltip comparison.
        if (*row.hint) {
            EXPECT_EQ(a->toolTip(), QString::fromLatin1(row.hint));
        }
        // A default QKeySequence equals only an empty shortcut, so rows without a key also assert
        // that none is bound.
        EXPECT_EQ(a->shortcut(), row.key);
        EXPECT_EQ(a->isEnabled(), row.enabled);
        // Added to the window itself, so the shortcut works anywhere in it.
        EXPECT_TRUE(w->actions().contains(a));
    }

    // A menu entry bound to an action is that action.
    const QList<QAction*> bar = mainMenu()->actions();
    // Exactly six top-level menus, in this order; the '&' letters are checked to be unique in the
    // keyboard tests.
    ASSERT_EQ(bar.size(), 6);
    EXPECT_EQ(bar[0]->text(), QStringLiteral("&Project"));
    EXPECT_EQ(bar[1]->text(), QStringLiteral("&Settings"));
    EXPECT_EQ(bar[2]->text(), QStringLiteral("&View"));
    EXPECT_EQ(bar[3]->text(), QStringLiteral("&Edit"));
    EXPECT_EQ(bar[4]->text(), QStringLiteral("&Tabs"));
    EXPECT_EQ(bar[5]->text(), QStringLiteral("T&ools"));
    // QList equality compares count and order, so the Project menu holds these five actions and
    // nothing else, not even a separator.
    EXPECT_EQ(projectMenu()->actions(), (QList<QAction*>{compileAction(), verbsAction(), newVerbAction(), dumpAction(), clearAction()}));
    EXPECT_EQ(settingsMenu()->actions(), (QList<QAction*>{connectionAction()}));
    // Only the first two View entries are fixed; the last is found by objectName because the
    // fixture has no accessor for it.
    EXPECT_EQ(viewMenu()->actions().mid(0, 2), (QList<QAction*>{stackAction(), debugAction()}));
    EXPECT_EQ(viewMenu()->actions().last()->objectName(), QStringLiteral("objectsAction"));
    EXPECT_EQ(viewMenu()->actions().last()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    EXPECT_EQ(editMenu()->actions().first(), findAction());
    EXPECT_TRUE(editMenu()->actions().contains(previousCommandAction()));
    tabsMenu()->aboutToShow(); // filled when opened: the fixed entries, then every page
    // Index 4 is deliberately left out of both slices, and entries after index 9 are the pages,
    // which change with the open tabs.
    EXPECT_EQ(tabsMenu()->actions().mid(0, 4), (QList<QAction*>{newTabAction(), findTabAction(), refreshAction(), removeTabAction()}));
    EXPECT_EQ(tabsMenu()->actions().mid(5, 5),
              (QList<QAction*>{goToTabAction(), nextTabAction(), previousTabAction(), nextFrameAction(), previousFrameAction()}));
    // The tab context menu reuses the same QAction objects as the Tabs and Edit menus, so one
    // shortcut and one enabled state serve every place they appear.
    EXPECT_EQ(tabMenu()->actions(),
              (QList<QAction*>{gotoLineAction(), findTabAction(), newTabAction(), refreshAction(), findAction(), findAgainAction(),
                               replaceAction(), removeTabAction(), previousCommandAction(), nextCommandAction()}));
}

// The button mirrors its action: it follows the action's enabled state, and a click emits
// triggered exactly once.
TEST_F(MainWindowTest, CompileButtonFollowsItsAction)
{
    NewWindow();
    EXPECT_FALSE(compileButton()->isEnabled());
    // Enabled directly on the action instead of by opening a code tab, to show the button takes
    // its state from the action alone.
    compileAction()->setEnabled(true);
    EXPECT_TRUE(compileButton()->isEnabled());
    QSignalSpy spy(compileAction(), &QAction::triggered);
    compileButton()->click();
    EXPECT_EQ(spy.count(), 1);
}

// Vertical order of the docked panes, top to bottom, of those visible.
QList<QWidget*> dockOrder(TfrmTarnwickMain* w)
{
    // A free function, so it builds its own WindowParts over the given window instead of using the
    // fixture's accessors.
    const WindowParts p(w);
    // The stack pane and its handle are not candidates: they dock at the right edge, not in this
    // vertical stack.
    QList<QWidget*> all{p.pages(), p.debugHandle(), p.debugPane(), p.historyHandle(), p.historyPane(), p.commandPanel(), p.statusLine()};
    QList<QWidget*> shown;
    // isVisible is false for every widget until the window is shown, so callers show the window
    // first.
    for (QWidget* x : all) {
        if (x->isVisible())
            shown << x;
    }
    // Sorts by the top edge mapped into window coordinates, which makes widgets with different
    // parents comparable.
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
    EXPECT_EQ(dockOrder(w.get()), (QList<QWidget*>{pages(), historyHandle(), historyPane(), commandPanel(), statusLine()}));
    EXPECT_EQ(commandPanel()->height(), 87);

    EXPECT_FALSE(debugAction()->isChecked());
    debugAction()->trigger();
    ProcessEvents();
    EXPECT_EQ(dockOrder(w.get()), (QList<QWidget*>{pages(), debugHandle(), debugPane(), historyHandle(), historyPane(),
                                                   commandPanel(), statusLine()}));
    EXPECT_TRUE(debugAction()->isChecked());
    // The height is kept to check that hiding and showing the pane gives back the same splitter
    // size.
    const int debugHeight = debugPane()->height();
    EXPECT_GT(debugHeight, 0);
    debugAction()->trigger();
    ProcessEvents();
    EXPECT_TRUE(debugPane()->isHidden());
    EXPECT_TRUE(debugHandle()->isHidden());
    EXPECT_FALSE(debugAction()->isChecked());
    // Text added while the pane is hidden is still there once it is shown again.
    w->AddDebug(QStringLiteral("while hidden"));
    debugAction()->trigger();
    ProcessEvents();
    EXPECT_EQ(debugPane()->height(), debugHeight);
    EXPECT_EQ(DebugLines().last(), QStringLiteral("while hidden"));

    // The stack pane takes the right edge with its splitter directly to its left.
    EXPECT_FALSE(stackAction()->isChecked());
    stackAction()->trigger();
    ProcessEvents();
    ASSERT_TRUE(stackPane()->isVisible());
    ASSERT_TRUE(stackHandle()->isVisible());
    EXPECT_TRUE(stackAction()->isChecked());
    // Read left to right in window coordinates: pages end, then the handle's middle, then the
    // stack pane, whose right edge is within two pixels of the window's.
    const int pagesRight = pages()->mapTo(w.get(), QPoint(pages()->width(), 0)).x();
    const int splitterMid = stackHandle()->mapTo(w.get(), QPoint(stackHandle()->width() / 2, 0)).x();
    const int stackLeft = stackPane()->mapTo(w.get(), QPoint(0, 0)).x();
    EXPECT_LE(pagesRight, splitterMid);
    EXPECT_LE(splitterMid, stackLeft);
    EXPECT_GE(stackPane()->mapTo(w.get(), QPoint(stackPane()->width(), 0)).x(), w->width() - 2);
    stackAction()->trigger();
    ProcessEvents();
    EXPECT_TRUE(stackPane()->isHidden());
    EXPECT_TRUE(stackHandle()->isHidden());
    EXPECT_FALSE(stackAction()->isChecked());
    // Shown by code (a compile error, a traceback): the mark follows.
    w->SetStackVisible(true);
    // The checked mark follows the pane's visibility even when code, not the action, shows it.
    EXPECT_TRUE(stackAction()->isChecked());
}

// In a 640 x 480 window every control stays whole and visible, and the side
// panes give way so that the terminal keeps most of the width.
TEST_F(MainWindowTest, SmallWindowKeepsEveryControlVisible)
{
    NewWindow();
    // Drops the maximised state the window is created with, so the explicit sizes below take
    // effect.
    w->setWindowState(Qt::WindowNoState);
    w->resize(943, 700);
    debugAction()->trigger();
    stackAction()->trigger();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ProcessEvents();
    // The pane sizes expected at the design size; the same values are checked again after the
    // shrink and return.
    EXPECT_EQ(stackPane()->width(), 343);
    EXPECT_EQ(debugPane()->height(), 89);
    // The history pane's height is not fixed by the test, only required to come back unchanged.
    const int historyHeight = historyPane()->height();
    w->resize(640, 480);
    ProcessEvents();
    ASSERT_EQ(w->size(), QSize(640, 480));
    const QRect window = w->rect();
    // Each control must be visible, lie wholly inside the 640 x 480 window and keep at least 20 x
    // 15 pixels.
    for (QWidget* c : QList<QWidget*>{commandLine(), sendButton(), connectBox(), dumpButton(), compileButton(), verbsButton(),
                                      pages(), terminal(), stackPane(), debugPane(), historyPane(), statusLine(),
                                      mainMenu()}) {
        SCOPED_TRACE(c->objectName().toStdString());
        EXPECT_TRUE(c->isVisible());
        const QRect r(c->mapTo(w.get(), QPoint(0, 0)), c->size());
        EXPECT_TRUE(window.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        EXPECT_GE(c->width(), 20);
        EXPECT_GE(c->height(), 15);
    }
    // Send sits right of the command line, both whole.
    EXPECT_GE(sendButton()->x(), commandLine()->x() + commandLine()->width());
    // Send keeps its fixed size while the command line gives way beside it.
    EXPECT_EQ(sendButton()->size(), QSize(75, 25));
    // The terminal keeps well over half the width beside the stack pane, and
    // the page most of the height above the debug and history panes.
    EXPECT_GT(pages()->width(), 640 / 2);
    EXPECT_GT(pages()->height(), debugPane()->height() + historyPane()->height());

    // Back at the design size the panes have their own sizes again.
    w->resize(943, 700);
    ProcessEvents();
    EXPECT_EQ(stackPane()->width(), 343);
    EXPECT_EQ(debugPane()->height(), 89);
    EXPECT_EQ(historyPane()->height(), historyHeight);
    // Exact geometry at the design size, after a round trip through the small size.
    EXPECT_EQ(sendButton()->pos(), QPoint(848, 8));
    EXPECT_EQ(commandLine()->geometry(), QRect(8, 12, 834, 27));
}

TEST_F(MainWindowTest, TheWindowOpensWithTheFocusInTheCommandLine)
{
    NewWindow();
    w->show();
    QApplication::setActiveWindow(w.get());
    // Waits for the window to be active, not just exposed, since the focus widget is only
    // meaningful in the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    EXPECT_EQ(QApplication::focusWidget(), commandLine());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("look"));
    EXPECT_EQ(commandLine()->text(), QStringLiteral("look"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Return in the command line sends, and HistoryLines records the sent command.
    EXPECT_EQ(HistoryLines(), QStringList{QStringLiteral("look")});
}

// Typed text belongs to the command line; the pane keeps its selection, copy and caret.
TEST_F(MainWindowTest, KeysTypedInTheTerminalLandInTheCommandLine)
{
    NewWindow();
    // Clears the deferred content the stream holds at creation, so the transcript below holds only
    // what this test feeds in.
    w->Stream().ClearDeferred();
    w->show();
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->ReceivePiece("Welcome to the LambdaCore database.\r\nsecond line\r\n");
    // WriteNow puts pending output into the pane at once; the tests call it before every read of
    // the terminal text.
    terminal()->WriteNow();
    const QString transcript = terminal()->toPlainText();

    // Caret movement and selection stay in the pane.
    terminal()->setFocus();
    // Ctrl+Home, then two Shift+Right, select the first two characters "We" of the welcome line.
    QTest::keyClick(terminal(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(terminal(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(terminal(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), terminal());
    EXPECT_EQ(terminal()->SelectedText(), QStringLiteral("We"));
    QTest::keyClick(terminal(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("We"));

    // A printable key moves the focus and lands in the command line.
    QTest::keyClicks(terminal(), QStringLiteral("lo"));
    EXPECT_EQ(QApplication::focusWidget(), commandLine());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ok"));
    EXPECT_EQ(commandLine()->text(), QStringLiteral("look"));
    // Enter in the pane sends the command line.
    terminal()->setFocus();
    // No server is connected, so the send writes the notice checked below instead of sending
    // anything.
    QTest::keyClick(terminal(), Qt::Key_Return);
    EXPECT_EQ(HistoryLines(), QStringList{QStringLiteral("look")});
    EXPECT_EQ(QApplication::focusWidget(), commandLine());
    // A paste lands there too.
    QApplication::clipboard()->setText(QStringLiteral("say hi"));
    terminal()->setFocus();
    QTest::keyClick(terminal(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(commandLine()->text(), QStringLiteral("say hi"));
    terminal()->WriteNow();
    // The transcript holds only what the server sent, and the notice for the
    // command sent while offline on a line of its own.
    EXPECT_EQ(terminal()->toPlainText(), transcript + QStringLiteral("Not sent, not connected: look\n"));

    // Tab leaves the terminal and the history pane like any other control.
    auto textOf = [&](QWidget* pane) {
        // Reads the text of whichever pane is being tested.
        return pane == terminal() ? terminal()->toPlainText() : historyPane()->toPlainText();
    };
    for (QWidget* pane : QList<QWidget*>{terminal(), historyPane()}) {
        SCOPED_TRACE(pane->objectName().toStdString());
        const QString before = textOf(pane);
        pane->setFocus();
        // Tab must move the focus out rather than insert a tab character.
        QTest::keyClick(pane, Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), pane);
        EXPECT_EQ(textOf(pane), before);
    }
}

// The code editor and history pane keep Return and keypad Enter for themselves; neither sends nor
// changes the command line.
TEST_F(MainWindowTest, EnterInACodeEditorOrTheHistoryPaneNeverPressesSend)
{
    NewWindow();
    w->Stream().ClearDeferred();
    w->show();
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    TTabSheet* tab = w->AddTab(QStringLiteral("#1:x"), QStringLiteral("@program #1:x\r\nreturn;\r\n.\r\n"), 1);
    pages()->SetActivePage(tab);
    commandLine()->setText(QStringLiteral("half typed"));
    commandLine()->setFocus();
    QTest::keyClick(commandLine(), Qt::Key_Return);
    // Shows first that Enter does send from the command line in this very setup.
    ASSERT_EQ(HistoryLines(), QStringList{QStringLiteral("half typed")}); // Enter there does send
    commandLine()->setText(QStringLiteral("not yet"));
    auto* editor = static_cast<TSynEdit*>(FindByTypeEditor(tab));
    for (QWidget* target : QList<QWidget*>{editor, historyPane()}) {
        SCOPED_TRACE(target->metaObject()->className());
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        // Keypad Enter is a different key from Return and arrives with the keypad modifier, so
        // both are pressed.
        QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
        ProcessEvents();
        EXPECT_EQ(commandLine()->text(), QStringLiteral("not yet"));
        EXPECT_EQ(QApplication::focusWidget(), target);
    }
    // The tab's three lines, @program, return; and the dot, plus the two breaks typed, make five.
    EXPECT_EQ(editor->LineCount(), 5); // the editor took both line breaks
    // The first sent command is still the one from the command line; the presses in the editor and
    // pane sent nothing before it.
    EXPECT_EQ(HistoryLines().first(), QStringLiteral("half typed"));
}

// An exception escaping a slot on the application object becomes an error dialog whose message is
// the exception's text, and the event loop keeps running.
TEST_F(MainWindowTest, AnExceptionFromAnyHandlerIsShownAndTheProgramGoesOn)
{
    NewWindow();
    w->Stream().ClearDeferred();
    // A slot outside the window's own handlers: the application's last resort.
    QTimer::singleShot(0, qApp, [] { throw std::runtime_error("thrown by a slot"); });
    ProcessEvents();
    ProcessEvents();
    // The message shown is what() of the thrown std::runtime_error.
    ASSERT_EQ(MessagesShown(), QStringList{QStringLiteral("thrown by a slot")});
    EXPECT_EQ(dialogs.last().messageKind, DialogRequest::mtError);
    // The program goes on: events are still delivered and handlers still run.
    bool later = false;
    QTimer::singleShot(0, qApp, [&] { later = true; });
    ProcessEvents();
    EXPECT_TRUE(later);
    // The Send button still works after the exception, so the window's own handlers are
    // unaffected.
    commandLine()->setText(QStringLiteral("still here"));
    sendButton()->click();
    EXPECT_EQ(HistoryLines(), QStringList{QStringLiteral("still here")});
}

TEST_F(MainWindowTest, AHeaderClickOnTheVerbListSortsByThatColumn)
{
    NewWindow();
    pages()->SetActivePage(verbsPage());
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // Rows are added straight as TListItem children of the verb list, without any server answer.
    for (const char* obj : {"#3", "#1", "#2"}) {
        auto* item = new TListItem(verbList());
        item->setText(0, QString::fromLatin1(obj));
    }
    QHeaderView* header = verbList()->header();
    // Clicks five pixels into section 2's header; each click sets the window's SortColumn to that
    // section.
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
        {previousCommandAction(), Qt::Key_Up, Qt::ControlModifier},   {nextCommandAction(), Qt::Key_Down, Qt::ControlModifier},
        {replaceAction(), Qt::Key_H, Qt::ControlModifier},        {findAction(), Qt::Key_F, Qt::ControlModifier},
        {newTabAction(), Qt::Key_N, Qt::ControlModifier},         {refreshAction(), Qt::Key_R, Qt::ControlModifier},
        {gotoLineAction(), Qt::Key_G, Qt::ControlModifier},       {findAgainAction(), Qt::Key_F3, Qt::NoModifier},
        {compileAction(), Qt::Key_F5, Qt::NoModifier},          {findTabAction(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier},
        {verbsAction(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier},
        {dumpAction(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier},
    };
    // A place is a name and a function that makes its page active and returns the widget; it is
    // called anew for each key, so the page is set again before every press.
    struct Place {
        const char* name;
        std::function<QWidget*()> widget;
    };
    const Place places[] = {
        {"command line", [&] {
             pages()->SetActivePage(tab);
             return static_cast<QWidget*>(commandLine());
         }},
        {"terminal pane", [&] {
             pages()->SetActivePage(mainPage());
             return static_cast<QWidget*>(terminal());
         }},
        {"verb list", [&] {
             pages()->SetActivePage(verbsPage());
             return static_cast<QWidget*>(verbList());
         }},
        {"history pane", [&] {
             pages()->SetActivePage(tab);
             return static_cast<QWidget*>(historyPane());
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
            const bool enabled = k.action != compileAction() || pages()->ActivePage() == tab;
            EXPECT_EQ(k.action->isEnabled(), enabled);
            QSignalSpy spy(k.action, &QAction::triggered);
            QTest::keyClick(target, k.key, k.mods);
            ProcessEvents();
            // The spy counts triggered emissions: one for an enabled action, none for a disabled
            // one.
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
    // The terminal and history pane receive the event on their viewport, the child that takes
    // mouse input in a scroll area.
    QList<QWidget*> targets{commandLine(), terminal()->viewport(), historyPane()->viewport(), commandPanel(),
                            FindByTypeEditor(tab)};
    for (QWidget* t : targets) {
        SCOPED_TRACE(t->objectName().toStdString() + " " + t->metaObject()->className());
        // Hidden before each send, so a visible menu afterwards proves this target opened it.
        tabMenu()->hide();
        QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(5, 5), t->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(t, &ev);
        ProcessEvents();
        EXPECT_TRUE(tabMenu()->isVisible());
    }
    // Hidden at the end so the popup does not outlive the test.
    tabMenu()->hide();
}

TEST_F(MainWindowTest, EnterInTheCommandLinePressesSendOnce)
{
    NewWindow();
    w->show();
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    commandLine()->setText(QStringLiteral("look"));
    commandLine()->setFocus();
    QTest::keyClick(commandLine(), Qt::Key_Return);
    ProcessEvents();
    EXPECT_EQ(HistoryLines(), QStringList{QStringLiteral("look")});
    // Sending clears the command line, so the keypad Enter that follows sends an empty command,
    // recorded as an empty string.
    EXPECT_TRUE(commandLine()->text().isEmpty());
    QTest::keyClick(commandLine(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(HistoryLines(), (QStringList{QStringLiteral("look"), QString()}));
}

TEST_F(MainWindowTest, ReplaceDialogIsCreatedHidden)
{
    NewWindow();
    // Built on the stack with the window as parent; it stays hidden until shown.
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
    // The data folder does not exist before the first window; it is created when the destroyed
    // window writes its settings.
    EXPECT_FALSE(QFileInfo::exists(DataHome() + QStringLiteral("/Tarnwick")));
    NewWindow();
    EXPECT_TRUE(w->DumpObject().isEmpty());
    // Scripts the reply to the next dialog: the Get Verbs prompt takes "#97", which becomes the
    // LastDump written at destruction and read by the next window.
    Answer_(Ok({QStringLiteral("#97")}));
    verbsAction()->trigger();
    DestroyWindow();
    EXPECT_TRUE(QFileInfo(DataHome() + QStringLiteral("/Tarnwick")).isDir());
    EXPECT_TRUE(ReadIni().contains(QStringLiteral("LastDump=#97")));
    NewWindow();
    EXPECT_EQ(w->DumpObject(), QStringLiteral("#97"));
    // The restart shows no message dialog at all.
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
    verbsAction()->trigger();
    // The file name is read while the window exists, since the window is gone after DestroyWindow.
    const QString iniName = w->Settings()->FileName();
    DestroyWindow();
    // Exactly one error dialog, naming the settings file that could not be written.
    ASSERT_EQ(MessagesShown().size(), 1);
    EXPECT_EQ(MessagesShown().first(), QStringLiteral("Unable to write to ") + iniName);
    EXPECT_EQ(dialogs.last().messageKind, DialogRequest::mtError);

    // And the program goes on: a second window works as before.
    NewWindow();
    // Nothing was saved, so the second window starts with no dump object.
    EXPECT_TRUE(w->DumpObject().isEmpty());
}

TEST_F(MainWindowTest, HandEditedSettingsFileKeepsItsOtherLines)
{
    // A hand-written file with a comment, a line without '=', and a second section; LastDump is
    // read from it, then replaced while every other line is kept.
    WriteIni("; my notes\r\n[Settings]\r\nLastDump=#12\r\ngarbage line\r\n[Test]\r\n#12:foo=look\r\n");
    NewWindow();
    EXPECT_EQ(w->DumpObject(), QStringLiteral("#12"));
    Answer_(Ok({QStringLiteral("#13")}));
    verbsAction()->trigger();
    DestroyWindow();
    const QString ini = ReadIni();
    EXPECT_TRUE(ini.contains(QStringLiteral("; my notes")));
    EXPECT_TRUE(ini.contains(QStringLiteral("garbage line")));
    EXPECT_TRUE(ini.contains(QStringLiteral("#12:foo=look")));
    EXPECT_TRUE(ini.contains(QStringLiteral("LastDump=#13")));
    // The old value is replaced, not kept beside the new one.
    EXPECT_FALSE(ini.contains(QStringLiteral("LastDump=#12")));
}

} // namespace
