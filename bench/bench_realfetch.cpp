// A 6,001-line verb fetched from a real MOO server: by a raw socket sending the
// program's own fetch command and reading its one-line answer, and by the
// window, to its tab holding every line. A dump of an object of 300 verbs of
// 50 lines each, by a raw socket to its last line and by the window from the
// dump dialog's answer to its 300 tabs; then switching between those tabs. Needs TARNWICK_MOO_SERVER=127.0.0.1:PORT
// (a fresh server of ../shared/moo-server); without it, it says so and skips.
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <benchmark/benchmark.h>

#include <QRandomGenerator>
#include <sys/resource.h>

#include "BenchSupport.h"
#include "DialogSeam.h"
#include "IniFile.h"
#include "PageControl.h"
#include "SynEdit.h"
#include "VerbFetch.h"
#include "Workspace.h"

namespace {

using namespace bench;

quint16 ServerPort()
{
    const QString address = qEnvironmentVariable("TARNWICK_MOO_SERVER");
    if (!address.startsWith(QLatin1String("127.0.0.1:")))
        return 0;
    return quint16(address.mid(10).toUInt());
}

// A raw connection, logged in as the wizard.
class Raw {
public:
    explicit Raw(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(5000);
        Send("connect Wizard");
        ReadUntil("There is new news");
    }
    ~Raw()
    {
        Send("@quit");
        socket.waitForDisconnected(5000);
    }
    void Send(const QByteArray& line)
    {
        socket.write(line + '\n');
        socket.waitForBytesWritten(5000);
    }
    // Everything up to the end of the line that holds text.
    QByteArray ReadUntil(const QByteArray& text)
    {
        QByteArray got;
        for (;;) {
            const qsizetype at = got.indexOf(text);
            if (at >= 0 && got.indexOf('\n', at) >= 0)
                return got;
            if (!socket.waitForReadyRead(15000))
                return got;
            got += socket.readAll();
        }
    }

private:
    QTcpSocket socket;
};

QString g_widget;

bool MakeHugeVerb(quint16 port)
{
    if (!g_widget.isEmpty())
        return true;
    Raw raw(port);
    raw.Send("@create $thing named Bench");
    const QByteArray made = raw.ReadUntil("with object number");
    const qsizetype at = made.indexOf("object number #");
    if (at < 0)
        return false;
    g_widget = QString::fromLatin1(made.mid(at + 14, made.indexOf(' ', at + 14) - at - 14));
    raw.Send("@verb " + g_widget.toLatin1() + ":huge this none this");
    raw.ReadUntil("Verb added");
    raw.Send(";;c = {\"x = 0;\"}; for i in [1..5999] c = {@c, \"x = x + 1;\"}; endfor c = {@c, \"return x;\"}; "
             "return set_verb_code(" + g_widget.toLatin1() + ", \"huge\", c);");
    raw.ReadUntil("=> {}");
    return true;
}

// The program's own fetch command of the verb, by a raw socket, to its one-line answer.
void RawFetch(benchmark::State& state, const QString& verb, bool (*make)(quint16))
{
    const quint16 port = ServerPort();
    if (!port || !make(port)) {
        state.SkipWithError("no server: set TARNWICK_MOO_SERVER=127.0.0.1:PORT");
        return;
    }
    Raw raw(port);
    int n = 0;
    for (auto _ : state) {
        const QString token = QStringLiteral("tw-raw-%1").arg(++n);
        raw.Send(VerbFetch::Command(g_widget, verb, token).toLatin1());
        const QByteArray reply = raw.ReadUntil("\"" + token.toLatin1() + "\"");
        state.counters["reply_bytes"] = double(reply.size());
    }
}

void BM_RawSocketFetch6001Lines(benchmark::State& state)
{
    RawFetch(state, QStringLiteral("huge"), MakeHugeVerb);
}
BENCHMARK(BM_RawSocketFetch6001Lines)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_WindowFetch6001Lines(benchmark::State& state)
{
    const quint16 port = ServerPort();
    if (!port || !MakeHugeVerb(port)) {
        state.SkipWithError("no server: set TARNWICK_MOO_SERVER=127.0.0.1:PORT");
        return;
    }
    auto w = newWindow();
    w->Settings()->WriteString(QStringLiteral("Connection"), QStringLiteral("Login"), QStringLiteral("connect Wizard"));
    connectTo(*w, port);
    while (!w->IsConnected())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    w->QueueTick(); // the login
    QElapsedTimer wait;
    wait.start();
    while (!w->Decoder().lastline.startsWith(QLatin1String("There is new news")) && wait.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    TPageControl* pages = WindowParts(w.get()).pages();
    const QString caption = g_widget + QStringLiteral(":huge");
    for (auto _ : state) {
        state.PauseTiming();
        while (pages->PageCount() > 2)
            delete pages->Page(2);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        w->FindVerb(g_widget, QStringLiteral("huge"), 0);
        TSynEdit* ed = nullptr;
        while (!(ed = w->FindVerbEditor(g_widget, QStringLiteral("huge"))) || ed->LineCount() != 6003) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            if (wait.elapsed() > 600000) {
                state.SkipWithError("no tab");
                return;
            }
        }
    }
    w->QueueCommand(QStringLiteral("@quit"));
    w->QueueTick();
}
BENCHMARK(BM_WindowFetch6001Lines)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// F5 on a tab of a 10,000-line verb in step with the server: from the key to
// the upload handed to the socket is one look at the server's copy (a round
// trip, measured alone by BM_RawSocketFetch10000Lines) and our own reading and
// comparing of it.
bool MakeBigVerb(quint16 port)
{
    static bool made = false;
    if (made)
        return true;
    if (!MakeHugeVerb(port))
        return false;
    Raw raw(port);
    raw.Send("@verb " + g_widget.toLatin1() + ":big this none this");
    raw.ReadUntil("Verb added");
    // In two evaluations: one would run out of ticks.
    for (const char* range : {"1..5000", "5001..10000"}) {
        raw.Send(";;c = verb_code(" + g_widget.toLatin1() + ", \"big\"); for i in [" + range
                 + "] c = {@c, \"x = x + \" + tostr(i) + \";\"}; endfor return set_verb_code(" + g_widget.toLatin1()
                 + ", \"big\", c);");
        if (!raw.ReadUntil("=> {}").contains("=> {}"))
            return false;
    }
    made = true;
    return true;
}

void BM_RawSocketFetch10000Lines(benchmark::State& state)
{
    RawFetch(state, QStringLiteral("big"), MakeBigVerb);
}
BENCHMARK(BM_RawSocketFetch10000Lines)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

std::unique_ptr<TfrmTarnwickMain> loggedInWindow(quint16 port);
double processCpuMs();

// A logged-in window with the 10,000-line verb fetched into its tab.
std::unique_ptr<TfrmTarnwickMain> windowWithBigVerbOpen(quint16 port)
{
    auto w = loggedInWindow(port);
    w->show();
    w->FindVerb(g_widget, QStringLiteral("big"), 0);
    TPageControl* pages = WindowParts(w.get()).pages();
    QElapsedTimer wait;
    wait.start();
    while (pages->PageCount() < 3 && wait.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return w;
}

void BM_CheckBeforeF5_10000Lines(benchmark::State& state)
{
    const quint16 port = ServerPort();
    if (!port || !MakeBigVerb(port)) {
        state.SkipWithError("no server: set TARNWICK_MOO_SERVER=127.0.0.1:PORT");
        return;
    }
    auto w = windowWithBigVerbOpen(port);
    const auto settled = [&] { return w->Router().OwedFetches() == 0 && w->Router().OwedVerdicts() == 0; };
    double cpuMs = 0;
    for (auto _ : state) {
        const double cpuBefore = processCpuMs();
        WindowParts(w.get()).compileAction()->trigger();
        // The upload leaves with the answer: its verdict is owed from then on.
        while (w->Router().OwedVerdicts() == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        cpuMs = processCpuMs() - cpuBefore;
        state.PauseTiming();
        while (!settled())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["cpu_ms_last"] = cpuMs;
    w->QueueCommand(QStringLiteral("@quit"));
    w->QueueTick();
}
BENCHMARK(BM_CheckBeforeF5_10000Lines)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The same, with the server's copy changed since the tab's base (one line):
// from the key to the question on screen, its two diffs made.
void BM_CheckBeforeF5FindsAChange_10000Lines(benchmark::State& state)
{
    const quint16 port = ServerPort();
    if (!port || !MakeBigVerb(port)) {
        state.SkipWithError("no server: set TARNWICK_MOO_SERVER=127.0.0.1:PORT");
        return;
    }
    auto w = windowWithBigVerbOpen(port);
    TPageControl* pages = WindowParts(w.get()).pages();
    TTabSheet* page = pages->Page(2);
    QStringList base = TWorkspace::ServerCodeOf(page);
    base[5000] = QStringLiteral("x = 0;"); // as if the tab had been fetched before a colleague's change
    bool asked = false;
    qsizetype diffChars = 0;
    DialogSeam::SetScript([&](const DialogRequest& r) {
        asked = true;
        diffChars = r.values.join(QString()).size();
        return DialogReply{DialogReply::mrCancel, {}};
    });
    double cpuMs = 0;
    for (auto _ : state) {
        TWorkspace::SetServerCode(page, base);
        asked = false;
        const double cpuBefore = processCpuMs();
        WindowParts(w.get()).compileAction()->trigger();
        while (!asked)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        cpuMs = processCpuMs() - cpuBefore;
    }
    state.counters["cpu_ms_last"] = cpuMs;
    state.counters["diff_chars"] = double(diffChars);
    DialogSeam::SetScript([](const DialogRequest&) { return DialogReply{DialogReply::mrCancel, {}}; });
    w->QueueCommand(QStringLiteral("@quit"));
    w->QueueTick();
}
BENCHMARK(BM_CheckBeforeF5FindsAChange_10000Lines)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

QString g_dumped;

double processCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// An object of 300 verbs of 50 lines each, made in evaluations small enough for the tick limit.
bool MakeDumpObject(quint16 port)
{
    if (!g_dumped.isEmpty())
        return true;
    Raw raw(port);
    raw.Send("@create $thing named Dumped");
    const QByteArray made = raw.ReadUntil("with object number");
    const qsizetype at = made.indexOf("object number #");
    if (at < 0)
        return false;
    const QByteArray obj = made.mid(at + 14, made.indexOf(' ', at + 14) - at - 14);
    for (int from = 1; from <= 300; from += 20) {
        raw.Send(";;o = " + obj + "; for i in [" + QByteArray::number(from) + ".." + QByteArray::number(from + 19)
                 + "] add_verb(o, {player, \"rxd\", \"v\" + tostr(i)}, {\"this\", \"none\", \"this\"}); "
                   "c = {}; for j in [1..50] c = {@c, \"x = x + \" + tostr(j) + \";\"}; endfor "
                   "set_verb_code(o, \"v\" + tostr(i), c); endfor return \"made" + QByteArray::number(from) + "\";");
        if (!raw.ReadUntil("=> \"made" + QByteArray::number(from) + "\"").contains("=> \"made"))
            return false;
    }
    // Without a lag sample LambdaCore pauses a long dump for seconds at a time,
    // the same for any client; with one, the wall time measures the reading.
    raw.Send(";$login.last_lag_sample = time()");
    raw.ReadUntil("=> ");
    raw.Send(";$login:sample_lag()");
    raw.ReadUntil("=> ");
    g_dumped = QString::fromLatin1(obj);
    return true;
}

void BM_RawSocketDump300Verbs(benchmark::State& state)
{
    const quint16 port = ServerPort();
    if (!port || !MakeDumpObject(port)) {
        state.SkipWithError("no server: set TARNWICK_MOO_SERVER=127.0.0.1:PORT");
        return;
    }
    Raw raw(port);
    for (auto _ : state) {
        raw.Send("@dump " + g_dumped.toLatin1());
        const QByteArray reply = raw.ReadUntil("\"***finished***");
        state.counters["dump_lines"] = double(reply.count('\n'));
    }
}
BENCHMARK(BM_RawSocketDump300Verbs)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// A window logged in as the wizard.
std::unique_ptr<TfrmTarnwickMain> loggedInWindow(quint16 port)
{
    auto w = newWindow();
    w->Settings()->WriteString(QStringLiteral("Connection"), QStringLiteral("Login"), QStringLiteral("connect Wizard"));
    connectTo(*w, port);
    while (!w->IsConnected())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    w->QueueTick(); // the login
    QElapsedTimer wait;
    wait.start();
    while (!w->Decoder().lastline.startsWith(QLatin1String("There is new news")) && wait.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return w;
}

// From the dump dialog's answer to the Dump tab and 300 code tabs, everything
// received written to the terminal.
void BM_WindowDump300Verbs(benchmark::State& state)
{
    const quint16 port = ServerPort();
    if (!port || !MakeDumpObject(port)) {
        state.SkipWithError("no server: set TARNWICK_MOO_SERVER=127.0.0.1:PORT");
        return;
    }
    auto w = loggedInWindow(port);
    w->show();
    TPageControl* pages = WindowParts(w.get()).pages();
    // A lagged server pauses the dump for seconds, the same for any client:
    // the CPU the window spent is the measure of our own cost.
    double cpuMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        while (pages->PageCount() > 2)
            delete pages->Page(2);
        QCoreApplication::processEvents();
        DialogSeam::SetScript([](const DialogRequest&) { return DialogReply{DialogReply::mrOk, {g_dumped}}; });
        const double cpuBefore = processCpuMs();
        state.ResumeTiming();
        w->Dump(WindowParts(w.get()).dumpAction());
        QElapsedTimer wait;
        wait.start();
        while (w->Decoder().capture || pages->PageCount() < 2 + 1 + 300) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            if (wait.elapsed() > 120000) {
                state.SkipWithError("the dump did not end");
                return;
            }
        }
        WindowParts(w.get()).terminal()->WriteNow();
        QCoreApplication::processEvents();
        cpuMs = processCpuMs() - cpuBefore;
    }
    state.counters["cpu_ms_last"] = cpuMs;
    DialogSeam::SetScript([](const DialogRequest&) { return DialogReply{DialogReply::mrCancel, {}}; });
    w->QueueCommand(QStringLiteral("@quit"));
    w->QueueTick();
}
BENCHMARK(BM_WindowDump300Verbs)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// After such a dump: one switch to a random tab of the 300, painted. The first
// visit to a tab builds its editor, so each round is a mix of first and later visits.
void BM_SwitchAmong300DumpedTabs(benchmark::State& state)
{
    const quint16 port = ServerPort();
    if (!port || !MakeDumpObject(port)) {
        state.SkipWithError("no server: set TARNWICK_MOO_SERVER=127.0.0.1:PORT");
        return;
    }
    auto w = loggedInWindow(port);
    w->resize(1100, 760);
    w->show();
    TPageControl* pages = WindowParts(w.get()).pages();
    DialogSeam::SetScript([](const DialogRequest&) { return DialogReply{DialogReply::mrOk, {g_dumped}}; });
    w->Dump(WindowParts(w.get()).dumpAction());
    while (w->Decoder().capture || pages->PageCount() < 2 + 1 + 300)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    DialogSeam::SetScript([](const DialogRequest&) { return DialogReply{DialogReply::mrCancel, {}}; });
    QCoreApplication::processEvents();
    QRandomGenerator pick(7);
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        pages->SetActivePage(pages->Page(3 + int(pick.bounded(300))));
        w->repaint(); // painted now, not at the next frame
        worst = std::max(worst, double(t.nsecsElapsed()) / 1e6);
    }
    state.counters["worst_ms"] = worst;
    w->QueueCommand(QStringLiteral("@quit"));
    w->QueueTick();
}
BENCHMARK(BM_SwitchAmong300DumpedTabs)->Unit(benchmark::kMillisecond)->Iterations(600)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::RunWindowBenchmarks(argc, argv);
}
