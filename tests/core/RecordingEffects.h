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
    QStringList log;
    struct Queued {
        QString text;
        int tag;
    };
    QList<Queued> queued;

    // Only what the transcript's client sent reaches its server: a fetch the
    // router starts by itself (at a traceback's end) is owed no reply here.
    bool online = false;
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
    void SetStack(const QString& text) override
    {
        add(QStringLiteral("  stack = ") + text);
        stack = text;
    }
    void AppendStack(const QString& line) override
    {
        add(QStringLiteral("  stack + ") + line);
        stack += QLatin1Char('\n') + line;
    }
    static QString How(ShowHow how)
    {
        switch (how) {
        case ShowHow::Mark: return QStringLiteral(" (marked)");
        case ShowHow::Front: return QStringLiteral(" (in front)");
        case ShowHow::Open: return QStringLiteral(" (opened)");
        }
        return {};
    }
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
    QString CompileDone(quint64 tab, const QString&, const QString&, const FetchReply* copy) override
    {
        add(QStringLiteral("  programmed upload ") + QString::number(tab)
            + (copy ? QStringLiteral(", server copy ") + Copy(copy) : QStringLiteral(", server copy not read")));
        return testCommand;
    }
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

