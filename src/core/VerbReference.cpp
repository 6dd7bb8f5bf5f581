#include "VerbReference.h"

#include "krylib.h"

using krylib::GetSepField;
using krylib::Parse;
using krylib::ParseSepField;

void ReadVerbLine(const QString& line, QString& obj, QString& verb)
{
    QString rest = line;
    obj = ParseSepField(rest, QStringLiteral(":"));
    verb = Parse(rest);
    if (verb.startsWith(QLatin1Char('"')))
        verb = GetSepField(verb, 2, QStringLiteral("\""));
    const qsizetype star = verb.indexOf(QLatin1Char('*'));
    if (star >= 0)
        verb.truncate(star);
}

bool parseVerb(const QString& value, QString& obj, QString& verb)
{
    QString rest = value;
    if (rest.startsWith(QLatin1Char('@')))
        Parse(rest); // drops the command word; rest is what follows, trimmed
    ReadVerbLine(rest, obj, verb);
    return !obj.isEmpty() && !verb.isEmpty();
}
