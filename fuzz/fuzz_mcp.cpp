// Arbitrary lines through the MCP session and the local edit reader, as the
// window would feed both. Besides surviving ASan and UBSan, properties that
// hold for any input are checked: the key shows up only in the lines to
// send, nothing read exceeds its bounds, and what would go out to the
// server never holds a line break of its own.
#include "LocalEdit.h"
#include "Mcp.h"
#include "SafeForm.h"
#include "UploadBuilder.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>

namespace {

// Short, so the fuzzer finds it (the seeds use it too).
const QString kKey = QStringLiteral("K1");

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

bool HasLineBreak(const QString& s) { return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n')); }

void CheckNoKey(const QString& text) { Check(!text.contains(kKey, Qt::CaseInsensitive)); }

// Byte 0 picks the encoding (bit 0: one byte per character as received text
// is read, or raw UTF-16 code units) and bit 1 a new connection half-way.
QString Text(const uint8_t* data, size_t size)
{
    if (size == 0)
        return QString();
    if (data[0] & 1) {
        QByteArray copy(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)); // aligned
        return QString(reinterpret_cast<const QChar*>(copy.constData()), copy.size() / 2);
    }
    return QString::fromLatin1(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
}

void CheckEdit(const LocalEdit& e)
{
    Check(e.lines.size() <= LocalEditReader::kMaxLines);
    Check(e.uploadSafe == e.refusal.isEmpty());
    if (e.uploadSafe) {
        Check(!SafeForm::HasControlChar(e.upload));
        Check(LocalEditing::UploadRefusal(e.upload).isEmpty());
    }
    if (const auto verb = LocalEditing::VerbOf(e)) {
        Check(SafeForm::IsObjectNumber(verb->first) && !verb->second.isEmpty());
        Check(LocalEditing::AnswerOf(e) == LocalEditing::Answer::Compile);
    }
    QString why;
    const QStringList lines = LocalEditing::UploadLines(e, e.lines, &why);
    Check(lines.isEmpty() != why.isEmpty());
    if (!lines.isEmpty()) {
        Check(lines.size() == e.lines.size() + 2 && lines.first() == e.upload && lines.last() == QLatin1String("."));
        for (const QString& l : lines)
            Check(!HasLineBreak(l));
        // the same bytes as a tab holding the edit, sent as a compile is
        Check(LocalEditing::UploadBytes(e, e.lines) == UploadBuilder::Build(LocalEditing::TabLines(e)));
    }
}

void CheckMcp(McpSession& mcp, const QString& line)
{
    const McpEvent ev = mcp.Feed(line);
    switch (ev.kind) {
    case McpEvent::Kind::Ordinary:
        Check(ev.text == line || (line.startsWith(QLatin1String("#$\"")) && ev.text == line.mid(3)));
        break;
    case McpEvent::Kind::Swallowed:
        Check(line.startsWith(QLatin1String("#$#")));
        break;
    case McpEvent::Kind::Send:
        Check(line.startsWith(QLatin1String("#$#"), Qt::CaseInsensitive) && mcp.Active());
        for (const QString& l : ev.lines)
            Check(l.contains(kKey) && !HasLineBreak(l));
        break;
    case McpEvent::Kind::Edit: {
        Check(mcp.CanEdit());
        Check(ev.edit.lines.size() <= McpSession::kMaxValueLines);
        const QStringList set = mcp.SetMessage(ev.edit.reference, ev.edit.type, ev.edit.lines);
        if (!set.isEmpty()) {
            Check(set.size() == ev.edit.lines.size() + 2 && set.first().contains(kKey));
            for (const QString& l : set)
                Check(!HasLineBreak(l));
        }
        break;
    }
    case McpEvent::Kind::Dropped:
        Check(!ev.text.isEmpty());
        CheckNoKey(ev.text);
        break;
    }
    const QString out = mcp.QuoteOutgoing(line);
    if (mcp.Active() && line.startsWith(QLatin1String("#$#")))
        Check(out == QLatin1String("#$\"") + line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = Text(data, size);
    const bool reconnect = size > 0 && (data[0] & 2);

    QStringList lines;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        qsizetype end = raw.size();
        while (end > 0 && raw.at(end - 1).unicode() <= 32)
            --end;
        lines << raw.left(end);
    }

    McpSession mcp([] { return kKey; });
    LocalEditReader reader;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (reconnect && i == lines.size() / 2) {
            if (const std::optional<LocalEdit> e = reader.ConnectionLost()) {
                Check(!e->complete);
                CheckEdit(*e);
            }
            for (const QString& why : mcp.ConnectionLost())
                CheckNoKey(why);
            Check(!mcp.Active());
        }
        // The local edit reader first: a text it takes is no one else's.
        switch (reader.Feed(line)) {
        case LocalEditReader::Result::NotMine:
            CheckMcp(mcp, line);
            break;
        case LocalEditReader::Result::Taken:
            Check(reader.Reading() || LocalEditing::ReadHeader(line).has_value());
            break;
        case LocalEditReader::Result::Finished: {
            const LocalEdit e = reader.TakeEdit();
            Check(e.complete == (line == QLatin1String(".")));
            CheckEdit(e);
            break;
        }
        }
    }
    for (const QString& why : mcp.ConnectionLost())
        CheckNoKey(why);
    if (const std::optional<LocalEdit> e = reader.ConnectionLost())
        CheckEdit(*e);
    return 0;
}
