#pragma once
// The real server transcripts of tests/data/moo as conversations: the lines
// the decoder delivers from NAME.raw (through the real StreamDecoder), in
// order with the commands of the client, as NAME.note.txt interleaves them.
// Shared by the reader tests; header only.
#include "StreamDecoder.h"
#include "TestPaths.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace transcript {

inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return f.readAll();
}

inline QByteArray Raw(const QString& name) { return ReadFile(FixturePath(name + QStringLiteral(".raw"))); }

// Printable and unambiguous, one text per line: a backslash doubled,
// anything outside printable ASCII as \xNN (or \uNNNN).
inline QString Show(const QString& s)
{
    QString out;
    for (QChar ch : s) {
        const char16_t u = ch.unicode();
        if (u == u'\\') {
            out += QStringLiteral("\\\\");
        } else if (u >= 32 && u < 127) {
            out += ch;
        } else {
            char buf[16];
            std::snprintf(buf, sizeof buf, u < 256 ? "\\x%02X" : "\\u%04X", unsigned(u));
            out += QLatin1String(buf);
        }
    }
    return out;
}

// Records what the decoder hands over; onLine sees each line as it comes.
class LineSink : public DecoderSink {
public:
    QStringList lines;
    std::function<void(const QString&)> onLine;
    std::function<void()> onDump;
    void SendTelnet(const QByteArray&) override {}
    void AddDebug(const QString&) override {}
    void FlushText(const QString&) override {}
    void ProcessEscape(QChar, const QStringList&) override {}
    void ExamineLine(const QString& line) override
    {
        lines << line;
        if (onLine)
            onLine(line);
    }
    void ProcessDump() override
    {
        if (onDump)
            onDump();
    }
};

// The lines of NAME.raw as the window's examiners receive them: at each LF,
// without trailing characters of code 32 or less.
inline QStringList Lines(const QString& name)
{
    LineSink sink;
    StreamDecoder dec(sink);
    dec.Feed(Raw(name), 0);
    return sink.lines;
}

// The note's escaped text back to bytes (\xNN and \\).
inline QByteArray Unescape(const QString& escaped)
{
    QByteArray out;
    const QByteArray in = escaped.toLatin1();
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 1 < in.size() && in[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
            out += char(in.mid(i + 2, 2).toInt(nullptr, 16));
            i += 3;
        } else {
            out += in[i];
        }
    }
    return out;
}

struct Event {
    bool sent = false;
    QString text;     // a command (without its LF), or a received line
    int lineIndex = -1; // received: index into Lines(name)
};

// The conversation of NAME: commands and received lines in the order they
// happened. Every received line of the note is checked against NAME.raw.
inline QList<Event> Conversation(const QString& name)
{
    const QStringList lines = Lines(name);
    const QList<QByteArray> note = ReadFile(FixturePath(name + QStringLiteral(".note.txt"))).split('\n');
    QList<Event> events;
    int received = 0;
    for (const QByteArray& noteLine : note) {
        if (noteLine.startsWith(">> ")) {
            QByteArray bytes = Unescape(QString::fromLatin1(noteLine.mid(3)));
            QList<QByteArray> commands = bytes.split('\n');
            if (!commands.isEmpty() && commands.last().isEmpty())
                commands.removeLast();
            for (const QByteArray& c : commands)
                events << Event{true, QString::fromLatin1(c), -1};
        } else if (noteLine.startsWith("<< ") && noteLine.endsWith("\\x0a")) {
            if (received >= lines.size()) {
                ADD_FAILURE() << name.toStdString() << ": the note has more lines than the raw file";
                break;
            }
            QByteArray bytes = Unescape(QString::fromLatin1(noteLine.mid(3)));
            while (!bytes.isEmpty() && uchar(bytes.back()) <= 32)
                bytes.chop(1);
            EXPECT_EQ(QString::fromLatin1(bytes).toStdString(), lines.at(received).toStdString())
                << name.toStdString() << " line " << received;
            events << Event{false, lines.at(received), received};
            ++received;
        }
    }
    EXPECT_EQ(received, lines.size()) << name.toStdString() << ": note and raw file disagree";
    return events;
}

// A text file compared with an expected file under tests/data/expected, or
// written there when TARNWICK_REGENERATE=1 (review every regenerated file
// against its transcript before committing it).
inline void ExpectGolden(const QString& file, const QString& actual)
{
    const QString path = TestDataPath(QStringLiteral("expected/") + file);
    if (qEnvironmentVariableIntValue("TARNWICK_REGENERATE") == 1) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        f.write(actual.toUtf8());
        return;
    }
    const QString expected = QString::fromUtf8(ReadFile(path));
    EXPECT_EQ(expected.toStdString(), actual.toStdString()) << "golden file " << path.toStdString()
                                                             << " (TARNWICK_REGENERATE=1 rewrites it)";
}

} // namespace transcript
