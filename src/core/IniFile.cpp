#include "IniFile.h"

#include "SafeWrite.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <optional>

EIniFileException::EIniFileException(const QString& message, const QString& reason)
    : std::runtime_error(message.toStdString()), m_message(message), m_reason(reason)
{
}

QString EIniFileException::Message() const { return m_message; }

QString EIniFileException::Reason() const { return m_reason; }

namespace {

enum class Kind { Garbage, Header, Key };

// One line of the file as byte offsets into its raw content, so a write can
// keep every line it does not change byte for byte.
struct Line {
    qsizetype start = 0;      // first byte of the text
    qsizetype textEnd = 0;    // one past the text: before CR LF, LF or a final CR
    qsizetype end = 0;        // one past the line's terminator
    qsizetype valueStart = 0; // key lines: first byte after the "="
    Kind kind = Kind::Garbage;
    QString name;             // header: the section; key line: the key
};

QList<Line> SplitLines(const QByteArray& raw)
{
    QList<Line> lines;
    // A UTF-8 byte order mark (Windows editors write one) is not part of the
    // first line, but stays in the file.
    qsizetype pos = raw.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (pos < raw.size()) {
        Line line;
        line.start = pos;
        const qsizetype nl = raw.indexOf('\n', pos);
        line.end = nl < 0 ? raw.size() : nl + 1;
        line.textEnd = nl < 0 ? raw.size() : nl;
        if (line.textEnd > pos && raw[line.textEnd - 1] == '\r')
            --line.textEnd;
        const QByteArrayView text(raw.constData() + line.start, line.textEnd - line.start);
        const qsizetype eq = text.indexOf('=');
        if (eq >= 0) {
            line.kind = Kind::Key;
            line.name = QString::fromUtf8(text.first(eq));
            line.valueStart = line.start + eq + 1;
        } else if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
            line.kind = Kind::Header;
            line.name = QString::fromUtf8(text.sliced(1, text.size() - 2));
        }
        lines.append(line);
        pos = line.end;
    }
    return lines;
}

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// A line break inside a name or value would start a new line; "=" in a key or
// section name would move the key/value split or turn a header into a key line.
QString CleanName(QString s)
{
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QLatin1Char('='), QLatin1Char('_'));
    return s;
}

QString CleanValue(QString s)
{
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

// Indices of the key's lines in every section of that name, first first.
QList<qsizetype> FindKeyLines(const QList<Line>& lines, const QString& section, const QString& key)
{
    QList<qsizetype> found;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        if (l.kind == Kind::Header)
            inSection = SameName(l.name, section);
        else if (l.kind == Kind::Key && inSection && SameName(l.name, key))
            found.append(i);
    }
    return found;
}

std::optional<qsizetype> FindHeader(const QList<Line>& lines, const QString& section)
{
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].kind == Kind::Header && SameName(lines[i].name, section))
            return i;
    return std::nullopt;
}

// New lines follow the file's own line ends.
QByteArray LineEnd(const QByteArray& raw)
{
    const qsizetype nl = raw.indexOf('\n');
    return nl > 0 && raw[nl - 1] == '\r' ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
}

// The terminator that completes an unterminated last line: a final CR is
// already half of a CR LF.
QByteArray CompleteLastLine(const QByteArray& raw, const QByteArray& eol)
{
    if (raw.isEmpty() || raw.endsWith('\n'))
        return {};
    return raw.endsWith('\r') ? QByteArrayLiteral("\n") : eol;
}

} // namespace

IniFile::IniFile(const QString& fileName) : m_fileName(QFileInfo(fileName).absoluteFilePath()) {}

QString IniFile::FileName() const { return m_fileName; }

namespace {

// The file as it is now; empty when it is missing or cannot be read.
QByteArray ReadAll(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// For a write: the current content, or nothing when there is no file yet. A
// file that exists but cannot be read must not be replaced by a fresh one.
QByteArray ReadForWrite(const QString& fileName)
{
    QFile f(fileName);
    if (!f.exists())
        return {};
    if (!f.open(QIODevice::ReadOnly))
        throw EIniFileException(QStringLiteral("Unable to write to ") + fileName,
                                QStringLiteral("Unable to read %1: %2").arg(fileName, f.errorString()));
    return f.readAll();
}

void Save(const QString& fileName, const QByteArray& content)
{
    QString error;
    if (!SafeWrite::WriteFile(fileName, content, SafeWrite::KeepRights, &error))
        throw EIniFileException(QStringLiteral("Unable to write to ") + fileName, error);
}

} // namespace

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const QByteArray raw = ReadAll(m_fileName);
    const QList<Line> lines = SplitLines(raw);
    const QList<qsizetype> found = FindKeyLines(lines, CleanName(section), CleanName(key));
    if (found.isEmpty())
        return def;
    const Line& l = lines[found.first()];
    QString value = QString::fromUtf8(raw.constData() + l.valueStart, l.textEnd - l.valueStart);
    if (value.size() > kMaxValueLength) {
        value.truncate(kMaxValueLength);
        if (value.back().isHighSurrogate()) // never leave half a character
            value.chop(1);
    }
    return value;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    const QString sec = CleanName(section);
    const QString k = CleanName(key);
    QByteArray raw = ReadForWrite(m_fileName);
    const QList<Line> lines = SplitLines(raw);
    const QByteArray eol = LineEnd(raw);
    const QByteArray valueBytes = CleanValue(value).toUtf8();

    const QList<qsizetype> found = FindKeyLines(lines, sec, k);
    if (!found.isEmpty()) {
        // Only the value changes; the key keeps its spelling, the line its end.
        const Line& l = lines[found.first()];
        raw.replace(l.valueStart, l.textEnd - l.valueStart, valueBytes);
    } else if (const auto header = FindHeader(lines, sec)) {
        // After the section's last key line, or right after its header.
        qsizetype after = *header;
        for (qsizetype i = *header + 1; i < lines.size() && lines[i].kind != Kind::Header; ++i)
            if (lines[i].kind == Kind::Key)
                after = i;
        const Line& l = lines[after];
        QByteArray insert;
        if (l.end == raw.size())
            insert += CompleteLastLine(raw, eol);
        insert += k.toUtf8() + '=' + valueBytes + eol;
        raw.insert(l.end, insert);
    } else {
        raw += CompleteLastLine(raw, eol);
        raw += '[' + sec.toUtf8() + ']' + eol + k.toUtf8() + '=' + valueBytes + eol;
    }
    Save(m_fileName, raw);
}

void IniFile::DeleteKey(const QString& section, const QString& key)
{
    QByteArray raw = ReadAll(m_fileName);
    const QList<Line> lines = SplitLines(raw);
    const QList<qsizetype> found = FindKeyLines(lines, CleanName(section), CleanName(key));
    if (found.isEmpty())
        return;
    // Back to front, so earlier offsets stay valid.
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        const Line& l = lines[*it];
        raw.remove(l.start, l.end - l.start);
    }
    Save(m_fileName, raw);
}

bool IniFile::ValueExists(const QString& section, const QString& key) const
{
    return !FindKeyLines(SplitLines(ReadAll(m_fileName)), CleanName(section), CleanName(key)).isEmpty();
}

bool IniFile::SectionExists(const QString& section) const
{
    return FindHeader(SplitLines(ReadAll(m_fileName)), CleanName(section)).has_value();
}
