#include "VerbsReply.h"

#include "SafeForm.h"
#include "TextTrim.h"
#include "krylib.h"

using krylib::Explode;
using krylib::GetField;
using krylib::ParseSepField;

QStringList VerbsReply::Entries() const
{
    QStringList out;
    out.reserve(verbs.size());
    for (const QString& v : verbs)
        out << object + QLatin1Char(':') + v;
    return out;
}

bool VerbsReply::SafeToSend() const
{
    if (!SafeForm::IsObjectNumber(object))
        return false;
    for (const QString& v : verbs)
        if (SafeForm::HasControlChar(v))
            return false;
    return true;
}

VerbsReply ReadVerbsReply(const QString& line)
{
    VerbsReply r;
    if (!line.startsWith(QLatin1String(";verb"), Qt::CaseInsensitive))
        return r;
    r.isListing = true;

    QString rest = line;
    ParseSepField(rest, QStringLiteral("("));
    r.object = ParseSepField(rest, QStringLiteral(")"));
    ParseSepField(rest, QStringLiteral("{"));
    QString list = TrimText(rest);
    if (list.endsWith(QLatin1Char('}')))
        list.chop(1);

    QStringList pieces;
    Explode(list, QStringLiteral(","), pieces);
    r.verbs.reserve(pieces.size());
    for (const QString& piece : pieces) {
        // The quotes go; a piece too short to hold both gives the empty text.
        const QString unquoted = piece.size() > 2 ? piece.mid(1, piece.size() - 2) : QString();
        r.verbs << GetField(unquoted, 1);
    }
    return r;
}
