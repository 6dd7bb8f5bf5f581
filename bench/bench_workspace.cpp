// The editor workspace end to end: a big dump into tabs, and the upload of a
// big tab. Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/bench_workspace
#include <QApplication>
#include <QHostAddress>
#include <QCheckBox>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <memory>

#include "BenchSupport.h"
#include "DialogSeam.h"
#include "PageControl.h"
#include "SessionStore.h"
#include "SynEdit.h"
#include "tarnwickUtils.h"
#include "tarnwickmain.h"

namespace {

using namespace bench;

// One verb's code lines, MOO of the usual sort.
QByteArray codeLine(int i)
{
    static const char* const body[] = {
        "  if (valid(x) && x:is_player()) x:tell(\"Hello, \", this.name, \"!\"); endif",
        "  for item in ({1, 2, 3}) total = total + item * 2.5e1; endfor",
        "  while (i < $maxint) i = i + 0x1F; endwhile",
        "  try return #12:foo(args[1..$]); except e (E_PERM) player:tell(e[2]); endtry",
        "  \"a comment string with an \\\"escaped\\\" quote\";",
    };
    return body[i % std::size(body)];
}

// What LambdaCore's @dump prints for an object with `verbs` verbs of
// `lines` lines each (header and "." included), ended by its marker line.
QByteArray bigDump(int verbs, int lines)
{
    QByteArray out = ";;#97.(\"color\") = \"blue\"\r\n;;#97.(\"aliases\") = {\"Widget\"}\r\n\r\n";
    for (int v = 0; v < verbs; ++v) {
        const QByteArray name = "verb" + QByteArray::number(v);
        out += "@args #97:\"" + name + "\" this none this\r\n@program #97:" + name + "\r\n";
        for (int i = 0; i < lines - 2; ++i)
            out += codeLine(i) + "\r\n";
        out += ".\r\n\r\n";
    }
    out += "\"***finished***\r\n";
    return out;
}

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// From the first byte of the dump to the Dump tab and all 300 code tabs, the
// bytes arriving in 4 KiB reads with the event loop running between them.
// With `highlighted`, also until the highlighter has coloured every tab.
void BM_Dump300Verbs(benchmark::State& state)
{
    const bool highlighted = state.range(0) != 0;
    // A server that takes "@dump" and says nothing: the dump comes from the benchmark.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    auto w = newWindow();
    connectTo(*w, server.serverPort());
    while (!w->IsConnected())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const QByteArray dump = bigDump(300, 50);
    size_t heapTotal = 0;
    for (auto _ : state) {
        state.PauseTiming();
        DialogSeam::SetScript([](const DialogRequest&) {
            DialogReply reply{DialogReply::mrOk, {QStringLiteral("#97")}};
            return reply;
        });
        w->Dump(WindowParts(w.get()).dumpAction()); // removes the last round's tabs
        QCoreApplication::processEvents();
        DialogSeam::SetScript([](const DialogRequest&) { return DialogReply{DialogReply::mrCancel, {}}; });
        const size_t before = heapInUse();
        state.ResumeTiming();

        for (qsizetype at = 0; at < dump.size() && w->Decoder().capture; at += 4096) {
            w->ReceivePiece(dump.mid(at, 4096));
            QCoreApplication::processEvents();
        }
        if (highlighted)
            QCoreApplication::processEvents();

        state.PauseTiming();
        if (WindowParts(w.get()).pages()->PageCount() != 2 + 1 + 300) {
            state.SkipWithError("wrong number of tabs");
            break;
        }
        QCoreApplication::processEvents();
        // The heap the whole dump took: terminal text, recording, Dump tab and code tabs.
        heapTotal = heapInUse() - before;
        w->Stream().ClearQueue();
        state.ResumeTiming();
    }
    state.counters["dump_bytes"] = double(dump.size());
    state.counters["heap_total_MiB"] = double(heapTotal) / (1024.0 * 1024.0);
}
BENCHMARK(BM_Dump300Verbs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The memory one code tab of 50 lines holds, highlighted: 300 of them made
// with AddTab, the heap in use before and after.
void BM_CodeTabMemory(benchmark::State& state)
{
    auto w = newWindow();
    QString verb = QStringLiteral("@program #97:v\r\n");
    for (int i = 0; i < 48; ++i)
        verb += QString::fromLatin1(codeLine(i)) + QStringLiteral("\r\n");
    verb += QStringLiteral(".\r\n");
    double perTab = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        for (int i = 0; i < 300; ++i)
            w->AddTab(QStringLiteral("v%1").arg(i), verb, 1);
        QCoreApplication::processEvents();
        perTab = double(heapInUse() - before) / 300.0;
        state.PauseTiming();
        while (WindowParts(w.get()).pages()->PageCount() > 2)
            delete WindowParts(w.get()).pages()->Page(WindowParts(w.get()).pages()->PageCount() - 1);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["heap_per_tab_KiB"] = perTab / 1024.0;
}
BENCHMARK(BM_CodeTabMemory)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Compile of a 10,000-line tab: from the command to the upload handed to a
// connected socket.
void BM_Compile10000Lines(benchmark::State& state)
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QTcpSocket* peer = nullptr;
    qint64 drained = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, [&] { drained += peer->readAll().size(); });
    });
    auto w = newWindow();
    connectTo(*w, server.serverPort());
    while (!w->IsConnected() || !peer)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    QString text = QStringLiteral("@program #12:big\r\n");
    for (int i = 0; i < 9998; ++i)
        text += QString::fromLatin1(codeLine(i)) + QStringLiteral("\r\n");
    text += QStringLiteral(".\r\n");
    TTabSheet* page = w->AddTab(QStringLiteral("#12:big"), text, 1);
    WindowParts(w.get()).pages()->SetActivePage(page);
    QCoreApplication::processEvents();

    qint64 uploaded = 0;
    for (auto _ : state) {
        w->Compile(WindowParts(w.get()).compileAction());
        state.PauseTiming();
        uploaded += w->Stream().SendBuffer().size();
        // Let it all reach the peer before the next round.
        const qint64 target = drained + w->Stream().SendBuffer().size();
        while (drained < target)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        state.ResumeTiming();
    }
    state.counters["upload_bytes"] = double(uploaded) / double(state.iterations());
}
BENCHMARK(BM_Compile10000Lines)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// A session of 300 code tabs of 50 lines (a third of them edited), as a dump
// of a 300-verb object leaves it.
Session bigSession()
{
    Session session;
    session.server = QStringLiteral("127.0.0.1:7777");
    for (int v = 0; v < 300; ++v) {
        SessionTab t;
        t.caption = QStringLiteral("#97:verb%1").arg(v);
        QStringList lines{QStringLiteral("@program #97:verb%1").arg(v)};
        for (int i = 0; i < 48; ++i)
            lines << QString::fromLatin1(codeLine(i));
        lines << QStringLiteral(".");
        t.base = lines.join(QLatin1Char('\n'));
        t.text = v % 3 == 0 ? t.base + QStringLiteral("\nx = 1;") : t.base;
        t.caretLine = 1;
        session.tabs.append(t);
        session.verbs << t.caption;
    }
    session.activeTab = 0;
    return session;
}

// From nothing to a usable window holding a 300-tab session: the window made,
// the session read and every tab created.
void BM_RestoreSession300Tabs(benchmark::State& state)
{
    const QString ini = AppDataFolder() + QStringLiteral("/tarnwick.ini");
    QFile f(ini);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write("[Connection]\nServer=127.0.0.1:7777\n");
    f.close();
    {
        SessionWriter writer;
        writer.Save(SessionFilePath(QStringLiteral("127.0.0.1:7777")), bigSession());
    }
    for (auto _ : state) {
        auto w = std::make_unique<TfrmTarnwickMain>();
        WindowParts(w.get()).queueTimer()->stop();
        w->Stream().ClearDeferred();
        w->show();
        QCoreApplication::processEvents();
        state.PauseTiming();
        if (WindowParts(w.get()).pages()->PageCount() != 302) {
            state.SkipWithError("the session did not come back");
            break;
        }
        w.reset();
        // The window saved the session at its end; keep restoring the same one.
        SessionWriter writer;
        writer.Save(SessionFilePath(QStringLiteral("127.0.0.1:7777")), bigSession());
        writer.Flush();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RestoreSession300Tabs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// What a save of that session costs the GUI thread: the snapshot of every tab
// handed to the writer (the writing itself is the writer's thread's).
void BM_SaveSession300TabsOnTheGuiThread(benchmark::State& state)
{
    auto w = newWindow();
    const Session session = bigSession();
    for (const SessionTab& t : session.tabs)
        w->AddTab(t.caption, t.text + QLatin1Char('\n'), 1);
    QCoreApplication::processEvents();
    for (auto _ : state)
        w->SaveSession();
}
BENCHMARK(BM_SaveSession300TabsOnTheGuiThread)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::RunWindowBenchmarks(argc, argv);
}
