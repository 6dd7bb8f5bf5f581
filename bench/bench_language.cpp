// Reading MOO code at the sizes an editor meets: a 10,000-line verb read and
// checked whole, the same checks again after one keystroke in a 1,000-line
// verb, and a 10,000-line verb laid out as the server lists it.
// Targets: 10 ms, 2 ms and 10 ms.
#include <QStringList>

#include <benchmark/benchmark.h>

#include <random>

#include "MooCompletion.h"
#include "MooDiagnostics.h"
#include "MooFormat.h"
#include "MooSyntax.h"

namespace {

// A verb of about lineCount lines in the shapes of LambdaCore's own verbs:
// doc strings, scattering of args, nested ifs, loops, try, verb and built-in
// calls, string building. It compiles: every block is closed, every call known.
QStringList verb(int lineCount)
{
    std::mt19937 rng(1995);
    const auto pick = [&](std::initializer_list<const char*> items) {
        return QString::fromLatin1(*(items.begin() + std::uniform_int_distribution<size_t>(0, items.size() - 1)(rng)));
    };
    const auto number = [&] { return QString::number(std::uniform_int_distribution<int>(0, 999)(rng)); };
    const auto var = [&] {
        return pick({"who", "what", "result", "item", "count", "msg", "target", "props", "line", "exits", "i", "n"});
    };
    const auto obj = [&] { return pick({"this", "player", "caller", "dobj", "iobj", "$string_utils", "$list_utils"}); };
    const auto verbName = [&] { return pick({"tell", "announce_all_but", "match_object", "title", "look_self", "moveto"}); };
    const auto prop = [&] { return pick({"name", "owner", "location", "contents", "description", "aliases"}); };

    QStringList lines;
    QStringList closers; // the enders of the open blocks, innermost last
    const auto closeBlock = [&] {
        const QString closer = closers.takeLast();
        const QString outer(closers.size() * 2, u' ');
        lines << outer + closer;
        if (closer.startsWith(QLatin1String("except")))
            lines << outer + QStringLiteral("  player:tell(e[2]);") << outer + QStringLiteral("endtry");
    };
    lines << QStringLiteral("\"Usage: @frob <thing> with <other>: generated for the benchmark.\";");
    lines << QStringLiteral("{who, ?what = \"\", @rest} = args;");
    for (const char* v : {"result", "item", "count", "msg", "target", "props", "line", "exits", "i", "n"})
        lines << QStringLiteral("%1 = 0;").arg(QLatin1String(v));
    while (lines.size() + 3 * closers.size() < lineCount) {
        const QString pad(closers.size() * 2, u' ');
        int shape = std::uniform_int_distribution<int>(0, 13)(rng);
        if (closers.size() >= 5 && shape <= 4)
            shape = 8;
        if (!closers.isEmpty() && std::uniform_int_distribution<int>(0, 5)(rng) == 0)
            shape = 13;
        switch (shape) {
        case 0:
            lines << pad + QStringLiteral("if (valid(%1.%2) && %3:%4(%5))").arg(obj(), prop(), obj(), verbName(), var());
            closers << QStringLiteral("endif");
            break;
        case 1:
            lines << pad + QStringLiteral("for %1 in [1..%2]").arg(var(), number());
            closers << QStringLiteral("endfor");
            break;
        case 2:
            lines << pad + QStringLiteral("for %1 in (%2.%3)").arg(var(), obj(), prop());
            closers << QStringLiteral("endfor");
            break;
        case 3:
            lines << pad + QStringLiteral("while (%1 < %2)").arg(var(), number());
            closers << QStringLiteral("endwhile");
            break;
        case 4:
            lines << pad + QStringLiteral("try");
            closers << QStringLiteral("except e (E_PERM, E_INVARG)");
            break;
        case 5:
            lines << pad + QStringLiteral("%1 = %2:%3(%4, \"%5\", {%6, %7});")
                               .arg(var(), obj(), verbName(), var(), pick({"here", "there", "nowhere"}), number(), var());
            break;
        case 6:
            lines << pad + QStringLiteral("%1 = $string_utils:pronoun_sub(\"%%N looks at %2.\", player) + tostr(%3);")
                               .arg(var(), pick({"you", "the wall", "nothing"}), var());
            break;
        case 7:
            lines << pad + QStringLiteral("%1 = {@%2, %3[%4..length(%5)]};").arg(var(), var(), var(), number(), var());
            break;
        case 8:
            lines << pad + QStringLiteral("%1:tell(\"You see \", %2.%3, \".\");").arg(obj(), obj(), prop());
            break;
        case 9:
            lines << pad + QStringLiteral("%1 = `%2.%3 ! E_PROPNF => \"none\"';").arg(var(), obj(), prop());
            break;
        case 10:
            lines << pad + QStringLiteral("%1 = %2 ? %3 + 1 | -%4 * (%5 - 2) / 3;").arg(var(), var(), var(), var(), var());
            break;
        case 11:
            lines << pad + QStringLiteral("if (index(%1, \"%2\") > 0 || %3 in %4)").arg(var(), pick({"a", "b c"}), var(), var());
            lines << pad + QStringLiteral("  %1 = setadd(%2, %3);").arg(var(), var(), var());
            lines << pad + QStringLiteral("elseif (!%1)").arg(var());
            lines << pad + QStringLiteral("  %1 = listdelete(%2, 1);").arg(var(), var());
            lines << pad + QStringLiteral("endif");
            break;
        case 12:
            lines << pad + QStringLiteral("/* %1 */ %2 = %3 + %4;").arg(pick({"keep it short", "see the help"}), var(),
                                                                     var(), number());
            break;
        default:
            if (!closers.isEmpty())
                closeBlock();
        }
    }
    while (!closers.isEmpty())
        closeBlock();
    lines << QStringLiteral("return result;");
    return lines;
}

// The reading alone: the lexer, the parser and the server's own checks.
void Parse(benchmark::State& state)
{
    const QStringList code = verb(int(state.range(0)));
    for (auto _ : state) {
        const MooSyntax syntax = MooSyntax::Parse(code, MooDialect::LambdaMoo);
        benchmark::DoNotOptimize(syntax.NodeCount());
    }
}
BENCHMARK(Parse)->Arg(10000)->Unit(benchmark::kMillisecond);

void ParseAndDiagnose(benchmark::State& state)
{
    const QStringList code = verb(int(state.range(0)));
    qsizetype problems = 0;
    for (auto _ : state) {
        const QList<MooProblem> found = DiagnoseMoo(code, MooDialect::LambdaMoo);
        problems = found.size();
        benchmark::DoNotOptimize(problems);
    }
    state.counters["lines"] = double(code.size());
    state.counters["problems"] = double(problems);
}
BENCHMARK(ParseAndDiagnose)->Arg(10000)->Unit(benchmark::kMillisecond);

// A keystroke in the middle of the verb, then every check again: the whole
// verb is read anew, which is cheap enough not to need a partial reading.
void RecheckAfterKeystroke(benchmark::State& state)
{
    QStringList code = verb(int(state.range(0)));
    const int line = int(code.size() / 2);
    const int column = int(code.at(line).size());
    bool typed = false;
    for (auto _ : state) {
        // A space typed at the end of a line, then taken back: the verb stays whole.
        if (typed)
            code[line].chop(1);
        else
            code[line].insert(column, u' ');
        typed = !typed;
        const QList<MooProblem> found = DiagnoseMoo(code, MooDialect::LambdaMoo);
        benchmark::DoNotOptimize(found.size());
    }
    state.counters["lines"] = double(code.size());
}
BENCHMARK(RecheckAfterKeystroke)->Arg(1000)->Unit(benchmark::kMicrosecond);

void FormatLikeServer(benchmark::State& state)
{
    const QStringList code = verb(int(state.range(0)));
    qsizetype lines = 0;
    for (auto _ : state) {
        const std::optional<QStringList> listed = FormatLikeTheServer(code, MooDialect::LambdaMoo);
        lines = listed ? listed->size() : -1;
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = double(code.size());
    state.counters["listed"] = double(lines); // -1 would mean the verb did not compile
}
BENCHMARK(FormatLikeServer)->Arg(10000)->Unit(benchmark::kMillisecond);

// The printing alone, of a verb already read.
void FormatRead(benchmark::State& state)
{
    const MooSyntax syntax = MooSyntax::Parse(verb(int(state.range(0))), MooDialect::LambdaMoo);
    for (auto _ : state) {
        const std::optional<QStringList> listed = FormatLikeTheServer(syntax);
        benchmark::DoNotOptimize(listed->size());
    }
}
BENCHMARK(FormatRead)->Arg(10000)->Unit(benchmark::kMillisecond);

// What the completion popup costs at a caret in a 1,000-line verb.
void CompleteAtCaret(benchmark::State& state)
{
    QStringList code = verb(int(state.range(0)));
    const int line = int(code.size() / 2);
    code.insert(line, QStringLiteral("  x = len"));
    for (auto _ : state) {
        const MooCompletions c = CompleteMoo(code, line, 9, MooDialect::LambdaMoo);
        benchmark::DoNotOptimize(c.items.size());
    }
}
BENCHMARK(CompleteAtCaret)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
