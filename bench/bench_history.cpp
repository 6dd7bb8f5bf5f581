// The verb history: what recording costs the GUI thread (the hand-over alone),
// what the worker then spends on the commit, a whole dump recorded at once
// (target: at most 300 ms for 300 verbs of 50 lines), and reading the
// versions of a verb that has 1,000 of them (target: at most 100 ms), before
// and after the history packed its objects in a quiet moment.
#include "VerbHistory.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <vector>

namespace {

const QString kObj = QStringLiteral("#97");

// A verb's code; one line carries the variant, so each variant is a new version.
QStringList Code(int verb, int lines, int variant)
{
    QStringList code;
    code.reserve(lines);
    for (int i = 0; i < lines; ++i)
        code << QStringLiteral("  if (valid(x) && x:is_player()) x:tell(\"Hello, \", this.name, \"! %1 %2 %3\"); endif")
                    .arg(verb)
                    .arg(i)
                    .arg(i == variant % lines ? variant : 0);
    return code;
}

QList<VerbText> Dump(int verbs, int lines, int variant)
{
    QList<VerbText> dump;
    dump.reserve(verbs);
    for (int v = 0; v < verbs; ++v)
        dump.append(VerbText{kObj, QStringLiteral("verb_%1").arg(v), Code(v, lines, variant)});
    return dump;
}

qsizetype LooseObjects(const QString& repoDir)
{
    qsizetype n = 0;
    const QDir objects(repoDir + QStringLiteral("/.git/objects"));
    for (const QString& sub : objects.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (sub.size() == 2)
            n += QDir(objects.filePath(sub)).entryList(QDir::Files).size();
    return n;
}

// The caller's time for one 10,000-line verb, with the worker idle. On a
// busy machine a few calls wait for the CPU, so the median is given too.
void BM_RecordOnCallingThread(benchmark::State& state)
{
    QTemporaryDir dir;
    VerbHistory history(dir.filePath(QStringLiteral("history")));
    int variant = 0;
    QList<VerbText> verb{VerbText{kObj, QStringLiteral("big"), Code(0, 10000, variant)}};
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        history.Record(HistoryKind::Programmed, verb, QStringLiteral("Wizard"), 1000 + variant);
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(t);
        times.push_back(t);
        history.Flush();
        verb[0].code = Code(0, 10000, ++variant);
    }
    std::sort(times.begin(), times.end());
    state.counters["median_us"] = times[times.size() / 2] * 1e6;
    state.counters["p90_us"] = times[times.size() * 9 / 10] * 1e6;
}
// Each iteration also waits for its commit, which the manual time leaves out.
BENCHMARK(BM_RecordOnCallingThread)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(100);

// The worker's time to commit a changed 10,000-line verb: Record to Flush.
void BM_RecordAndFlushBigVerb(benchmark::State& state)
{
    QTemporaryDir dir;
    VerbHistory history(dir.filePath(QStringLiteral("history")));
    int variant = 0;
    QList<VerbText> verb{VerbText{kObj, QStringLiteral("big"), Code(0, 10000, variant)}};
    for (auto _ : state) {
        history.Record(HistoryKind::Fetched, verb, QStringLiteral("Wizard"), 1000 + variant);
        history.Flush();
        state.PauseTiming();
        verb[0].code = Code(0, 10000, ++variant);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RecordAndFlushBigVerb)->Unit(benchmark::kMillisecond)->UseRealTime();

// A dump of 300 verbs of 50 lines into a new history: every file is new.
void BM_DumpIntoNewHistory(benchmark::State& state)
{
    const QList<VerbText> dump = Dump(300, 50, 0);
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        auto history = std::make_unique<VerbHistory>(dir->filePath(QStringLiteral("history")));
        state.ResumeTiming();
        history->Record(HistoryKind::Dumped, dump, QStringLiteral("Wizard"), 1000);
        history->Flush();
        state.PauseTiming();
        history.reset();
        dir.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DumpIntoNewHistory)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same dump again with every verb changed, and with none changed.
void BM_DumpAgain(benchmark::State& state)
{
    const bool changed = state.range(0) != 0;
    QTemporaryDir dir;
    VerbHistory history(dir.filePath(QStringLiteral("history")));
    int variant = 0;
    history.Record(HistoryKind::Dumped, Dump(300, 50, variant), QStringLiteral("Wizard"), 1000);
    history.Flush();
    for (auto _ : state) {
        state.PauseTiming();
        const QList<VerbText> dump = Dump(300, 50, changed ? ++variant : 0);
        state.ResumeTiming();
        history.Record(HistoryKind::Dumped, dump, QStringLiteral("Wizard"), 1000 + variant);
        history.Flush();
    }
}
BENCHMARK(BM_DumpAgain)->ArgName("changed")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two diffs the question after a changed server copy shows, for a
// 10,000-line verb with a few lines changed on each side, and the merge.
void BM_DiffsOfTenThousandLines(benchmark::State& state)
{
    const QStringList base = Code(0, 10000, 0);
    QStringList server = base;
    QStringList tab = base;
    server[1200] = QStringLiteral("return 1;");
    tab[8000] = QStringLiteral("return 2;");
    const auto text = [](const QStringList& code) { return code.join(QLatin1Char('\n')) + QLatin1Char('\n'); };
    const QString b = text(base), sv = text(server), t = text(tab);
    qsizetype size = 0;
    for (auto _ : state) {
        if (state.range(0) == 0) {
            size = GitText::Diff(b, sv, QStringLiteral("base"), QStringLiteral("server")).size()
                + GitText::Diff(b, t, QStringLiteral("base"), QStringLiteral("tab")).size();
        } else {
            size = GitText::Merge(b, t, sv, QStringLiteral("tab"), QStringLiteral("server")).text.size();
        }
        benchmark::DoNotOptimize(size);
    }
}
BENCHMARK(BM_DiffsOfTenThousandLines)->ArgName("merge")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The versions of a verb compiled 1,000 times, beside 299 others of its
// object: straight after the writes (every object a file of its own), and
// once the history had the quiet moment it packs in.
void BM_VersionsOfAThousand(benchmark::State& state)
{
    QTemporaryDir dir;
    VerbHistory history(dir.filePath(QStringLiteral("history")));
    history.Record(HistoryKind::Dumped, Dump(300, 50, 0), QStringLiteral("Wizard"), 1000);
    for (int i = 1; i < 1000; ++i)
        history.Record(HistoryKind::Programmed, {VerbText{kObj, QStringLiteral("verb_7"), Code(7, 50, i)}},
                       QStringLiteral("Wizard"), 1000 + i);
    history.Flush();
    if (state.range(0)) {
        for (int i = 0; i < 1200 && LooseObjects(history.Dir()) > 0; ++i)
            QThread::msleep(50);
        if (LooseObjects(history.Dir()) > 0)
            state.SkipWithError("the history was not packed");
        history.Flush(); // the pack's last tidying up is not the reader's time
    }
    state.counters["loose"] = double(LooseObjects(history.Dir()));
    for (auto _ : state) {
        const QList<HistoryVersion> versions = history.Versions(kObj, QStringLiteral("verb_7"));
        if (versions.size() != 1000)
            state.SkipWithError("not every version was read");
        benchmark::DoNotOptimize(versions.constData());
    }
}
BENCHMARK(BM_VersionsOfAThousand)->ArgName("packed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
