/*
 * Turns the one-line reply to "@verbs" into an object caption and a names string per verb. Each
 * step gives back an empty, non-listing reply at the first mismatch, and Entries and SafeToSend
 * then work on what was read.
 */
#include "VerbsReply.h"

#include "MooValue.h"
#include "SafeForm.h"
#include "TextTrim.h"
#include "krylib.h"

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
    if (!line.startsWith(QLatin1String(";verb"), Qt::CaseInsensitive))
        return {};
    QString rest = line;
    // Discards everything through the first "(", so ";verbs(#5) => {...}" leaves "#5) => {...}"
    // and the next field is "#5".
    krylib::ParseSepField(rest, QStringLiteral("("));
    const QString object = krylib::ParseSepField(rest, QStringLiteral(")"));
    // The rest is " => " and the list, nothing after it but blanks.
    if (!TrimText(rest).startsWith(QLatin1String("=>")))
        return {};
    const QString value = TrimText(rest).mid(2);
    qsizetype end = 0;
    const std::optional<MooValue> list = ReadMooValue(value, &end);
    // end marks where the list value stops; a value that is not a list, or anything but blanks
    // after it, rejects the whole line.
    if (!list || !list->IsList() || !TrimText(QStringView(value).mid(end)).isEmpty())
        return {};
    VerbsReply r;
    for (const MooValue& names : list->AsList()) {
        if (!names.IsStr())
            return {};
        r.verbs << names.AsStr();
    }
    r.isListing = true;
    r.object = object;
    return r;
}
