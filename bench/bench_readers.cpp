// The text pieces on the sizes the window meets at worst: the upload of a
// 10,000-line tab, the split of a dump of 300 verbs of 50 lines (about
// 15,000 lines), the watch read once a second on a growing recording, and
// verb list inserts.
#include "DumpSplitter.h"
#include "UploadBuilder.h"
#include "VerbList.h"

#include <benchmark/benchmark.h>

namespace {

QStringList Tab(int codeLines)
{
    QStringList tab;
    tab.reserve(codeLines + 2);
    tab << QStringLiteral("@program #151:widget");
    for (int i = 0; i < codeLines; ++i) {
        if (i % 500 == 7)
            tab << QStringLiteral(".5;"); // now and then a line that needs the dot
        else
            tab << QStringLiteral("  x = player:tell(\"line %1 of the verb, caf\u00e9\") + {1, 2, 3}[i];").arg(i);
    }
    tab << QStringLiteral(".");
    return tab;
}

void BM_UploadOf10000Lines(benchmark::State& state)
{
    const QStringList tab = Tab(10000);
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray upload = UploadBuilder::Build(tab);
        bytes = upload.size();
        benchmark::DoNotOptimize(upload.constData());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_UploadOf10000Lines)->Unit(benchmark::kMillisecond);

void BM_UploadFromText10000Lines(benchmark::State& state)
{
    const QString text = Tab(10000).join(QLatin1Char('\n'));
    for (auto _ : state) {
        const QByteArray upload = UploadBuilder::BuildFromText(text);
        benchmark::DoNotOptimize(upload.constData());
    }
}
BENCHMARK(BM_UploadFromText10000Lines)->Unit(benchmark::kMillisecond);

// What @dump prints for an object with `verbs` verbs of `lines` code lines.
QString DumpRecording(int verbs, int lines)
{
    QString out;
    out += QStringLiteral(";;#151.(\"color\") = \"blue\"\r\n;;#151.(\"size\") = 3\r\n\r\n");
    for (int v = 0; v < verbs; ++v) {
        out += QStringLiteral("@args #151:\"verb%1\" this none this\r\n@program #151:verb%1\r\n").arg(v);
        for (int l = 0; l < lines; ++l)
            out += QStringLiteral("  if (this.location == player)  player:tell(\"line %1\"); endif\r\n").arg(l);
        out += QStringLiteral(".\r\n\r\n");
    }
    out += QStringLiteral("\"***finished***");
    return out;
}

void BM_SplitDump300Verbs(benchmark::State& state)
{
    const QString recording = DumpRecording(300, 50);
    qsizetype blocks = 0;
    for (auto _ : state) {
        const QList<DumpBlock> b = SplitDump(recording);
        blocks = b.size();
        benchmark::DoNotOptimize(b.constData());
    }
    state.counters["blocks"] = double(blocks);
    state.counters["chars"] = double(recording.size());
}
BENCHMARK(BM_SplitDump300Verbs)->Unit(benchmark::kMillisecond);

// The quiet-end check once a second while a dump of ~1 MB arrives: each
// call reads only what came since the last one.
void BM_WatchOneSecondOfGrowth(benchmark::State& state)
{
    const QString recording = DumpRecording(300, 50);
    const qsizetype step = recording.size() / 60; // a minute-long dump
    for (auto _ : state) {
        DumpBlockWatch watch;
        for (qsizetype n = step; n < recording.size(); n += step)
            benchmark::DoNotOptimize(watch.Update(QStringView(recording).left(n)));
        benchmark::DoNotOptimize(watch.Update(recording));
    }
}
BENCHMARK(BM_WatchOneSecondOfGrowth)->Unit(benchmark::kMillisecond);

void BM_VerbListAdd5000(benchmark::State& state)
{
    QStringList entries;
    for (int i = 0; i < 5000; ++i)
        entries << QStringLiteral("#%1:verb_%2").arg(i % 250).arg((i * 7919) % 5000);
    for (auto _ : state) {
        VerbList list;
        for (const QString& e : entries)
            list.Add(e);
        benchmark::DoNotOptimize(list.size());
    }
}
BENCHMARK(BM_VerbListAdd5000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
