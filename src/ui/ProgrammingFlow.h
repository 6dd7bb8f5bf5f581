#pragma once
// The programming flow: F5 from its refusals through the look at the
// server's copy, the question when a colleague changed it and the merge, the
// upload and its verdict (believed only when the server's copy bears it out),
// the history records; the tabs a fetch or a dump fills; the server's own
// edits (LambdaCore's local edit, MCP simpleedit) and property values sent
// back from their tabs.
//
// It owns no widget but the tabs it fills (the workspace's). Its questions
// and boxes go through DialogSeam over the host's window; what it has to say
// in the terminal, the debug pane or the status bar goes out as signals.
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include "Conversation.h"
#include "DumpSplitter.h"
#include "FetchReply.h"
#include "LocalEdit.h"
#include "Mcp.h"
#include "MooValue.h"

class ConversationRouter;
class QWidget;
class TPageControl;
class TSynEdit;
class TTabSheet;
class TWorkspace;
struct VerbText;
enum class HistoryKind;

// What the flow needs of the window: where its questions are asked, the
// connection, the history, new tabs and the stack pane.
class FlowHost {
public:
    virtual ~FlowHost();
    virtual QWidget* QuestionParent() = 0;
    virtual bool IsConnected() const = 0;
    virtual void SendBulk(const QByteArray& bytes) = 0;
    virtual void SendProtocol(const QStringList& lines) = 0;
    // The server the settings name now: a tab from another is never sent.
    virtual QString ServerKey() const = 0;
    virtual void Record(HistoryKind kind, const QList<VerbText>& verbs) = 0;
    // A tab that belongs to the server in the settings.
    virtual TTabSheet* AddTab(const QString& caption, const QString& text, int kind) = 0;
    virtual QString StackText() const = 0;
    // The stack pane's text; shown: the pane opens too.
    virtual void SetStack(const QString& text, bool shown) = 0;
};

class ProgrammingFlow : public QObject {
    Q_OBJECT
public:
    // mainPage: brought to the front when a test command goes.
    ProgrammingFlow(TWorkspace& workspace, TPageControl& pages, TTabSheet* mainPage, ConversationRouter& router,
                    FlowHost& host, QObject* parent = nullptr);

    // The page property naming the server a tab belongs to (its session file).
    static const char* const kTabServer;

    // ---- F5 ----
    // The tab's text uploaded (checked first), a server's edit sent back, or a property set.
    void Compile(TTabSheet* page, TSynEdit* ed);
    // Whether every character reaches the server as it stands; if not, the
    // first that would not is selected (in ed, when given) and named.
    bool SendableOrSaid(TSynEdit* ed, const QStringList& lines, bool code);
    // Why lines (a code tab's) cannot be uploaded as they stand; empty when they can.
    static QString UploadRefusal(const QStringList& lines);
    // A fetched verb's code: its lines between the header and the ".".
    static QStringList CodeOfFetched(const FetchReply& reply);
    // Uploads waiting for the look at the server's copy.
    int PendingChecks() const { return int(m_checks.size()); }
    // Refresh was asked for this tab: the server's code may replace its changes unasked.
    void AgreeToReplace(quint64 tab) { m_replaceAgreed.insert(tab); }
    // The tabs went to another server's session: no wait holds any more.
    void Forget();

    // ---- the router's answers ----
    void ServerCopy(quint64 tab, const FetchReply* reply, const QString& why);
    void CompileError(quint64 tab, int line);
    QString CompileDone(quint64 tab, const QString& uploaded, const QString& verdict, const FetchReply* serverCopy);
    void CompileRefused(quint64 tab, const QString& verdict);
    void ShowFetchedVerb(const FetchReply& reply, int lno, ShowHow how);
    void DumpCaptured(const QString& recording, const QList<DumpBlock>& blocks);
    void OpenLocalEdit(const LocalEdit& edit);
    void OpenMcpEdit(const McpEdit& edit);
    void EditAnswered(quint64 tab, const QString& answer);
    void PropertySet(quint64 tab, const QString& error);

    // A property's value in a tab of its own (the Objects page's double-click).
    void OpenProperty(qint64 obj, const QString& name, const MooValue& value);
    // A new verb's tab made ready to type in: an empty line 1 with the caret on it.
    void OpenForTyping(TSynEdit* ed);

signals:
    // A line in the terminal, where the eye is.
    void Notice(const QString& text);
    void Debug(const QString& text);
    // A word in the status bar, until the next command.
    void Status(const QString& text);
    // What is awaited changed (the status bar says it).
    void WaitsChanged();
    void SessionChanged();
    // A property of this object was set: the Objects page, if it shows it, asks again.
    void PropertyWasSet(qint64 obj);

private:
    bool MayUpload(TTabSheet* page, const QStringList& lines);
    void Upload(TSynEdit* ed, const QString& text);
    void AskAboutServerCopy(quint64 tab, const QString& reference, const QStringList& server);
    void ReplaceWithFetched(TSynEdit* ed, const FetchReply& reply, int lno, ShowHow how);
    TTabSheet* ShowTextTab(TTabSheet* open, const QString& caption, const QString& text);
    bool MayReplaceWithServerText(TTabSheet* page, const QString& what);
    void OpenLocalEditNow(const LocalEdit& edit);
    void SaveServerEdit(TTabSheet* page, TSynEdit* ed);
    void SaveProperty(TTabSheet* page, TSynEdit* ed);
    void ProcessVerb(const DumpBlock& block);
    // The tab's mark: changed unless it holds what the server has.
    void Changed(TSynEdit* ed);
    QWidget* Parent() const;

    TWorkspace& m_workspace;
    TPageControl& m_pages;
    TTabSheet* m_mainPage;
    ConversationRouter& m_router;
    FlowHost& m_host;

    // Uploads waiting for the check of the server's copy, by tab: the text at F5.
    QHash<quint64, QString> m_checks;
    // Uploads that went after a check, by tab: the server's code they replace,
    // so a verdict the server's copy does not bear out can say what it holds.
    QHash<quint64, QStringList> m_replaced;
    // Overwrite was chosen over this server copy, by tab: the upload goes once
    // a fresh look finds the server still holding it.
    QHash<quint64, QStringList> m_overwriteAgreed;
    // Tabs whose unsaved changes the server's code may replace without a
    // question: Refresh was asked for them, or the question was answered.
    QSet<quint64> m_replaceAgreed;
    // The tab whose compile error the stack pane shows (0: none).
    quint64 m_stackCompileTab = 0;
};
