#pragma once
// The one main window. It builds the widgets, keeps the names of the methods
// that users' actions reach, and wires three pieces that do the work:
//   OutgoingStream      what goes to the server (queue, uploads, login gate)
//   ConversationRouter  who reads each received line and what its reply does
//   TWorkspace          the editor tabs and the questions asked of them
// The window forwards the socket's and the timer's events to them and draws
// what they report. Its state is private; tests reach it through the pieces'
// accessors, the widgets' object names and the signal LineExamined.
#include <QAbstractSocket>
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
#include "ReconnectPolicy.h"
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
class QSslError;
class QSslSocket;
class QTcpSocket;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TPageControl;
class TSynEdit;
class TDockSplitter;
class TListView;
class TObjectBrowser;
class TSynMooCodeSyn;
class TTabSheet;
class TWorkspace;
class TCodeAssist;
class TerminalPane;
class TfrmReplace;
class SessionLock;
class SessionWriter;
class VerbHistory;
struct Session;
struct VerbText;
enum class HistoryKind;

class TfrmTarnwickMain : public QMainWindow, private DecoderSink, private RouterEffects {
    Q_OBJECT
public:
    explicit TfrmTarnwickMain(QWidget* parent = nullptr);
    ~TfrmTarnwickMain() override;

    // ---- the pieces (the seam for tests and benchmarks) ----
    OutgoingStream& Stream() { return stream; }
    const OutgoingStream& Stream() const { return stream; }
    ConversationRouter& Router() { return *router; }
    const ConversationRouter& Router() const { return *router; }
    TWorkspace& Workspace() const { return *workspace; }
    const StreamDecoder& Decoder() const { return decoder; }
    const OutputStyle& Style() const { return style; }
    TSynMooCodeSyn* Highlighter() const { return moosyn; }
    IniFile* Settings() const { return ifile.get(); }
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
    void History1Click(QObject* Sender = nullptr);

    // ---- connection ----
    void Doconnection();
    bool EditSettings();
    void Connection1Click(QObject* Sender = nullptr);
    void ckConnectClick(QObject* Sender = nullptr);
    void clientConnect(QObject* Sender = nullptr);
    void clientDisconnect(QObject* Sender = nullptr);
    QString ReadLoginCommand();
    void WriteLoginCommand(const QString& login);
    bool IsConnected() const;

    // ---- incoming stream and panes ----
    void clientRead(QObject* Sender = nullptr);
    // Decodes one received piece into the panes and the readers (clientRead's body).
    void ReceivePiece(const QByteArray& piece);
    void AddDebug(const QString& msg) override;
    // The line that holds the start of the selection (the caret when nothing is
    // selected) in a pane that takes double-clicks: the whole received line for
    // the terminal pane, however it wraps; the block for the stack and debug panes.
    QString CaretLineOf(QObject* pane) const;
    void Debug1Click(QObject* Sender = nullptr);
    void SetStackVisible(bool isVisible);
    void Stack1Click(QObject* Sender = nullptr);

    // ---- send path, queue and history ----
    void SendBulk(const QByteArray& s);
    void tmrQueueTimer(QObject* Sender = nullptr);
    void Button1Click(QObject* Sender = nullptr);
    void AddHistory(const QString& msg);
    void LastCommand1Click(QObject* Sender = nullptr);
    void NextCommand1Click(QObject* Sender = nullptr);
    // A command into the send queue, as the program's own commands go.
    void QueueCommand(const QString& text);
    // The session written now (in the background), not a moment later.
    void SaveSession();

    // ---- verb workflow ----
    bool parseVerb(const QString& value, QString& obj, QString& verb) const;
    void UpdateVerbs();
    void FitListContents(QTreeWidget* alistview);
    QString FindVerbHelp(const QString& obj, const QString& verb) const;
    TSynEdit* FindVerbEditor(const QString& obj, const QString& verb) const;
    void CheckName(const QString& obj);
    void FetchVerb(const QString& obj, const QString& verb);
    void FindVerb(const QString& obj, const QString& verb, int lno);

    // ---- editor tabs ----
    // A new verb's tab made ready to type in: an empty line 1 with the caret on it.
    void OpenForTyping(TSynEdit* ed);
    // What makes a tab set a property or send a server's edit back, as the session keeps it.
    static QMap<QString, QString> RoleOf(const TTabSheet* page);
    static void SetRole(TTabSheet* page, const QMap<QString, QString>& role);
    TTabSheet* AddTab(const QString& caption, const QString& txt, int iscode);
    QString TestName(TTabSheet* page) const;
    TSynEdit* CurrentEditor() const;
    QLineEdit* CurrentTest() const;
    void SetChanged(QObject* sender, bool flag);
    bool IsAnyModified() const;
    bool SelectError(const QString& obj, const QString& verb, int lno);
    int GetLineNo() const;
    void SetLineNo(int value);
    int LineNo() const { return GetLineNo(); }
    void Memo1Change(QObject* Sender);
    void Memo1SelectionChange(QObject* Sender = nullptr);
    void pagesChange(QObject* Sender = nullptr);

    // ---- search: find, replace, goto line ----
    void DoFind();
    void DoReplace();
    // The find-and-replace dialog: the program's frmReplace, or, in a window
    // built without one (a test), the window's own, made on first use.
    TfrmReplace* ReplaceForm();

    // ---- users' actions ----
    void btnCompileClick(QObject* Sender = nullptr);
    void btnVerbsClick(QObject* Sender = nullptr);
    void actNewVerbExecute(QObject* Sender = nullptr);
    void btnDumpClick(QObject* Sender = nullptr);
    void actClearExecute(QObject* Sender = nullptr);
    void GotoLine1Click(QObject* Sender = nullptr);
    void FindTab1Click(QObject* Sender = nullptr);
    void NewTab1Click(QObject* Sender = nullptr);
    void Refresh1Click(QObject* Sender = nullptr);
    void Find1Click(QObject* Sender = nullptr);
    void FindAgain1Click(QObject* Sender = nullptr);
    void Replace1Click(QObject* Sender = nullptr);
    void RemoveTab1Click(QObject* Sender = nullptr);
    void memoDebugDblClick(QObject* Sender = nullptr);
    void lvVerbsColumnClick(QObject* Sender = nullptr, int column = 0);
    int lvVerbsCompare(QTreeWidgetItem* Item1, QTreeWidgetItem* Item2, int Data);
    void lvVerbsDblClick(QObject* Sender = nullptr);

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
    void SetSocketActive(bool active);
    void onSocketConnected();
    void onSocketDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void onSocketBytesWritten(qint64 written);
    // TLS: the certificate judged during the handshake; the question, if one
    // is needed, is asked once the handshake has failed for want of an answer.
    void onSslErrors(const QList<QSslError>& errors);
    void AskAboutCertificate();
    // A reconnection attempt is due: start it.
    void ReconnectIfDue(qint64 now);
    QString TrustedFingerprint() const;
    void ReportSocketError(const QString& text);
    void ReportConnectFailure(const QString& reason);
    void RunDeferred(std::function<void()> action);
    bool ShortcutBelongsToWindow(const QKeySequence& key) const;
    bool TerminalKeyPress(QKeyEvent* event);
    // A key in a read-only pane: typing belongs to the command line.
    bool ReadOnlyPaneKeyPress(QObject* pane, QKeyEvent* event);
    void StepPage(int step);
    void StepFrame(int step);
    // Whether the tab's lines may go up now; says why not (a box, or a notice).
    bool MayUpload(TTabSheet* page, const QStringList& lines);
    // Whether every character of lines reaches the server as it stands; if
    // not, the first that would not is selected (in ed, when given) and named.
    bool SendableOrSaid(TSynEdit* ed, const QStringList& lines, bool code);
    // An upload of text from the editor: sent, and its verdict awaited.
    void Upload(TSynEdit* ed, const QString& text);
    // The server's copy differs from what the tab was based on: what now?
    void AskAboutServerCopy(quint64 tab, const QString& reference, const QStringList& server);
    void RecordHistory(HistoryKind kind, const QList<VerbText>& verbs);
    void FillTabsMenu();
    // The status bar's message: what is awaited, or a word of the last command.
    void UpdateStatus();
    void UpdateStatusSoon(); // once, after the piece or the command now in hand
    void SayInStatus(const QString& text);
    void LayoutPanel1();
    // Hands bytes to the socket; false when it refused them (its error follows).
    bool WriteToSocket(const QByteArray& bytes);
    // One command line to the server; the user's go into the history, the
    // program's own into the debug pane. False when it could not go.
    bool SendCommandLine(const QString& line, bool own);
    void JumpToTraceback(const QString& line);
    // A dumped verb into its tab: the open one's text replaced, or a new tab.
    void ProcessVerb(const DumpBlock& block);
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
    void ReplaceWithFetched(TSynEdit* ed, const FetchReply& reply, int lno, ShowHow how);
    void CompileError(quint64 tab, int line, const QString& message) override;
    QString CompileDone(quint64 tab, const QString& uploaded, const QString& verdict,
                        const FetchReply* serverCopy) override;
    void CompileRefused(quint64 tab, const QString& verdict, const QString& reason) override;
    // A fetched verb's code: its lines between the header and the ".".
    static QStringList CodeOfFetched(const FetchReply& reply);
    // The page property naming the server a tab belongs to (its session file).
    static const char* const kTabServer;
    // Why the tab in front cannot be uploaded as it stands; empty when it can.
    QString UploadRefusal(const QStringList& lines) const;
    void DumpCaptured(const QString& recording, const QList<DumpBlock>& blocks) override;
    void VerbListChanged() override;
    void ServerCopy(quint64 tab, const FetchReply* reply, const QString& why) override;
    void OpenLocalEdit(const LocalEdit& edit) override;
    void OpenLocalEditNow(const LocalEdit& edit);
    // Whether a tab with unsaved changes may take the text the server sent; asks.
    bool MayReplaceWithServerText(TTabSheet* page, const QString& what);
    void ShowReleasedLines(const QStringList& lines) override;
    void OpenMcpEdit(const McpEdit& edit) override;
    void SendProtocol(const QStringList& lines) override;
    void EditAnswered(quint64 tab, const QString& answer) override;
    void ObjectDescribed(const ObjectBrowse::ObjectDescription& description) override;
    void ChildrenListed(const ObjectBrowse::ChildList& children) override;
    void PropertySet(quint64 tab, const QString& error) override;
    void LanguageRead(const ServerLanguage& language) override;
    void ObjectLearned(qint64 obj, const ObjectBrowse::ObjectDescription& description) override;
    // The Objects page's requests.
    void BrowseObject(const QString& obj);
    void OpenProperty(qint64 obj, const QString& name);
    // F5 on a property's tab: the value read from the text, written as a literal.
    void SaveProperty(TTabSheet* page, TSynEdit* ed);
    // A tab of text from the server: the open one (its text replaced) or a new one, in front.
    TTabSheet* ShowTextTab(TTabSheet* open, const QString& caption, const QString& text);
    // F5 on a tab the server's own editing opened: the text goes back the way it came.
    void SaveServerEdit(TTabSheet* page, TSynEdit* ed);


    // ---- controls ----
    TPageControl* pages = nullptr;
    TTabSheet* tbMain = nullptr;
    TerminalPane* Memo1 = nullptr;
    TTabSheet* tbVerbs = nullptr;
    TListView* lvVerbs = nullptr;
    TTabSheet* tbObjects = nullptr;
    TObjectBrowser* objectBrowser = nullptr;
    QAction* Objects1 = nullptr;    // View > Objects: the object browser
    QPlainTextEdit* memoStack = nullptr;
    QSplitterHandle* Splitter3 = nullptr;
    QSplitterHandle* Splitter1 = nullptr;
    QPlainTextEdit* memoDebug = nullptr;
    QSplitterHandle* Splitter2 = nullptr;
    QPlainTextEdit* memoHistory = nullptr;
    QWidget* Panel1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button1 = nullptr;
    QCheckBox* ckConnect = nullptr;
    QPushButton* btnDump = nullptr;
    QPushButton* btnCompile = nullptr;
    QPushButton* btnVerbs = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusPanel0 = nullptr; // "Line"
    QLabel* StatusPanel1 = nullptr; // "Other", then the caret line
    QLabel* StatusPanel2 = nullptr; // what is awaited, "Not found"
    QSslSocket* client = nullptr;
    QTimer* tmrQueue = nullptr;
    TDockSplitter* vsplit = nullptr;
    TDockSplitter* hsplit = nullptr;

    // ---- menus and actions (a menu entry bound to an action is that action) ----
    QMenuBar* MainMenu1 = nullptr;
    QMenu* Project1 = nullptr;
    QMenu* Settings1 = nullptr;
    QMenu* View1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* ActCompile = nullptr;
    QAction* actVerb = nullptr;
    QAction* actNewVerb = nullptr;
    QAction* actDump = nullptr;
    QAction* actClear = nullptr;
    QAction* Connection1 = nullptr;
    QAction* Stack1 = nullptr;
    QAction* Debug1 = nullptr;
    QAction* GotoLine1 = nullptr;
    QAction* FindTab1 = nullptr;
    QAction* NewTab1 = nullptr;
    QAction* Refresh1 = nullptr;
    QAction* Find1 = nullptr;
    QAction* FindAgain1 = nullptr;
    QAction* Replace1 = nullptr;
    QAction* RemoveTab1 = nullptr;
    QAction* LastCommand1 = nullptr;
    QAction* NextCommand1 = nullptr;
    QMenu* Edit2 = nullptr;         // Edit: find, replace, goto line
    QMenu* Tabs1 = nullptr;         // Tabs: open, switch, close, and every tab by name
    QAction* GoToTab1 = nullptr;
    QAction* History1 = nullptr;    // the local history of the verb in front    // every tab by caption, with a filter
    QAction* NextTab1 = nullptr;
    QAction* PrevTab1 = nullptr;
    QAction* FormatLikeServer1 = nullptr;
    QAction* Complete1 = nullptr;
    QAction* NextFrame1 = nullptr;
    QAction* PrevFrame1 = nullptr;
    int frameIndex = -1;            // the traceback frame F4 showed last

    // ---- the pieces ----
    // The decoder holds the telnet and escape states, the line being read,
    // the time of the last text and the dump's recording.
    StreamDecoder decoder;
    OutputStyle style;
    OutgoingStream stream;
    std::unique_ptr<ConversationRouter> router;
    TWorkspace* workspace = nullptr;
    TCodeAssist* codeAssist = nullptr;
    TSynMooCodeSyn* moosyn = nullptr;
    std::unique_ptr<IniFile> ifile;
    TfrmReplace* ownReplaceForm = nullptr;
    std::unique_ptr<SessionWriter> sessionWriter;
    std::unique_ptr<VerbHistory> history;
    // Uploads waiting for the check of the server's copy, by tab: the text at F5.
    QHash<quint64, QString> checks;
    // Uploads that went after a check, by tab: the server's code they replace,
    // so a verdict the server's copy does not bear out can say what it holds.
    QHash<quint64, QStringList> replacedCode;
    // Overwrite was chosen over this server copy, by tab: the upload goes once
    // a fresh look finds the server still holding it.
    QHash<quint64, QStringList> overwriteAgreed;
    // Tabs whose unsaved changes the server's code may replace without a
    // question: Refresh was asked for them, or the question was answered.
    QSet<quint64> replaceAgreed;
    // The tab whose compile error the stack pane shows (0: none).
    quint64 stackCompileTab = 0;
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

    // Host and port the socket connects to (set by the connection procedure).
    QString clientHost;
    int clientPort = 8492;
    bool connectedState = false;     // the connected event ran and the disconnected one has not
    bool goodbyeLast = false;        // the last line received was the server's "*** Disconnected ***" or the like
    bool useTls = false;             // the connection goes through TLS ("TLS=1")
    ReconnectPolicy reconnect;       // attempts after a drop ("Reconnect=1")
    // A certificate the user must be asked about, found in the handshake
    // under way; the question waits until the handshake has failed.
    struct PendingTrust {
        bool pending = false;
        bool changed = false;
        QString fingerprint;
        QString details;
    } pendingTrust;
    QString lastServerConnected;     // address of the previous connection procedure
};

extern TfrmTarnwickMain* frmTarnwickMain;
