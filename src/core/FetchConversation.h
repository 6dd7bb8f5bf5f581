#pragma once
// The fetches of a verb's code. Each is one evaluation whose one-line reply
// names the fetch by a token of the session (VerbFetch), so it needs no place
// in the order of owed replies: it is known wherever it comes. A fetch is
// shown (a tab opens), quiet (the server's copy, checked before an upload),
// or confirms an upload's "Verb programmed." (the copy read right after it).
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

#include "Conversation.h"
#include "FetchReply.h"

// What a fetch makes happen outside it.
class FetchEffects {
public:
    virtual ~FetchEffects();
    // The fetch goes to the server now; false when there is no connection.
    virtual bool SendLine(const QString& line) = 0;
    // Runs once the queue is empty and the server quiet.
    virtual void Defer(std::function<void()> action) = 0;
    virtual void AddDebug(const QString& line) = 0;
    virtual void Notice(const QString& text) = 0;
    virtual void ShowMessage(const RouterMessage& message) = 0;
    // Shows line lno in the open tab of obj:verb; false when no tab holds that verb.
    virtual bool SelectVerbLine(const QString& obj, const QString& verb, int lno, ShowHow how) = 0;
    // A fetched verb: its tab opened, or the open one's text replaced; line lno shown.
    virtual void ShowFetchedVerb(const FetchReply& reply, int lno, ShowHow how) = 0;
    // The server's copy of a verb asked for quietly for the tab named tab,
    // before its upload. reply is null when no answer came; why then says so.
    virtual void ServerCopy(quint64 tab, const FetchReply* reply, const QString& why) = 0;
    // The verb list or the names changed.
    virtual void VerbListChanged() = 0;
};

class FetchConversation {
public:
    // What a fetch asks of the router.
    class Host {
    public:
        virtual ~Host();
        // A token of the session for a reply to name.
        virtual QString NextToken() = 0;
        // A command of ours is going out: lines are read from now on.
        virtual void BeginReading() = 0;
        // A command of the program's own joins the send queue: its tag.
        virtual int QueueOwn(const QString& text) = 0;
        // The server's copy read after the upload owed under upload (null: none).
        virtual void CopyRead(quint64 upload, const FetchReply* reply) = 0;
        // The name of obj is wanted; entry joins the verb list.
        virtual void AskName(const QString& obj) = 0;
        virtual void ListVerb(const QString& entry) = 0;
    };

    // A quiet fetch unanswered this long after it left is given up, and said so.
    static constexpr int kCheckGiveUpSeconds = 60;
    // The line a fetch shows for a verb just made by New Verb: an empty line
    // to type the code in.
    static constexpr int kNewVerbLine = -1;

    FetchConversation(FetchEffects& effects, Host& host);

    // The open tab of the verb, or a fetch. Object #-1 names no verb.
    void FindVerb(const QString& obj, const QString& verb, int lno, ShowHow how);
    void Fetch(const QString& obj, const QString& verb, int lno, ShowHow how);
    // Answered through ServerCopy: no tab opens, no message, the verb list
    // stays as it is. False when it could not be sent.
    bool FetchQuietly(quint64 tab, const QString& obj, const QString& verb);
    // The server's copy after "Verb programmed." for the upload owed under
    // upload from the tab named tab, answered through Host::CopyRead. False
    // when it could not be sent.
    bool FetchToConfirm(quint64 upload, quint64 tab, const QString& obj, const QString& verb);
    // "@verb", "@program" with the doc string, then the fetch once the server is quiet.
    void NewVerb(const QString& definition, const QString& obj, const QString& verb);

    bool Owns(const QString& token) const { return m_fetches.contains(token); }
    void ReadReply(const QString& token, const QString& line);
    // A quiet fetch never answered ends its wait.
    void Tick(qint64 now);
    // The connection closed: every fetch waiting is told, but a confirming
    // one (its upload is told by the verdicts).
    void ConnectionLost();

    int Owed() const { return int(m_fetches.size()); }
    // What the fetches wait for, in words.
    QStringList Awaiting() const;

private:
    struct Pending {
        QString obj; // as asked for
        QString verb;
        int lno = 0; // the line to show
        ShowHow how = ShowHow::Open;
        quint64 quietTab = 0; // a quiet fetch for this tab (0: one to show)
        quint64 confirms = 0; // the owed upload whose verdict this copy confirms
        qint64 sentAt = 0;
    };

    // The verb reference may go into a command.
    bool Sendable(const QString& obj, const QString& verb);
    QString Send(const QString& obj, const QString& verb); // the token; empty when not sent
    // A fetch for the tab named tab (confirms: the upload it checks, 0 none); false when not sent.
    bool SendQuiet(quint64 tab, quint64 confirms, const QString& obj, const QString& verb);

    FetchEffects& m_fx;
    Host& m_host;
    // Fetches whose reply has not come, by the token their reply names.
    QHash<QString, Pending> m_fetches;
};
