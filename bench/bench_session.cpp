// The session file at its worst plausible size: 300 open code tabs of 50
// lines each (a third of them modified, so they carry their base text too),
// 2,000 verbs, 250 names and 500 history lines. What matters is the time the
// GUI thread spends in Save; the writing happens in the writer's thread and
// the load happens once, at start-up.
#include "SessionStore.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

Session BigSession()
{
    Session s;
    s.server = QStringLiteral("moo.example.org:7777");
    for (int t = 0; t < 300; ++t) {
        SessionTab tab;
        tab.caption = QStringLiteral("#%1:verb_%2").arg(100 + t % 250).arg(t);
        QStringList lines;
        for (int i = 0; i < 50; ++i)
            lines << QStringLiteral("  if (valid(x) && x:is_player()) x:tell(\"Hello, \", this.name, \"! %1\"); endif")
                         .arg(i);
        tab.text = lines.join(QLatin1Char('\n'));
        tab.base = t % 3 == 0 ? lines.mid(1).join(QLatin1Char('\n')) : tab.text;
        tab.test = QStringLiteral("test %1").arg(t);
        tab.caretLine = t % 50;
        s.tabs.append(tab);
    }
    s.activeTab = 150;
    for (int i = 0; i < 2000; ++i)
        s.verbs << QStringLiteral("#%1:verb_%2").arg(100 + i % 250).arg(i);
    for (int i = 0; i < 250; ++i)
        s.names << QStringLiteral("#%1=generic object %1").arg(100 + i);
    for (int i = 0; i < 500; ++i)
        s.history << QStringLiteral("say command number %1").arg(i);
    return s;
}

// The caller's time with the writer idle: the hand-over alone.
void BM_SaveOnCallingThread(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.json"));
    const Session s = BigSession();
    SessionWriter writer;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        writer.Save(path, s);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        writer.Flush();
    }
}
// Each iteration also waits for its write, which the manual time leaves out.
BENCHMARK(BM_SaveOnCallingThread)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(300);

// The caller's time while a write runs: the session waits, replacing the one
// waiting before it.
void BM_SaveWhileWriting(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.json"));
    const Session s = BigSession();
    SessionWriter writer;
    for (auto _ : state)
        writer.Save(path, s);
    writer.Flush();
}
BENCHMARK(BM_SaveWhileWriting)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The worker's share: serialising alone, then serialising, writing and
// syncing a whole file (Save to Flush with the writer idle).
void BM_SessionToText(benchmark::State& state)
{
    const Session s = BigSession();
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray text = SessionToText(s);
        size = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    state.counters["KB"] = double(size) / 1024;
}
BENCHMARK(BM_SessionToText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveAndFlush(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.json"));
    const Session s = BigSession();
    SessionWriter writer;
    for (auto _ : state) {
        writer.Save(path, s);
        writer.Flush();
    }
}
BENCHMARK(BM_SaveAndFlush)->Unit(benchmark::kMillisecond)->UseRealTime();

// The restore at start-up: reading and checking the file.
void BM_LoadSession(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.json"));
    {
        SessionWriter writer;
        writer.Save(path, BigSession());
    }
    for (auto _ : state) {
        const std::optional<Session> s = LoadSession(path);
        if (!s || s->tabs.size() != 300)
            state.SkipWithError("the session did not load");
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_LoadSession)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
