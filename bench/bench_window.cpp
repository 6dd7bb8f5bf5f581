// The window end to end: server output into the terminal pane, and big code tabs.
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/bench_window
// (or on a display: QT_QPA_PLATFORM=xcb DISPLAY=... build/bench/bench_window).
//
// TerminalEndToEnd: 32 MiB of coloured output through ReceivePiece in 4 KiB pieces.
// The Window* benchmarks take the bytes from a loopback server through the
// window's own socket, as from a real server:
//   WindowLongLineToRest: one line of N MiB, from connecting until the program is
//     at rest again (100 ms with under 2 % of a core), the caret elsewhere.
//   WindowRestWithCaret: CPU share over 3 s of nothing arriving once an 8 MiB
//     line is in, after a click into the pane (Arg 0) or with the line selected
//     by a triple click (Arg 1).
//   WindowMemory: heap and resident growth per received byte for 64 MiB of
//     ordinary coloured lines, every line still in the pane.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <memory>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "BenchSupport.h"
#include "DialogSeam.h"
#include "IniFile.h"
#include "MooSyntaxHighlighter.h"
#include "PageControl.h"
#include "SynEdit.h"
#include "TerminalPane.h"
#include "tarnwickmain.h"

namespace {

using namespace bench;

constexpr qsizetype kMiB = 1024 * 1024;

void feed(TfrmTarnwickMain& w, const QByteArray& data, qsizetype piece)
{
    for (qsizetype at = 0; at < data.size(); at += piece) {
        w.ReceivePiece(data.mid(at, piece));
        // A real read returns to the event loop: the pane may repaint between pieces.
        QCoreApplication::processEvents();
    }
    // Whatever is still queued for the pane is part of the cost.
    WindowParts(&w).terminal()->WriteNow();
    QCoreApplication::processEvents();
}

// 32 MiB of coloured output through the decoder into the pane, in 4 KiB pieces.
void BM_TerminalEndToEnd(benchmark::State& state)
{
    const QByteArray data = colouredOutput(32 * kMiB, int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto w = newWindow();
        state.ResumeTiming();
        feed(*w, data, 4096);
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_TerminalEndToEnd)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Appending 1 MiB to a pane that already holds N MiB: the cost must not grow with N.
void BM_AppendToFullPane(benchmark::State& state)
{
    const QByteArray chunk = colouredOutput(kMiB, 0);
    auto w = newWindow();
    const qsizetype preload = state.range(0) * kMiB;
    {
        // Fill quickly past the decoder; the pane holds the same lines.
        const QString lines = QString::fromLatin1(colouredOutput(kMiB)).remove(QChar(27));
        for (qsizetype done = 0; done < preload; done += kMiB)
            WindowParts(w.get()).terminal()->Append(lines, OutputStyle());
        WindowParts(w.get()).terminal()->WriteNow();
        QCoreApplication::processEvents();
    }
    for (auto _ : state)
        feed(*w, chunk, 4096);
    state.SetBytesProcessed(state.iterations() * chunk.size());
    state.counters["pane_MiB"] = double(WindowParts(w.get()).terminal()->Text().Size()) / kMiB;
}
BENCHMARK(BM_AppendToFullPane)->Arg(0)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Runs the event loop until 100 ms pass with under 2 % of a core used.
void untilAtRest()
{
    while (idle(100) > 0.002)
        ;
}

// A server on the loopback interface that sends its bytes, then a line the
// bench waits for, to the first client, and keeps the connection open
// until the client goes.
class LoopbackServer {
public:
    static constexpr const char* kLastLine = "end of the bench";

    explicit LoopbackServer(QByteArray bytes)
        : data(std::move(bytes))
    {
        // On a line of its own, whether the bytes end with a line break or not.
        data += "\r\n" + QByteArray(kLastLine) + "\r\n";
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            std::abort();
        port = ntohs(a.sin_port);
        sender = std::thread([this] {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                return;
            client = fd;
            sendAll(fd, data);
            char sink[4096];
            while (::recv(fd, sink, sizeof sink, 0) > 0)
                ;
        });
    }
    ~LoopbackServer()
    {
        ::shutdown(listener, SHUT_RDWR);
        if (client >= 0)
            ::shutdown(client, SHUT_RDWR);
        sender.join();
        if (client >= 0)
            ::close(client);
        ::close(listener);
    }
    QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(port); }

private:
    QByteArray data;
    int listener = -1;
    std::atomic<int> client{-1};
    quint16 port = 0;
    std::thread sender;
};

// Connects the window to the server and runs the event loop until the last line is in the pane.
void receiveAll(TfrmTarnwickMain& w, const LoopbackServer& server)
{
    w.Settings()->WriteString(QStringLiteral("Connection"), QStringLiteral("Server"), server.Address());
    w.ConnectWithSettings();
    const TerminalText& text = WindowParts(&w).terminal()->Text();
    auto done = [&] {
        const qint64 n = text.LineCount();
        return n >= 2 && text.LineLength(n - 2) == qint64(qstrlen(LoopbackServer::kLastLine)) &&
               text.Line(n - 2) == QLatin1String(LoopbackServer::kLastLine);
    };
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Mouse clicks at a point of the pane, each a press and a release.
void clickPane(TfrmTarnwickMain& w, QPoint pt, int clicks)
{
    QWidget* view = WindowParts(&w).terminal()->viewport();
    WindowParts(&w).terminal()->setFocus();
    for (int i = 0; i < clicks; ++i) {
        const ulong t = 1000 + ulong(i) * 100;
        const QEvent::Type press = i == 1 ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress;
        QMouseEvent down(press, pt, view->mapToGlobal(pt), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        down.setTimestamp(t);
        QMouseEvent up(QEvent::MouseButtonRelease, pt, view->mapToGlobal(pt), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        up.setTimestamp(t + 10);
        QApplication::sendEvent(view, &down);
        QApplication::sendEvent(view, &up);
    }
    QCoreApplication::processEvents();
}

void BM_WindowLongLineToRest(benchmark::State& state)
{
    const QByteArray data = longLine(state.range(0) * kMiB);
    for (auto _ : state) {
        auto w = newWindow();
        LoopbackServer server(data);
        untilAtRest();
        QElapsedTimer clock;
        clock.start();
        receiveAll(*w, server);
        const qint64 fed = clock.elapsed();
        // Whatever still runs once the bytes are in counts; the quiet 100 ms that end it do not.
        untilAtRest();
        const double toRest = double(clock.elapsed() - 100) / 1000.0;
        state.SetIterationTime(toRest);
        state.counters["fed_s"] = double(fed) / 1000.0;
        state.counters["to_rest_s"] = toRest;
        w.reset();
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_WindowLongLineToRest)->Arg(8)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_WindowRestWithCaret(benchmark::State& state)
{
    const QByteArray data = longLine(8 * kMiB);
    for (auto _ : state) {
        auto w = newWindow();
        LoopbackServer server(data);
        receiveAll(*w, server);
        untilAtRest();
        // Into the long line, near its end: the rows in view.
        const TerminalText& text = WindowParts(w.get()).terminal()->Text();
        const QPoint pt = WindowParts(w.get()).terminal()->CellRect({0, text.LineLength(0) - 10}).center();
        clickPane(*w, pt, state.range(0) ? 3 : 1);
        idle(500); // the clicks' own work
        const double cpu = idle(3000);
        state.SetIterationTime(3.0);
        state.counters["rest_cpu_pct"] = cpu / 3.0 * 100.0;
        state.counters["selected_MiB"] = double(WindowParts(w.get()).terminal()->SelectedText().size()) / kMiB;
        w.reset();
    }
}
BENCHMARK(BM_WindowRestWithCaret)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_WindowMemory(benchmark::State& state)
{
    const QByteArray data = colouredOutput(64 * kMiB, 0);
    for (auto _ : state) {
        auto w = newWindow();
        untilAtRest();
        malloc_trim(0);
        const size_t heap0 = heapBytes(), rss0 = residentBytes();
        QElapsedTimer clock;
        clock.start();
        {
            LoopbackServer server(data);
            receiveAll(*w, server);
            untilAtRest();
            state.SetIterationTime(double(clock.elapsed()) / 1000.0);
            WindowParts(w.get()).client()->abort();
        }
        malloc_trim(0);
        state.counters["heap_per_byte"] = double(heapBytes() - heap0) / double(data.size());
        state.counters["rss_per_byte"] = double(residentBytes() - rss0) / double(data.size());
        state.counters["store_per_byte"] = double(WindowParts(w.get()).terminal()->Text().MemoryBytes()) / double(data.size());
        state.counters["lines"] = double(WindowParts(w.get()).terminal()->Text().LineCount());
        w.reset();
    }
}
BENCHMARK(BM_WindowMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

QString bigVerb(int lines)
{
    static const char* const body[] = {
        "  if (valid(x) && x:is_player()) x:tell(\"Hello, \", this.name, \"!\"); endif",
        "  for item in ({1, 2, 3}) total = total + item * 2.5e1; endfor",
        "  while (i < $maxint) i = i + 0x1F; endwhile",
        "  try return #12:foo(args[1..$]); except e (E_PERM) player:tell(e[2]); endtry",
        "  \"a comment string with an \\\"escaped\\\" quote\";",
    };
    QString text = QStringLiteral("@program #12:big\r\n");
    for (int i = 0; i < lines; ++i)
        text += QString::fromLatin1(body[i % std::size(body)]) + QStringLiteral("\r\n");
    text += QStringLiteral(".\r\n");
    return text;
}

// A 20,000-line code tab: created, highlighted whole and painted once.
void BM_AddTab20000Lines(benchmark::State& state)
{
    auto w = newWindow();
    const QString text = bigVerb(20000);
    for (auto _ : state) {
        TTabSheet* page = w->AddTab(QStringLiteral("#12:big"), text, 1);
        WindowParts(w.get()).pages()->SetActivePage(page);
        QCoreApplication::processEvents(); // the highlighter's pass over the whole document
        auto* ed = qobject_cast<TSynEdit*>(TWorkspace::FindByType(page, QStringLiteral("TSynEdit")));
        ed->viewport()->repaint();
        state.PauseTiming();
        delete page;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddTab20000Lines)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Typing one character into that tab: how long, and how many lines are highlighted again.
void BM_TypeIntoBigTab(benchmark::State& state)
{
    auto w = newWindow();
    TTabSheet* page = w->AddTab(QStringLiteral("#12:big"), bigVerb(20000), 1);
    WindowParts(w.get()).pages()->SetActivePage(page);
    QCoreApplication::processEvents();
    auto* ed = qobject_cast<TSynEdit*>(TWorkspace::FindByType(page, QStringLiteral("TSynEdit")));
    ed->SetCaretXY(3, 10000);
    auto* adapter = ed->document()->findChild<MooSyntaxHighlighter*>();
    const qint64 before = adapter->HighlightedBlocks();
    for (auto _ : state) {
        QTextCursor c = ed->textCursor();
        c.insertText(QStringLiteral("x"));
        QCoreApplication::processEvents();
    }
    // Typing inside one line re-highlights that line only.
    state.counters["lines_rehighlighted_per_key"] =
        double(adapter->HighlightedBlocks() - before) / double(state.iterations());
}
BENCHMARK(BM_TypeIntoBigTab)->Unit(benchmark::kMicrosecond)->Iterations(200)->UseRealTime();

// One more history entry when the pane already holds N: the cost must not grow with N.
void BM_AddHistory(benchmark::State& state)
{
    auto w = newWindow();
    QString preload;
    for (int i = 0; i < state.range(0); ++i)
        preload += QStringLiteral("say line %1\n").arg(i);
    WindowParts(w.get()).historyPane()->setPlainText(preload);
    QCoreApplication::processEvents();
    for (auto _ : state)
        w->AddHistory(QStringLiteral("look"));
}
BENCHMARK(BM_AddHistory)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond)->Iterations(500)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::RunWindowBenchmarks(argc, argv);
}
