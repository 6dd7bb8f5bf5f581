#include "DumpSplitter.h"

#include "CommandText.h"
#include "SafeForm.h"
#include "TextTrim.h"
#include "krylib.h"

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
    QString rest = header;
    krylib::Parse(rest); // the "@program" word
    h.object = TrimText(krylib::ParseSepField(rest, QStringLiteral(":")));
    h.verb = krylib::Parse(rest);
    return h;
}

QString DumpBlock::Text() const
{
    return CommandText::JoinCrLf(lines);
}

QString DumpBlock::Entry() const { return header.object + QLatin1Char(':') + header.verb; }

bool DumpBlock::SafeToSend() const { return SafeForm::SafeToSend(header.object, header.verb); }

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
    ForEachLine(recording, [&](QStringView line) {
        if (!inBlock) {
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
