#pragma once
// The window's side of the conversation router, reduced to a log of what the
// router asks for. No tab is ever open here, so every jump asks for a fetch.
#include <QString>
#include <QStringList>
#include <functional>
#include <ostream>

#include "ConversationRouter.h"
#include "Transcript.h"

#include "QStringPrint.h"

class RecordingEffects : public RouterEffects {
public:
    // Each entry is indented by two spaces and escaped by `add`, so tests match against the
    // escaped form.
    QStringList log;
    struct Queued {
        QString text;
        int tag;
    };
    // Every Queue call is kept with its tag; through RecordingHost::QueueOwn the tags count up
    // from 1.
    QList<Queued> queued;

    // Only what the transcript's client sent reaches its server: a fetch the
    // router starts by itself (at a traceback's end) is owed no reply here.
    bool online = false;
    // The return value tells the router whether the line went out; with `online` false the log
    // says "would send" and the router gets false.
    bool SendLine(const QString& line) override
    {
        add((online ? QStringLiteral("  send ") : QStringLiteral("  would send ")) + line);
        return online;
    }
    void Queue(const QString& text, int tag) override
    {
        add(QStringLiteral("  queue ") + text);
        queued.append({text, tag});
    }
    // Only the latest action is kept: a second Defer before a test runs the first replaces it.
    void Defer(std::function<void()> action) override
    {
        add(QStringLiteral("  defer"));
        deferred = std::move(action);
    }
    void AddDebug(const QString& line) override { add(QStringLiteral("  debug ") + line); }
    void Notice(const QString& text) override { add(QStringLiteral("  notice ") + text); }
    void ShowMessage(const RouterMessage& m) override
    {
        add(QStringLiteral("  message") + (m.kind == RouterMessage::Kind::Error ? QStringLiteral(" error") : QString())
            + (m.cancelButton ? QStringLiteral(" [Cancel]") : QString()) + QStringLiteral(": ") + m.text);
    }
    // Replaces the whole text, unlike AppendStack.
    void SetStack(const QString& text) override
    {
        add(QStringLiteral("  stack = ") + text);
        stack = text;
    }
    // A newline goes before each appended line: SetStack("a") then AppendStack("b") leaves "a\nb",
    // and appending to an empty stack leaves "\nb".
    void AppendStack(const QString& line) override
    {
        add(QStringLiteral("  stack + ") + line);
        stack += QLatin1Char('\n') + line;
    }
    // Gives an empty suffix for any value outside the three named cases.
    static QString How(ShowHow how)
    {
        switch (how) {
        case ShowHow::Mark: return QStringLiteral(" (marked)");
        case ShowHow::Front: return QStringLiteral(" (in front)");
        case ShowHow::Open: return QStringLiteral(" (opened)");
        }
        return {};
    }
    // The key is "obj:verb" exactly as passed, compared case-sensitively with the entries of
    // `openTabs`; the answer is true only for a listed key.
    bool SelectVerbLine(const QString& obj, const QString& verb, int lno, ShowHow how) override
    {
        const bool open = openTabs.contains(obj + QLatin1Char(':') + verb);
        add((open ? QStringLiteral("  tab of ") : QStringLiteral("  no tab of ")) + obj + QLatin1Char(':') + verb
            + QStringLiteral(" for line ") + QString::number(lno) + How(how));
        return open;
    }
    void ShowFetchedVerb(const FetchReply& r, int lno, ShowHow how) override
    {
        add(QStringLiteral("  tab ") + r.Reference() + QStringLiteral(" line ") + QString::number(lno) + How(how)
            + QStringLiteral(" safe=") + (r.SafeToSend() ? QStringLiteral("yes") : QStringLiteral("no")));
        for (const QString& l : r.lines)
            add(QStringLiteral("  | ") + l);
    }
    void CompileError(quint64 tab, int line, const QString& message) override
    {
        add(QStringLiteral("  compile error in upload ") + QString::number(tab) + QStringLiteral(" on line ")
            + QString::number(line) + QStringLiteral(": [") + message + QStringLiteral("]"));
    }
    // Answers with `testCommand`, which is empty unless a test sets it.
    QString CompileDone(quint64 tab, const QString&, const QString&, const FetchReply* copy) override
    {
        add(QStringLiteral("  programmed upload ") + QString::number(tab)
            + (copy ? QStringLiteral(", server copy ") + Copy(copy) : QStringLiteral(", server copy not read")));
        return testCommand;
    }
    // Dereferences `r` without a check; each caller here tests the pointer first. A reply that is
    // not a verb shows as "none".
    static QString Copy(const FetchReply* r)
    {
        if (r->kind != FetchReply::Kind::Verb)
            return QStringLiteral("none");
        return r->Reference() + QStringLiteral(", ") + QString::number(r->lines.size()) + QStringLiteral(" lines");
    }
    void CompileRefused(quint64 tab, const QString& verdict, const QString& reason) override
    {
        add(QStringLiteral("  refused upload ") + QString::number(tab) + QStringLiteral(": [") + verdict
            + QStringLiteral("] [") + reason + QStringLiteral("]"));
    }
    void ServerCopy(quint64 tab, const FetchReply* r, const QString& why) override
    {
        add(QStringLiteral("  server copy for upload ") + QString::number(tab) + QStringLiteral(" before upload: ")
            + (r ? Copy(r) : QStringLiteral("lost (") + why + QLatin1Char(')')));
    }
    void ShowReleasedLines(const QStringList& lines) override
    {
        for (const QString& l : lines)
            add(QStringLiteral("  shown ") + l);
    }
    void DumpCaptured(const QString& recording, const QList<DumpBlock>& blocks) override
    {
        add(QStringLiteral("  dump of ") + QString::number(recording.size()) + QStringLiteral(" characters, ")
            + QString::number(blocks.size()) + QStringLiteral(" blocks"));
    }
    // Logs nothing, so a change of the verb list leaves no trace.
    void VerbListChanged() override {}
    void OpenLocalEdit(const LocalEdit& e) override
    {
        add(QStringLiteral("  local edit ") + e.name + QStringLiteral(" upload ") + e.upload
            + QStringLiteral(" lines %1").arg(e.lines.size()) + (e.complete ? QString() : QStringLiteral(" incomplete")));
    }
    void OpenMcpEdit(const McpEdit& e) override
    {
        add(QStringLiteral("  mcp edit ") + e.reference + QStringLiteral(" ") + e.type
            + QStringLiteral(" lines %1").arg(e.lines.size()));
    }
    // Protocol lines are collected apart and never logged, so their order against the log is not
    // recorded.
    void SendProtocol(const QStringList& lines) override { protocol += lines; }
    void EditAnswered(quint64 tab, const QString& answer) override
    {
        add(QStringLiteral("  edit answer for tab ") + QString::number(tab) + QStringLiteral(": ") + answer);
    }
    QStringList protocol;
    void ObjectDescribed(const ObjectBrowse::ObjectDescription& d) override
    {
        add(QStringLiteral("  described #%1 ").arg(d.number) + d.name + d.error);
    }
    void ChildrenListed(const ObjectBrowse::ChildList& c) override
    {
        add(QStringLiteral("  children of #%1: %2").arg(c.parent).arg(c.children.size()));
    }
    void PropertySet(quint64 tab, const QString& error) override
    {
        add(QStringLiteral("  property set from tab %1: ").arg(tab) + (error.isEmpty() ? QStringLiteral("ok") : error));
    }

    void add(const QString& s) { log << transcript::Show(s); }

    // What the tests read back.
    QString stack;                  // the stack pane's text
    QStringList openTabs;           // "obj:verb" of the tabs SelectVerbLine finds
    QString testCommand;            // what CompileDone answers
    std::function<void()> deferred; // the last deferred action
    // The log lines that contain text.
    QStringList With(const QString& text) const { return log.filter(text); }
};

// The router's side of the conversations, for a conversation tested alone:
// what each asks of the router goes into the same log as its effects.
class RecordingHost : public LineControl,
                      public VerbListing::Host,
                      public NameLookup::Host,
                      public FetchConversation::Host,
                      public CompileVerdicts::Host,
                      public SavedEditAnswer::Host,
                      public DumpCapture::Host,
                      public TracebackReader::Host,
                      public ObjectQueries::Host {
public:
    // Keeps a reference, so the effects object must outlive the host.
    explicit RecordingHost(RecordingEffects& effects) : fx(effects) {}

    void HideLine() override { fx.add(QStringLiteral("  hide")); }
    void ShowLineAs(const QString& text) override { fx.add(QStringLiteral("  show as ") + text); }
    // The state is kept in `held` as well as logged, so a test can check where holding ended.
    void HoldLines(bool on) override
    {
        held = on;
        fx.add(on ? QStringLiteral("  hold on") : QStringLiteral("  hold off"));
    }
    void Answered(quint64 id) override
    {
        fx.add(QStringLiteral("  answered ") + QString::number(id));
        answered << id;
    }
    // Pre-increment: the first token is "tw-t-1", the next "tw-t-2".
    QString NextToken() override { return QStringLiteral("tw-t-") + QString::number(++tokens); }
    void BeginReading() override { reading = true; }
    // The tag is counted up before use and the same number goes to fx.Queue and back to the
    // caller: the first call logs "queue" plus the text, stores it with tag 1 and returns 1.
    int QueueOwn(const QString& text) override
    {
        fx.Queue(text, ++tags);
        return tags;
    }
    void AskName(const QString& obj) override { fx.add(QStringLiteral("  ask name ") + obj); }
    void ListVerb(const QString& entry) override { fx.add(QStringLiteral("  list verb ") + entry); }
    void CopyRead(quint64 upload, const FetchReply* reply) override
    {
        fx.add(QStringLiteral("  copy for upload ") + QString::number(upload) + QStringLiteral(": ")
               + (reply ? RecordingEffects::Copy(reply) : QStringLiteral("not read")));
    }
    // Logs the request and answers with `copyAsked`, true by default, so a test can make the read
    // fail to start.
    bool ReadServerCopy(quint64 upload, quint64 tab, const QString& obj, const QString& verb) override
    {
        fx.add(QStringLiteral("  read copy of ") + obj + QLatin1Char(':') + verb + QStringLiteral(" for upload ")
               + QString::number(upload) + QStringLiteral(" from tab ") + QString::number(tab));
        return copyAsked;
    }
    void QueueTest(const QString& command) override { fx.add(QStringLiteral("  test ") + command); }
    void ShowVerb(const QString& obj, const QString& verb, int lno, ShowHow how) override
    {
        fx.add(QStringLiteral("  show verb ") + obj + QLatin1Char(':') + verb + QStringLiteral(" line ")
               + QString::number(lno) + RecordingEffects::How(how));
    }
    // Answers with `recording`, false by default.
    bool DumpRecording() const override { return recording; }

    RecordingEffects& fx;
    // Appended by Answered, in call order, duplicates kept.
    QList<quint64> answered; // the ids answered, in order
    int tokens = 0;          // the last token number given
    int tags = 0;            // the last queue tag given
    bool reading = false;    // BeginReading came
    bool held = false;       // the decoder holds the lines
    bool copyAsked = true;   // what ReadServerCopy answers
    bool recording = false;  // what DumpRecording answers
};

