#pragma once
// The conversations with the server: who reads each received line, and what
// each reply makes happen. The router decides; the window draws, through the
// small effects interface below (as a terminal emulation decides and its
// screen holds).
//
// Replies come in the order their commands left. Every command of ours that
// is owed a reply (a name query, a verb listing, an upload's verdict) joins a
// first-in-first-out list when it leaves, and the oldest one reads the lines
// until its reply is complete. A reader is installed when its command leaves
// the send queue, never when it is queued, so it does not take the replies
// owed to earlier commands. A verb fetch needs no place in that list: its
// reply is one line that names the fetch. Lines no reply takes go to the
// resting reader, which follows tracebacks.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <deque>
#include <functional>

#include "DumpSplitter.h"
#include "LocalEdit.h"
#include "Mcp.h"
#include "FetchReply.h"
#include "NameList.h"
#include "ObjectBrowse.h"
#include "VerbList.h"

class StreamDecoder;

// A message box, shown once the handler that asked for it has returned.
struct RouterMessage {
    enum class Kind { Information, Error };
    QString text;
    Kind kind = Kind::Information;
    bool cancelButton = false; // a Cancel button instead of OK
};

// How a verb's line is shown. A line shown never takes the keyboard and is
// never left selected, so the next key cannot replace it; only a verb the user
// asked to open takes the keyboard, with the caret at the start of its line.
enum class ShowHow {
    Mark,  // marked in its tab, which stays where it is (a background task's traceback)
    Front, // its tab in front (the user's own test, a double-click)
    Open,  // in front and the keyboard in it (a fetch the user asked for)
};

// What the conversations make happen outside themselves; the window implements it.
class RouterEffects {
public:
    virtual ~RouterEffects();
    // A command of ours goes to the server now; false when there is no connection.
    virtual bool SendLine(const QString& line) = 0;
    // A command joins the send queue; tag names it when it leaves (0: not ours to follow).
    virtual void Queue(const QString& text, int tag) = 0;
    // Runs once the queue is empty and the server quiet.
    virtual void Defer(std::function<void()> action) = 0;
    virtual void AddDebug(const QString& line) = 0;
    // A line of the program's own in the terminal, where the eye is.
    virtual void Notice(const QString& text) = 0;
    virtual void ShowMessage(const RouterMessage& message) = 0;
    // The stack pane: replaced (and shown), or one more line.
    virtual void SetStack(const QString& text) = 0;
    virtual void AppendStack(const QString& line) = 0;
    // Shows line lno in the open tab of obj:verb; false when no tab holds that verb.
    virtual bool SelectVerbLine(const QString& obj, const QString& verb, int lno, ShowHow how) = 0;
    // A fetched verb: its tab opened, or the open one's text replaced; line lno shown.
    virtual void ShowFetchedVerb(const FetchReply& reply, int lno, ShowHow how) = 0;
    // The verdict on an upload from the tab named tab, whose text was uploaded.
    // CompileDone returns the tab's test command (empty when it has none): the
    // router queues it.
    virtual void CompileError(quint64 tab, int line, const QString& message) = 0;
    // "Verb programmed." for the upload from the tab named tab, and the
    // server's copy of the verb read right after it (null when it could not
    // be read): whether the server really took the text is the window's to
    // judge from that copy, since another player can print the verdict too.
    // Returns the tab's test command when the upload is confirmed (empty when
    // it has none or is not): the router queues it.
    virtual QString CompileDone(quint64 tab, const QString& uploaded, const QString& verdict,
                                const FetchReply* serverCopy) = 0;
    // The server stored nothing ("Verb not programmed." without error lines,
    // "Verb code ignored."), or (verdict empty) the connection closed first.
    virtual void CompileRefused(quint64 tab, const QString& verdict, const QString& reason) = 0;
    // The server's copy of a verb asked for quietly (FetchQuietly) for the tab
    // named tab, before its upload. reply is null when no answer came; why
    // then says so ("the connection closed", "no answer in 60 s").
    virtual void ServerCopy(quint64 tab, const FetchReply* reply, const QString& why) = 0;
    // A dump's recording ended: the Dump tab and one tab per block.
    virtual void DumpCaptured(const QString& recording, const QList<DumpBlock>& blocks) = 0;
    // The verb list or the names changed.
    virtual void VerbListChanged() = 0;
    // A text the server sent for editing: LambdaCore's local edit, or MCP simpleedit.
    virtual void OpenLocalEdit(const LocalEdit& edit) = 0;
    // Lines held back for a local edit that never ended: shown as the text they are.
    virtual void ShowReleasedLines(const QStringList& lines) = 0;
    virtual void OpenMcpEdit(const McpEdit& edit) = 0;
    // Protocol lines written at once, and never shown or logged (they hold a secret).
    virtual void SendProtocol(const QStringList& lines) = 0;
    // The server's answer to a saved local edit that is not a verb ("Set text of ...").
    virtual void EditAnswered(quint64 tab, const QString& answer) = 0;
    // The object browser's answers: an object described (or why not), the
    // children of one, a property set from the tab named tab (error empty) or not.
    virtual void ObjectDescribed(const ObjectBrowse::ObjectDescription& description) = 0;
    virtual void ChildrenListed(const ObjectBrowse::ChildList& children) = 0;
    virtual void PropertySet(quint64 tab, const QString& error) = 0;
};

class ConversationRouter {
public:
    // Who reads the next line.
    enum class Reader {
        None,    // nothing started yet: lines are only shown
        Resting, // tracebacks
        Verbs,   // a verb listing ("@verbs")
        Compile, // an upload's verdict
        EditAnswer, // the answer to a saved local edit
    };

    static constexpr int kDumpQuietSeconds = 2;
    static constexpr int kDumpQuietInBlockSeconds = 30;
    // A query whose reply has not come after this much silence is given up,
    // so a lost reply cannot hold the queue for ever.
    static constexpr int kQueryGiveUpSeconds = 30;
    // The check of the server's copy before an upload: given up, and said so,
    // when no answer came this long after it left.
    static constexpr int kCheckGiveUpSeconds = 60;
    // The line a fetch shows for a verb just made by New Verb: an empty line
    // to type the code in.
    static constexpr int kNewVerbLine = -1;
    // A local edit is the answer to a command of the user's that starts the
    // server's editor, if it comes this soon after the command left.
    static constexpr int kLocalEditAnswerSeconds = 30;
    // The server sends a local edit's text in one task, at once: a text that
    // stops this long without its "." (or takes longer than the second bound)
    // is no edit, and what it held goes to the terminal and the readers.
    static constexpr int kLocalEditQuietSeconds = 5;
    static constexpr int kLocalEditMaxSeconds = 30;
    // A traceback is a few dozen lines; text beyond these bounds is not one.
    static constexpr int kStackMaxLines = 400;
    static constexpr int kStackMaxChars = 16 * 1024;
    static constexpr int kStackLineMaxChars = 1000;
    // A traceback this soon after a command of the user's is the user's own:
    // its verb comes to the front. Later ones (a background task) are only marked.
    static constexpr int kOwnTracebackSeconds = 5;

    ConversationRouter(StreamDecoder& decoder, RouterEffects& effects);

    // ---- events ----
    // A line the decoder completed.
    void Examine(const QString& line);
    // A queued command of ours left the queue (sent false: there was no connection).
    void Left(int tag, bool sent, qint64 now);
    // The queue timer's tick: a recording or a query that has gone quiet ends.
    void Tick(qint64 now);
    // The decoder's recording ends with the dump's own last line.
    void DumpMarker(qint64 now);
    // A connection opened: the server's greeting, if any, comes now.
    void ConnectionOpened();
    // The login went into the queue: its replies are read from now on.
    void LoggedIn();
    // The user sent a command of their own (text: the command, when known).
    void UserCommand(qint64 now, const QString& text = {});
    // The connection closed: replies owed on it will not come.
    void ConnectionLost();
    // Nothing queued may leave now: a dump is being recorded or a query's reply is awaited.
    bool HoldsQueue() const;

    // ---- conversations the user starts ----
    void GetVerbs(const QString& obj);
    void CheckName(const QString& obj);
    // The open tab of the verb, or a fetch. Object #-1 names no verb.
    void FindVerb(const QString& obj, const QString& verb, int lno, ShowHow how = ShowHow::Open);
    void Fetch(const QString& obj, const QString& verb, int lno = 0, ShowHow how = ShowHow::Open);
    // The server's current code of a verb for the tab named tab, answered
    // through ServerCopy: no tab opens, no message, the verb list stays as it
    // is. False when it could not be sent.
    bool FetchQuietly(quint64 tab, const QString& obj, const QString& verb);
    // An upload of text from the tab named tab has gone to the server.
    void Uploaded(quint64 tab, const QString& text);
    // A local edit's text went back under a command other than "@program":
    // the server prompts, then answers in one line.
    void EditUploaded(quint64 tab);

    // ---- the server's own editing ----
    // Whether the MCP greeting is answered ("Use MCP").
    void SetMcpEnabled(bool on) { m_mcp.SetEnabled(on); }
    bool McpActive() const { return m_mcp.Active(); }
    bool McpCanEdit() const { return m_mcp.CanEdit(); }
    // The simpleedit message that saves lines; empty when it cannot go.
    QStringList McpSetMessage(const QString& reference, const QString& type, const QStringList& lines)
    {
        return m_mcp.SetMessage(reference, type, lines);
    }
    // ---- the object browser ----
    // Each is one evaluation whose one-line reply names it by a token, as a
    // fetch's does. False when it could not be sent (or, for a property, the
    // value cannot travel on a command line: *refusal says why).
    bool DescribeObject(const QString& obj);
    bool ListChildren(qint64 obj);
    bool SetProperty(quint64 tab, qint64 obj, const QString& name, const MooValue& value, QString* refusal);
    int OwedObjectQueries() const { return int(m_objectQueries.size()); }

    // A line of the user's as it must go out while MCP is spoken.
    QString QuoteOutgoing(const QString& line) const { return m_mcp.QuoteOutgoing(line); }
    void StartDump(const QString& obj, qint64 now);
    // "@verb", "@program" with the doc string, then the fetch once the server is quiet.
    void NewVerb(const QString& definition, const QString& obj, const QString& verb);

    // ---- state ----
    Reader Reading() const;
    bool Capturing() const;
    bool CollectingTraceback() const { return m_getstack; }
    int OwedReplies() const { return int(m_owed.size()); }
    int OwedVerdicts() const;
    int OwedFetches() const { return int(m_fetches.size()); }
    // Name queries queued or owed a reply.
    int PendingNameQueries() const;
    // Local edits the user's commands may still be answered with.
    int ExpectedLocalEdits() const { return int(m_editsExpected.size()); }
    // What the conversations wait for, in words for the status bar; empty when nothing.
    QString Awaiting() const;
    // The frames of the last traceback that lead to a verb: "obj", "verb", line.
    struct Frame {
        QString obj;
        QString verb;
        int lno = 0;
    };
    const QList<Frame>& LastTraceback() const { return m_frames; }
    QString LastObject() const { return m_lastobj; }
    const VerbList& Verbs() const { return m_verbs; }
    const NameList& Names() const { return m_names; }
    VerbList& Verbs() { return m_verbs; }
    NameList& Names() { return m_names; }
    void ClearVerbs();
    // The tokens fetches are named by: prefix and the last number used (a
    // recorded conversation replays its own).
    void SetFetchTokens(const QString& prefix, int lastNumber);
    // Whether tag is one of ours still waiting in the queue.
    bool IsQueuedCommand(int tag) const { return m_queued.contains(tag); }
    // Whether the queued command tag is the program's own (a query, New
    // Verb's commands), not words of the user's: it stays out of the history.
    bool IsOwnCommand(int tag) const;


private:
    struct Owed {
        quint64 id = 0;
        Reader kind = Reader::None;
        quint64 tab = 0;         // Compile: the tab uploaded from
        QString text;            // Compile: the text uploaded
        QString reason;          // Compile: the line before "Now programming" / "Now ignoring code"
        QString lastOther;       // Compile: the last line that was none of the reply's forms
        int errors = 0;          // Compile: error lines read
        // Compile: the server printed "Now programming"/"Now ignoring code";
        // before it no verdict or error line can be this upload's.
        bool started = false;
        // Compile: "Verb programmed." came; the server's copy is being read
        // (token) to see whether the server really took the text.
        bool confirming = false;
        bool closed = false;     // Compile, confirming: a later upload's lines have begun
        QString verdict;
        qint64 leftAt = 0;
    };
    struct QueuedCommand {
        Reader kind;        // None: owed no reply
        QString obj;
        bool users = false; // the user's words (a tab's test command), not the program's own
        QString text;       // users: the command
        QString token;      // a name query: the token its reply names
    };
    struct PendingFetch {
        QString obj; // as asked for
        QString verb;
        int lno = 0; // the line to show
        ShowHow how = ShowHow::Open;
        quint64 quietTab = 0; // a quiet fetch for this tab (0: one to show)
        quint64 confirms = 0; // the owed upload whose verdict this copy confirms
        qint64 sentAt = 0;
    };

    // MCP and local edit see every line first; false when the line was theirs.
    bool ExamineProtocols(QString& line);
    bool ReadEditAnswer(Owed& owed, const QString& line);
    bool ReadOwed(const QString& line);
    bool ReadOwedBy(Owed& owed, const QString& line);
    // A confirming upload's late lines: its own errors and verdicts until a
    // later upload begins.
    bool ReadConfirming(Owed& owed, const QString& line);
    bool ReadObjectQuery(const QString& line);
    bool ReadVerbs(Owed& owed, const QString& line);
    bool ReadFetch(const QString& line);
    void Confirmed(quint64 owedId, const FetchReply* reply);
    // The local edit being read is no edit: its lines go back to the terminal and the readers.
    void ReleaseLocalEdit(const QString& why);
    QString SendFetch(const QString& obj, const QString& verb); // the token; empty when not sent
    bool ReadCompile(Owed& owed, const QString& line);
    void Rest(const QString& line);
    void AppendStack(const QString& line);
    void EndTraceback();
    void ProcessDump(qint64 now);
    int QueueOurs(const QString& text, Reader kind, const QString& obj = {}, bool users = false);
    void PopOwed();
    void Finish(quint64 owedId);
    Owed* FindOwed(quint64 owedId);

    StreamDecoder& m_decoder;
    RouterEffects& m_fx;

    bool m_resting = false;
    std::deque<Owed> m_owed;
    quint64 m_nextOwed = 0;
    QHash<int, QueuedCommand> m_queued; // our commands still in the send queue, by tag
    int m_nextTag = 0;
    // Fetches whose reply has not come, by the token their reply names.
    QHash<QString, PendingFetch> m_fetches;
    QString m_fetchPrefix; // "tw-" and a number of this session's own
    int m_fetchSeq = 0;

    VerbList m_verbs;
    NameList m_names;
    QString m_lastobj;

    // The traceback being collected into the stack pane, and the verb it
    // names, fetched at its end line.
    bool m_getstack = false;
    int m_stackLines = 0;
    qsizetype m_stackChars = 0;
    QString m_errorobj;
    QString m_errorverb;
    int m_errorlno = 0;
    ShowHow m_errorhow = ShowHow::Mark;
    QList<Frame> m_frames;         // the traceback being collected, or the last one
    qint64 m_userAt = 0; // when the user last sent a command

    DumpBlockWatch m_dumpwatch;

    struct ObjectQuery {
        enum class Kind { Describe, Children, SetProperty, Name } kind = Kind::Describe;
        QString asked;   // Describe: the object as typed; Name: the object number asked about
        quint64 tab = 0; // SetProperty: the tab it came from
    };
    QHash<QString, ObjectQuery> m_objectQueries; // by token
    QString SendObjectQuery(const QString& command, const QString& token, const ObjectQuery& query);
    QString NextToken();

    LocalEditReader m_localEdit;
    std::deque<qint64> m_editsExpected; // when each editor command of the user's left
    qint64 m_editStartedAt = 0;         // the header of the local edit being read
    QStringList m_editHeld;             // its lines so far, header first
    qint64 m_unaskedEditNoticeAt = 0;
    McpSession m_mcp;
    // Where a server greets (MCP): the first line of the connection, or the
    // line right after the login's "*** Connected ***".
    int m_linesOnConnection = 0;
    bool m_connectedSeen = false;
    bool m_afterConnected = false;
};
