// What the checked write path costs: the window's last save at close
// (SaveNow: serialise, write, sync the file, rename, sync the folder) for a
// usual and a worst plausible session, and one settings write, which runs on
// the GUI thread. The syncs dominate; on a laptop's SSD they are the figure to
// watch.
#include "IniFile.h"
#include "SessionStore.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

Session SessionOf(int tabs)
{
    Session s;
    s.server = QStringLiteral("moo.example.org:7777");
    for (int t = 0; t < tabs; ++t) {
        SessionTab tab;
        tab.caption = QStringLiteral("#%1:verb_%2").arg(100 + t % 250).arg(t);
        QStringList lines;
        for (int i = 0; i < 50; ++i)
            lines << QStringLiteral("  if (valid(x) && x:is_player()) x:tell(\"Hello, \", this.name, \"! %1\"); endif")
                         .arg(i);
        tab.text = lines.join(QLatin1Char('\n'));
        tab.base = t % 3 == 0 ? lines.mid(1).join(QLatin1Char('\n')) : tab.text;
        s.tabs.append(tab);
    }
    for (int i = 0; i < 2000; ++i)
        s.verbs << QStringLiteral("#%1:verb_%2").arg(100 + i % 250).arg(i);
    return s;
}

// Argument: the number of open tabs (5: a usual day, 300: the worst plausible).
void BM_SaveNow(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sessions/session.json"));
    const Session s = SessionOf(int(state.range(0)));
    SessionWriter writer;
    for (auto _ : state) {
        QString error;
        if (!writer.SaveNow(path, s, &error))
            state.SkipWithError(error.toUtf8().constData());
    }
    state.counters["KB"] = double(SessionToText(s).size()) / 1024;
}
BENCHMARK(BM_SaveNow)->Arg(5)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SettingsWrite(benchmark::State& state)
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("tarnwick.ini")));
    int n = 0;
    for (auto _ : state)
        ini.WriteString(QStringLiteral("Settings"), QStringLiteral("LastDump"), QString::number(++n));
}
BENCHMARK(BM_SettingsWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
