// What a keystroke in a 1,000-line verb costs the GUI thread while its
// problems are checked, and the GUI thread's share of the check itself (the
// rest runs on a worker). Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/bench_codeassist
#include <QKeyEvent>
#include <benchmark/benchmark.h>
#include <ctime>

#include "BenchSupport.h"
#include "EditorDiagnostics.h"
#include "PageControl.h"
#include "SynEdit.h"

namespace {

using namespace bench;

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

QString bigVerb(int lines)
{
    static const char* const body[] = {
        "if (valid(x) && x:is_player())",
        "  x:tell(\"Hello, \", this.name, \"!\");",
        "endif",
        "for item in ({1, 2, 3})",
        "  total = total + item * 25;",
        "endfor",
        "\"a string with an \\\"escaped\\\" quote\";",
        "y = `args[1] ! E_RANGE => 0';",
    };
    QString verb = QStringLiteral("@program #97:big\r\nx = player; total = 0;\r\n");
    for (int i = 0; i < lines; ++i)
        verb += QString::fromLatin1(body[i % std::size(body)]) + QStringLiteral("\r\n");
    return verb + QStringLiteral("return {x, total, y};\r\n.\r\n");
}

void key(QWidget* to, int code, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(to, &press);
    QApplication::sendEvent(to, &release);
}

// Each round: one key typed (and taken back the next round), then the check
// that follows once typing pauses. keystroke_us: the GUI thread's CPU time
// for the key with all it sets off at once; check_gui_us: the GUI thread's
// CPU time from the pause to the marks shown.
void BM_KeystrokeIn1000LineVerb(benchmark::State& state)
{
    auto w = newWindow();
    TTabSheet* page = w->AddTab(QStringLiteral("#97:big"), bigVerb(1000), 1);
    WindowParts(w.get()).pages()->SetActivePage(page);
    TSynEdit* ed = TWorkspace::EditorOf(page);
    TEditorDiagnostics* check = TEditorDiagnostics::Of(ed);
    if (!check) {
        state.SkipWithError("no checks on the tab");
        return;
    }
    // Waits without spinning, so the thread's CPU time is only the work done.
    QEventLoop untilChecked;
    QObject::connect(check, &TEditorDiagnostics::Checked, &untilChecked, &QEventLoop::quit);
    untilChecked.exec();
    ed->setFocus();
    ed->SetCaretXY(1, 500);
    double keystroke = 0, checkGui = 0, worst = 0;
    int round = 0;
    for (auto _ : state) {
        const double t0 = threadCpuSeconds();
        if (round++ % 2 == 0)
            key(ed, Qt::Key_X, QStringLiteral("x"));
        else
            key(ed, Qt::Key_Backspace, QString());
        QCoreApplication::processEvents();
        const double t1 = threadCpuSeconds();
        untilChecked.exec();
        const double t2 = threadCpuSeconds();
        keystroke += t1 - t0;
        checkGui += t2 - t1;
        worst = std::max(worst, t1 - t0);
        state.SetIterationTime(t2 - t0);
    }
    state.counters["keystroke_us"] = keystroke / double(state.iterations()) * 1e6;
    state.counters["keystroke_worst_us"] = worst * 1e6;
    state.counters["check_gui_us"] = checkGui / double(state.iterations()) * 1e6;
    state.counters["problems"] = double(check->Problems().size());
}
BENCHMARK(BM_KeystrokeIn1000LineVerb)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    return bench::RunWindowBenchmarks(argc, argv);
}
