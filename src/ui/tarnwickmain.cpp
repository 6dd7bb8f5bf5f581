// The main window's shell: controls, menus, actions, shortcuts, creation and destruction.
#include "tarnwickmain.h"

#include <limits>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Application.h"
#include "Clock.h"
#include "DialogSeam.h"
#include "DockSplitter.h"
#include "IniFile.h"
#include "ListView.h"
#include "MirrorPanel.h"
#include "ObjectBrowser.h"
#include "PageControl.h"
#include "SessionLock.h"
#include "SessionStore.h"
#include "SynEdit.h"
#include "SynHighlighterMooCode.h"
#include "TerminalPane.h"
#include "VerbHistory.h"
#include "Workspace.h"
#include "tarnwickUtils.h"

// Set by the constructor and cleared by the destructor only while it still points at this window,
// so other code can reach the main window through it at any time in between.
TfrmTarnwickMain* frmTarnwickMain = nullptr;

namespace {

// Sizes are given in pixels to match the fixed pixel geometry used throughout, and the style hint
// lets Qt pick a similar family when the named one is not installed.
QFont makeFont(const QString& family, QFont::StyleHint hint, int pixels)
{
    QFont f(family);
    f.setStyleHint(hint);
    f.setPixelSize(pixels);
    return f;
}

// The selection stays visible while the pane has no focus.
void keepSelectionVisible(QWidget* w)
{
    // The inactive colour group otherwise keeps whatever highlight the style uses for an unfocused
    // widget, so the active colours are copied into it.
    QPalette p = w->palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    w->setPalette(p);
}

// A push button that shows an action: its caption, hint and state, and runs it when clicked.
void bindButton(QPushButton* button, QAction* action, bool showHint)
{
    // Reads the action's current state each time it runs. It runs once at once, so the button is
    // right before any change, and then on every changed signal. With showHint false the tooltip
    // is cleared, which is how compileButton is bound.
    auto sync = [button, action, showHint] {
        button->setText(action->text());
        button->setEnabled(action->isEnabled());
        button->setToolTip(showHint ? action->toolTip() : QString());
    };
    sync();
    // The button is the context object, so this link goes away when the button is destroyed.
    QObject::connect(action, &QAction::changed, button, sync);
    // Clicks go through trigger, so the action's own triggered handlers run exactly as they do
    // from a menu or shortcut. A disabled action emits nothing.
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
}

// A handler for a connection: whatever it throws goes to the program's default
// error handling before it can unwind into the toolkit.
template <class F>
auto guarded(F f)
{
    // The callable is moved into the closure, and each call of the result hands it to Guard. This
    // suits signals without arguments; signals that carry a value wrap Guard by hand below.
    return [f = std::move(f)] { TApplication::Guard(f); };
}

} // namespace

// The decoder is given this window. The router is built from the decoder and from this window seen
// as RouterEffects, so what the router does comes back through the window's own methods.
TfrmTarnwickMain::TfrmTarnwickMain(QWidget* parent)
    : QMainWindow(parent)
    , decoder(*this)
    , router(std::make_unique<ConversationRouter>(decoder, static_cast<RouterEffects&>(*this)))
{
    // Set before anything else, so code reached from CreateControls, CreateMenus and FormCreate
    // already finds the window through the global.
    frmTarnwickMain = this;
    setObjectName(QStringLiteral("frmTarnwickMain"));
    setWindowTitle(QStringLiteral("Tarnwick"));
    setFont(makeFont(QStringLiteral("Tahoma"), QFont::SansSerif, 13));
    resize(943, 574);
    // resize gives the size restored when the window leaves the maximized state.
    setWindowState(windowState() | Qt::WindowMaximized);

    // Controls come before menus because CreateMenus binds dumpButton, compileButton and
    // verbsButton and fills tabsMenu from pages. FormCreate comes last because it uses connection,
    // connectBox, pages and workspace.
    CreateControls();
    CreateMenus();
    // One filter for the whole application: it also sees controls created later (editor tabs).
    qApp->installEventFilter(this);

    FormCreate(this);
}

TfrmTarnwickMain::~TfrmTarnwickMain()
{
    // Removed first, so no event sent while children are torn down reaches eventFilter and its
    // handlers.
    qApp->removeEventFilter(this);
    // Stops the once-a-second QueueTick, so it cannot run while the window's fields are going
    // away.
    queueTimer->stop();
    // No connection signal may reach a window whose fields are going away,
    // nor a socket signal the connection whose stream goes with them.
    connection->disconnect(this);
    // Called after the disconnect above, so nothing the connection emits while it is being
    // abandoned reaches this window.
    connection->Abandon();
    // Nor a tab's, as the pages go down with the widgets below.
    for (TTabSheet* page : workspace->Tabs())
        page->disconnect(this);
    // The mirror's crawl is saved and its search stopped while the router and history stand.
    delete mirror;
    // Deleting a QObject child takes it out of its parent's children, so QMainWindow's destructor
    // does not delete it again. The null leaves no dangling pointer for code run later.
    mirror = nullptr;
    // Every history write queued so far lands before the window goes.
    history.reset();
    // Runs while the widgets still exist, because it saves the session and LastDump from them.
    // QMainWindow's destructor deletes the child widgets only after this body ends.
    FormDestroy(this);
    // Cleared only if it is still this window, so a window made later keeps its own pointer.
    if (frmTarnwickMain == this)
        frmTarnwickMain = nullptr;
}

void TfrmTarnwickMain::CreateControls()
{
    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    // No margins and no spacing, so the splitters and the command panel meet the window's edges
    // and each other.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Docking order from the bottom up: status bar, commandPanel, history, historyHandle,
    // then debug and debugHandle when shown; stack with stackHandle at the right; pages fill the rest.
    vsplit = new TDockSplitter(Qt::Vertical, central);
    vsplit->setObjectName(QStringLiteral("vsplit"));
    vsplit->setHandleWidth(3);
    // Combined with each pane's minimum height, no pane can be dragged down to nothing.
    vsplit->setChildrenCollapsible(false);
    // Designed sizes: debug 89 plus history 60 make 149 of 462 pixels, about 0.32, which is under
    // this share.
    vsplit->SetMaxShare(0.35);
    hsplit = new TDockSplitter(Qt::Horizontal, vsplit);
    // The stack pane's 343 of the design's 943 pixels fit in this share.
    hsplit->SetMaxShare(0.37);
    hsplit->setObjectName(QStringLiteral("hsplit"));
    hsplit->setHandleWidth(3);
    hsplit->setChildrenCollapsible(false);

    pages = new TPageControl(hsplit);
    pages->setObjectName(QStringLiteral("pages"));
    workspace = new TWorkspace(pages, this);
    workspace->setObjectName(QStringLiteral("workspace"));
    // A getter rather than a pointer, because ifile is created only later in FormCreate and reset
    // in FormDestroy. The workspace always reads the current one, which may be null before and
    // after those.
    workspace->SetSettings([this] { return ifile.get(); });
    // Every handler of the editors runs inside the program's error guard.
    workspace->SetChangeHandler([this](TSynEdit* ed) { TApplication::Guard([&] { EditorChanged(ed); }); });
    // Editor line changes are handled like caret moves in the terminal, so the status line follows
    // whichever pane is in use.
    connect(workspace, &TWorkspace::LineChanged, this, guarded([this] { CaretMoved(this); }));

    mainPage = new TTabSheet;
    mainPage->setObjectName(QStringLiteral("mainPage"));
    mainPage->SetCaption(QStringLiteral("Main"));
    mainPage->setFont(makeFont(QStringLiteral("Tahoma"), QFont::SansSerif, 13));
    // The first page added; FormCreate makes it the active one.
    pages->AddPage(mainPage);
    auto* mainLayout = new QVBoxLayout(mainPage);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    // The transcript holds only what the server sent: typing goes to the command
    // line (TerminalKeyPress); selecting, copying and the caret keep working.
    terminal = new TerminalPane(mainPage);
    terminal->setObjectName(QStringLiteral("terminal"));
    mainLayout->addWidget(terminal);
    terminal->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The vertical bar is always there, so the text width does not change once the transcript
    // grows past one screen.
    terminal->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The TypeWriter hint keeps the transcript monospaced when Courier is missing.
    terminal->setFont(makeFont(QStringLiteral("Courier"), QFont::TypeWriter, 16));
    {
        QPalette p = terminal->palette();
        p.setColor(QPalette::Base, Qt::black);
        p.setColor(QPalette::Text, Qt::white);
        terminal->setPalette(p);
        keepSelectionVisible(terminal);
    }

    // The flow works on the workspace, the pages and the router, and reports back through this
    // window as its FlowHost. Its signals below feed the terminal, the debug pane and the status
    // line.
    flow = new ProgrammingFlow(*workspace, *pages, mainPage, *router, static_cast<FlowHost&>(*this), this);
    connect(flow, &ProgrammingFlow::Notice, this,
            [this](const QString& text) { TApplication::Guard([&] { terminal->AppendNotice(text); }); });
    connect(flow, &ProgrammingFlow::Debug, this,
            [this](const QString& text) { TApplication::Guard([&] { AddDebug(text); }); });
    connect(flow, &ProgrammingFlow::Status, this,
            [this](const QString& text) { TApplication::Guard([&] { SayInStatus(text); }); });
    // Goes through UpdateStatusSoon, so a burst of changes to the waits becomes a single queued
    // status update.
    connect(flow, &ProgrammingFlow::WaitsChanged, this, guarded([this] { UpdateStatusSoon(); }));
    connect(flow, &ProgrammingFlow::SessionChanged, this, guarded([this] { SessionChanged(); }));
    // Example: a property set on object 42 while the browser shows object 42 asks the router to
    // describe "#42" again.
    connect(flow, &ProgrammingFlow::PropertyWasSet, this, [this](qint64 obj) {
        TApplication::Guard([&] {
            // The page shows the new value when it shows that object.
            if (objectBrowser->Description().number == obj)
                router->DescribeObject(QStringLiteral("#%1").arg(obj));
        });
    });

    verbsPage = new TTabSheet;
    verbsPage->setObjectName(QStringLiteral("verbsPage"));
    verbsPage->SetCaption(QStringLiteral("Verbs"));
    pages->AddPage(verbsPage);
    auto* verbsLayout = new QVBoxLayout(verbsPage);
    verbsLayout->setContentsMargins(0, 0, 0, 0);
    verbList = new TListView(verbsPage);
    verbList->setObjectName(QStringLiteral("verbList"));
    verbsLayout->addWidget(verbList);
    verbList->setHeaderLabels({QStringLiteral("Obj"), QStringLiteral("Name"), QStringLiteral("Verb"),
                              QStringLiteral("Detail")});
    verbList->header()->setStretchLastSection(true);
    // Rows (TListItem) order themselves by CompareVerbItems on the column last clicked.
    verbList->SetCompare([this](QTreeWidgetItem* a, QTreeWidgetItem* b) { return CompareVerbItems(a, b, sortby); });

    objectsPage = new TTabSheet;
    objectsPage->setObjectName(QStringLiteral("objectsPage"));
    objectsPage->SetCaption(QStringLiteral("Objects"));
    pages->AddPage(objectsPage);
    auto* objectsLayout = new QVBoxLayout(objectsPage);
    objectsLayout->setContentsMargins(0, 0, 0, 0);
    objectBrowser = new TObjectBrowser(objectsPage);
    objectBrowser->setObjectName(QStringLiteral("objectBrowser"));
    objectsLayout->addWidget(objectBrowser);
    connect(objectBrowser, &TObjectBrowser::BrowseRequested, this,
            [this](const QString& obj) { TApplication::Guard([&] { BrowseObject(obj); }); });
    connect(objectBrowser, &TObjectBrowser::ChildrenRequested, this, [this](qint64 obj) {
        TApplication::Guard([&] {
            // A false return is shown in the browser as not connected instead of waiting for a
            // reply.
            if (!router->ListChildren(obj))
                objectBrowser->ShowError(QStringLiteral("Not connected."));
        });
    });
    connect(objectBrowser, &TObjectBrowser::VerbOpenRequested, this, [this](const QString& obj, const QString& verb) {
        TApplication::Guard([&] { router->FindVerb(obj, verb, 0, ShowHow::Open); });
    });
    connect(objectBrowser, &TObjectBrowser::PropertyOpenRequested, this, [this](qint64 obj, const QString& name) {
        TApplication::Guard([&] { OpenProperty(obj, name); });
    });

    // Hidden until View > Stack opens it; the splitter then shows stackHandle in front of it.
    stackPane = new QPlainTextEdit(hsplit);
    stackPane->setObjectName(QStringLiteral("stackPane"));
    // The stack, debug and history panes show; they take no typing, and Tab leaves them.
    for (QPlainTextEdit* pane : {stackPane})
        pane->setReadOnly(true);
    // Tab moves the focus on instead of inserting a tab character.
    stackPane->setTabChangesFocus(true);
    stackPane->setPlainText(QStringLiteral("Stack"));
    stackPane->setVisible(false);

    debugPane = new QPlainTextEdit(vsplit);
    debugPane->setObjectName(QStringLiteral("debugPane"));
    debugPane->setFont(makeFont(QStringLiteral("Tahoma"), QFont::SansSerif, 16));
    debugPane->setVisible(false);
    // With the children not collapsible, this is the smallest height a drag can leave the pane.
    debugPane->setMinimumHeight(40);
    debugPane->setReadOnly(true);
    debugPane->setTabChangesFocus(true);

    historyPane = new QPlainTextEdit(vsplit);
    historyPane->setObjectName(QStringLiteral("historyPane"));
    historyPane->setFont(makeFont(QStringLiteral("Tahoma"), QFont::SansSerif, 16));
    historyPane->setLineWrapMode(QPlainTextEdit::NoWrap);
    historyPane->setTabChangesFocus(true);
    historyPane->setReadOnly(true);
    historyPane->setMinimumHeight(40);

    // The order of adding sets the handle indexes: in vsplit hsplit is 0, debugPane 1 and
    // historyPane 2; in hsplit pages is 0 and stackPane 1.
    hsplit->addWidget(pages);
    hsplit->addWidget(stackPane);
    vsplit->addWidget(hsplit);
    vsplit->addWidget(debugPane);
    vsplit->addWidget(historyPane);
    // Only index 0 stretches, so when the window grows the pages take the extra room and the side
    // and bottom panes keep their size.
    vsplit->setStretchFactor(0, 1);
    vsplit->setStretchFactor(1, 0);
    vsplit->setStretchFactor(2, 0);
    hsplit->setStretchFactor(0, 1);
    hsplit->setStretchFactor(1, 0);
    // Heights 313, 89 and 60; across, 597 plus the 3-pixel handle plus 343 gives the design's 943.
    vsplit->SetPaneSizes({313, 89, 60});
    hsplit->SetPaneSizes({597, 343});

    // QSplitter shows a handle only before a visible widget, so these three follow their panes.
    debugHandle = vsplit->handle(1);
    // handle(i) is the one in front of widget i, so handle 2 belongs to historyPane.
    historyHandle = vsplit->handle(2);
    stackHandle = hsplit->handle(1);
    debugHandle->setObjectName(QStringLiteral("debugHandle"));
    historyHandle->setObjectName(QStringLiteral("historyHandle"));
    stackHandle->setObjectName(QStringLiteral("stackHandle"));

    commandPanel = new QWidget(central);
    commandPanel->setObjectName(QStringLiteral("commandPanel"));
    // Fits two rows: the line and Send from y 8 to 39, the check box and buttons from 45 to 70.
    commandPanel->setFixedHeight(87);
    commandLine = new QLineEdit(commandPanel);
    commandLine->setObjectName(QStringLiteral("commandLine"));
    commandLine->setFont(makeFont(QStringLiteral("Tahoma"), QFont::SansSerif, 16));
    // Only the starting geometry; LayoutCommandPanel sets it again on every resize of the panel.
    commandLine->setGeometry(8, 12, 834, 27);
    // A paste is never cut: QLineEdit would keep only its first 32,767 characters.
    commandLine->setMaxLength(std::numeric_limits<int>::max());
    sendButton = new QPushButton(QStringLiteral("Send"), commandPanel);
    sendButton->setObjectName(QStringLiteral("sendButton"));
    sendButton->setGeometry(848, 8, 75, 25);
    // No button here becomes the default on focus; Enter reaches Send through keyPressEvent
    // instead.
    sendButton->setAutoDefault(false);
    connectBox = new QCheckBox(QStringLiteral("Connect"), commandPanel);
    connectBox->setObjectName(QStringLiteral("connectBox"));
    connectBox->setGeometry(8, 45, 97, 17);
    // Made without captions; bindButton in CreateMenus gives these three their text from the
    // matching actions.
    dumpButton = new QPushButton(commandPanel);
    dumpButton->setObjectName(QStringLiteral("dumpButton"));
    dumpButton->setGeometry(104, 45, 75, 25);
    compileButton = new QPushButton(commandPanel);
    compileButton->setObjectName(QStringLiteral("compileButton"));
    compileButton->setGeometry(185, 45, 75, 25);
    verbsButton = new QPushButton(commandPanel);
    verbsButton->setObjectName(QStringLiteral("verbsButton"));
    verbsButton->setGeometry(300, 45, 75, 25);
    for (QPushButton* b : {sendButton, dumpButton, compileButton, verbsButton})
        b->setAutoDefault(false);

    // Stretch 1 against 0: the panel keeps its fixed height and the splitters take all the height
    // that changes.
    outer->addWidget(vsplit, 1);
    outer->addWidget(commandPanel, 0);
    setCentralWidget(central);

    // statusBar() creates the bar on its first call.
    statusLine = statusBar();
    statusLine->setObjectName(QStringLiteral("statusLine"));
    statusLine->setFixedHeight(19);
    statusLine->setSizeGripEnabled(false);
    lineLabel = new QLabel(QStringLiteral("Line"), statusLine);
    lineLabel->setObjectName(QStringLiteral("lineLabel"));
    lineLabel->setFixedWidth(50);
    caretLabel = new QLabel(QStringLiteral("Other"), statusLine);
    caretLabel->setObjectName(QStringLiteral("caretLabel"));
    caretLabel->setFixedWidth(60);
    awaitLabel = new QLabel(statusLine);
    awaitLabel->setObjectName(QStringLiteral("awaitLabel"));
    statusLine->addWidget(lineLabel);
    statusLine->addWidget(caretLabel);
    // The only stretching part, so awaitLabel takes all the width the two fixed labels leave;
    // UpdateStatus writes into it.
    statusLine->addWidget(awaitLabel, 1);

    // Its socket (object name "client") is found among the window's children.
    connection = new ServerConnection(stream, this);
    using Loss = ServerConnection::Loss;
    using Question = ServerConnection::CertificateQuestion;
    connect(connection, &ServerConnection::Opened, this, [this](bool loginQueued, int attempt) {
        TApplication::Guard([&] { onConnectionOpened(loginQueued, attempt); });
    });
    connect(connection, &ServerConnection::Received, this,
            [this](const QByteArray& piece) { TApplication::Guard([&] { ReceivePiece(piece); }); });
    connect(connection, &ServerConnection::Lost, this,
            [this](const Loss& loss) { TApplication::Guard([&] { onConnectionLost(loss); }); });
    connect(connection, &ServerConnection::Reconnecting, this, [this](int) {
        TApplication::Guard([&] {
            terminal->AppendNotice(QStringLiteral("Reconnecting to %1 (clear Connect to stop)").arg(connection->Address()));
        });
    });
    connect(connection, &ServerConnection::Closed, this, guarded([this] { ConnectionClosed(connection); }));
    connect(connection, &ServerConnection::AskAboutCertificate, this,
            [this](const Question& q) { TApplication::Guard([&] { AskAboutCertificate(q); }); });
    connect(connection, &ServerConnection::Failure, this,
            [this](const QString& text) { TApplication::Guard([&] { ReportSocketError(text); }); });
    connect(connection, &ServerConnection::Debug, this,
            [this](const QString& line) { TApplication::Guard([&] { AddDebug(line); }); });

    // Ticks every second for the window's whole life; the destructor stops it.
    queueTimer = new QTimer(this);
    queueTimer->setObjectName(QStringLiteral("queueTimer"));
    queueTimer->setInterval(1000);
    connect(queueTimer, &QTimer::timeout, this, guarded([this] { QueueTick(queueTimer); }));
    queueTimer->start();

    // Control events.
    connect(pages, &TPageControl::Change, this, guarded([this] { PageChanged(pages); }));
    // The terminal's text changes go to the same handler as the editors'.
    connect(terminal, &TerminalPane::textChanged, this, guarded([this] { EditorChanged(terminal); }));
    // Placing server output moves the pane's caret: both count as selection changes.
    connect(terminal, &TerminalPane::selectionChanged, this, guarded([this] { CaretMoved(terminal); }));
    // Both signals lead to CaretMoved, so output that moves the caret updates the status as a
    // click does.
    connect(terminal, &TerminalPane::cursorPositionChanged, this, guarded([this] { CaretMoved(terminal); }));
    connect(sendButton, &QPushButton::clicked, this, guarded([this] { SendCommand(sendButton); }));
    connect(connectBox, &QCheckBox::clicked, this, guarded([this] { ConnectClicked(connectBox); }));
    connect(verbList, &TListView::ColumnClick, this, [this](int column) {
        TApplication::Guard([&] { SortVerbsBy(verbList, column); });
    });
    connect(verbList, &TListView::DblClick, this, guarded([this] { OpenSelectedVerb(verbList); }));
    // A click on a tab's caption puts the keyboard in its editor.
    connect(pages, &TPageControl::TabClicked, this, [this](TTabSheet* page) {
        // Pages with no editor give null, and the focus stays where it is.
        if (TSynEdit* ed = TWorkspace::EditorOf(page))
            ed->setFocus(Qt::MouseFocusReason);
    });

    // Typing at once goes to the server, as in every terminal client.
    commandLine->setFocus();
}

void TfrmTarnwickMain::CreateMenus()
{
    // Every action goes through here: an empty key leaves it without a shortcut. addAction puts it
    // in the window's actions(), which ShortcutBelongsToWindow scans, so every key given here wins
    // over text widgets in eventFilter.
    auto makeAction = [this](const QString& name, const QString& caption, const QKeySequence& key) {
        auto* a = new QAction(caption, this);
        a->setObjectName(name);
        if (!key.isEmpty())
            a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a); // shortcuts work anywhere in the window
        return a;
    };

    compileAction = makeAction(QStringLiteral("compileAction"), QStringLiteral("&Compile"), QKeySequence(Qt::Key_F5));
    // Starts disabled; compileButton follows through bindButton whenever the action's state
    // changes.
    compileAction->setEnabled(false);
    verbsAction = makeAction(QStringLiteral("verbsAction"), QStringLiteral("&Get Verbs"),
                         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    verbsAction->setToolTip(QStringLiteral("Load Verb list for an object"));
    verbsAction->setStatusTip(verbsAction->toolTip());
    // The empty braces are an empty QKeySequence: New Verb has no key.
    newVerbAction = makeAction(QStringLiteral("newVerbAction"), QStringLiteral("&New Verb"), {});
    dumpAction = makeAction(QStringLiteral("dumpAction"), QStringLiteral("&Dump"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    dumpAction->setToolTip(QStringLiteral("Grab the output of a dump."));
    dumpAction->setStatusTip(dumpAction->toolTip());
    clearAction = makeAction(QStringLiteral("clearAction"), QStringLiteral("C&lear All"), {});

    connect(compileAction, &QAction::triggered, this, guarded([this] { Compile(compileAction); }));
    connect(verbsAction, &QAction::triggered, this, guarded([this] { GetVerbs(verbsAction); }));
    connect(newVerbAction, &QAction::triggered, this, guarded([this] { NewVerb(newVerbAction); }));
    connect(dumpAction, &QAction::triggered, this, guarded([this] { Dump(dumpAction); }));
    connect(clearAction, &QAction::triggered, this, guarded([this] { CloseCodeTabs(clearAction); }));

    // Compile's button shows no tooltip, while the other two show their action's.
    bindButton(dumpButton, dumpAction, true);
    bindButton(compileButton, compileAction, false);
    bindButton(verbsButton, verbsAction, true);

    mainMenu = menuBar();
    mainMenu->setObjectName(QStringLiteral("mainMenu"));
    projectMenu = mainMenu->addMenu(QStringLiteral("&Project"));
    projectMenu->setObjectName(QStringLiteral("projectMenu"));
    projectMenu->addActions({compileAction, verbsAction, newVerbAction, dumpAction, clearAction});

    settingsMenu = mainMenu->addMenu(QStringLiteral("&Settings"));
    settingsMenu->setObjectName(QStringLiteral("settingsMenu"));
    connectionAction = makeAction(QStringLiteral("connectionAction"), QStringLiteral("&Connection"), {});
    settingsMenu->addAction(connectionAction);
    connect(connectionAction, &QAction::triggered, this, guarded([this] { EditConnection(connectionAction); }));

    viewMenu = mainMenu->addMenu(QStringLiteral("&View"));
    viewMenu->setObjectName(QStringLiteral("viewMenu"));
    stackAction = makeAction(QStringLiteral("stackAction"), QStringLiteral("&Stack"), {});
    debugAction = makeAction(QStringLiteral("debugAction"), QStringLiteral("&Debug"), {});
    // Checked while their pane is open.
    stackAction->setCheckable(true);
    debugAction->setCheckable(true);
    viewMenu->addActions({stackAction, debugAction});
    // Ctrl+Shift+O, while Ctrl+Shift+V and Ctrl+Shift+D belong to Get Verbs and Dump.
    objectsAction = makeAction(QStringLiteral("objectsAction"), QStringLiteral("&Objects"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    viewMenu->addSeparator();
    viewMenu->addAction(objectsAction);
    connect(objectsAction, &QAction::triggered, this, guarded([this] {
        pages->SetActivePage(objectsPage);
        // The browser's object field is found by its object name.
        objectBrowser->findChild<QLineEdit*>(QStringLiteral("edObject"))->setFocus();
    }));
    connect(stackAction, &QAction::triggered, this, guarded([this] { ToggleStackPane(stackAction); }));
    connect(debugAction, &QAction::triggered, this, guarded([this] { ToggleDebugPane(debugAction); }));

    // Parented to the window and shown by eventFilter for every context menu request inside the
    // window.
    tabMenu = new QMenu(this);
    tabMenu->setObjectName(QStringLiteral("tabMenu"));
    // One row per entry: the address of the member that receives the action, its names, its key
    // and the member function it runs.
    struct PopupEntry {
        QAction** field;
        const char* name;
        const char* caption;
        QKeySequence key;
        void (TfrmTarnwickMain::*handler)(QObject*);
    };
    const PopupEntry entries[] = {
        {&gotoLineAction, "gotoLineAction", "&Goto Line", QKeySequence(Qt::CTRL | Qt::Key_G), &TfrmTarnwickMain::GotoLine},
        {&findTabAction, "findTabAction", "Find &Verb", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), &TfrmTarnwickMain::FindTab},
        {&newTabAction, "newTabAction", "&New Tab", QKeySequence(Qt::CTRL | Qt::Key_N), &TfrmTarnwickMain::NewTab},
        {&refreshAction, "refreshAction", "&Refresh", QKeySequence(Qt::CTRL | Qt::Key_R), &TfrmTarnwickMain::Refresh},
        {&findAction, "findAction", "&Find", QKeySequence(Qt::CTRL | Qt::Key_F), &TfrmTarnwickMain::Find},
        {&findAgainAction, "findAgainAction", "Find &Again", QKeySequence(Qt::Key_F3), &TfrmTarnwickMain::FindAgain},
        {&replaceAction, "replaceAction", "R&eplace", QKeySequence(Qt::CTRL | Qt::Key_H), &TfrmTarnwickMain::Replace},
        {&removeTabAction, "removeTabAction", "Re&move Tab", QKeySequence(Qt::CTRL | Qt::Key_W), &TfrmTarnwickMain::RemoveTab},
        {&previousCommandAction, "previousCommandAction", "&Last Command", QKeySequence(Qt::CTRL | Qt::Key_Up), &TfrmTarnwickMain::PreviousCommand},
        {&nextCommandAction, "nextCommandAction", "Ne&xt Command", QKeySequence(Qt::CTRL | Qt::Key_Down), &TfrmTarnwickMain::NextCommand},
    };
    // Each action goes both into the popup and into the window's actions, so its key works while
    // the popup is closed.
    for (const PopupEntry& e : entries) {
        QAction* a = makeAction(QString::fromLatin1(e.name), QString::fromLatin1(e.caption), e.key);
        *e.field = a;
        tabMenu->addAction(a);
        // The member pointer is copied into a local and captured by value; e refers into the
        // entries array, which ends with this function.
        const auto handler = e.handler;
        connect(a, &QAction::triggered, this, guarded([this, a, handler] { (this->*handler)(a); }));
    }

    // Every command with a key is also in a menu of the bar, where its key shows.
    editMenu = mainMenu->addMenu(QStringLiteral("&Edit"));
    editMenu->setObjectName(QStringLiteral("editMenu"));
    editMenu->addActions({findAction, findAgainAction, replaceAction, gotoLineAction});
    editMenu->addSeparator();
    editMenu->addActions({previousCommandAction, nextCommandAction});

    nextTabAction = makeAction(QStringLiteral("nextTabAction"), QStringLiteral("Ne&xt Tab"), QKeySequence(Qt::CTRL | Qt::Key_Tab));
    // setShortcuts replaces the single key given above; the first key in the list is the one menus
    // show.
    nextTabAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)});
    previousTabAction = makeAction(QStringLiteral("previousTabAction"), QStringLiteral("&Previous Tab"),
                          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab));
    previousTabAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)});
    // F4 and Shift+F4 walk the frames of the last traceback through StepFrame.
    nextFrameAction = makeAction(QStringLiteral("nextFrameAction"), QStringLiteral("Next &Frame"), QKeySequence(Qt::Key_F4));
    previousFrameAction = makeAction(QStringLiteral("previousFrameAction"), QStringLiteral("Previous Fr&ame"),
                            QKeySequence(Qt::SHIFT | Qt::Key_F4));
    goToTabAction = makeAction(QStringLiteral("goToTabAction"), QStringLiteral("Go &to Tab..."), QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(goToTabAction, &QAction::triggered, this, guarded([this] { pages->ShowTabPicker(); }));
    historyAction = makeAction(QStringLiteral("historyAction"), QStringLiteral("&History..."),
                          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    connect(historyAction, &QAction::triggered, this, guarded([this] { ShowHistory(historyAction); }));
    connect(nextTabAction, &QAction::triggered, this, guarded([this] { StepPage(1); }));
    connect(previousTabAction, &QAction::triggered, this, guarded([this] { StepPage(-1); }));
    connect(nextFrameAction, &QAction::triggered, this, guarded([this] { StepFrame(1); }));
    connect(previousFrameAction, &QAction::triggered, this, guarded([this] { StepFrame(-1); }));
    tabsMenu = mainMenu->addMenu(QStringLiteral("&Tabs"));
    tabsMenu->setObjectName(QStringLiteral("tabsMenu"));
    // Rebuilt each time the menu opens, so page captions and the check mark on the active page are
    // current.
    connect(tabsMenu, &QMenu::aboutToShow, this, [this] { FillTabsMenu(); });
    // Filled once now, so the menu has its entries before it is first opened.
    FillTabsMenu();

    // The mirror sends through SendLine and gets back whatever SendLine returns.
    mirror = new TMirrorPanel(this, [this](const QString& line) { return SendLine(line); });
    addDockWidget(Qt::BottomDockWidgetArea, mirror);
    // The mirror's own menu is the last one on the bar.
    mainMenu->addMenu(mirror->Menu());
}

void TfrmTarnwickMain::FormCreate(QObject*)
{
    // Opened first: the LastDump read below and the workspace's settings getter both depend on it.
    ifile.reset(OpenIniFile(QStringLiteral("tarnwick.ini")));
    decoder.escparams.clear();
    ResetStyle();
    stream.ClearQueue();
    connectBox->setChecked(connection->IsOpen());
    // An empty string when the key is missing.
    dumpobject = ifile->ReadString(QStringLiteral("Settings"), QStringLiteral("LastDump"), QString());
    // ConnectWithSettings is handed to the stream's deferred queue, not called here.
    stream.Defer([this] { ConnectWithSettings(); });
    pages->SetActivePage(mainPage);

    // Parented to the window, and given to the workspace for its editors once configured.
    moosyn = new TSynMooCodeSyn(this);
    ConfigureMooSyn(*moosyn);
    workspace->SetScanner(moosyn);

    // The session: written a moment after each change, off the GUI thread.
    sessionWriter = std::make_unique<SessionWriter>();
    // Not wrapped in Guard, unlike the other handlers; an example of the debug line is "Session
    // not saved to <path>: <error>".
    connect(sessionWriter.get(), &SessionWriter::WriteFailed, this, [this](const QString& path, const QString& error) {
        AddDebug(QStringLiteral("Session not saved to %1: %2").arg(path, error));
    });
    sessionTimer = new QTimer(this);
    // Single shot, two seconds; each timeout runs SaveSession once.
    sessionTimer->setSingleShot(true);
    sessionTimer->setInterval(2000);
    connect(sessionTimer, &QTimer::timeout, this, guarded([this] { SaveSession(); }));
    // The lock is taken before the session is restored.
    TakeSessionLock();
    RestoreSession();
}

void TfrmTarnwickMain::FormDestroy(QObject*)
{
    if (sessionWriter) {
        // Both steps share one guard: if SaveSession throws, Flush is skipped and the error goes
        // to the program's handler.
        TApplication::Guard([this] {
            SaveSession();
            sessionWriter->Flush();
        });
    }
    if (ifile) {
        // Caught here, so ifile is still reset and the queue still cleared even when writing
        // fails.
        try {
            ifile->WriteString(QStringLiteral("Settings"), QStringLiteral("LastDump"), dumpobject);
        } catch (...) {
            TApplication::HandleException();
        }
    }
    ifile.reset();
    stream.ClearQueue();
}

// Checks every key of every action, including second keys such as Ctrl+PageDown, and disabled
// actions too. Only an exact match counts, so the first key of a longer sequence does not.
bool TfrmTarnwickMain::ShortcutBelongsToWindow(const QKeySequence& key) const
{
    const QList<QAction*> own = actions();
    for (QAction* a : own) {
        for (const QKeySequence& s : a->shortcuts()) {
            if (s.matches(key) == QKeySequence::ExactMatch)
                return true;
        }
    }
    return false;
}

bool TfrmTarnwickMain::eventFilter(QObject* watched, QEvent* event)
{
    // Installed on the application, this sees every object's events; each case limits itself to
    // this window or to named panes.
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Text widgets claim keys such as Ctrl+H or Ctrl+Up for themselves; the
        // window's shortcuts win everywhere inside the window.
        auto* w = qobject_cast<QWidget*>(watched);
        // A dialog is its own window, so its fields keep their keys and their context menus.
        if (w && w->window() == this) {
            auto* ke = static_cast<QKeyEvent*>(event);
            // Builds a sequence from the key and its modifiers, to compare with the actions'
            // shortcuts.
            const QKeySequence key(ke->keyCombination());
            if (ShortcutBelongsToWindow(key)) {
                // Ignoring a ShortcutOverride tells Qt the widget does not want the key, so it
                // goes to shortcut matching. Returning true keeps the widget from seeing the
                // override at all.
                event->ignore();
                return true;
            }
        }
        break;
    }
    case QEvent::ContextMenu: {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->window() == this) {
            auto* ce = static_cast<QContextMenuEvent*>(event);
            // popup rather than exec, so the filter returns at once while the menu stays open.
            tabMenu->popup(ce->globalPos());
            return true;
        }
        break;
    }
    case QEvent::MouseButtonDblClick:
        // Mouse events of these panes arrive at their viewports, so the viewport's parent is the
        // pane itself.
        if (watched == terminal->viewport() || watched == stackPane->viewport() || watched == debugPane->viewport()) {
            // Let the pane place its caret and select first; then run the jump.
            QObject* pane = watched->parent();
            // A zero timeout runs after this event has been handled.
            QTimer::singleShot(0, this, guarded([this, pane] { OpenDebugLine(pane); }));
        }
        break;
    case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(event);
        // The terminal's keys are checked first: text keys move to the command line, the rest stay
        // with the pane.
        if (watched == terminal && TerminalKeyPress(ke))
            return true;
        // These three panes go through ReadOnlyPaneKeyPress, which swallows Enter.
        if ((watched == stackPane || watched == debugPane || watched == historyPane) && ReadOnlyPaneKeyPress(watched, ke))
            return true;
        // Only the keypad flag is allowed, so Ctrl+Enter or Shift+Enter fall through.
        const bool enter = (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter)
                           && (ke->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (enter && watched == verbList) {
            // Enter on a row opens its verb, as a double-click does.
            TApplication::Guard([this] { OpenSelectedVerb(verbList); });
            return true;
        }
        // Matched by object name, so it covers the Test field of any tab.
        if (enter && watched->objectName() == QLatin1String("testField")) {
            // Enter in a tab's Test field compiles the tab.
            TApplication::Guard([this] { Compile(compileAction); });
            return true;
        }
        break;
    }
    case QEvent::Resize:
        // The panel's children have no layout, so they are placed by hand on each resize.
        if (watched == commandPanel)
            LayoutCommandPanel();
        break;
    default:
        break;
    }
    // Everything else passes through unchanged.
    return QMainWindow::eventFilter(watched, event);
}

void TfrmTarnwickMain::LayoutCommandPanel()
{
    // The command line and Send follow the window's width; Send stays whole at
    // the right edge however narrow the window is.
    const int w = commandPanel->width();
    const int minEdit = 40;
    sendButton->move(qMax(8 + minEdit + 6, w - 75 - 20), 8);
    commandLine->setGeometry(8, 12, qMax(minEdit, sendButton->x() - 6 - 8), 27);
}

bool TfrmTarnwickMain::ReadOnlyPaneKeyPress(QObject*, QKeyEvent* event)
{
    // Tab leaves; the keys that move, select and copy stay with the pane. Enter
    // does nothing here: one pressed while reading the history must not send
    // whatever waits half typed in the command line.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) == Qt::NoModifier)
        return true;
    // Every other key goes through the terminal's rule, so typing in a read-only pane also moves
    // to the command line.
    return TerminalKeyPress(event);
}

void TfrmTarnwickMain::StepPage(int step)
{
    // With one page there is nowhere to step.
    const int count = pages->PageCount();
    if (count < 2)
        return;
    // Adding count keeps the index non-negative: at page 0 with step -1 and 5 pages, (0 - 1 + 5) %
    // 5 = 4, the last page.
    const int next = (pages->ActivePageIndex() + step + count) % count;
    pages->SetActivePageIndex(next);
    if (TSynEdit* ed = CurrentEditor())
        ed->setFocus(Qt::TabFocusReason);
}

void TfrmTarnwickMain::StepFrame(int step)
{
    // As next and previous error in an IDE: the frames of the last traceback in turn.
    const QList<ConversationRouter::Frame>& frames = router->LastTraceback();
    if (frames.isEmpty())
        return;
    // An index out of range starts again at the first frame when stepping forward or at the last
    // when stepping back. Example: with 3 frames, frame 2 and step 1 give (2 + 1 + 3) % 3 = 0.
    frameIndex = frameIndex < 0 || frameIndex >= frames.size()
                     ? (step > 0 ? 0 : int(frames.size()) - 1)
                     : (frameIndex + step + int(frames.size())) % int(frames.size());
    const ConversationRouter::Frame& f = frames.at(frameIndex);
    // The two-string arg fills %3 and %4 with the object and the verb; %1 counts from one.
    SayInStatus(QStringLiteral("Frame %1 of %2: %3:%4, line %5")
                    .arg(frameIndex + 1).arg(frames.size()).arg(f.obj, f.verb).arg(f.lno));
    router->FindVerb(f.obj, f.verb, f.lno, ShowHow::Front);
}

void TfrmTarnwickMain::FillTabsMenu()
{
    constexpr int kTabsInMenu = 30;
    // clear deletes the page entries the menu owns; the shared actions are owned by the window and
    // are only removed.
    tabsMenu->clear();
    tabsMenu->addActions({newTabAction, findTabAction, refreshAction, removeTabAction});
    tabsMenu->addSeparator();
    tabsMenu->addActions({goToTabAction, nextTabAction, previousTabAction, nextFrameAction, previousFrameAction});
    tabsMenu->addSeparator();
    tabsMenu->addAction(historyAction);
    // A few pages by name; past a screenful "Go to Tab" finds them by part of the name.
    if (pages->PageCount() > kTabsInMenu)
        return;
    tabsMenu->addSeparator();
    for (int i = 0; i < pages->PageCount(); ++i) {
        TTabSheet* page = pages->Page(i);
        // Doubling shows a caption such as "A&B" as written instead of making B a mnemonic.
        QAction* a = tabsMenu->addAction(QString(page->Caption()).replace(u'&', QStringLiteral("&&")));
        a->setCheckable(true);
        a->setChecked(page == pages->ActivePage());
        // The QPointer goes null if the page is deleted, so a stale entry does nothing.
        connect(a, &QAction::triggered, this, [this, page = QPointer<TTabSheet>(page)] {
            if (!page)
                return;
            pages->SetActivePage(page);
            if (TSynEdit* ed = TWorkspace::EditorOf(page))
                ed->setFocus(Qt::OtherFocusReason);
        });
    }
}

void TfrmTarnwickMain::SayInStatus(const QString& text)
{
    // Kept, and shown only when nothing is awaited.
    statusSaid = text;
    UpdateStatus();
}

void TfrmTarnwickMain::UpdateStatusSoon()
{
    // Any further calls before the queued one runs add nothing, so a burst costs one update.
    if (statusDue)
        return;
    statusDue = true;
    QMetaObject::invokeMethod(this, [this] { UpdateStatus(); }, Qt::QueuedConnection);
}

void TfrmTarnwickMain::UpdateStatus()
{
    statusDue = false;
    // Order: what the router awaits, then the deferred wait, then the last text given to
    // SayInStatus.
    QString text = router->Awaiting();
    // Connected, the only deferred action is New Verb's fetch.
    if (text.isEmpty() && stream.HasDeferred() && IsConnected())
        text = QStringLiteral("Waiting: the server to be quiet, then the new verb");
    if (text.isEmpty())
        text = statusSaid;
    // Set only when the text differs.
    if (awaitLabel->text() != text)
        awaitLabel->setText(text);
}

bool TfrmTarnwickMain::TerminalKeyPress(QKeyEvent* event)
{
    // Typed text belongs to the command line: a printable key, Enter or a paste
    // in the terminal pane moves the focus there and lands there too.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    const bool enter = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == Qt::NoModifier;
    const QString text = event->text();
    const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                           !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const bool paste = event->matches(QKeySequence::Paste);
    if (!enter && !printable && !paste)
        return false;
    commandLine->setFocus(Qt::OtherFocusReason);
    // The copy goes to the command line synchronously and is freed on return; returning true
    // consumes the original.
    const std::unique_ptr<QKeyEvent> copy(event->clone());
    QApplication::sendEvent(commandLine, copy.get());
    return true;
}

// Reached only by key presses that the focused widget and its parents left unaccepted.
void TfrmTarnwickMain::keyPressEvent(QKeyEvent* event)
{
    // The window's default button: an Enter that no focused control used presses "Send".
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // click() emits clicked, so SendCommand runs inside its guard as from a mouse click.
        sendButton->click();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}
