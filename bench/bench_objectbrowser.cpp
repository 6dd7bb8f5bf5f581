// The Objects page: from the reply line of a big object (200 properties, 300
// verbs over four definers) to the page drawn, and the preview of a 1 MB value.
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/bench_objectbrowser
#include <QApplication>
#include <QPixmap>
#include <benchmark/benchmark.h>

#include "MooValue.h"
#include "ObjectBrowse.h"
#include "ObjectBrowser.h"

namespace {

using V = MooValue;

// The server's reply describing #500 (under #400, #300, #1): properties and
// verbs spread over the object and its ancestors; with bigValue, one property
// holds a 1 MB string.
QString DescribeReply(int properties, int verbs, bool bigValue)
{
    // The object itself first, then its ancestors, in the order the reply's parents list gives
    // them.
    const qint64 definers[] = {500, 400, 300, 1};
    MooValue::Items propGroups, verbGroups;
    int p = 0, v = 0;
    for (int g = 0; g < 4; ++g) {
        MooValue::Items props, vs;
        // p and v carry on across groups, and each group ends at count*(g+1)/4. With 200
        // properties the groups hold 0..49, 50..99, 100..149 and 150..199; with 300 verbs, 75
        // each.
        for (const int end = properties * (g + 1) / 4; p < end; ++p) {
            MooValue value;
            // p % 4 cycles through a quoted string, a nested list holding an empty list, an
            // integer and an object, so every fourth property brings each kind again.
            switch (p % 4) {
            case 0: value = V::Str(QStringLiteral("%t says, \"The widget number %1 is here.\"").arg(p)); break;
            case 1: value = V::List({V::Str(QStringLiteral("alpha")), V::Obj(p), V::Int(p), V::List({})}); break;
            case 2: value = V::Int(p * 7); break;
            default: value = V::Obj(p); break;
            }
            // Only property 0 is replaced, so the count stays at 200 and the size check in
            // BM_ReplyToPageDrawn still holds with the 1 MB value.
            if (bigValue && p == 0)
                value = V::Str(QString(1 << 20, u'x'));
            props.push_back(V::List({V::Str(QStringLiteral("property_%1").arg(p)),
                                     V::List({V::Obj(2), V::Str(QStringLiteral("rc"))}), V::List({value})}));
        }
        for (const int end = verbs * (g + 1) / 4; v < end; ++v)
            vs.push_back(V::List({V::Str(QStringLiteral("verb_%1 v%1*alias").arg(v)),
                                  V::List({V::Obj(2), V::Str(QStringLiteral("rxd"))}),
                                  V::List({V::Str(QStringLiteral("this")), V::Str(QStringLiteral("none")),
                                           V::Str(QStringLiteral("this"))})}));
        propGroups.push_back(V::List({V::Obj(definers[g]), V::List(std::move(props))}));
        verbGroups.push_back(V::List({V::Obj(definers[g]), V::List(std::move(vs))}));
    }
    MooValue::Items children;
    for (int c = 0; c < 50; ++c)
        children.push_back(V::List({V::Obj(600 + c), V::Str(QStringLiteral("child %1").arg(c))}));
    const MooValue reply = V::List({
        V::Str(QStringLiteral("tw-bench-1")), V::Obj(500), V::Str(QStringLiteral("Big Widget")), V::Obj(2), V::Obj(2),
        V::List({V::Int(0), V::Int(0), V::Int(0), V::Int(1), V::Int(0), V::Int(1)}),
        V::List({V::List({V::Obj(400), V::Str(QStringLiteral("generic widget"))}),
                 V::List({V::Obj(300), V::Str(QStringLiteral("generic thing"))}),
                 V::List({V::Obj(1), V::Str(QStringLiteral("Root Class"))})}),
        V::Int(50), V::List(std::move(children)), V::List(std::move(propGroups)), V::List(std::move(verbGroups))});
    // The "=> " prefix makes this the evaluation-result line that ReadEvalReply takes.
    return QStringLiteral("=> ") + ToMooLiteral(reply);
}

// Reply line -> value -> description -> page drawn (grab() lays out and paints every visible row).
void BM_ReplyToPageDrawn(benchmark::State& state)
{
    // Arg 0 reads the plain reply; Arg 1 reads the one whose first property is a 1 MB string.
    const QString line = DescribeReply(200, 300, state.range(0) != 0);
    TObjectBrowser page;
    page.resize(1200, 800);
    // Shown and given one pass of events before timing, so the first iteration does not carry the
    // window's first appearance.
    page.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        const std::optional<MooValue> v = ReadEvalReply(line);
        // value_or keeps a failed read from throwing; the checks below then end the run with an
        // error when the description is not the expected one.
        const ObjectBrowse::ObjectDescription d = ObjectBrowse::Read(v.value_or(MooValue()), QStringLiteral("#500"));
        if (!d.ok() || d.properties.size() != 200 || d.verbs.size() != 300) {
            state.SkipWithError("not read");
            break;
        }
        page.ShowDescription(d);
        // grab() renders the page into a pixmap, so layout and painting fall inside the timed
        // loop; the cacheKey keeps the result from being optimised away.
        const QPixmap drawn = page.grab();
        benchmark::DoNotOptimize(drawn.cacheKey());
    }
    // The count is in QString characters of the reply line per iteration.
    state.SetBytesProcessed(state.iterations() * line.size());
    state.counters["line_bytes"] = double(line.size());
}
BENCHMARK(BM_ReplyToPageDrawn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts of it: reading the line alone, and the page alone.
void BM_ReadReplyOnly(benchmark::State& state)
{
    const QString line = DescribeReply(200, 300, false);
    for (auto _ : state) {
        const std::optional<MooValue> v = ReadEvalReply(line);
        benchmark::DoNotOptimize(ObjectBrowse::Read(v.value_or(MooValue()), QStringLiteral("#500")).verbs.size());
    }
}
BENCHMARK(BM_ReadReplyOnly)->Unit(benchmark::kMillisecond);

void BM_ShowAndDrawOnly(benchmark::State& state)
{
    const QString line = DescribeReply(200, 300, false);
    // The reply is read once, outside the loop, so each iteration times only ShowDescription and
    // grab.
    const ObjectBrowse::ObjectDescription d = ObjectBrowse::Read(*ReadEvalReply(line), QStringLiteral("#500"));
    TObjectBrowser page;
    page.resize(1200, 800);
    page.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        page.ShowDescription(d);
        benchmark::DoNotOptimize(page.grab().cacheKey());
    }
}
BENCHMARK(BM_ShowAndDrawOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 1 MB string and a 100,000-element list previewed in 200 characters.
void BM_PreviewHuge(benchmark::State& state)
{
    // Arg 0 previews a 1 MB string, Arg 1 a list of 100,000 equal strings; both are asked for at
    // most kPreviewChars.
    const MooValue value = state.range(0) == 0 ? V::Str(QString(1 << 20, u'x'))
                                               : V::List(MooValue::Items(100000, V::Str(QStringLiteral("line"))));
    for (auto _ : state)
        benchmark::DoNotOptimize(ObjectBrowse::Preview(value, TObjectBrowser::kPreviewChars).size());
}
BENCHMARK(BM_PreviewHuge)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Offscreen is set only when the caller named no platform, and before QApplication exists,
    // since the platform is chosen when it is built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Runs after QApplication, which takes argc by reference and removes the options Qt
    // recognises, so the benchmark library parses only what is left.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
