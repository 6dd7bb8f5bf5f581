#pragma once
// The one main window. It builds the widgets, keeps the names of the methods
// that users' actions reach, and wires three pieces that do the work:
//   OutgoingStream      what goes to the server (queue, uploads, login gate)
//   ConversationRouter  who reads each received line and what its reply does
//   TWorkspace          the editor tabs and the questions asked of them
// The window forwards the socket's and the timer's events to them and draws
// what they report. Its state is private; tests reach it through the pieces'
// accessors, the widgets' object names and the signal LineExamined.
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

#include "ConversationRouter.h"
#include "OutgoingStream.h"
#include "OutputStyle.h"
#include "ProgrammingFlow.h"
#include "ServerConnection.h"
#include "StreamDecoder.h"

class IniFile;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QSplitterHandle;
class QStatusBar;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TPageControl;
class TSynEdit;
class TDockSplitter;
class TListView;
class TMirrorPanel;
class TObjectBrowser;
class TSynMooCodeSyn;
class TTabSheet;
class TWorkspace;
class TerminalPane;
class TfrmReplace;
class SessionLock;
class SessionWriter;
class VerbHistory;
struct Session;
struct VerbText;
enum class HistoryKind;

class TfrmTarnwickMain : public QMainWindow, private DecoderSink, private RouterEffects, private FlowHost {
    Q_OBJECT
public:
    explicit TfrmTarnwickMain(QWidget* parent = nullptr);
    ~TfrmTarnwickMain() override;

    // ---- the pieces (the seam for tests and benchmarks) ----
    OutgoingStream& Stream() { return stream; }
    const OutgoingStream& Stream() const { return stream; }
    ConversationRouter& Router() { return *router; }
    ProgrammingFlow& Flow() const { return *flow; }
    const ConversationRouter& Router() const { return *router; }
    TWorkspace& Workspace() const { return *workspace; }
    const StreamDecoder& Decoder() const { return decoder; }
    const OutputStyle& Style() const { return style; }
    TSynMooCodeSyn* Highlighter() const { return moosyn; }
    IniFile* Settings() const { return ifile.get(); }
    ServerConnection& Connection() const { return *connection; }
    // What the user last typed into the dialogs.
    QString DumpObject() const { return dumpobject; }
    QString LastVerb() const { return lastverb; }
    int SortColumn() const { return sortby; }
    struct SearchState {
        QString findstr;
        QString replstr;
        bool useselection = false;
        bool replall = false;
        bool findcase = false;
    };
    const SearchState& Search() const { return search; }

    // ---- the local history ----
    // The history of the server in the settings (made when first asked for).
    VerbHistory* History();
    // The player's name from the login command, for the history's commits.
    QString PlayerName() const;
    // The history view of the verb in front.
    void ShowHistory(QObject* Sender = nullptr);

    // ---- connection ----
    void ConnectWithSettings();
    bool EditSettings();
    void EditConnection(QObject* Sender = nullptr);
    void ConnectClicked(QObject* Sender = nullptr);
    // The connection is down and no attempt is under way.
    void ConnectionClosed(QObject* Sender = nullptr);
    QString ReadLoginCommand();
    void WriteLoginCommand(const QString& login);
    bool IsConnected() const override;

    // ---- incoming stream and panes ----
    // Reads what the connection holds (as its socket's readyRead does).
    void ReadConnection(QObject* Sender = nullptr);
    // Decodes one received piece into the panes and the readers (ReadConnection's body).
    void ReceivePiece(const QByteArray& piece);
    void AddDebug(const QString& msg) override;
    // The line that holds the start of the selection (the caret when nothing is
    // selected) in a pane that takes double-clicks: the whole received line for
    // the terminal pane, however it wraps; the block for the stack and debug panes.
    QString CaretLineOf(QObject* pane) const;
    void ToggleDebugPane(QObject* Sender = nullptr);
    void SetStackVisible(bool isVisible);
    void ToggleStackPane(QObject* Sender = nullptr);

    // ---- send path, queue and history ----
    void SendBulk(const QByteArray& s) override;
    void QueueTick(QObject* Sender = nullptr);
    void SendCommand(QObject* Sender = nullptr);
    void AddHistory(const QString& msg);
    void PreviousCommand(QObject* Sender = nullptr);
    void NextCommand(QObject* Sender = nullptr);
    // A command into the send queue, as the program's own commands go.
    void QueueCommand(const QString& text);
    // The session written now (in the background), not a moment later.
    void SaveSession();

    // ---- verb workflow ----
    bool ParseVerbText(const QString& value, QString& obj, QString& verb) const;
    void UpdateVerbs();
    void FitListContents(QTreeWidget* alistview);
    QString FindVerbHelp(const QString& obj, const QString& verb) const;
    TSynEdit* FindVerbEditor(const QString& obj, const QString& verb) const;
    void CheckName(const QString& obj);
    void FetchVerb(const QString& obj, const QString& verb);
    void FindVerb(const QString& obj, const QString& verb, int lno);

    // ---- editor tabs ----
    // What makes a tab set a property or send a server's edit back, as the session keeps it.
    static QMap<QString, QString> RoleOf(const TTabSheet* page);
    static void SetRole(TTabSheet* page, const QMap<QString, QString>& role);
    TTabSheet* AddTab(const QString& caption, const QString& txt, int iscode) override;
    QString TestName(TTabSheet* page) const;
    TSynEdit* CurrentEditor() const;
    QLineEdit* CurrentTest() const;
    void SetChanged(QObject* sender, bool flag);
    bool IsAnyModified() const;
    bool SelectError(const QString& obj, const QString& verb, int lno);
    int GetLineNo() const;
    void SetLineNo(int value);
    int LineNo() const { return GetLineNo(); }
    void EditorChanged(QObject* Sender);
    void CaretMoved(QObject* Sender = nullptr);
    void PageChanged(QObject* Sender = nullptr);

    // ---- search: find, replace, goto line ----
    void DoFind();
    void DoReplace();
    // The find-and-replace dialog: the program's frmReplace, or, in a window
    // built without one (a test), the window's own, made on first use.
    TfrmReplace* ReplaceForm();

    // ---- users' actions ----
    void Compile(QObject* Sender = nullptr);
    void GetVerbs(QObject* Sender = nullptr);
    void NewVerb(QObject* Sender = nullptr);
    void Dump(QObject* Sender = nullptr);
    void CloseCodeTabs(QObject* Sender = nullptr);
    void GotoLine(QObject* Sender = nullptr);
    void FindTab(QObject* Sender = nullptr);
    void NewTab(QObject* Sender = nullptr);
    void Refresh(QObject* Sender = nullptr);
    void Find(QObject* Sender = nullptr);
    void FindAgain(QObject* Sender = nullptr);
    void Replace(QObject* Sender = nullptr);
    void RemoveTab(QObject* Sender = nullptr);
    void OpenDebugLine(QObject* Sender = nullptr);
    void SortVerbsBy(QObject* Sender = nullptr, int column = 0);
    int CompareVerbItems(QTreeWidgetItem* Item1, QTreeWidgetItem* Item2, int Data);
    void OpenSelectedVerb(QObject* Sender = nullptr);

signals:
    // Every line the decoder completes, before the readers see it.
    void LineExamined(const QString& line);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Asks before closing with changes the server does not have; the session is kept either way.
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate(QObject* Sender);
    void FormDestroy(QObject* Sender);
    void CreateControls();
    void CreateMenus();
    // Opens (with the fingerprint the settings trust for the server) or closes the connection.
    void SetSocketActive(bool active);
    void onConnectionOpened(bool loginQueued, int attempt);
    void onConnectionLost(const ServerConnection::Loss& loss);
    // The question about a certificate, asked once the handler that found it has returned.
    void AskAboutCertificate(const ServerConnection::CertificateQuestion& asked);
    QString TrustedFingerprint() const;
    void ReportSocketError(const QString& text);
    void RunDeferred(std::function<void()> action);
    bool ShortcutBelongsToWindow(const QKeySequence& key) const;
    bool TerminalKeyPress(QKeyEvent* event);
    // A key in a read-only pane: typing belongs to the command line.
    bool ReadOnlyPaneKeyPress(QObject* pane, QKeyEvent* event);
    void StepPage(int step);
    void StepFrame(int step);
    void RecordHistory(HistoryKind kind, const QList<VerbText>& verbs);
    void FillTabsMenu();
    // The status bar's message: what is awaited, or a word of the last command.
    void UpdateStatus();
    void UpdateStatusSoon(); // once, after the piece or the command now in hand
    void SayInStatus(const QString& text);
    void LayoutCommandPanel();
    // Hands bytes the stream returned to the connection; false when the socket
    // refused them (its error follows). The connection's Send* ask the stream themselves.
    bool WriteToSocket(const QByteArray& bytes);
    // One command line to the server; the user's go into the history, the
    // program's own into the debug pane. False when it could not go.
    bool SendCommandLine(const QString& line, bool own);
    void JumpToTraceback(const QString& line);
    void ResetStyle();

    // ---- the session kept between runs ----
    // The session file this window uses: its server's own, or a numbered one
    // of its own when another window has that.
    QString SessionPath() const;
    // The server's own session file: it names the server a tab belongs to.
    QString ServerSessionKey() const;
    // The lock of the session file of the server in the settings; says when
    // another window has the server's own.
    void TakeSessionLock();
    void SessionChanged();
    Session SessionSnapshot() const;

    void RestoreSession();
    // Settings > Connection to another server: this server's session written
    // to oldPath, the new server's restored.
    void SwitchSession(const QString& oldPath, const Session& kept);

    // DecoderSink
    void SendTelnet(const QByteArray& reply) override;
    void FlushText(const QString& pending) override;
    void ProcessEscape(QChar cmd, const QStringList& escparams) override;
    void ExamineLine(const QString& line) override;
    void ProcessDump() override;

    // RouterEffects
    bool SendLine(const QString& line) override;
    void Queue(const QString& text, int tag) override;
    void Defer(std::function<void()> action) override;
    void Notice(const QString& text) override;
    void ShowMessage(const RouterMessage& message) override;
    void SetStack(const QString& text) override;
    void AppendStack(const QString& line) override;
    bool SelectVerbLine(const QString& obj, const QString& verb, int lno, ShowHow how) override;
    void ShowFetchedVerb(const FetchReply& reply, int lno, ShowHow how) override;
    void CompileError(quint64 tab, int line, const QString& message) override;
    QString CompileDone(quint64 tab, const QString& uploaded, const QString& verdict,
                        const FetchReply* serverCopy) override;
    void CompileRefused(quint64 tab, const QString& verdict, const QString& reason) override;
    void DumpCaptured(const QString& recording, const QList<DumpBlock>& blocks) override;
    void VerbListChanged() override;
    void ServerCopy(quint64 tab, const FetchReply* reply, const QString& why) override;
    void OpenLocalEdit(const LocalEdit& edit) override;
    void ShowReleasedLines(const QStringList& lines) override;
    void OpenMcpEdit(const McpEdit& edit) override;
    void SendProtocol(const QStringList& lines) override;

    // FlowHost
    QWidget* QuestionParent() override { return this; }
    QString ServerKey() const override { return ServerSessionKey(); }
    void Record(HistoryKind kind, const QList<VerbText>& verbs) override { RecordHistory(kind, verbs); }
    QString StackText() const override;
    void SetStack(const QString& text, bool shown) override;
    void EditAnswered(quint64 tab, const QString& answer) override;
    void ObjectDescribed(const ObjectBrowse::ObjectDescription& description) override;
    void ChildrenListed(const ObjectBrowse::ChildList& children) override;
    void PropertySet(quint64 tab, const QString& error) override;
    // The Objects page's requests.
    void BrowseObject(const QString& obj);
    void OpenProperty(qint64 obj, const QString& name);


    // ---- controls ----
    TPageControl* pages = nullptr;
    TTabSheet* mainPage = nullptr;
    TerminalPane* terminal = nullptr;
    TTabSheet* verbsPage = nullptr;
    TListView* verbList = nullptr;
    TTabSheet* objectsPage = nullptr;
    TObjectBrowser* objectBrowser = nullptr;
    TMirrorPanel* mirror = nullptr; // the mirror of the whole MOO: Tools menu, crawl, searches
    QAction* objectsAction = nullptr;    // View > Objects: the object browser
    QPlainTextEdit* stackPane = nullptr;
    QSplitterHandle* stackHandle = nullptr;
    QSplitterHandle* debugHandle = nullptr;
    QPlainTextEdit* debugPane = nullptr;
    QSplitterHandle* historyHandle = nullptr;
    QPlainTextEdit* historyPane = nullptr;
    QWidget* commandPanel = nullptr;
    QLineEdit* commandLine = nullptr;
    QPushButton* sendButton = nullptr;
    QCheckBox* connectBox = nullptr;
    QPushButton* dumpButton = nullptr;
    QPushButton* compileButton = nullptr;
    QPushButton* verbsButton = nullptr;
    QStatusBar* statusLine = nullptr;
    QLabel* lineLabel = nullptr; // "Line"
    QLabel* caretLabel = nullptr; // "Other", then the caret line
    QLabel* awaitLabel = nullptr; // what is awaited, "Not found"
    QTimer* queueTimer = nullptr;
    TDockSplitter* vsplit = nullptr;
    TDockSplitter* hsplit = nullptr;

    // ---- menus and actions (a menu entry bound to an action is that action) ----
    QMenuBar* mainMenu = nullptr;
    QMenu* projectMenu = nullptr;
    QMenu* settingsMenu = nullptr;
    QMenu* viewMenu = nullptr;
    QMenu* tabMenu = nullptr;
    QAction* compileAction = nullptr;
    QAction* verbsAction = nullptr;
    QAction* newVerbAction = nullptr;
    QAction* dumpAction = nullptr;
    QAction* clearAction = nullptr;
    QAction* connectionAction = nullptr;
    QAction* stackAction = nullptr;
    QAction* debugAction = nullptr;
    QAction* gotoLineAction = nullptr;
    QAction* findTabAction = nullptr;
    QAction* newTabAction = nullptr;
    QAction* refreshAction = nullptr;
    QAction* findAction = nullptr;
    QAction* findAgainAction = nullptr;
    QAction* replaceAction = nullptr;
    QAction* removeTabAction = nullptr;
    QAction* previousCommandAction = nullptr;
    QAction* nextCommandAction = nullptr;
    QMenu* editMenu = nullptr;         // Edit: find, replace, goto line
    QMenu* tabsMenu = nullptr;         // Tabs: open, switch, close, and every tab by name
    QAction* goToTabAction = nullptr;
    QAction* historyAction = nullptr;    // the local history of the verb in front    // every tab by caption, with a filter
    QAction* nextTabAction = nullptr;
    QAction* previousTabAction = nullptr;
    QAction* nextFrameAction = nullptr;
    QAction* previousFrameAction = nullptr;
    int frameIndex = -1;            // the traceback frame F4 showed last

    // ---- the pieces ----
    // The decoder holds the telnet and escape states, the line being read,
    // the time of the last text and the dump's recording.
    StreamDecoder decoder;
    OutputStyle style;
    OutgoingStream stream;
    // The socket, TLS trust and reconnection; writes what the stream returns.
    ServerConnection* connection = nullptr;
    std::unique_ptr<ConversationRouter> router;
    // F5, its checks and verdicts, the tabs the server's replies fill.
    ProgrammingFlow* flow = nullptr;
    TWorkspace* workspace = nullptr;
    TSynMooCodeSyn* moosyn = nullptr;
    std::unique_ptr<IniFile> ifile;
    TfrmReplace* ownReplaceForm = nullptr;
    std::unique_ptr<SessionWriter> sessionWriter;
    std::unique_ptr<VerbHistory> history;
    QTimer* sessionTimer = nullptr;
    bool sessionRestoring = false;
    std::unique_ptr<SessionLock> sessionLock;
    // False when the file at the session path could be neither read nor set
    // aside: it is never written over.
    bool sessionWritable = true;

    // ---- what the user last typed ----
    QString server;
    QString connectcmd;
    QString dumpobject;
    QString lastverb;
    int sortby = 0;
    bool sorted = false;            // a column was clicked: rebuilds keep its order
    QString statusSaid;             // a word shown until the next command
    bool statusDue = false;
    SearchState search;
};

extern TfrmTarnwickMain* frmTarnwickMain;
