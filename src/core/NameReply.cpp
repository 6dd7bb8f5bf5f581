/*
 * Sorts a line that answers a name query by its prefix, and keeps the objects asked about in
 * first-in, first-out order.
 */
#include "NameReply.h"

#include "StreamDecoder.h"
#include "krylib.h"

NameReply ReadNameReply(const QString& line)
{
    NameReply r;
    // The marker check comes first, because the line "=> 0" would otherwise be taken as a name
    // reply by the test below.
    if (line.contains(kFinishedMarker, Qt::CaseInsensitive)
        || line.startsWith(QLatin1String("=> 0"))) {
        r.kind = NameReply::Kind::Pass;
        return r;
    }
    if (line.startsWith(QLatin1String("=>"))) {
        r.kind = NameReply::Kind::Name;
        r.name = krylib::GetSepField(line, 2, QStringLiteral("\""));
        return r;
    }
    r.kind = NameReply::Kind::NotFound;
    return r;
}

QString NameQueries::Answered()
{
    if (m_objects.empty())
        return QString();
    QString obj = std::move(m_objects.front());
    m_objects.pop_front();
    return obj;
}
