// The terminal pane under long lines and long sessions, the pane of our own
// (Pane) beside the text-document pane it replaced (PlainTextEdit, written as the
// window used to write it). Server bytes go through the stream decoder and the
// output style, as in the window. bench_window measures the same through the window.
//
//   QT_QPA_PLATFORM=offscreen build-rel/bench/bench_terminalpane [--benchmark_filter=Pane/]
//
// Flood: throughput of 32 MiB of coloured output (Arg 0: MUD-like, 4: dense
// escapes) in 4 KiB pieces with the event loop run between them, as bench_window
// feeds the window. FloodSocket: the same bytes from a sender thread over a
// loopback connection, read as the window reads its socket (a slower reader gets
// bigger pieces, as from a real server). The benchmarks below read a socket too.
// LongLineToRest: one line of N MiB, from its first byte until the program is at
// rest again (idle over 100 ms), with the caret elsewhere.
// RestWithCaret: CPU share over 3 s of nothing arriving, with the caret in a pane
// that holds an N MiB line.
// Memory: heap and resident growth per received byte for 64 MiB of ordinary coloured lines.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "BenchSupport.h"
#include "OutputStyle.h"
#include "StreamDecoder.h"
#include "TerminalPane.h"

namespace {

using namespace bench;

constexpr qsizetype kMiB = 1024 * 1024;

QFont paneFont()
{
    QFont f(QStringLiteral("Courier"));
    f.setStyleHint(QFont::TypeWriter);
    f.setPixelSize(16);
    return f;
}

// The text-document pane the window used before its own pane: styled runs
// queued and inserted once a frame, 32 lines to a paragraph joined by line
// separators (a fragment per run instead of a block per line).
class DocumentWriter {
public:
    explicit DocumentWriter(QPlainTextEdit* p)
        : pane(p)
    {
        frame.setSingleShot(true);
        frame.setInterval(33);
        QObject::connect(&frame, &QTimer::timeout, [this] { WriteNow(); });
    }
    void Append(const QString& pending, const OutputStyle& style)
    {
        QString text = pending;
        if (endedWithCR && text.startsWith(QLatin1Char('\n')))
            text.remove(0, 1);
        if (text.isEmpty())
            return;
        endedWithCR = text.endsWith(QLatin1Char('\r'));
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        for (QChar& ch : text) {
            if (ch == QLatin1Char('\n') && ++linesInBlock < 32)
                ch = QChar::LineSeparator;
            else if (ch == QLatin1Char('\n'))
                linesInBlock = 0;
        }
        const quint64 key = (quint64(style.myfontcolor) << 32) | (quint64(style.mycolor) << 4) | quint64(style.myfontStyle & 0xF);
        if (!runs.isEmpty() && runs.last().key == key) {
            runs.last().text += text;
        } else {
            QTextCharFormat f;
            f.setForeground(QColor::fromRgb(style.myfontcolor));
            f.setFontWeight(style.myfontStyle & fsBold ? QFont::Bold : QFont::Normal);
            f.setFontItalic(style.myfontStyle & fsItalic);
            f.setFontUnderline(style.myfontStyle & fsUnderline);
            f.setFontStrikeOut(style.myfontStyle & fsStrikeOut);
            f.setFontFamilies({QStringLiteral("Courier")});
            f.setBackground(QColor::fromRgb(style.mycolor));
            runs.append({text, key, f});
        }
        if (!frame.isActive())
            frame.start();
    }
    void WriteNow()
    {
        frame.stop();
        if (!runs.isEmpty()) {
            QTextCursor c(pane->document());
            c.movePosition(QTextCursor::End);
            c.beginEditBlock();
            for (const Run& r : std::as_const(runs))
                c.insertText(r.text, r.format);
            c.endEditBlock();
            runs.clear();
        }
        pane->moveCursor(QTextCursor::End);
        pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
    }

private:
    struct Run {
        QString text;
        quint64 key;
        QTextCharFormat format;
    };
    QPlainTextEdit* pane;
    QList<Run> runs;
    QTimer frame;
    bool endedWithCR = false;
    int linesInBlock = 0;
};

// A window holding the pane and a command line, the pane set up as the main window's was.
struct PlainTextEditPane {
    QPlainTextEdit* pane;
    std::unique_ptr<DocumentWriter> writer;
    explicit PlainTextEditPane(QWidget* parent)
        : pane(new QPlainTextEdit(parent))
    {
        pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        pane->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        pane->setUndoRedoEnabled(false);
        pane->setFont(paneFont());
        QPalette p = pane->palette();
        p.setColor(QPalette::Base, Qt::black);
        p.setColor(QPalette::Text, Qt::white);
        pane->setPalette(p);
        writer = std::make_unique<DocumentWriter>(pane);
    }
    void Append(const QString& text, const OutputStyle& style) { writer->Append(text, style); }
    void WriteNow() { writer->WriteNow(); }
    QWidget* Widget() { return pane; }
    QWidget* Viewport() { return pane->viewport(); }
};

struct OwnPane {
    TerminalPane* pane;
    explicit OwnPane(QWidget* parent)
        : pane(new TerminalPane(parent))
    {
        pane->setFont(paneFont());
    }
    void Append(const QString& text, const OutputStyle& style) { pane->Append(text, style); }
    void WriteNow() { pane->WriteNow(); }
    QWidget* Widget() { return pane; }
    QWidget* Viewport() { return pane->viewport(); }
};

template <class Pane>
class Harness : public DecoderSink {
public:
    Harness()
        : window(std::make_unique<QWidget>())
        , pane(window.get())
        , decoder(*this)
    {
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(pane.Widget());
        commandLine = new QLineEdit(window.get());
        layout->addWidget(commandLine);
        window->resize(1200, 800);
        window->show();
        window->activateWindow();
        commandLine->setFocus();
        idle(50);
    }

    void Feed(const QByteArray& data)
    {
        for (qsizetype at = 0; at < data.size(); at += 4096) {
            const QByteArray piece = data.mid(at, 4096);
            decoder.Feed(piece, 0);
            decoder.Flush();
            QCoreApplication::processEvents();
        }
        pane.WriteNow();
        QCoreApplication::processEvents();
    }

    void FeedBySocket(const QByteArray& data)
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        const quint16 port = server.serverPort();
        std::thread sender([port, &data] {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
                sendAll(fd, data);
            ::close(fd);
        });
        server.waitForNewConnection(10000);
        QTcpSocket* socket = server.nextPendingConnection();
        qint64 got = 0;
        while (socket && got < data.size()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            // As the window's ReadConnection: everything there is, piece by piece.
            while (socket->bytesAvailable() > 0) {
                const QByteArray piece = socket->readAll();
                got += piece.size();
                decoder.Feed(piece, 0);
                decoder.Flush();
            }
            // Closed and drained: nothing more will come.
            if (socket->state() == QAbstractSocket::UnconnectedState && socket->bytesAvailable() == 0)
                break;
        }
        sender.join();
        pane.WriteNow();
        QCoreApplication::processEvents();
    }

    // Runs the event loop until 100 ms pass with under 2 % of a core used.
    void UntilAtRest()
    {
        while (idle(100) > 0.002)
            ;
    }

    void ClickIntoPane()
    {
        pane.Widget()->setFocus();
        const QPoint pt(40, 40);
        QMouseEvent press(QEvent::MouseButtonPress, pt, pane.Viewport()->mapToGlobal(pt), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, pt, pane.Viewport()->mapToGlobal(pt), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(pane.Viewport(), &press);
        QApplication::sendEvent(pane.Viewport(), &release);
        QCoreApplication::processEvents();
    }

    void SendTelnet(const QByteArray&) override {}
    void AddDebug(const QString&) override {}
    void FlushText(const QString& pending) override { pane.Append(pending, style); }
    void ProcessEscape(QChar cmd, const QStringList& escparams) override { style.ProcessEscape(cmd, escparams); }
    void ExamineLine(const QString&) override {}
    void ProcessDump() override {}

    std::unique_ptr<QWidget> window;
    Pane pane;
    QLineEdit* commandLine = nullptr;
    OutputStyle style;
    StreamDecoder decoder;
};

template <class Pane>
void BM_Flood(benchmark::State& state)
{
    const QByteArray data = colouredOutput(32 * kMiB, int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto h = std::make_unique<Harness<Pane>>();
        state.ResumeTiming();
        h->Feed(data);
        state.PauseTiming();
        h.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}

template <class Pane>
void BM_FloodSocket(benchmark::State& state)
{
    const QByteArray data = colouredOutput(32 * kMiB, int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto h = std::make_unique<Harness<Pane>>();
        state.ResumeTiming();
        h->FeedBySocket(data);
        state.PauseTiming();
        h.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}

template <class Pane>
void BM_LongLineToRest(benchmark::State& state)
{
    const QByteArray data = longLine(state.range(0) * kMiB);
    for (auto _ : state) {
        auto h = std::make_unique<Harness<Pane>>();
        h->UntilAtRest();
        QElapsedTimer clock;
        clock.start();
        h->FeedBySocket(data);
        const qint64 fed = clock.elapsed();
        // Whatever still runs once the bytes are in counts; the quiet 100 ms that end it do not.
        h->UntilAtRest();
        const double toRest = double(clock.elapsed() - 100) / 1000.0;
        state.SetIterationTime(toRest);
        state.counters["fed_s"] = double(fed) / 1000.0;
        state.counters["to_rest_s"] = toRest;
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}

template <class Pane>
void BM_RestWithCaret(benchmark::State& state)
{
    const QByteArray data = longLine(state.range(0) * kMiB);
    for (auto _ : state) {
        auto h = std::make_unique<Harness<Pane>>();
        h->FeedBySocket(data);
        h->ClickIntoPane();
        idle(500); // the click's own work
        const double cpu = idle(3000);
        state.SetIterationTime(3.0);
        state.counters["rest_cpu_pct"] = cpu / 3.0 * 100.0;
    }
}

template <class Pane>
void BM_Memory(benchmark::State& state)
{
    const QByteArray data = colouredOutput(64 * kMiB, 0);
    for (auto _ : state) {
        auto h = std::make_unique<Harness<Pane>>();
        malloc_trim(0);
        const size_t heap0 = heapBytes(), rss0 = residentBytes();
        QElapsedTimer clock;
        clock.start();
        h->FeedBySocket(data);
        h->UntilAtRest();
        state.SetIterationTime(double(clock.elapsed()) / 1000.0);
        malloc_trim(0);
        state.counters["heap_per_byte"] = double(heapBytes() - heap0) / double(data.size());
        state.counters["rss_per_byte"] = double(residentBytes() - rss0) / double(data.size());
        if constexpr (std::is_same_v<Pane, OwnPane>)
            state.counters["store_per_byte"] = double(h->pane.pane->Text().MemoryBytes()) / double(data.size());
    }
}

BENCHMARK_TEMPLATE(BM_Flood, OwnPane)->Name("Pane/Flood")->Arg(0)->Arg(4)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Flood, PlainTextEditPane)->Name("PlainTextEdit/Flood")->Arg(0)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_FloodSocket, OwnPane)->Name("Pane/FloodSocket")->Arg(0)->Arg(4)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_FloodSocket, PlainTextEditPane)->Name("PlainTextEdit/FloodSocket")->Arg(0)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_LongLineToRest, OwnPane)->Name("Pane/LongLineToRest")->Arg(8)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_TEMPLATE(BM_LongLineToRest, PlainTextEditPane)->Name("PlainTextEdit/LongLineToRest")->Arg(8)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_TEMPLATE(BM_RestWithCaret, OwnPane)->Name("Pane/RestWithCaret")->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_TEMPLATE(BM_RestWithCaret, PlainTextEditPane)->Name("PlainTextEdit/RestWithCaret")->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_TEMPLATE(BM_Memory, OwnPane)->Name("Pane/Memory")->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_TEMPLATE(BM_Memory, PlainTextEditPane)->Name("PlainTextEdit/Memory")->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
