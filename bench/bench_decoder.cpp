// The stream decoder alone over 16 MiB of server output: text lines with SGR
// sequences and now and then a telnet command, fed in 4 KiB pieces as a
// socket delivers them.
#include "StreamDecoder.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// What the window does at rest: the examiner looks only at lines starting with
// "#" (traceback lines), and the pane append is left out.
class RestingSink : public DecoderSink {
public:
    qint64 hashLines = 0;
    qint64 escapes = 0;
    qint64 replies = 0;

    void SendTelnet(const QByteArray&) override { ++replies; }
    void AddDebug(const QString&) override {}
    void FlushText(const QString&) override {}
    void ProcessEscape(QChar, const QStringList&) override { ++escapes; }
    void ExamineLine(const QString& line) override
    {
        if (line.startsWith(u'#'))
            ++hashLines;
    }
    void ProcessDump() override {}
};

QByteArray mixedStream(qsizetype size)
{
    std::mt19937 rng(12345);
    static const char* const words[] = {"You",     "say,",   "the",    "player:tell(\"hello\");", "#97:failer,",
                                        "line",    "3:",     "Range",  "error",                   "endif",
                                        "caf\xe9", "object", "=>",     "{\"g*et\",",              "***",
                                        "The",     "First",  "Room",   "this",                    "none"};
    QByteArray out;
    out.reserve(size + 256);
    qint64 line = 0;
    while (out.size() < size) {
        ++line;
        if (line % 7 == 0)
            out.append("#97:failer, line 3:  Range error");
        if (line % 4 == 0)
            out.append("\x1b[1;31m");
        const int count = 3 + int(rng() % 12);
        for (int w = 0; w < count; ++w) {
            out.append(words[rng() % (sizeof words / sizeof *words)]);
            out.append(' ');
        }
        if (line % 4 == 0)
            out.append("\x1b[0m");
        if (line % 50 == 0)
            out.append("\xff\xfd\x18"); // IAC DO TERMINAL-TYPE
        if (line % 64 == 0)
            out.append("\xff\xf1"); // IAC NOP
        out.append("\r\n");
    }
    out.truncate(size);
    return out;
}

void BM_DecoderFeed(benchmark::State& state)
{
    const qsizetype total = 16 * 1024 * 1024;
    const qsizetype pieceSize = 4096;
    const QByteArray stream = mixedStream(total);
    RestingSink sink;
    StreamDecoder dec(sink);
    qint64 now = 0;
    for (auto _ : state) {
        for (qsizetype pos = 0; pos < total; pos += pieceSize) {
            dec.Feed(stream.constData() + pos, std::min(pieceSize, total - pos), ++now);
            dec.Flush();
        }
    }
    benchmark::DoNotOptimize(sink.hashLines);
    state.SetBytesProcessed(state.iterations() * total);
    state.counters["lines#"] = benchmark::Counter(double(sink.hashLines) / state.iterations());
    state.counters["escapes"] = benchmark::Counter(double(sink.escapes) / state.iterations());
    state.counters["replies"] = benchmark::Counter(double(sink.replies) / state.iterations());
}
BENCHMARK(BM_DecoderFeed)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
