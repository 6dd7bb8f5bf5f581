#pragma once
// The name queries: an object's name, asked by one evaluation whose reply
// names the query by a token of the session,
//   ;{"tw-...-7", `#5.name ! ANY'}   =>  => {"tw-...-7", "generic thing"}
// so a late reply, a reply to the user's own evaluation or another player's
// print is never read as another object's name. The query waits in the send
// queue like any command of ours; its reply is known wherever it comes.
#include <QHash>
#include <QString>

#include "NameList.h"

// What a name query makes happen outside it.
class NameLookupEffects {
public:
    virtual ~NameLookupEffects();
    virtual void AddDebug(const QString& line) = 0;
    // The verb list or the names changed.
    virtual void VerbListChanged() = 0;
};

class NameLookup {
public:
    // What a name query asks of the router.
    class Host {
    public:
        virtual ~Host();
        // A token of the session for a reply to name.
        virtual QString NextToken() = 0;
        // A command of the program's own joins the send queue: its tag.
        virtual int QueueOwn(const QString& text) = 0;
    };

    NameLookup(NameLookupEffects& effects, Host& host);

    // The name of obj is wanted: asked once, unless known or asked already.
    // Only an object number goes into the evaluation.
    void Check(const QString& obj);
    // The queued command tag left (sent false: there was no connection);
    // false when it was no name query.
    bool Left(int tag, bool sent);
    bool Owns(const QString& token) const { return m_owed.contains(token); }
    void ReadReply(const QString& token, const QString& line);
    // The connection closed: no reply owed will come.
    void ConnectionLost() { m_owed.clear(); }

    // Queries queued or owed a reply; owed a reply.
    int Pending() const { return int(m_queued.size() + m_owed.size()); }
    int Owed() const { return int(m_owed.size()); }
    const NameList& Names() const { return m_names; }
    NameList& Names() { return m_names; }
    // The object whose name was wanted last.
    QString LastObject() const { return m_lastobj; }

private:
    struct Queued {
        QString obj;
        QString token;
    };

    NameLookupEffects& m_fx;
    Host& m_host;
    QHash<int, Queued> m_queued;   // queries still in the send queue, by tag
    QHash<QString, QString> m_owed; // objects asked about, by the token their reply names
    NameList m_names;
    QString m_lastobj;
};
