/*
 * Sends quiet queries, function_info() and object descriptions, and keeps each one owed in m_owed
 * under its session token until ReadReply routes the reply back to the effects. Send marks the
 * host as reading and puts itself off while a dump is recorded. A query becomes owed only once its
 * line went out. m_learning allows one description per object in flight, and m_functionsAsked one
 * function query per connection. ConnectionLost clears all three so the next connection asks
 * afresh.
 */
#include "LanguageQueries.h"

#include "MooValue.h"

LanguageEffects::~LanguageEffects() = default;
LanguageQueries::Host::~Host() = default;

LanguageQueries::LanguageQueries(LanguageEffects& effects, Host& host)
    : m_fx(effects)
    , m_host(host)
{
}

// The reply is a three-element list: the token, server_version(), and either function_info() or
// the error it raised, caught by the backquoted expression.
QString LanguageQueries::FunctionsCommand(const QString& token)
{
    // An expression, not statements: nothing of it can print or suspend.
    return QStringLiteral(";{") + MooStringLiteral(token) + QStringLiteral(", server_version(), `function_info() ! ANY'}");
}

std::optional<ServerLanguage> LanguageQueries::ReadFunctions(const MooValue& reply, QString* error)
{
    const auto fail = [&](const QString& why) -> std::optional<ServerLanguage> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Only the shape and the version's type are checked; the token element is not compared, since
    // replies are routed by token before they get here.
    if (!reply.IsList() || reply.AsList().size() != 3 || !reply.AsList().at(1).IsStr())
        return fail(QStringLiteral("not {token, version, function_info()}"));
    const MooValue& info = reply.AsList().at(2);
    // A caught error is the third element itself, so it is tested before the list is read as
    // function data.
    if (info.IsErr())
        return fail(QStringLiteral("function_info() raised ") + info.AsErr());
    QString why;
    std::optional<MooBuiltins> builtins = MooBuiltins::FromFunctionInfo(info, &why);
    if (!builtins)
        return fail(why);
    ServerLanguage language;
    language.version = reply.AsList().at(1).AsStr();
    language.functions = ToMooLiteral(info);
    language.builtins = std::move(*builtins);
    return language;
}

bool LanguageQueries::Send(const QString& command, const QString& token, const Query& query)
{
    m_host.BeginReading();
    if (m_host.DumpRecording()) {
        // Its reply would land inside the dump's recording.
        m_fx.Defer([this, command, token, query] { Send(command, token, query); });
        // Counts as sent although nothing went yet: the deferred call runs Send again and checks
        // the dump again, and only then is the query owed.
        return true;
    }
    if (!m_fx.SendLine(command))
        return false;
    m_owed.insert(token, query);
    return true;
}

bool LanguageQueries::AskFunctions()
{
    if (m_functionsAsked)
        return false;
    const QString token = m_host.NextToken();
    Query q;
    q.functions = true;
    // Taken from Send's result, so a failed send leaves it false and a later call may ask again; a
    // deferred send counts as asked.
    m_functionsAsked = Send(FunctionsCommand(token), token, q);
    return m_functionsAsked;
}

bool LanguageQueries::Learn(qint64 obj)
{
    if (m_learning.contains(obj))
        return false;
    const QString token = m_host.NextToken();
    Query q;
    q.obj = obj;
    if (!Send(ObjectBrowse::DescribeCommand(QStringLiteral("#%1").arg(obj), token), token, q))
        return false;
    // Marked only after Send succeeds or defers, so an object whose send failed can be asked
    // again.
    m_learning.insert(obj);
    return true;
}

void LanguageQueries::ReadReply(const QString& token, const QString& line)
{
    // take removes the entry, so each token's reply is read once.
    const Query query = m_owed.take(token);
    // An unreadable reply line reaches the readers below as a default MooValue.
    const MooValue value = ReadEvalReply(line).value_or(MooValue());
    if (query.functions) {
        // An unreadable answer leaves the tables compiled in: nothing to say to the user.
        if (std::optional<ServerLanguage> language = ReadFunctions(value))
            m_fx.LanguageRead(*language);
        return;
    }
    // Clearing the mark lets the same object be asked again later.
    m_learning.remove(query.obj);
    m_fx.ObjectLearned(query.obj, ObjectBrowse::Read(value, QStringLiteral("#%1").arg(query.obj)));
}

void LanguageQueries::ConnectionLost()
{
    m_owed.clear();
    m_learning.clear();
    m_functionsAsked = false;
}
