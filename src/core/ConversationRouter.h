#pragma once
// The conversations with the server: who reads each received line, and what
// each reply makes happen. The router decides; the window draws, through the
// small effects interface below (as a terminal emulation decides and its
// screen holds).
//
// Replies come in the order their commands left. Every command of ours that
// is owed a reply (a fetch, a name query, a verb listing, an upload's verdict)
// joins a first-in-first-out list when it leaves, and the oldest one reads the
// lines until its reply is complete. A reader is installed when its command
// leaves the send queue, never when it is queued, so it does not take the
// replies owed to earlier commands. Lines no reply takes go to the resting
// reader, which follows tracebacks.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <deque>
#include <functional>

#include "DumpSplitter.h"
#include "FetchReply.h"
#include "NameList.h"
#include "VerbList.h"

class StreamDecoder;

// A message box, shown once the handler that asked for it has returned.
struct RouterMessage {
    enum class Kind { Information, Error };
    QString text;
    Kind kind = Kind::Information;
    bool cancelButton = false; // a Cancel button instead of OK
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
    virtual void ShowMessage(const RouterMessage& message) = 0;
    // The stack pane: replaced (and shown), or one more line.
    virtual void SetStack(const QString& text) = 0;
    virtual void AppendStack(const QString& line) = 0;
    // Brings the open tab of obj:verb to the front with line lno selected;
    // false when no tab holds that verb.
    virtual bool SelectVerbLine(const QString& obj, const QString& verb, int lno) = 0;
    // A fetched verb: its tab opened, or the open one's text replaced; line lno selected.
    virtual void ShowFetchedVerb(const FetchReply& reply, int lno) = 0;
    // The verdict on an upload from the tab named tab, whose text was uploaded.
    // CompileDone returns the tab's test command (empty when it has none): the
    // router queues it.
    virtual void CompileError(quint64 tab, int line, const QString& message) = 0;
    virtual QString CompileDone(quint64 tab, const QString& uploaded, const QString& verdict) = 0;
    // A dump's recording ended: the Dump tab and one tab per block.
    virtual void DumpCaptured(const QString& recording, const QList<DumpBlock>& blocks) = 0;
    // The verb list or the names changed.
    virtual void VerbListChanged() = 0;
};

class ConversationRouter {
public:
    // Who reads the next line.
    enum class Reader {
        None,    // nothing started yet: lines are only shown
        Resting, // tracebacks
        Verbs,   // a verb listing ("@verbs")
        Name,    // a name query
        Fetch,   // a verb fetch up to its marker
        Compile, // an upload's verdict
    };

    static constexpr int kDumpQuietSeconds = 2;
    static constexpr int kDumpQuietInBlockSeconds = 30;
    // A query whose reply has not come after this much silence is given up,
    // so a lost reply cannot hold the queue for ever.
    static constexpr int kQueryGiveUpSeconds = 30;
    // A traceback is a few dozen lines; text beyond these bounds is not one.
    static constexpr int kStackMaxLines = 400;
    static constexpr int kStackMaxChars = 16 * 1024;
    static constexpr int kStackLineMaxChars = 1000;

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
    // The login went into the queue: its replies are read from now on.
    void LoggedIn();
    // The connection closed: replies owed on it will not come.
    void ConnectionLost();
    // Nothing queued may leave now: a dump is being recorded or a query's reply is awaited.
    bool HoldsQueue() const;

    // ---- conversations the user starts ----
    void GetVerbs(const QString& obj);
    void CheckName(const QString& obj);
    // The open tab of the verb, or a fetch. Object #-1 names no verb.
    void FindVerb(const QString& obj, const QString& verb, int lno);
    void Fetch(const QString& obj, const QString& verb, int lno = 0);
    // An upload of text from the tab named tab has gone to the server.
    void Uploaded(quint64 tab, const QString& text);
    void StartDump(const QString& obj, qint64 now);
    // "@verb", "@program" with the doc string, then the fetch once the server is quiet.
    void NewVerb(const QString& definition, const QString& obj, const QString& verb);

    // ---- state ----
    Reader Reading() const;
    bool Capturing() const;
    bool CollectingTraceback() const { return m_getstack; }
    int OwedReplies() const { return int(m_owed.size()); }
    int OwedVerdicts() const;
    int OwedFetches() const;
    // Name queries queued or owed a reply.
    int PendingNameQueries() const;
    QString LastObject() const { return m_lastobj; }
    const VerbList& Verbs() const { return m_verbs; }
    const NameList& Names() const { return m_names; }
    VerbList& Verbs() { return m_verbs; }
    NameList& Names() { return m_names; }
    void ClearVerbs();
    // Whether tag is one of ours still waiting in the queue.
    bool IsQueuedCommand(int tag) const { return m_queued.contains(tag); }

    // The fetch's marker command and the text that ends its reply.
    static const QString& MarkerCommand();

private:
    struct Owed {
        Reader kind = Reader::None;
        QString obj;             // Name: the object asked about
        int lno = 0;             // Fetch: the line to select
        QStringList lines;       // Fetch: the reply so far
        bool valueLineOwed = false; // Fetch: the marker came, its "=> 0" follows
        bool tracebackReply = false; // Name: an eval error answers it, up to its end line
        quint64 tab = 0;         // Compile: the tab uploaded from
        QString text;            // Compile: the text uploaded
        qint64 leftAt = 0;
    };
    struct QueuedCommand {
        Reader kind;
        QString obj;
    };

    bool ReadOwed(const QString& line);
    bool ReadVerbs(const QString& line);
    bool ReadName(Owed& owed, const QString& line);
    bool ReadFetch(Owed& owed, const QString& line);
    bool ReadCompile(Owed& owed, const QString& line);
    void FetchComplete(const Owed& owed);
    void Rest(const QString& line);
    void AppendStack(const QString& line);
    void EndTraceback();
    void ProcessDump(qint64 now);
    int QueueOurs(const QString& text, Reader kind, const QString& obj = {});
    void PopOwed();

    StreamDecoder& m_decoder;
    RouterEffects& m_fx;

    bool m_resting = false;
    std::deque<Owed> m_owed;
    QHash<int, QueuedCommand> m_queued; // our commands still in the send queue, by tag
    int m_nextTag = 0;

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

    DumpBlockWatch m_dumpwatch;
};
