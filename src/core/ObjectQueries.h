#pragma once
// The object browser's queries: an object described (ObjectBrowse), the
// children of one listed, a property set from a tab. Each is one evaluation
// whose one-line reply names it by a token of the session, as a fetch's
// does, so it is known wherever it comes. A query asked while a dump is
// being recorded goes once the dump is in: its reply would land inside the
// recording.
#include <QHash>
#include <QString>
#include <functional>

#include "ObjectBrowse.h"

class MooValue;

// What a query makes happen outside it.
class ObjectQueryEffects {
public:
    virtual ~ObjectQueryEffects();
    // The query goes to the server now; false when there is no connection.
    virtual bool SendLine(const QString& line) = 0;
    // Runs once the queue is empty and the server quiet.
    virtual void Defer(std::function<void()> action) = 0;
    // An object described (or why not), the children of one, a property set
    // from the tab named tab (error empty) or not.
    virtual void ObjectDescribed(const ObjectBrowse::ObjectDescription& description) = 0;
    virtual void ChildrenListed(const ObjectBrowse::ChildList& children) = 0;
    virtual void PropertySet(quint64 tab, const QString& error) = 0;
};

class ObjectQueries {
public:
    // What a query asks of the router.
    class Host {
    public:
        virtual ~Host();
        // A token of the session for a reply to name.
        virtual QString NextToken() = 0;
        // A command of ours is going out: lines are read from now on.
        virtual void BeginReading() = 0;
        // A dump is being recorded.
        virtual bool DumpRecording() const = 0;
    };

    ObjectQueries(ObjectQueryEffects& effects, Host& host);

    // False when the query could not be sent (or, for a property, the value
    // cannot travel on a command line: *refusal says why).
    bool DescribeObject(const QString& obj);
    bool ListChildren(qint64 obj);
    bool SetProperty(quint64 tab, qint64 obj, const QString& name, const MooValue& value, QString* refusal);

    bool Owns(const QString& token) const { return m_owed.contains(token); }
    void ReadReply(const QString& token, const QString& line);
    // The connection closed: a property set from a tab is told it was not.
    void ConnectionLost();
    int Owed() const { return int(m_owed.size()); }

private:
    struct Query {
        enum class Kind { Describe, Children, SetProperty } kind = Kind::Describe;
        QString asked;   // Describe: the object as typed
        quint64 tab = 0; // SetProperty: the tab it came from
    };
    // The token; empty when not sent.
    QString Send(const QString& command, const QString& token, const Query& query);

    ObjectQueryEffects& m_fx;
    Host& m_host;
    QHash<QString, Query> m_owed; // by token
};
