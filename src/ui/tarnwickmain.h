#pragma once
// The one main window: it holds all state of the program and wires the text
// pieces of the core library (decoder, style, settings, scanner) to widgets.
#include <QAbstractSocket>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

#include "DumpSplitter.h"
#include "FetchCollector.h"
#include "NameList.h"
#include "NameReply.h"
#include "OutputStyle.h"
#include "StreamDecoder.h"
#include "VerbList.h"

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
class QTcpSocket;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TPageControl;
class TSynEdit;
class TDockSplitter;
class TListView;
class TSynMooCodeSyn;
class TTabSheet;
class TerminalPane;
class TfrmReplace;

class TfrmTarnwickMain;

// A line examiner: a method of the main window handed every received line.
using TExamineLine = void (TfrmTarnwickMain::*)(QObject* sender, const QString& line);

// One entry of the send queue; a private entry (the login) is never shown.
struct TQueueEntry {
    QString text;
    bool isPrivate = false;
};

class TfrmTarnwickMain : public QMainWindow, private DecoderSink {
    Q_OBJECT
public:
    explicit TfrmTarnwickMain(QWidget* parent = nullptr);
    ~TfrmTarnwickMain() override;

    // ---- controls ----
    TPageControl* pages = nullptr;
    TTabSheet* tbMain = nullptr;
    TerminalPane* Memo1 = nullptr;
    TTabSheet* tbVerbs = nullptr;
    TListView* lvVerbs = nullptr;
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
    QTcpSocket* client = nullptr;
    QTimer* tmrQueue = nullptr;

    // ---- menus and actions (a menu entry bound to an action is that action) ----
    QMenuBar* MainMenu1 = nullptr;
    QMenu* Project1 = nullptr;
    QMenu* Settings1 = nullptr;
    QMenu* View1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QList<QAction*> ActionList1;
    QAction* ActCompile = nullptr;
    QAction* actVerb = nullptr;
    QAction* actNewVerb = nullptr;
    QAction* actDump = nullptr;
    QAction* actClear = nullptr;
    QAction* Compile1 = nullptr;
    QAction* Verb1 = nullptr;
    QAction* NewVerb1 = nullptr;
    QAction* Dump1 = nullptr;
    QAction* Clear1 = nullptr;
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

    // ---- state ----
    bool getstack = false;
    QString lastobj;
    int lastlno = 0;
    QString errorobj;
    QString errorverb;
    QString findstr;
    QString replstr;
    bool useselection = false;
    bool replall = false;
    bool findcase = false;
    TSynMooCodeSyn* moosyn = nullptr;
    // The decoder holds isIAT, iatCMD, optioncount, isEsc, isCSI, myparam, escparams,
    // currenttext, thisline, lastline, lastdata, capture and captureList.
    StreamDecoder decoder;
    // The output style: mycolor, myfontStyle, myfontcolor.
    OutputStyle style;
    QString server;
    QString connectcmd;
    QList<TQueueEntry> msgqueue;
    QString dumpobject;
    std::unique_ptr<IniFile> ifile;
    // Bytes of SendBulk texts that the socket has not yet reported written;
    // they leave it only then, so what the system did not take is still ours.
    QByteArray sendbuffer;
    TExamineLine OnExamineLine = nullptr;
    QString lastverb;
    QString verbcollect;
    VerbList verblist;
    NameList namelist;
    std::function<void()> whenfinished;
    int sortby = 0;

    // ---- form ----
    void FormCreate(QObject* Sender);
    void FormDestroy(QObject* Sender);

    // ---- connection ----
    void Doconnection();
    bool EditSettings();
    void Connection1Click(QObject* Sender = nullptr);
    void ckConnectClick(QObject* Sender = nullptr);
    void clientConnect(QObject* Sender = nullptr);
    void clientDisconnect(QObject* Sender = nullptr);
    QString ReadLoginCommand();
    void WriteLoginCommand(const QString& login);

    // ---- incoming stream and panes ----
    void clientRead(QObject* Sender = nullptr);
    // Decodes one received piece into the panes and the examiner (clientRead's body).
    void ReceivePiece(const QByteArray& piece);
    void AddChar(QChar c);
    void ProcessEscape(QChar cmd);
    void ResetStyle();
    void Flush();
    void SetBackColor(QPlainTextEdit* re, const QColor& acolor);
    void AddDebug(const QString& msg) override;
    void Addln(const QString& msg);
    // The line that holds the start of the selection (the caret when nothing is
    // selected) in a pane that takes double-clicks: the whole received line for
    // the terminal pane, however it wraps; the block for the stack and debug panes.
    QString CaretLineOf(QObject* pane) const;
    void Debug1Click(QObject* Sender = nullptr);
    void SetStackVisible(bool isVisible);
    void Stack1Click(QObject* Sender = nullptr);

    // ---- send path, queue and history ----
    void SendBulk(const QByteArray& s);
    void clientWrite(QObject* Sender = nullptr);
    void tmrQueueTimer(QObject* Sender = nullptr);
    void Button1Click(QObject* Sender = nullptr);
    void AddHistory(const QString& msg);
    void LastCommand1Click(QObject* Sender = nullptr);
    void NextCommand1Click(QObject* Sender = nullptr);

    // ---- examiners ----
    void DoCheckTest(QObject* Sender, const QString& line);

    // ---- verb workflow: references, verb list, names, fetch, new verb ----
    bool parseVerb(const QString& value, QString& obj, QString& verb) const;
    void DoCheckVerbs(QObject* Sender, const QString& line);
    void UpdateVerbs();
    void FitListContents(QTreeWidget* alistview);
    QString FindVerbHelp(const QString& obj, const QString& verb) const;
    TSynEdit* FindVerbEditor(const QString& obj, const QString& verb) const;
    void CheckName(const QString& obj);
    void DoCheckName(QObject* Sender, const QString& line);
    void FetchVerb(const QString& obj, const QString& verb);
    void FindVerb(const QString& obj, const QString& verb, int lno);
    void DoCheckVerb(QObject* Sender, const QString& line);
    // The fetches whose replies are still arriving, and the objects of the name
    // queries whose replies DoCheckName still expects, oldest first.
    FetchCollector fetchcollect;
    NameQueries namequeries;
    bool namereplytraceback = false; // an eval error is being answered: its lines are one reply
    // The connection closed: replies owed on it will not come.
    void VerbConversationsLost();

    // ---- editor workspace: compile, tracebacks, dump ----
    void DoCheckCompile(QObject* Sender, const QString& line);
    void ProcessVerb(const QStringList& block);
    // The editor the last compile uploaded and its text then: the verdict is
    // that editor's, whichever tab is in front when it arrives.
    QPointer<TSynEdit> compileEditor;
    QString compileText;
    // Whether the dump recording stands inside a verb block: a pause there is
    // the server's lag, so the quiet end waits 30 s instead of 2.
    DumpBlockWatch dumpwatch;
    static constexpr int kDumpQuietInBlockSeconds = 30;
    // A jump to a traceback line read from a pane or the stream.
    void JumpToTraceback(const QString& line);

    // ---- editor tabs ----
    TTabSheet* AddTab(const QString& caption, const QString& txt, int iscode);
    QString TestName(TTabSheet* page) const;
    TSynEdit* CurrentEditor() const;
    QLineEdit* CurrentTest() const;
    static QWidget* FindByType(QWidget* aparent, const QString& className);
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
    TfrmReplace* ownReplaceForm = nullptr;

    // ---- handlers built by later work; wired now ----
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
    void ProcessDump() override;

    // ---- helpers ----
    // Writes each line of text and its line feed in a single socket call when connected.
    void WriteLine(const QString& text);
    bool IsConnected() const;
    // Host and port the socket connects to (set by the connection procedure).
    QString clientHost;
    int clientPort = 8492;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void CreateMenus();
    void SetSocketActive(bool active);
    void onSocketConnected();
    void onSocketDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void onSocketBytesWritten(qint64 written);
    void ReportSocketError(const QString& text);
    void ReportConnectFailure(const QString& reason);
    void RunDeferred(std::function<void()> action);
    bool ShortcutBelongsToWindow(const QKeySequence& key) const;
    bool TerminalKeyPress(QKeyEvent* event);
    void LayoutPanel1();

    // The outgoing stream. Every write goes to the socket at once, in order;
    // these pieces are what it holds and has not yet reported written.
    struct TOutPiece {
        enum Kind { Bulk, Line, Telnet } kind;
        qint64 size;
    };
    bool WriteToSocket(const QByteArray& bytes, TOutPiece::Kind kind);
    void BulkWritten(qint64 n);
    void OutgoingLost();
    QList<TOutPiece> outgoing;
    QList<qsizetype> sendtexts;     // sizes of the texts in sendbuffer, oldest first
    bool firstTextStarted = false;  // bytes of sendtexts.first() went out on this connection
    qsizetype handedBulk = 0;       // bytes at the front of sendbuffer the socket holds
    bool bulkWaitsForLogin = false; // the login is queued on this connection and has not gone yet

    // DecoderSink
    void SendTelnet(const QByteArray& reply) override;
    void FlushText(const QString& pending) override;
    void ProcessEscape(QChar cmd, const QStringList& escparams) override;
    void ExamineLine(const QString& line) override;

    TDockSplitter* vsplit = nullptr;
    TDockSplitter* hsplit = nullptr;
    bool connectedState = false;     // the connected event ran and the disconnected one has not
    QString lastServerConnected;     // address of the previous connection procedure
};

extern TfrmTarnwickMain* frmTarnwickMain;
