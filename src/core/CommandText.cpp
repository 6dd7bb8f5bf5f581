/*
 * Splits command text at any line-ending style into lines, and joins lines with CRLF after each.
 */
#include "CommandText.h"

namespace CommandText {

QStringList Lines(const QString& text)
{
    QString t = text;
    // CRLF is replaced first so that it counts as one break. A trailing break leaves no empty last
    // line, and empty text gives one empty line.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = t.split(QLatin1Char('\n'));
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString JoinCrLf(const QStringList& lines)
{
    qsizetype size = 0;
    for (const QString& l : lines)
        size += l.size() + 2;
    QString out;
    out.reserve(size);
    for (const QString& l : lines) {
        out += l;
        out += QLatin1String("\r\n");
    }
    return out;
}

} // namespace CommandText
