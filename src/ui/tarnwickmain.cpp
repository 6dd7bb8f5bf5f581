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
#include <QTcpSocket>
#include <QSslSocket>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Application.h"
#include "Clock.h"
#include "CodeAssist.h"
#include "DialogSeam.h"
#include "DockSplitter.h"
#include "IniFile.h"
#include "ListView.h"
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

TfrmTarnwickMain* frmTarnwickMain = nullptr;

namespace {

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
    QPalette p = w->palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    w->setPalette(p);
}

// A push button that shows an action: its caption, hint and state, and runs it when clicked.
void bindButton(QPushButton* button, QAction* action, bool showHint)
{
    auto sync = [button, action, showHint] {
        button->setText(action->text());
        button->setEnabled(action->isEnabled());
        button->setToolTip(showHint ? action->toolTip() : QString());
    };
    sync();
    QObject::connect(action, &QAction::changed, button, sync);
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
}

// A handler for a connection: whatever it throws goes to the program's default
// error handling before it can unwind into the toolkit.
template <class F>
auto guarded(F f)
{
    return [f = std::move(f)] { TApplication::Guard(f); };
}

} // namespace

TfrmTarnwickMain::TfrmTarnwickMain(QWidget* parent)
    : QMainWindow(parent)
    , decoder(*this)
    , router(std::make_unique<ConversationRouter>(decoder, static_cast<RouterEffects&>(*this)))
{
    frmTarnwickMain = this;
    setObjectName(QStringLiteral("frmTarnwickMain"));
    setWindowTitle(QStringLiteral("Tarnwick"));
    setFont(makeFont(QStringLiteral("Tahoma"), QFont::SansSerif, 13));
    resize(943, 574);
    setWindowState(windowState() | Qt::WindowMaximized);

    CreateControls();
    CreateMenus();
    // One filter for the whole application: it also sees controls created later (editor tabs).
    qApp->installEventFilter(this);

    FormCreate(this);
}

TfrmTarnwickMain::~TfrmTarnwickMain()
{
    qApp->removeEventFilter(this);
    tmrQueue->stop();
    // No socket signal may reach a window whose fields are going away.
    client->disconnect(this);
    client->abort();
    // Nor a tab's, as the pages go down with the widgets below.
    for (TTabSheet* page : workspace->Tabs())
        page->disconnect(this);
    // Every history write queued so far lands before the window goes.
    history.reset();
    FormDestroy(this);
    if (frmTarnwickMain == this)
        frmTarnwickMain = nullptr;
}

void TfrmTarnwickMain::CreateControls()
{
    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Docking order from the bottom up: status bar, Panel1, history, Splitter2,
    // then debug and Splitter1 when shown; stack with Splitter3 at the right; pages fill the rest.
    vsplit = new TDockSplitter(Qt::Vertical, central);
    vsplit->setObjectName(QStringLiteral("vsplit"));
    vsplit->setHandleWidth(3);
    vsplit->setChildrenCollapsible(false);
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
    workspace->SetSettings([this] { return ifile.get(); });
    // Every handler of the editors runs inside the program's error guard.
    workspace->SetChangeHandler([this](TSynEdit* ed) { TApplication::Guard([&] { Memo1Change(ed); }); });
    connect(workspace, &TWorkspace::LineChanged, this, guarded([this] { Memo1SelectionChange(this); }));
    // The MOO language in the verb tabs: problems while typing, completion, the server's layout.
    codeAssist = new TCodeAssist(workspace, router.get(), [this] { return IsConnected(); }, this);

    tbMain = new TTabSheet;
    tbMain->setObjectName(QStringLiteral("tbMain"));
    tbMain->SetCaption(QStringLiteral("Main"));
    tbMain->setFont(makeFont(QStringLiteral("Tahoma"), QFont::SansSerif, 13));
    pages->AddPage(tbMain);
    auto* mainLayout = new QVBoxLayout(tbMain);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    // The transcript holds only what the server sent: typing goes to the command
    // line (TerminalKeyPress); selecting, copying and the caret keep working.
    Memo1 = new TerminalPane(tbMain);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    mainLayout->addWidget(Memo1);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setFont(makeFont(QStringLiteral("Courier"), QFont::TypeWriter, 16));
    {
        QPalette p = Memo1->palette();
        p.setColor(QPalette::Base, Qt::black);
        p.setColor(QPalette::Text, Qt::white);
        Memo1->setPalette(p);
        keepSelectionVisible(Memo1);
    }

    tbVerbs = new TTabSheet;
    tbVerbs->setObjectName(QStringLiteral("tbVerbs"));
    tbVerbs->SetCaption(QStringLiteral("Verbs"));
    pages->AddPage(tbVerbs);
    auto* verbsLayout = new QVBoxLayout(tbVerbs);
    verbsLayout->setContentsMargins(0, 0, 0, 0);
    lvVerbs = new TListView(tbVerbs);
    lvVerbs->setObjectName(QStringLiteral("lvVerbs"));
    verbsLayout->addWidget(lvVerbs);
    lvVerbs->setHeaderLabels({QStringLiteral("Obj"), QStringLiteral("Name"), QStringLiteral("Verb"),
                              QStringLiteral("Detail")});
    lvVerbs->header()->setStretchLastSection(true);
    // Rows (TListItem) order themselves by lvVerbsCompare on the column last clicked.
    lvVerbs->SetCompare([this](QTreeWidgetItem* a, QTreeWidgetItem* b) { return lvVerbsCompare(a, b, sortby); });

    tbObjects = new TTabSheet;
    tbObjects->setObjectName(QStringLiteral("tbObjects"));
    tbObjects->SetCaption(QStringLiteral("Objects"));
    pages->AddPage(tbObjects);
    auto* objectsLayout = new QVBoxLayout(tbObjects);
    objectsLayout->setContentsMargins(0, 0, 0, 0);
    objectBrowser = new TObjectBrowser(tbObjects);
    objectBrowser->setObjectName(QStringLiteral("objectBrowser"));
    objectsLayout->addWidget(objectBrowser);
    connect(objectBrowser, &TObjectBrowser::BrowseRequested, this,
            [this](const QString& obj) { TApplication::Guard([&] { BrowseObject(obj); }); });
    connect(objectBrowser, &TObjectBrowser::ChildrenRequested, this, [this](qint64 obj) {
        TApplication::Guard([&] {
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

    memoStack = new QPlainTextEdit(hsplit);
    memoStack->setObjectName(QStringLiteral("memoStack"));
    // The stack, debug and history panes show; they take no typing, and Tab leaves them.
    for (QPlainTextEdit* pane : {memoStack})
        pane->setReadOnly(true);
    memoStack->setTabChangesFocus(true);
    memoStack->setPlainText(QStringLiteral("Stack"));
    memoStack->setVisible(false);

    memoDebug = new QPlainTextEdit(vsplit);
    memoDebug->setObjectName(QStringLiteral("memoDebug"));
    memoDebug->setFont(makeFont(QStringLiteral("Tahoma"), QFont::SansSerif, 16));
    memoDebug->setVisible(false);
    memoDebug->setMinimumHeight(40);
    memoDebug->setReadOnly(true);
    memoDebug->setTabChangesFocus(true);

    memoHistory = new QPlainTextEdit(vsplit);
    memoHistory->setObjectName(QStringLiteral("memoHistory"));
    memoHistory->setFont(makeFont(QStringLiteral("Tahoma"), QFont::SansSerif, 16));
    memoHistory->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoHistory->setTabChangesFocus(true);
    memoHistory->setReadOnly(true);
    memoHistory->setMinimumHeight(40);

    hsplit->addWidget(pages);
    hsplit->addWidget(memoStack);
    vsplit->addWidget(hsplit);
    vsplit->addWidget(memoDebug);
    vsplit->addWidget(memoHistory);
    vsplit->setStretchFactor(0, 1);
    vsplit->setStretchFactor(1, 0);
    vsplit->setStretchFactor(2, 0);
    hsplit->setStretchFactor(0, 1);
    hsplit->setStretchFactor(1, 0);
    vsplit->SetPaneSizes({313, 89, 60});
    hsplit->SetPaneSizes({597, 343});

    // QSplitter shows a handle only before a visible widget, so these three follow their panes.
    Splitter1 = vsplit->handle(1);
    Splitter2 = vsplit->handle(2);
    Splitter3 = hsplit->handle(1);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter3->setObjectName(QStringLiteral("Splitter3"));

    Panel1 = new QWidget(central);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(87);
    Edit1 = new QLineEdit(Panel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setFont(makeFont(QStringLiteral("Tahoma"), QFont::SansSerif, 16));
    Edit1->setGeometry(8, 12, 834, 27);
    // A paste is never cut: QLineEdit would keep only its first 32,767 characters.
    Edit1->setMaxLength(std::numeric_limits<int>::max());
    Button1 = new QPushButton(QStringLiteral("Send"), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(848, 8, 75, 25);
    Button1->setAutoDefault(false);
    ckConnect = new QCheckBox(QStringLiteral("Connect"), Panel1);
    ckConnect->setObjectName(QStringLiteral("ckConnect"));
    ckConnect->setGeometry(8, 45, 97, 17);
    btnDump = new QPushButton(Panel1);
    btnDump->setObjectName(QStringLiteral("btnDump"));
    btnDump->setGeometry(104, 45, 75, 25);
    btnCompile = new QPushButton(Panel1);
    btnCompile->setObjectName(QStringLiteral("btnCompile"));
    btnCompile->setGeometry(185, 45, 75, 25);
    btnVerbs = new QPushButton(Panel1);
    btnVerbs->setObjectName(QStringLiteral("btnVerbs"));
    btnVerbs->setGeometry(300, 45, 75, 25);
    for (QPushButton* b : {Button1, btnDump, btnCompile, btnVerbs})
        b->setAutoDefault(false);

    outer->addWidget(vsplit, 1);
    outer->addWidget(Panel1, 0);
    setCentralWidget(central);

    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(19);
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel0 = new QLabel(QStringLiteral("Line"), StatusBar1);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setFixedWidth(50);
    StatusPanel1 = new QLabel(QStringLiteral("Other"), StatusBar1);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    StatusPanel1->setFixedWidth(60);
    StatusPanel2 = new QLabel(StatusBar1);
    StatusPanel2->setObjectName(QStringLiteral("StatusPanel2"));
    StatusBar1->addWidget(StatusPanel0);
    StatusBar1->addWidget(StatusPanel1);
    StatusBar1->addWidget(StatusPanel2, 1);

    client = new QSslSocket(this);
    client->setObjectName(QStringLiteral("client"));
    clientPort = 8492;
    // Over TLS the session begins once the handshake is done: nothing, the
    // login least of all, goes out before it.
    connect(client, &QTcpSocket::connected, this, guarded([this] {
        if (!useTls)
            onSocketConnected();
    }));
    connect(client, &QSslSocket::encrypted, this, guarded([this] { onSocketConnected(); }));
    connect(client, &QSslSocket::sslErrors, this,
            [this](const QList<QSslError>& errors) { TApplication::Guard([&] { onSslErrors(errors); }); });
    connect(client, &QTcpSocket::disconnected, this, guarded([this] { onSocketDisconnected(); }));
    connect(client, &QTcpSocket::readyRead, this, guarded([this] { clientRead(client); }));
    // Every write is counted here (bytesWritten is not emitted for writes made
    // while it is being handled; channelBytesWritten always is).
    connect(client, &QIODevice::channelBytesWritten, this, [this](int, qint64 written) {
        TApplication::Guard([&] { onSocketBytesWritten(written); });
    });
    connect(client, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        TApplication::Guard([&] { onSocketError(error); });
    });

    tmrQueue = new QTimer(this);
    tmrQueue->setObjectName(QStringLiteral("tmrQueue"));
    tmrQueue->setInterval(1000);
    connect(tmrQueue, &QTimer::timeout, this, guarded([this] { tmrQueueTimer(tmrQueue); }));
    tmrQueue->start();

    // Control events.
    connect(pages, &TPageControl::Change, this, guarded([this] { pagesChange(pages); }));
    connect(Memo1, &TerminalPane::textChanged, this, guarded([this] { Memo1Change(Memo1); }));
    // Placing server output moves the pane's caret: both count as selection changes.
    connect(Memo1, &TerminalPane::selectionChanged, this, guarded([this] { Memo1SelectionChange(Memo1); }));
    connect(Memo1, &TerminalPane::cursorPositionChanged, this, guarded([this] { Memo1SelectionChange(Memo1); }));
    connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(Button1); }));
    connect(ckConnect, &QCheckBox::clicked, this, guarded([this] { ckConnectClick(ckConnect); }));
    connect(lvVerbs, &TListView::ColumnClick, this, [this](int column) {
        TApplication::Guard([&] { lvVerbsColumnClick(lvVerbs, column); });
    });
    connect(lvVerbs, &TListView::DblClick, this, guarded([this] { lvVerbsDblClick(lvVerbs); }));
    // A click on a tab's caption puts the keyboard in its editor.
    connect(pages, &TPageControl::TabClicked, this, [this](TTabSheet* page) {
        if (TSynEdit* ed = TWorkspace::EditorOf(page))
            ed->setFocus(Qt::MouseFocusReason);
    });

    // Typing at once goes to the server, as in every terminal client.
    Edit1->setFocus();
}

void TfrmTarnwickMain::CreateMenus()
{
    auto makeAction = [this](const QString& name, const QString& caption, const QKeySequence& key) {
        auto* a = new QAction(caption, this);
        a->setObjectName(name);
        if (!key.isEmpty())
            a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a); // shortcuts work anywhere in the window
        return a;
    };

    ActCompile = makeAction(QStringLiteral("ActCompile"), QStringLiteral("&Compile"), QKeySequence(Qt::Key_F5));
    ActCompile->setEnabled(false);
    actVerb = makeAction(QStringLiteral("actVerb"), QStringLiteral("&Get Verbs"),
                         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    actVerb->setToolTip(QStringLiteral("Load Verb list for an object"));
    actVerb->setStatusTip(actVerb->toolTip());
    actNewVerb = makeAction(QStringLiteral("actNewVerb"), QStringLiteral("&New Verb"), {});
    actDump = makeAction(QStringLiteral("actDump"), QStringLiteral("&Dump"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    actDump->setToolTip(QStringLiteral("Grab the output of a dump."));
    actDump->setStatusTip(actDump->toolTip());
    actClear = makeAction(QStringLiteral("actClear"), QStringLiteral("C&lear All"), {});

    connect(ActCompile, &QAction::triggered, this, guarded([this] { btnCompileClick(ActCompile); }));
    connect(actVerb, &QAction::triggered, this, guarded([this] { btnVerbsClick(actVerb); }));
    connect(actNewVerb, &QAction::triggered, this, guarded([this] { actNewVerbExecute(actNewVerb); }));
    connect(actDump, &QAction::triggered, this, guarded([this] { btnDumpClick(actDump); }));
    connect(actClear, &QAction::triggered, this, guarded([this] { actClearExecute(actClear); }));

    bindButton(btnDump, actDump, true);
    bindButton(btnCompile, ActCompile, false);
    bindButton(btnVerbs, actVerb, true);

    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    Project1 = MainMenu1->addMenu(QStringLiteral("&Project"));
    Project1->setObjectName(QStringLiteral("Project1"));
    Project1->addActions({ActCompile, actVerb, actNewVerb, actDump, actClear});

    Settings1 = MainMenu1->addMenu(QStringLiteral("&Settings"));
    Settings1->setObjectName(QStringLiteral("Settings1"));
    Connection1 = makeAction(QStringLiteral("Connection1"), QStringLiteral("&Connection"), {});
    Settings1->addAction(Connection1);
    connect(Connection1, &QAction::triggered, this, guarded([this] { Connection1Click(Connection1); }));

    View1 = MainMenu1->addMenu(QStringLiteral("&View"));
    View1->setObjectName(QStringLiteral("View1"));
    Stack1 = makeAction(QStringLiteral("Stack1"), QStringLiteral("&Stack"), {});
    Debug1 = makeAction(QStringLiteral("Debug1"), QStringLiteral("&Debug"), {});
    // Checked while their pane is open.
    Stack1->setCheckable(true);
    Debug1->setCheckable(true);
    View1->addActions({Stack1, Debug1});
    Objects1 = makeAction(QStringLiteral("Objects1"), QStringLiteral("&Objects"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    View1->addSeparator();
    View1->addAction(Objects1);
    connect(Objects1, &QAction::triggered, this, guarded([this] {
        pages->SetActivePage(tbObjects);
        objectBrowser->findChild<QLineEdit*>(QStringLiteral("edObject"))->setFocus();
    }));
    connect(Stack1, &QAction::triggered, this, guarded([this] { Stack1Click(Stack1); }));
    connect(Debug1, &QAction::triggered, this, guarded([this] { Debug1Click(Debug1); }));

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    struct PopupEntry {
        QAction** field;
        const char* name;
        const char* caption;
        QKeySequence key;
        void (TfrmTarnwickMain::*handler)(QObject*);
    };
    const PopupEntry entries[] = {
        {&GotoLine1, "GotoLine1", "&Goto Line", QKeySequence(Qt::CTRL | Qt::Key_G), &TfrmTarnwickMain::GotoLine1Click},
        {&FindTab1, "FindTab1", "Find &Verb", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), &TfrmTarnwickMain::FindTab1Click},
        {&NewTab1, "NewTab1", "&New Tab", QKeySequence(Qt::CTRL | Qt::Key_N), &TfrmTarnwickMain::NewTab1Click},
        {&Refresh1, "Refresh1", "&Refresh", QKeySequence(Qt::CTRL | Qt::Key_R), &TfrmTarnwickMain::Refresh1Click},
        {&Find1, "Find1", "&Find", QKeySequence(Qt::CTRL | Qt::Key_F), &TfrmTarnwickMain::Find1Click},
        {&FindAgain1, "FindAgain1", "Find &Again", QKeySequence(Qt::Key_F3), &TfrmTarnwickMain::FindAgain1Click},
        {&Replace1, "Replace1", "R&eplace", QKeySequence(Qt::CTRL | Qt::Key_H), &TfrmTarnwickMain::Replace1Click},
        {&RemoveTab1, "RemoveTab1", "Re&move Tab", QKeySequence(Qt::CTRL | Qt::Key_W), &TfrmTarnwickMain::RemoveTab1Click},
        {&LastCommand1, "LastCommand1", "&Last Command", QKeySequence(Qt::CTRL | Qt::Key_Up), &TfrmTarnwickMain::LastCommand1Click},
        {&NextCommand1, "NextCommand1", "Ne&xt Command", QKeySequence(Qt::CTRL | Qt::Key_Down), &TfrmTarnwickMain::NextCommand1Click},
    };
    for (const PopupEntry& e : entries) {
        QAction* a = makeAction(QString::fromLatin1(e.name), QString::fromLatin1(e.caption), e.key);
        *e.field = a;
        PopupMenu1->addAction(a);
        const auto handler = e.handler;
        connect(a, &QAction::triggered, this, guarded([this, a, handler] { (this->*handler)(a); }));
    }

    // Every command with a key is also in a menu of the bar, where its key shows.
    Edit2 = MainMenu1->addMenu(QStringLiteral("&Edit"));
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->addActions({Find1, FindAgain1, Replace1, GotoLine1});
    Edit2->addSeparator();
    Edit2->addActions({LastCommand1, NextCommand1});
    Edit2->addSeparator();
    FormatLikeServer1 = makeAction(QStringLiteral("FormatLikeServer1"), QStringLiteral("Format Like the &Server"), {});
    Complete1 = makeAction(QStringLiteral("Complete1"), QStringLiteral("&Complete"), QKeySequence(Qt::CTRL | Qt::Key_Space));
    Edit2->addActions({FormatLikeServer1, Complete1});
    connect(FormatLikeServer1, &QAction::triggered, this,
            guarded([this] { SayInStatus(codeAssist->FormatLikeTheServer(CurrentEditor())); }));
    connect(Complete1, &QAction::triggered, this, guarded([this] { codeAssist->Complete(CurrentEditor()); }));

    NextTab1 = makeAction(QStringLiteral("NextTab1"), QStringLiteral("Ne&xt Tab"), QKeySequence(Qt::CTRL | Qt::Key_Tab));
    NextTab1->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)});
    PrevTab1 = makeAction(QStringLiteral("PrevTab1"), QStringLiteral("&Previous Tab"),
                          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab));
    PrevTab1->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)});
    NextFrame1 = makeAction(QStringLiteral("NextFrame1"), QStringLiteral("Next &Frame"), QKeySequence(Qt::Key_F4));
    PrevFrame1 = makeAction(QStringLiteral("PrevFrame1"), QStringLiteral("Previous Fr&ame"),
                            QKeySequence(Qt::SHIFT | Qt::Key_F4));
    GoToTab1 = makeAction(QStringLiteral("GoToTab1"), QStringLiteral("Go &to Tab..."), QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(GoToTab1, &QAction::triggered, this, guarded([this] { pages->ShowTabPicker(); }));
    History1 = makeAction(QStringLiteral("History1"), QStringLiteral("&History..."),
                          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    connect(History1, &QAction::triggered, this, guarded([this] { History1Click(History1); }));
    connect(NextTab1, &QAction::triggered, this, guarded([this] { StepPage(1); }));
    connect(PrevTab1, &QAction::triggered, this, guarded([this] { StepPage(-1); }));
    connect(NextFrame1, &QAction::triggered, this, guarded([this] { StepFrame(1); }));
    connect(PrevFrame1, &QAction::triggered, this, guarded([this] { StepFrame(-1); }));
    Tabs1 = MainMenu1->addMenu(QStringLiteral("&Tabs"));
    Tabs1->setObjectName(QStringLiteral("Tabs1"));
    connect(Tabs1, &QMenu::aboutToShow, this, [this] { FillTabsMenu(); });
    FillTabsMenu();
}

void TfrmTarnwickMain::FormCreate(QObject*)
{
    ifile.reset(OpenIniFile(QStringLiteral("tarnwick.ini")));
    decoder.escparams.clear();
    ResetStyle();
    stream.ClearQueue();
    ckConnect->setChecked(client->state() == QAbstractSocket::ConnectedState);
    dumpobject = ifile->ReadString(QStringLiteral("Settings"), QStringLiteral("LastDump"), QString());
    stream.Defer([this] { Doconnection(); });
    pages->SetActivePage(tbMain);

    moosyn = new TSynMooCodeSyn(this);
    ConfigureMooSyn(*moosyn);
    workspace->SetScanner(moosyn);

    // The session: written a moment after each change, off the GUI thread.
    sessionWriter = std::make_unique<SessionWriter>();
    connect(sessionWriter.get(), &SessionWriter::WriteFailed, this, [this](const QString& path, const QString& error) {
        AddDebug(QStringLiteral("Session not saved to %1: %2").arg(path, error));
    });
    sessionTimer = new QTimer(this);
    sessionTimer->setSingleShot(true);
    sessionTimer->setInterval(2000);
    connect(sessionTimer, &QTimer::timeout, this, guarded([this] { SaveSession(); }));
    TakeSessionLock();
    RestoreSession();
}

void TfrmTarnwickMain::FormDestroy(QObject*)
{
    if (sessionWriter) {
        TApplication::Guard([this] {
            SaveSession();
            sessionWriter->Flush();
        });
    }
    if (ifile) {
        try {
            ifile->WriteString(QStringLiteral("Settings"), QStringLiteral("LastDump"), dumpobject);
        } catch (...) {
            TApplication::HandleException();
        }
    }
    ifile.reset();
    stream.ClearQueue();
}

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
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Text widgets claim keys such as Ctrl+H or Ctrl+Up for themselves; the
        // window's shortcuts win everywhere inside the window.
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->window() == this) {
            auto* ke = static_cast<QKeyEvent*>(event);
            const QKeySequence key(ke->keyCombination());
            if (ShortcutBelongsToWindow(key)) {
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
            PopupMenu1->popup(ce->globalPos());
            return true;
        }
        break;
    }
    case QEvent::MouseButtonDblClick:
        if (watched == Memo1->viewport() || watched == memoStack->viewport() || watched == memoDebug->viewport()) {
            // Let the pane place its caret and select first; then run the jump.
            QObject* pane = watched->parent();
            QTimer::singleShot(0, this, guarded([this, pane] { memoDebugDblClick(pane); }));
        }
        break;
    case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(event);
        if (watched == Memo1 && TerminalKeyPress(ke))
            return true;
        if ((watched == memoStack || watched == memoDebug || watched == memoHistory) && ReadOnlyPaneKeyPress(watched, ke))
            return true;
        const bool enter = (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter)
                           && (ke->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (enter && watched == lvVerbs) {
            // Enter on a row opens its verb, as a double-click does.
            TApplication::Guard([this] { lvVerbsDblClick(lvVerbs); });
            return true;
        }
        if (enter && watched->objectName() == QLatin1String("testField")) {
            // Enter in a tab's Test field compiles the tab.
            TApplication::Guard([this] { btnCompileClick(ActCompile); });
            return true;
        }
        break;
    }
    case QEvent::Resize:
        if (watched == Panel1)
            LayoutPanel1();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmTarnwickMain::LayoutPanel1()
{
    // The command line and Send follow the window's width; Send stays whole at
    // the right edge however narrow the window is.
    const int w = Panel1->width();
    const int minEdit = 40;
    Button1->move(qMax(8 + minEdit + 6, w - 75 - 20), 8);
    Edit1->setGeometry(8, 12, qMax(minEdit, Button1->x() - 6 - 8), 27);
}

bool TfrmTarnwickMain::ReadOnlyPaneKeyPress(QObject*, QKeyEvent* event)
{
    // Tab leaves; the keys that move, select and copy stay with the pane. Enter
    // does nothing here: one pressed while reading the history must not send
    // whatever waits half typed in the command line.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) == Qt::NoModifier)
        return true;
    return TerminalKeyPress(event);
}

void TfrmTarnwickMain::StepPage(int step)
{
    const int count = pages->PageCount();
    if (count < 2)
        return;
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
    frameIndex = frameIndex < 0 || frameIndex >= frames.size()
                     ? (step > 0 ? 0 : int(frames.size()) - 1)
                     : (frameIndex + step + int(frames.size())) % int(frames.size());
    const ConversationRouter::Frame& f = frames.at(frameIndex);
    SayInStatus(QStringLiteral("Frame %1 of %2: %3:%4, line %5")
                    .arg(frameIndex + 1).arg(frames.size()).arg(f.obj, f.verb).arg(f.lno));
    router->FindVerb(f.obj, f.verb, f.lno, ShowHow::Front);
}

void TfrmTarnwickMain::FillTabsMenu()
{
    constexpr int kTabsInMenu = 30;
    Tabs1->clear();
    Tabs1->addActions({NewTab1, FindTab1, Refresh1, RemoveTab1});
    Tabs1->addSeparator();
    Tabs1->addActions({GoToTab1, NextTab1, PrevTab1, NextFrame1, PrevFrame1});
    Tabs1->addSeparator();
    Tabs1->addAction(History1);
    // A few pages by name; past a screenful "Go to Tab" finds them by part of the name.
    if (pages->PageCount() > kTabsInMenu)
        return;
    Tabs1->addSeparator();
    for (int i = 0; i < pages->PageCount(); ++i) {
        TTabSheet* page = pages->Page(i);
        QAction* a = Tabs1->addAction(QString(page->Caption()).replace(u'&', QStringLiteral("&&")));
        a->setCheckable(true);
        a->setChecked(page == pages->ActivePage());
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
    statusSaid = text;
    UpdateStatus();
}

void TfrmTarnwickMain::UpdateStatusSoon()
{
    if (statusDue)
        return;
    statusDue = true;
    QMetaObject::invokeMethod(this, [this] { UpdateStatus(); }, Qt::QueuedConnection);
}

void TfrmTarnwickMain::UpdateStatus()
{
    statusDue = false;
    QString text = router->Awaiting();
    // Connected, the only deferred action is New Verb's fetch.
    if (text.isEmpty() && stream.HasDeferred() && IsConnected())
        text = QStringLiteral("Waiting: the server to be quiet, then the new verb");
    if (text.isEmpty())
        text = statusSaid;
    if (StatusPanel2->text() != text)
        StatusPanel2->setText(text);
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
    Edit1->setFocus(Qt::OtherFocusReason);
    const std::unique_ptr<QKeyEvent> copy(event->clone());
    QApplication::sendEvent(Edit1, copy.get());
    return true;
}

void TfrmTarnwickMain::keyPressEvent(QKeyEvent* event)
{
    // The window's default button: an Enter that no focused control used presses "Send".
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        Button1->click();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}
