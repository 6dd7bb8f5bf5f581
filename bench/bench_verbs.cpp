// The verb workflow in the window: rebuilding the verb list, and a big fetch
// from its first byte to the highlighted tab.
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/bench_verbs
#include <QApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>

#include "BenchSupport.h"
#include "DialogSeam.h"
#include "ListView.h"
#include "MooValue.h"
#include "PageControl.h"
#include "SynEdit.h"
#include "tarnwickmain.h"

namespace {

using namespace bench;

// 5,000 verbs of 250 named objects, and 200 open code tabs with doc strings,
// the Verbs page in front: each rebuild deletes, recreates, measures and paints every row.
void BM_UpdateVerbs(benchmark::State& state)
{
    auto w = newWindow();
    const int entries = int(state.range(0));
    const int tabs = int(state.range(1));
    for (int i = 0; i < entries; ++i) {
        const int obj = 100 + i % 250;
        w->Router().Verbs().Add(QStringLiteral("#%1:verb_%2").arg(obj).arg(i));
    }
    for (int obj = 100; obj < 350; ++obj)
        w->Router().Names().SetValue(QStringLiteral("#%1").arg(obj), QStringLiteral("generic object number %1").arg(obj));
    for (int t = 0; t < tabs; ++t) {
        const QString ref = QStringLiteral("#%1:verb_%2").arg(100 + t % 250).arg(t);
        w->AddTab(ref,
                  QStringLiteral("@program %1\r\n\"Does the thing number %2.\";\r\nreturn %2;\r\n.\r\n").arg(ref).arg(t),
                  1);
    }
    WindowParts(w.get()).pages()->SetActivePage(WindowParts(w.get()).verbsPage());
    w->UpdateVerbs();
    WindowParts(w.get()).verbList()->setCurrentItem(WindowParts(w.get()).verbList()->topLevelItem(entries / 2));
    QCoreApplication::processEvents();
    for (auto _ : state) {
        w->UpdateVerbs();
        QCoreApplication::processEvents(); // the layout and the one repaint
    }
    state.counters["rows"] = WindowParts(w.get()).verbList()->topLevelItemCount();
    state.counters["tabs"] = WindowParts(w.get()).pages()->PageCount() - 2;
}
BENCHMARK(BM_UpdateVerbs)->Args({5000, 200})->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// The server's answer to a fetch of a verb of `lines` lines: one line, the
// code as a list of strings.
QByteArray bigFetchReply(int lines, const QString& token)
{
    static const char* const body[] = {
        "  if (valid(x) && x:is_player()) x:tell(\"Hello, \", this.name, \"!\"); endif",
        "  for item in ({1, 2, 3}) total = total + item * 2.5e1; endfor",
        "  while (i < $maxint) i = i + 31; endwhile",
        "  try return #12:foo(args[1..$]); except e (E_PERM) player:tell(e[2]); endtry",
        "  \"a comment string with an \\\"escaped\\\" quote\";",
    };
    MooValue::Items code;
    for (int i = 0; i < lines; ++i)
        code.push_back(MooValue::Str(QString::fromLatin1(body[i % std::size(body)])));
    const MooValue reply = MooValue::List(
        {MooValue::Str(token), MooValue::Obj(12),
         MooValue::List({MooValue::Obj(2), MooValue::Str(QStringLiteral("rxd")), MooValue::Str(QStringLiteral("big bigger"))}),
         MooValue::List(std::move(code))});
    return (QStringLiteral("=> ") + ToMooLiteral(reply)).toLatin1() + "\r\n";
}

// A 10,000-line verb's reply (one line of about 700 KB) read in 4 KiB pieces, as the socket delivers it,
// until its tab is open and highlighted to the last line.
void BM_FetchBigVerb(benchmark::State& state)
{
    // A server that takes the fetch's commands and says nothing: the reply comes from the benchmark.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    auto w = newWindow();
    connectTo(*w, server.serverPort());
    while (!w->IsConnected())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    TPageControl* pages = WindowParts(w.get()).pages();
    w->Router().SetFetchTokens(QStringLiteral("tw-bench-"), 0);
    int fetches = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        while (pages->PageCount() > 2)
            delete pages->Page(2);
        w->Router().Verbs().Clear();
        w->Router().Fetch(QStringLiteral("#12"), QStringLiteral("big"), 0); // the fetch has left
        const QByteArray reply = bigFetchReply(int(state.range(0)), QStringLiteral("tw-bench-%1").arg(++fetches));
        bytes += reply.size();
        QCoreApplication::processEvents();
        state.ResumeTiming();

        for (qsizetype at = 0; at < reply.size(); at += 4096) {
            w->ReceivePiece(reply.mid(at, 4096));
            QCoreApplication::processEvents();
        }
        TSynEdit* ed = w->CurrentEditor();
        if (!ed || ed->LineCount() != int(state.range(0)) + 2) {
            state.SkipWithError("no tab");
            break;
        }
        const QTextBlock lastCode = ed->document()->findBlockByNumber(ed->LineCount() - 2);
        while (lastCode.layout()->formats().isEmpty())
            QCoreApplication::processEvents();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_FetchBigVerb)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::RunWindowBenchmarks(argc, argv);
}
