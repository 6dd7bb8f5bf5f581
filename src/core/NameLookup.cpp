#include "NameLookup.h"

#include "MooValue.h"
#include "SafeForm.h"

NameLookupEffects::~NameLookupEffects() = default;
NameLookup::Host::~Host() = default;

NameLookup::NameLookup(NameLookupEffects& effects, Host& host)
    : m_fx(effects)
    , m_host(host)
{
}

void NameLookup::Check(const QString& obj)
{
    m_lastobj = obj;
    if (m_names.Contains(obj))
        return;
    // The query is an evaluation: only an object number goes into it.
    if (!SafeForm::IsObjectNumber(obj)) {
        m_fx.AddDebug(QStringLiteral("No name query: \"%1\" is not an object number").arg(obj));
        return;
    }
    // Asked already and not answered yet: once is enough.
    for (const Queued& q : std::as_const(m_queued)) {
        if (q.obj == obj)
            return;
    }
    for (const QString& asked : std::as_const(m_owed)) {
        if (asked == obj)
            return;
    }
    const QString token = m_host.NextToken();
    const int tag = m_host.QueueOwn(QStringLiteral(";{") + MooStringLiteral(token) + QStringLiteral(", `") + obj
                                    + QStringLiteral(".name ! ANY'}"));
    m_queued.insert(tag, {obj, token});
}

bool NameLookup::Left(int tag, bool sent)
{
    const auto it = m_queued.constFind(tag);
    if (it == m_queued.constEnd())
        return false;
    const Queued q = *it;
    m_queued.erase(it);
    // A query that could not leave is owed no reply.
    if (sent)
        m_owed.insert(q.token, q.obj);
    return true;
}

void NameLookup::ReadReply(const QString& token, const QString& line)
{
    const QString obj = m_owed.take(token);
    const MooValue value = ReadEvalReply(line).value_or(MooValue());
    const MooValue::Items& items = value.AsList();
    if (items.size() == 2 && items[1].IsStr()) {
        m_names.SetValue(obj, items[1].AsStr());
        m_fx.VerbListChanged();
    } else {
        // An error (no such object, no permission): rather no name than a wrong one.
        m_fx.AddDebug(QStringLiteral("Name not found."));
    }
}
