// Replace All in a big code tab: a 3-character word occurring 100,000 times in
// 20,000 lines. Target: at most 200 ms, the tab highlighted once (every line at
// most once). Also the ways of putting the result into the editor that were
// weighed against each other, and the replace step alone.
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/bench_replace
#include <QApplication>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>

#include "BenchSupport.h"
#include "DialogSeam.h"
#include "MooSyntaxHighlighter.h"
#include "PageControl.h"
#include "SynEdit.h"
#include "TextReplace.h"
#include "tarnwickmain.h"

namespace {

using namespace bench;

constexpr int kLines = 20000;
constexpr int kOccurrences = 100000;

// A verb of 20,000 lines whose body holds the word "foo" 100,000 times (five or
// six a line); the header names it too, and keeps it.
QString bigVerb()
{
    QString text = QStringLiteral("@program #12:foo\r\n");
    const int body = kLines - 2;
    const int sixes = kOccurrences - 5 * body;
    for (int i = 0; i < body; ++i) {
        text += QStringLiteral("  x = foo + \"foo\" * foo(foo) - Foo; y = y + %1").arg(i);
        text += i < sixes ? QStringLiteral(" + foo;\r\n") : QStringLiteral(";\r\n");
    }
    text += QStringLiteral(".\r\n");
    return text;
}

struct Tab {
    TTabSheet* page;
    TSynEdit* ed;
    MooSyntaxHighlighter* adapter;
};

Tab openTab(TfrmTarnwickMain& w, const QString& text)
{
    TTabSheet* page = w.AddTab(QStringLiteral("#12:foo"), text, 1);
    WindowParts(&w).pages()->SetActivePage(page);
    QCoreApplication::processEvents(); // the first highlighting pass
    auto* ed = qobject_cast<TSynEdit*>(TWorkspace::FindByType(page, QStringLiteral("TSynEdit")));
    ed->SetCaretXY(5, 10000);
    return {page, ed, ed->document()->findChild<MooSyntaxHighlighter*>()};
}

enum Way {
    kChangedSpan = 0,   // what DoReplace does: one edit of the span that differs
    kWholeDocument = 1, // one edit replacing the whole document
    kEachOccurrence = 2 // one cursor edit per occurrence, all in one edit block
};

void putBack(TSynEdit* ed, const QString& oldText, const QString& find, const QString& repl, Way way,
             const QString& result)
{
    if (way == kWholeDocument) {
        QTextCursor c(ed->document());
        c.beginEditBlock();
        c.select(QTextCursor::Document);
        c.insertText(result);
        c.endEditBlock();
        return;
    }
    // Every occurrence below the header line, last first so earlier offsets hold.
    QList<int> at;
    for (qsizetype p = oldText.indexOf(u'\n'); (p = oldText.indexOf(find, p, Qt::CaseInsensitive)) >= 0;
         p += find.size())
        at << int(p);
    QTextCursor c(ed->document());
    c.beginEditBlock();
    for (qsizetype i = at.size() - 1; i >= 0; --i) {
        c.setPosition(at[i]);
        c.setPosition(at[i] + int(find.size()), QTextCursor::KeepAnchor);
        c.insertText(repl);
    }
    c.endEditBlock();
}

// Replace All through the window (Arg 0), or the result put back another way (1, 2).
void BM_ReplaceAll20000Lines(benchmark::State& state)
{
    const Way way = Way(state.range(0));
    auto w = newWindow();
    const QString text = bigVerb();
    qint64 highlighted = 0;
    qint64 lines = 0;
    // "foo" by "count", All, as the dialog leaves them for every round.
    const QString findText = QStringLiteral("foo"), replText = QStringLiteral("count");
    DialogSeam::SetScript([&](const DialogRequest&) {
        DialogReply reply{DialogReply::mrOk, {findText, replText}};
        reply.ticked = {false, true, false};
        return reply;
    });
    delete openTab(*w, text).page;
    w->Replace();
    DialogSeam::SetScript([](const DialogRequest&) { return DialogReply{DialogReply::mrCancel, {}}; });
    for (auto _ : state) {
        state.PauseTiming();
        Tab tab = openTab(*w, text);
        const qint64 before = tab.adapter->HighlightedBlocks();
        const QString oldText = tab.ed->Text();
        state.ResumeTiming();

        if (way == kChangedSpan) {
            w->DoReplace();
        } else {
            TextReplace r;
            r.text = oldText;
            r.findText = findText;
            r.replaceText = replText;
            r.replaceAll = true;
            putBack(tab.ed, oldText, findText, replText, way, r.Run().text);
        }
        QCoreApplication::processEvents();
        tab.ed->viewport()->repaint();

        state.PauseTiming();
        if (tab.ed->LineCount() != kLines || tab.ed->Text().count(QStringLiteral("count")) != kOccurrences)
            state.SkipWithError("wrong number of replacements");
        highlighted += tab.adapter->HighlightedBlocks() - before;
        lines += tab.ed->LineCount();
        delete tab.page;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    // 1.0: every line highlighted once; more would mean a second pass.
    state.counters["highlight_passes"] = double(highlighted) / double(lines);
}
BENCHMARK(BM_ReplaceAll20000Lines)
    ->ArgName("way")
    ->Arg(kChangedSpan)
    ->Arg(kWholeDocument)
    ->Arg(kEachOccurrence)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// The replace step alone, without an editor.
void BM_TextReplaceAll(benchmark::State& state)
{
    TextReplace r;
    r.text = TextReplace::NormaliseBreaks(bigVerb());
    r.findText = QStringLiteral("foo");
    r.replaceText = QStringLiteral("count");
    r.replaceAll = true;
    r.caseSensitive = state.range(0) != 0;
    for (auto _ : state) {
        TextReplace::Result got = r.Run();
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(state.iterations() * r.text.size() * qsizetype(sizeof(QChar)));
}
BENCHMARK(BM_TextReplaceAll)->ArgName("case")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::RunWindowBenchmarks(argc, argv);
}
