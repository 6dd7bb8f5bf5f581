// MOO values on the sizes an evaluation brings at worst: the "=> " reply of
// verb_code() for a 6,001-line verb (about 84 KB on one line), and a 1 MB
// string literal. Reading must stay linear in the text.
#include "MooValue.h"

#include <benchmark/benchmark.h>

namespace {

MooValue VerbCode()
{
    MooValue::Items lines;
    lines.reserve(6001);
    lines.push_back(MooValue::Str(QStringLiteral("x = 0;")));
    for (int i = 0; i < 5999; ++i)
        lines.push_back(MooValue::Str(QStringLiteral("x = x + 1;")));
    lines.push_back(MooValue::Str(QStringLiteral("return x;")));
    return MooValue::List(std::move(lines));
}

// About 1 MB, a quote or backslash to escape now and then.
QString MegabyteText()
{
    QString text;
    for (int i = 0; text.size() < 1024 * 1024; ++i)
        text += QStringLiteral("player:tell(\"line %1\") \\ caf\u00e9; ").arg(i);
    return text;
}

// verb_code()'s reply for that verb, as the server prints it.
QString VerbCodeReply()
{
    QString line = QStringLiteral("=> {\"x = 0;\"");
    for (int i = 0; i < 5999; ++i)
        line += QStringLiteral(", \"x = x + 1;\"");
    line += QStringLiteral(", \"return x;\"}");
    return line;
}

void BM_ReadVerbCodeReply(benchmark::State& state)
{
    const QString line = VerbCodeReply();
    qsizetype items = 0;
    for (auto _ : state) {
        const std::optional<MooValue> v = ReadEvalReply(line);
        items = v ? qsizetype(v->AsList().size()) : 0;
        benchmark::DoNotOptimize(v);
    }
    if (items != 6001)
        state.SkipWithError("the reply did not read");
    state.counters["chars"] = double(line.size());
    state.counters["items"] = double(items);
    state.counters["chars/s"] = benchmark::Counter(double(line.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadVerbCodeReply)->Unit(benchmark::kMicrosecond);

void BM_WriteVerbCode(benchmark::State& state)
{
    const MooValue code = VerbCode();
    for (auto _ : state) {
        const QString text = ToMooLiteral(code);
        benchmark::DoNotOptimize(text.constData());
    }
}
BENCHMARK(BM_WriteVerbCode)->Unit(benchmark::kMicrosecond);

void BM_ReadMegabyteString(benchmark::State& state)
{
    const QString literal = MooStringLiteral(MegabyteText());
    for (auto _ : state) {
        const std::optional<MooValue> v = ReadMooValue(literal);
        benchmark::DoNotOptimize(v);
    }
    state.counters["chars"] = double(literal.size());
    state.counters["chars/s"] = benchmark::Counter(double(literal.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadMegabyteString)->Unit(benchmark::kMillisecond);

void BM_WriteMegabyteString(benchmark::State& state)
{
    const MooValue v = MooValue::Str(MegabyteText());
    for (auto _ : state) {
        const QString text = ToMooLiteral(v);
        benchmark::DoNotOptimize(text.constData());
    }
}
BENCHMARK(BM_WriteMegabyteString)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
