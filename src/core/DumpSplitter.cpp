#include "DumpSplitter.h"

#include "CommandText.h"
#include "SafeForm.h"
#include "TextTrim.h"
#include "VerbNames.h"
#include "VerbReference.h"
#include "krylib.h"

#include <QRegularExpression>

namespace {

bool OpensBlock(QStringView line) { return line.startsWith(QLatin1String("@program"), Qt::CaseInsensitive); }

bool ClosesBlock(QStringView line) { return line == QLatin1String("."); }

// Calls onLine for each complete line of text from `from` on; returns the
// position after the last line end. skipLf carries a CR at the end of one
// piece over to an LF at the start of the next.
template <typename OnLine> qsizetype ForEachCompleteLine(QStringView text, qsizetype from, bool& skipLf, OnLine onLine)
{
    qsizetype start = from;
    const qsizetype n = text.size();
    if (skipLf && start < n) {
        if (text[start] == QLatin1Char('\n'))
            ++start;
        skipLf = false;
    }
    for (qsizetype i = start; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u != '\n' && u != '\r')
            continue;
        onLine(text.mid(start, i - start));
        if (u == '\r') {
            if (i + 1 < n) {
                if (text[i + 1] == QLatin1Char('\n'))
                    ++i;
            } else {
                skipLf = true;
            }
        }
        start = i + 1;
    }
    return start;
}

// The names and the object of LambdaCore's "@args <obj>:"<names>" <dobj> <prep> <iobj>"
// (or "@verb ..." with perms and owner after it). The names are written as
// they stand between the quotes, so the quote before the arguments closes them.
bool ReadNamesLine(QStringView line, QString& obj, QString& names)
{
    static const QRegularExpression re(
        QStringLiteral(R"re(^@(?:args|verb) ([^ :]+):"(.*)" (?:this|none|any) \S+ (?:this|none|any)(?: .*)?$)re"));
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch())
        return false;
    obj = m.captured(1);
    names = m.captured(2);
    return true;
}

// How LambdaCore's dump writes a verb in its header: the first name, its stars
// taken out unless it begins with one.
QString DumpWord(const QString& names)
{
    const QString first = VerbNames::Split(names).value(0);
    return first.startsWith(QLatin1Char('*')) ? first : VerbNames::Unstarred(first);
}

// The block's header as a fetched tab's names the verb, when the names line
// before it is of this verb; the block's own otherwise.
void NameBlock(DumpBlock& b, const QString& namesObj, const QString& names)
{
    VerbReference ref;
    if (names.isEmpty() || !ReadVerbReference(b.lines.first(), ref) || TrimText(ref.object) != namesObj
        || ref.verb != DumpWord(names))
        return;
    b.names = names;
    const QString first = VerbNames::Split(names).value(0);
    const QString word = VerbNames::CommandWord(first);
    if (word != ref.word) {
        QString header = QStringLiteral("@program ") + TrimText(ref.object) + QLatin1Char(':') + word;
        if (!ref.rest.isEmpty())
            header += QLatin1Char(' ') + ref.rest;
        b.lines.first() = header;
    }
    b.header = ReadDumpHeader(b.lines.first());
}

template <typename OnLine> void ForEachLine(QStringView text, OnLine onLine)
{
    bool skipLf = false;
    const qsizetype end = ForEachCompleteLine(text, 0, skipLf, onLine);
    if (end < text.size())
        onLine(text.mid(end)); // the text after the last line end
}

} // namespace

DumpHeader ReadDumpHeader(const QString& header)
{
    DumpHeader h;
    h.caption = krylib::GetSepField(header, 2, QStringLiteral(":"));
    // Read as any reference is, the "@program" word dropped.
    VerbReference ref;
    ReadVerbReference(header, ref);
    h.object = TrimText(ref.object);
    h.verb = ref.verb;
    return h;
}

QString DumpBlock::Text() const
{
    return CommandText::JoinCrLf(lines);
}

QString DumpBlock::Entry() const
{
    return header.object + QLatin1Char(':') + (names.isEmpty() ? header.verb : names);
}

bool DumpBlock::SafeToSend() const
{
    return SafeForm::SafeToSend(header.object, header.verb) && !SafeForm::HasControlChar(names);
}

QStringList SplitRecordingLines(QStringView recording)
{
    QStringList out;
    ForEachLine(recording, [&](QStringView line) { out << line.toString(); });
    return out;
}

QList<DumpBlock> SplitDump(QStringView recording)
{
    QList<DumpBlock> blocks;
    bool inBlock = false;
    QStringList current;
    QString namesObj, names; // from the last names line outside a block
    ForEachLine(recording, [&](QStringView line) {
        if (!inBlock) {
            if (ReadNamesLine(line, namesObj, names))
                return;
            if (!OpensBlock(line))
                return;
            inBlock = true;
            current.clear();
        }
        current << line.toString();
        if (ClosesBlock(line)) {
            DumpBlock b;
            b.header = ReadDumpHeader(current.first());
            b.lines = std::move(current);
            current = QStringList();
            NameBlock(b, namesObj, names);
            names.clear();
            blocks << std::move(b);
            inBlock = false;
        }
    });
    return blocks;
}

bool DumpBlockWatch::Update(QStringView recording)
{
    if (recording.size() < m_pos)
        Reset();
    m_pos = ForEachCompleteLine(recording, m_pos, m_skipLf, [this](QStringView line) {
        if (!m_inBlock)
            m_inBlock = OpensBlock(line);
        else if (ClosesBlock(line))
            m_inBlock = false;
    });
    // The unfinished last line counts as SplitDump would count it now.
    const QStringView partial = recording.mid(m_pos);
    if (partial.isEmpty())
        m_open = m_inBlock;
    else if (m_inBlock)
        m_open = !ClosesBlock(partial);
    else
        m_open = OpensBlock(partial);
    return m_open;
}

void DumpBlockWatch::Reset()
{
    m_pos = 0;
    m_skipLf = false;
    m_inBlock = false;
    m_open = false;
}
