/*
 * Sends the object browser's queries and matches their replies. Each public call builds a command
 * with a fresh session token and goes through Send, which writes the command now or postpones it
 * while a dump is recorded. A sent query waits in m_owed under its token until ReadReply takes it
 * and passes the parsed reply to the matching effect, or until ConnectionLost empties the table.
 */
#include "ObjectQueries.h"

#include "MooValue.h"

ObjectQueryEffects::~ObjectQueryEffects() = default;
ObjectQueries::Host::~Host() = default;

ObjectQueries::ObjectQueries(ObjectQueryEffects& effects, Host& host)
    : m_fx(effects)
    , m_host(host)
{
}

QString ObjectQueries::Send(const QString& command, const QString& token, const Query& query)
{
    m_host.BeginReading();
    if (command.isEmpty())
        return {};
    if (m_host.DumpRecording()) {
        // Its reply would land inside the dump's recording: it goes once the dump is in.
        m_fx.Defer([this, command, token, query] { Send(command, token, query); });
        return token;
    }
    if (!m_fx.SendLine(command))
        return {};
    // Recorded only after SendLine succeeds, so a failed send leaves nothing owed.
    m_owed.insert(token, query);
    return token;
}

bool ObjectQueries::DescribeObject(const QString& obj)
{
    const QString token = m_host.NextToken();
    Query q;
    q.kind = Query::Kind::Describe;
    q.asked = obj;
    return !Send(ObjectBrowse::DescribeCommand(obj, token), token, q).isEmpty();
}

bool ObjectQueries::ListChildren(qint64 obj)
{
    const QString token = m_host.NextToken();
    Query q;
    q.kind = Query::Kind::Children;
    return !Send(ObjectBrowse::ChildrenCommand(obj, token), token, q).isEmpty();
}

bool ObjectQueries::SetProperty(quint64 tab, qint64 obj, const QString& name, const MooValue& value, QString* refusal)
{
    const QString why = ObjectBrowse::Unsendable(value);
    if (!why.isEmpty()) {
        if (refusal)
            *refusal = why;
        return false;
    }
    // NextToken is asked only once the value has passed, so a refused value uses no token.
    const QString token = m_host.NextToken();
    Query q;
    q.kind = Query::Kind::SetProperty;
    q.tab = tab;
    const QString command = ObjectBrowse::SetPropertyCommand(obj, name, value, token);
    if (command.isEmpty()) {
        if (refusal)
            *refusal = QStringLiteral("the property's name cannot go on a command line");
        return false;
    }
    return !Send(command, token, q).isEmpty();
}

void ObjectQueries::ReadReply(const QString& token, const QString& line)
{
    // take removes the entry, so a token's reply is read once.
    const Query query = m_owed.take(token);
    // A line that does not parse gives an empty MooValue, which the reader receives in place of a
    // reply.
    const MooValue value = ReadEvalReply(line).value_or(MooValue());
    switch (query.kind) {
    case Query::Kind::Describe:
        m_fx.ObjectDescribed(ObjectBrowse::Read(value, query.asked));
        break;
    case Query::Kind::Children:
        m_fx.ChildrenListed(ObjectBrowse::ReadChildren(value));
        break;
    case Query::Kind::SetProperty:
        m_fx.PropertySet(query.tab, ObjectBrowse::SetPropertyError(value));
        break;
    }
}

void ObjectQueries::ConnectionLost()
{
    // The table is swapped out before any effect runs, so a query sent from inside PropertySet
    // stays in the fresh table. Describe and children queries are dropped without any effect.
    const QHash<QString, Query> owed = std::exchange(m_owed, {});
    for (const Query& q : owed) {
        if (q.kind == Query::Kind::SetProperty)
            m_fx.PropertySet(q.tab, QStringLiteral("the connection closed before the server answered"));
    }
}
