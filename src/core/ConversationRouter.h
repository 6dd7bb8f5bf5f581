#pragma once
// The conversations with the server, and who reads each received line. Each
// conversation is a class of its own with its reader, its state and its small
// effects interface; the router keeps only the order of owed replies, the
// send queue's tags and the session's token prefix, and hands each line to
// the one whose turn it is. The window implements every effects interface
// at once (RouterEffects) and draws.
//
// Each line goes first to the server's own editing (MCP, a local edit), which
// sees every line; then to the reply that names it by a token of the session
// (a name query, an object query, a fetch), wherever it comes; then to the
// oldest reply owed in order (a verb listing, an upload's verdict, a saved
// edit's answer), whose reader is installed when its command leaves the send
// queue, never when it is queued, so it does not take the replies owed to
// earlier commands; and lines no reply takes go to the resting reader, which
// follows tracebacks.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <deque>
#include <functional>

#include "CompileVerdicts.h"
#include "Conversation.h"
#include "DumpCapture.h"
#include "FetchConversation.h"
#include "LocalEditConversation.h"
#include "McpConversation.h"
#include "NameLookup.h"
#include "ObjectQueries.h"
#include "SavedEditAnswer.h"
#include "TracebackReader.h"
#include "VerbListing.h"

class StreamDecoder;

// The send queue, in which the router numbers the commands it follows.
class QueueEffects {
public:
    virtual ~QueueEffects();
    // A command joins the send queue; tag names it when it leaves (0: not ours to follow).
    virtual void Queue(const QString& text, int tag) = 0;
};

// What the conversations make happen outside themselves; the window implements it.
class RouterEffects : public QueueEffects,
                      public VerbListingEffects,
                      public NameLookupEffects,
                      public FetchEffects,
                      public CompileEffects,
                      public SavedEditEffects,
                      public DumpEffects,
                      public TracebackEffects,
                      public ObjectQueryEffects,
                      public LocalEditEffects,
                      public McpEffects {
public:
    ~RouterEffects() override;
};

class ConversationRouter : private LineControl,
                           private VerbListing::Host,
                           private NameLookup::Host,
                           private FetchConversation::Host,
                           private CompileVerdicts::Host,
                           private SavedEditAnswer::Host,
                           private DumpCapture::Host,
                           private TracebackReader::Host,
                           private ObjectQueries::Host {
public:
    // Who reads the next line.
    enum class Reader {
        None,    // nothing started yet: lines are only shown
        Resting, // tracebacks
        Verbs,   // a verb listing ("@verbs")
        Compile, // an upload's verdict
        EditAnswer, // the answer to a saved local edit
    };

    static constexpr int kDumpQuietSeconds = DumpCapture::kQuietSeconds;
    static constexpr int kDumpQuietInBlockSeconds = DumpCapture::kQuietInBlockSeconds;
    // A query whose reply has not come after this much silence is given up,
    // so a lost reply cannot hold the queue for ever.
    static constexpr int kQueryGiveUpSeconds = VerbListing::kGiveUpSeconds;
    // The check of the server's copy before an upload: given up, and said so,
    // when no answer came this long after it left.
    static constexpr int kCheckGiveUpSeconds = FetchConversation::kCheckGiveUpSeconds;
    // The line a fetch shows for a verb just made by New Verb.
    static constexpr int kNewVerbLine = FetchConversation::kNewVerbLine;
    static constexpr int kLocalEditAnswerSeconds = LocalEditConversation::kAnswerSeconds;
    static constexpr int kLocalEditQuietSeconds = LocalEditConversation::kQuietSeconds;
    static constexpr int kLocalEditMaxSeconds = LocalEditConversation::kMaxSeconds;
    static constexpr int kStackMaxLines = TracebackReader::kMaxLines;
    static constexpr int kStackMaxChars = TracebackReader::kMaxChars;
    static constexpr int kStackLineMaxChars = TracebackReader::kLineMaxChars;
    static constexpr int kOwnTracebackSeconds = TracebackReader::kOwnSeconds;

    ConversationRouter(StreamDecoder& decoder, RouterEffects& effects);

    // ---- events ----
    // A line the decoder completed.
    void Examine(const QString& line);
    // A queued command of ours left the queue (sent false: there was no connection).
    void Left(int tag, bool sent, qint64 now);
    // The queue timer's tick: a recording or a query that has gone quiet ends.
    void Tick(qint64 now);
    // The decoder's recording ends with the dump's own last line.
    void DumpMarker(qint64 now) { m_dump.Marker(now); }
    // A connection opened: the server's greeting, if any, comes now.
    void ConnectionOpened();
    // The login went into the queue: its replies are read from now on.
    void LoggedIn() { m_resting = true; }
    // The user sent a command of their own (text: the command, when known).
    void UserCommand(qint64 now, const QString& text = {});
    // The connection closed: replies owed on it will not come.
    void ConnectionLost();
    // Nothing queued may leave now: a dump is being recorded or a query's reply is awaited.
    bool HoldsQueue() const { return m_dump.Recording() || m_verbs.Owed() > 0; }

    // ---- conversations the user starts ----
    void GetVerbs(const QString& obj) { QueueOurs(VerbListing::Command(obj), Reader::Verbs); }
    void CheckName(const QString& obj) { m_names.Check(obj); }
    // The open tab of the verb, or a fetch. Object #-1 names no verb.
    void FindVerb(const QString& obj, const QString& verb, int lno, ShowHow how = ShowHow::Open)
    {
        m_fetch.FindVerb(obj, verb, lno, how);
    }
    void Fetch(const QString& obj, const QString& verb, int lno = 0, ShowHow how = ShowHow::Open)
    {
        m_fetch.Fetch(obj, verb, lno, how);
    }
    // The server's current code of a verb for the tab named tab, answered
    // through ServerCopy: no tab opens, no message, the verb list stays as it
    // is. False when it could not be sent.
    bool FetchQuietly(quint64 tab, const QString& obj, const QString& verb)
    {
        return m_fetch.FetchQuietly(tab, obj, verb);
    }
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
    bool DescribeObject(const QString& obj) { return m_objects.DescribeObject(obj); }
    bool ListChildren(qint64 obj) { return m_objects.ListChildren(obj); }
    bool SetProperty(quint64 tab, qint64 obj, const QString& name, const MooValue& value, QString* refusal)
    {
        return m_objects.SetProperty(tab, obj, name, value, refusal);
    }
    // ---- conversations of their own (the mirror's crawl) ----
    // Each sees the replies that name it, every tick and a lost connection,
    // from Join until Leave.
    void Join(TokenConversation* conversation);
    void Leave(TokenConversation* conversation);
    // A token of the session for such a conversation's reply to name.
    QString Token() { return NextToken(); }

    // Token replies owed by the browser's queries and the name queries.
    int OwedObjectQueries() const { return m_objects.Owed() + m_names.Owed(); }

    // A line of the user's as it must go out while MCP is spoken.
    QString QuoteOutgoing(const QString& line) const { return m_mcp.QuoteOutgoing(line); }
    void StartDump(const QString& obj, qint64 now);
    // "@verb", "@program" with the doc string, then the fetch once the server is quiet.
    void NewVerb(const QString& definition, const QString& obj, const QString& verb)
    {
        m_fetch.NewVerb(definition, obj, verb);
    }

    // ---- state ----
    Reader Reading() const;
    bool Capturing() const { return m_dump.Recording(); }
    bool CollectingTraceback() const { return m_traceback.Collecting(); }
    int OwedReplies() const { return int(m_owed.size()); }
    int OwedVerdicts() const { return m_verdicts.Owed(); }
    int OwedFetches() const { return m_fetch.Owed(); }
    // Name queries queued or owed a reply.
    int PendingNameQueries() const { return m_names.Pending(); }
    // Local edits the user's commands may still be answered with.
    int ExpectedLocalEdits() const { return m_localEdit.Expected(); }
    // What the conversations wait for, in words for the status bar; empty when nothing.
    QString Awaiting() const;
    // The frames of the last traceback that lead to a verb: "obj", "verb", line.
    using Frame = TracebackReader::Frame;
    const QList<Frame>& LastTraceback() const { return m_traceback.Frames(); }
    QString LastObject() const { return m_names.LastObject(); }
    const VerbList& Verbs() const { return m_verbs.List(); }
    const NameList& Names() const { return m_names.Names(); }
    VerbList& Verbs() { return m_verbs.List(); }
    NameList& Names() { return m_names.Names(); }
    void ClearVerbs() { m_verbs.List().Clear(); }
    // The tokens replies are named by: prefix and the last number used (a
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
        OwedReader* reader = nullptr;
    };
    struct QueuedCommand {
        Reader kind;        // None: owed no reply
        bool users = false; // the user's words (a tab's test command), not the program's own
        QString text;       // users: the command
    };

    // MCP and a local edit see every line first; false when the line was theirs.
    bool ExamineProtocols(QString& line);
    // The line to the reply it names, the oldest reply owed, or the resting reader.
    void Route(const QString& line);
    bool ReadOwed(const QString& line);
    quint64 Owe(Reader kind, OwedReader* reader);
    int QueueOurs(const QString& text, Reader kind, bool users = false);

    // LineControl
    void HideLine() override;
    void ShowLineAs(const QString& text) override;
    void HoldLines(bool on) override;
    // What the conversations ask of the router.
    void Answered(quint64 id) override;
    QString NextToken() override;
    void BeginReading() override { m_resting = true; }
    int QueueOwn(const QString& text) override { return QueueOurs(text, Reader::None); }
    void AskName(const QString& obj) override { m_names.Check(obj); }
    void ListVerb(const QString& entry) override { m_verbs.List().Add(entry); }
    void CopyRead(quint64 upload, const FetchReply* reply) override { m_verdicts.CopyRead(upload, reply); }
    bool ReadServerCopy(quint64 upload, quint64 tab, const QString& obj, const QString& verb) override
    {
        return m_fetch.FetchToConfirm(upload, tab, obj, verb);
    }
    void QueueTest(const QString& command) override;
    void ShowVerb(const QString& obj, const QString& verb, int lno, ShowHow how) override
    {
        m_fetch.FindVerb(obj, verb, lno, how);
    }
    bool DumpRecording() const override { return m_dump.Recording(); }

    StreamDecoder& m_decoder;
    QueueEffects& m_queue;

    bool m_resting = false;
    std::deque<Owed> m_owed;
    quint64 m_nextOwed = 0;
    QHash<int, QueuedCommand> m_queued; // our commands still in the send queue, by tag
    int m_nextTag = 0;
    QString m_tokenPrefix; // "tw-" and a number of this session's own
    int m_tokenSeq = 0;

    VerbListing m_verbs;
    NameLookup m_names;
    FetchConversation m_fetch;
    CompileVerdicts m_verdicts;
    SavedEditAnswer m_savedEdits;
    DumpCapture m_dump;
    TracebackReader m_traceback;
    ObjectQueries m_objects;
    LocalEditConversation m_localEdit;
    McpConversation m_mcp;
    QList<TokenConversation*> m_joined;
};
