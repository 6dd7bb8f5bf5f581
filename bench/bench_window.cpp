// The window end to end: server output into the terminal pane, and big code tabs.
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/bench_window
#include <QApplication>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>

#include "DialogSeam.h"
#include "MooSyntaxHighlighter.h"
#include "PageControl.h"
#include "SynEdit.h"
#include "TerminalWriter.h"
#include "tarnwickmain.h"

namespace {

constexpr qsizetype kMiB = 1024 * 1024;

// Coloured server output, as lines of words.
//   everyWords = 0: like a coloured MUD: half the lines carry one coloured span (a name,
//                   an exit), some two; about one escape sequence per 45 bytes.
//   everyWords = 4: stress: an SGR change before one word in four, one per ~26 bytes.
QByteArray colouredOutput(qsizetype size, int everyWords = 4)
{
    static const char* const codes[] = {"\x1b[1;31m", "\x1b[32m", "\x1b[1;33m", "\x1b[34m", "\x1b[0;36m", "\x1b[4m"};
    static const char* const words[] = {"The", "First", "Room", "is", "dark", "and", "#12:tell", "says,", "\"hello\"",
                                        "players", "here", "=>", "{1, 2, 3}"};
    QRandomGenerator rng(42);
    QByteArray out;
    out.reserve(size + 256);
    while (out.size() < size) {
        const int wordsInLine = 6 + rng.bounded(9);
        // Which words start a coloured span in this line.
        int spanA = -1, spanB = -1;
        if (everyWords == 0) {
            const int r = rng.bounded(100);
            if (r < 65)
                spanA = rng.bounded(wordsInLine);
            if (r < 15)
                spanB = rng.bounded(wordsInLine);
        }
        for (int i = 0; i < wordsInLine; ++i) {
            const bool colour = everyWords ? rng.bounded(everyWords) == 0 : (i == spanA || i == spanB);
            if (colour)
                out += codes[rng.bounded(int(std::size(codes)))];
            out += words[rng.bounded(int(std::size(words)))];
            if (colour && !everyWords)
                out += "\x1b[0m";
            out += i + 1 < wordsInLine ? " " : "\r\n";
        }
    }
    out.truncate(size);
    return out;
}

std::unique_ptr<TfrmTarnwickMain> newWindow()
{
    auto w = std::make_unique<TfrmTarnwickMain>();
    w->tmrQueue->stop();
    w->whenfinished = nullptr;
    w->resize(1200, 800);
    w->show();
    QCoreApplication::processEvents();
    return w;
}

void feed(TfrmTarnwickMain& w, const QByteArray& data, qsizetype piece)
{
    for (qsizetype at = 0; at < data.size(); at += piece) {
        w.ReceivePiece(data.mid(at, piece));
        // A real read returns to the event loop: the pane may repaint between pieces.
        QCoreApplication::processEvents();
    }
    // Whatever is still queued for the pane is part of the cost.
    w.terminal->WriteNow();
    QCoreApplication::processEvents();
}

// 16 MiB of coloured output through the decoder into the pane, in 4 KiB pieces.
void BM_TerminalEndToEnd(benchmark::State& state)
{
    const QByteArray data = colouredOutput(16 * kMiB, int(state.range(0)));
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
        // Fill quickly through the document itself; the pane's structure is the same.
        QTextCursor c(w->Memo1->document());
        const QString line = QString::fromLatin1(colouredOutput(kMiB)).remove(QChar(27));
        for (qsizetype done = 0; done < preload; done += kMiB) {
            c.movePosition(QTextCursor::End);
            c.insertText(line);
        }
        QCoreApplication::processEvents();
    }
    for (auto _ : state)
        feed(*w, chunk, 4096);
    state.SetBytesProcessed(state.iterations() * chunk.size());
    state.counters["pane_MiB"] = double(w->Memo1->document()->characterCount()) / kMiB;
}
BENCHMARK(BM_AppendToFullPane)->Arg(0)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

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
        w->pages->SetActivePage(page);
        QCoreApplication::processEvents(); // the highlighter's pass over the whole document
        auto* ed = qobject_cast<TSynEdit*>(TfrmTarnwickMain::FindByType(page, QStringLiteral("TSynEdit")));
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
    w->pages->SetActivePage(page);
    QCoreApplication::processEvents();
    auto* ed = qobject_cast<TSynEdit*>(TfrmTarnwickMain::FindByType(page, QStringLiteral("TSynEdit")));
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
    w->memoHistory->setPlainText(preload);
    QCoreApplication::processEvents();
    for (auto _ : state)
        w->AddHistory(QStringLiteral("look"));
}
BENCHMARK(BM_AddHistory)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond)->Iterations(500)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    QApplication app(argc, argv);
    // Never a real dialog in a benchmark.
    DialogSeam::SetScript([](const DialogRequest&) { return DialogReply{DialogReply::mrCancel, {}}; });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
