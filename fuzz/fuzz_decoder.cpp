// Arbitrary bytes through the stream decoder. The first input byte picks the
// piece size (low 7 bits) and whether a capture runs from the start (high bit).
#include "StreamDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// ESC or the telnet command byte 255 must never reach text, lines or captures after decoding.
bool holdsCommandBytes(const QString& s)
{
    return s.contains(QChar(27)) || s.contains(QChar(255));
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Every decoder callback is checked here; the sink also steers capture through `dec`, which must
// be set before the first Feed.
class FuzzSink : public DecoderSink {
public:
    StreamDecoder* dec = nullptr;

    void SendTelnet(const QByteArray& reply) override
    {
        // A telnet reply is always three bytes: 255, then a code from 251 to 254.
        check(reply.size() == 3);
        check(uchar(reply.at(0)) == 255);
        check(uchar(reply.at(1)) >= 251 && uchar(reply.at(1)) <= 254);
    }
    void AddDebug(const QString& msg) override { check(!msg.isEmpty()); }
    void FlushText(const QString& pending) override
    {
        check(!pending.isEmpty());
        check(!holdsCommandBytes(pending));
    }
    void ProcessEscape(QChar cmd, const QStringList& escparams) override
    {
        check(cmd.isLetter() && cmd.unicode() < 128);
        check(!escparams.isEmpty());
    }
    void ExamineLine(const QString& line) override
    {
        check(!holdsCommandBytes(line));
        check(!line.contains(QChar(10)));
        check(line.isEmpty() || line.back().unicode() > 32);
        // A line ending in '#' starts a capture with an empty list, so capture paths run from
        // input alone.
        if (line.endsWith(u'#')) {
            dec->capture = true;
            dec->captureList.clear();
        }
    }
    void ProcessDump() override
    {
        check(!holdsCommandBytes(dec->captureList));
        dec->capture = false;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Pieces are 1 to 128 bytes: a first byte of 0x85 gives a step of 6 with capture on from the
    // start.
    const size_t step = (data[0] & 0x7F) + 1;
    FuzzSink sink;
    StreamDecoder dec(sink);
    sink.dec = &dec;
    dec.capture = (data[0] & 0x80) != 0;
    ++data;
    --size;

    qint64 now = 0;
    for (size_t pos = 0; pos < size; pos += step) {
        const size_t len = size - pos < step ? size - pos : step;
        dec.Feed(reinterpret_cast<const char*>(data + pos), qsizetype(len), ++now);
        dec.Flush();
        // Flush after each piece must leave no pending text behind.
        check(dec.currenttext.isEmpty());
        check(!holdsCommandBytes(dec.thisline));
        check(!holdsCommandBytes(dec.lastline));
    }
    check(!dec.thisline.contains(QChar(10)));
    return 0;
}
