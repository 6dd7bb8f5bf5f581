#include "StreamDecoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

bool holdsCommandBytes(const QString& s)
{
    return s.contains(QChar(27)) || s.contains(QChar(255));
}

// Checks every call as it comes; lines and text are kept for the final checks.
class CheckingSink : public DecoderSink {
public:
    StreamDecoder* dec = nullptr;
    QStringList lines;
    QString flushed;
    std::vector<QByteArray> replies;
    QStringList debug;
    int badLines = 0;
    int badText = 0;
    int badReplies = 0;
    int emptyFlushes = 0;
    int dumps = 0;

    void SendTelnet(const QByteArray& reply) override
    {
        replies.push_back(reply);
        if (reply.size() != 3 || uchar(reply.at(0)) != 255 || uchar(reply.at(1)) < 251)
            ++badReplies;
    }
    void AddDebug(const QString& msg) override { debug.append(msg); }
    void FlushText(const QString& pending) override
    {
        if (pending.isEmpty())
            ++emptyFlushes;
        if (holdsCommandBytes(pending))
            ++badText;
        flushed += pending;
    }
    void ProcessEscape(QChar, const QStringList&) override {}
    void ExamineLine(const QString& line) override
    {
        if (holdsCommandBytes(line) || line.contains(QChar(10)))
            ++badLines;
        if (!line.isEmpty() && line.back().unicode() <= 32)
            ++badLines;
        lines.append(line);
        // now and then a capture starts, as a dump request would make it
        if (line.endsWith(u'#'))
            dec->capture = true;
    }
    void ProcessDump() override
    {
        ++dumps;
        if (holdsCommandBytes(dec->captureList))
            ++badText;
        dec->capture = false;
        dec->captureList.clear();
    }
};

QByteArray randomBytes(std::mt19937& rng, qsizetype size)
{
    QByteArray out(size, '\0');
    std::uniform_int_distribution<int> any(0, 255);
    // Half the blocks are uniform; the other half favour the bytes that open
    // and close commands and sequences, so that every state is visited often.
    static const char favoured[] = "\xff\xff\xfb\xfc\xfd\xfe\x1b\x1b[[;;0123456789mJh\n\n\r #*finishedFINISHED";
    std::uniform_int_distribution<int> pick(0, int(sizeof favoured) - 2);
    qsizetype i = 0;
    while (i < size) {
        const bool biased = rng() % 2 == 0;
        const qsizetype block = std::min<qsizetype>(size - i, 1 + rng() % 4096);
        for (qsizetype k = 0; k < block; ++k)
            out[i + k] = biased ? favoured[pick(rng)] : char(any(rng));
        if (biased && block > 20 && rng() % 4 == 0)
            out.replace(i + block / 2, 14, "***FiniShed***"); // ends a capture, if one runs
        i += block;
    }
    return out;
}

TEST(DecoderRandom, ArbitraryBytesKeepInvariantsAndTheDecoderKeepsWorking)
{
    std::mt19937 rng(4711);
    CheckingSink sink;
    StreamDecoder dec(sink);
    sink.dec = &dec;

    const QByteArray input = randomBytes(rng, 4 * 1024 * 1024);
    qint64 now = 0;
    for (qsizetype pos = 0; pos < input.size();) {
        const qsizetype len = std::min<qsizetype>(input.size() - pos, 1 + rng() % 1500);
        dec.Feed(input.constData() + pos, len, ++now);
        dec.Flush();
        pos += len;
        ASSERT_FALSE(holdsCommandBytes(dec.thisline));
        ASSERT_TRUE(dec.currenttext.isEmpty());
    }
    EXPECT_EQ(sink.badLines, 0);
    EXPECT_EQ(sink.badText, 0);
    EXPECT_EQ(sink.badReplies, 0);
    EXPECT_EQ(sink.emptyFlushes, 0);
    EXPECT_GT(sink.lines.size(), 1000);
    EXPECT_GT(sink.replies.size(), 100u);
    EXPECT_GT(sink.dumps, 10);
    EXPECT_FALSE(holdsCommandBytes(dec.captureList));

    // The flushed text, cut at its line feeds, gives exactly the delivered lines.
    QStringList fromText = sink.flushed.split(u'\n');
    const QString tail = fromText.takeLast();
    EXPECT_EQ(tail, dec.thisline);
    ASSERT_EQ(fromText.size(), sink.lines.size());
    for (qsizetype i = 0; i < fromText.size(); ++i) {
        QString expected = fromText.at(i);
        while (!expected.isEmpty() && expected.back().unicode() <= 32)
            expected.chop(1);
        ASSERT_EQ(expected, sink.lines.at(i)) << "line " << i;
    }

    // Close whatever is open: a telnet command takes one more byte, a
    // sequence ends at a letter. Then the decoder must still answer and deliver.
    while (dec.isIAT)
        dec.Feed(QByteArray("x"), ++now);
    while (dec.isEsc)
        dec.Feed(QByteArray("m"), ++now);
    dec.capture = false;
    dec.Feed(QByteArray("\n"), ++now);
    sink.replies.clear();
    sink.debug.clear();
    sink.lines.clear();
    dec.Feed(QByteArray("\xff\xfd\x18hello\r\n"), ++now);
    dec.Flush();
    ASSERT_EQ(sink.replies.size(), 1u);
    EXPECT_EQ(sink.replies.front(), QByteArray("\xff\xfb\x18"));
    EXPECT_EQ(sink.debug, QStringList{QStringLiteral("DO Terminal Type")});
    EXPECT_EQ(sink.lines, QStringList{QStringLiteral("hello")});
    EXPECT_EQ(dec.lastdata, now);
}

} // namespace
