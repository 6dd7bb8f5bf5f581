#include "UploadBuilder.h"

#include "TextCodec.h"
#include "VerbNames.h"
#include "VerbReference.h"

namespace UploadBuilder {

namespace {

bool IsPlainAscii(QStringView line)
{
    for (const QChar c : line) {
        const char16_t u = c.unicode();
        if (u < 32 || u > 126)
            return false;
    }
    return true;
}

// Most code lines start with a printable character other than ".", "?" and
// "@", which the server keeps as the line's first character whatever
// follows, unless a DEL or backspace later takes it away.
bool PlainlyOrdinary(QStringView line)
{
    if (line.isEmpty())
        return true;
    const char16_t first = line[0].unicode();
    if (first < 32 || first > 126 || first == '.' || first == '?' || first == '@')
        return false;
    for (const QChar c : line)
        if (c.unicode() == 8 || c.unicode() == 127)
            return false;
    return true;
}

// The line as the server keeps it: only printable ASCII, blank and tab; DEL
// and backspace delete the character before them. A character outside
// ISO 8859-1 goes out as "?" (one for a surrogate pair), which it keeps.
QString ServerView(QStringView line)
{
    QString out;
    out.reserve(line.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        const char16_t u = c.unicode();
        if (u > 0xFF) {
            out.append(QLatin1Char('?'));
            if (QChar::isHighSurrogate(u) && i + 1 < line.size() && line[i + 1].isLowSurrogate())
                ++i;
        } else if (u == 8 || u == 127) {
            if (!out.isEmpty())
                out.chop(1);
        } else if (u == 9 || (u >= 32 && u <= 126)) {
            out.append(c);
        }
    }
    return out;
}

// Without trailing blanks (blanks only: a tab stays), as the line reader compares.
QStringView TrimRightBlanks(QStringView s)
{
    qsizetype n = s.size();
    while (n > 0 && s[n - 1] == QLatin1Char(' '))
        --n;
    return s.left(n);
}

bool IsEnd(QStringView seen) { return TrimRightBlanks(seen) == QLatin1String("."); }

bool IsSpecial(QStringView seen)
{
    if (seen.startsWith(QLatin1Char('.')))
        return true;
    const QStringView t = TrimRightBlanks(seen);
    return t == QLatin1String("?") || t.compare(QLatin1String("@abort"), Qt::CaseInsensitive) == 0
        || t.compare(QLatin1String("@edit"), Qt::CaseInsensitive) == 0;
}

template <typename Fn> auto WithServerView(QStringView line, Fn fn)
{
    if (IsPlainAscii(line))
        return fn(line);
    const QString seen = ServerView(line);
    return fn(QStringView(seen));
}

} // namespace

QString ServerHeader(const QString& header)
{
    VerbReference ref;
    if (!header.startsWith(QLatin1String("@program ")) || !ReadVerbReference(header, ref))
        return header;
    if (ref.number > 0)
        return QStringLiteral("@program# ") + ref.object + QLatin1Char(':') + QString::number(ref.number);
    const QString word = VerbNames::CommandWord(VerbNames::ProgramWord(ref.verb));
    if (word == ref.word)
        return header;
    QString line = QStringLiteral("@program ") + ref.object + QLatin1Char(':') + word;
    if (!ref.rest.isEmpty())
        line += QLatin1Char(' ') + ref.rest;
    return line;
}

bool NeedsDot(QStringView line) { return !PlainlyOrdinary(line) && WithServerView(line, IsSpecial); }

qsizetype TerminatorIndex(const QStringList& lines)
{
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (WithServerView(lines.at(i), IsEnd))
            return i;
    return -1;
}

QByteArray Build(const QStringList& lines)
{
    const qsizetype end = TerminatorIndex(lines);
    const qsizetype codeEnd = end < 0 ? lines.size() : end; // lines 1 .. codeEnd-1 are code
    qsizetype size = 0;
    for (const QString& l : lines)
        size += l.size() + 2;
    QString text;
    text.reserve(size);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& l = lines.at(i);
        if (i >= 1 && i < codeEnd && NeedsDot(l))
            text += QLatin1Char('.');
        text += i == 0 ? ServerHeader(l) : l;
        text += QLatin1Char('\n');
    }
    return TextCodec::ToSingleByte(text);
}

QByteArray BuildFromText(const QString& text) { return Build(text.split(QLatin1Char('\n'))); }

} // namespace UploadBuilder
