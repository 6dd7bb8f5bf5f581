// The MOO scanner alone, driven line by line as an editor drives it, over a
// generated corpus of MOO verbs (every token kind occurs) repeated to a few MiB.
// Bytes are characters of the text (one byte each as received from the server).
#include <QString>
#include <QStringList>
#include <random>

#include <benchmark/benchmark.h>

#include "SynHighlighterMooCode.h"

namespace {

// A few thousand lines of verb code in the shapes programmers write.
QStringList generateVerbs(int lineCount)
{
    // A fixed seed makes the generated corpus identical on every run, so timings from different
    // builds scan the same text.
    std::mt19937 rng(20240611);
    // Each call draws uniformly from the listed literals and converts them with fromLatin1, so
    // every choice it returns is plain ASCII.
    auto pick = [&](std::initializer_list<const char*> items) {
        std::uniform_int_distribution<size_t> d(0, items.size() - 1);
        return QString::fromLatin1(*(items.begin() + d(rng)));
    };
    auto number = [&](int lo, int hi) { return QString::number(std::uniform_int_distribution<int>(lo, hi)(rng)); };
    auto ident = [&] {
        return pick({"x", "i", "who", "what", "result", "item", "count", "msg", "target", "props", "line",
                     "player_list", "exit_obj", "n2"});
    };
    auto obj = [&] { return pick({"this", "player", "caller", "dobj", "iobj", "$string_utils", "$list_utils"}); };
    auto verb = [&] { return pick({"tell", "announce_all_but", "match_object", "title", "look_self", "moveto",
                                   "is_listening", "add_entry+"}); };
    auto prop = [&] { return pick({"name", "owner", "location", "contents", "description", "aliases", "w"}); };

    QStringList lines;
    int indent = 0;
    while (lines.size() < lineCount) {
        const QString pad(indent * 2, QLatin1Char(' '));
        // Eighteen line shapes; shapes 1 to 4 and 15 open a block, and shape 5 closes one.
        int shape = std::uniform_int_distribution<int>(0, 17)(rng);
        // Keep blocks a few levels deep, as real verbs are.
        if (indent >= 4 && (shape == 1 || shape == 2 || shape == 3 || shape == 4 || shape == 15))
            shape = 5;
        // Once inside a block, one roll in six forces a closer. Blocks therefore end after a few
        // lines on average rather than growing until the depth cap.
        if (indent > 0 && std::uniform_int_distribution<int>(0, 5)(rng) == 0)
            shape = 5;
        switch (shape) {
        case 0:
            lines << pad + "\"" + pick({"Usage: @frob <thing> with <other>", "Say \\\"hello\\\" back",
                                        "Returns a list of {obj, name} pairs", ""}) + "\";";
            break;
        case 1:
            lines << pad + "if (valid(" + obj() + "." + prop() + ") && " + obj() + ":" + verb() + "(" + ident() +
                         "))";
            ++indent;
            break;
        case 2:
            lines << pad + "for " + ident() + " in [1.." + number(2, 99) + "]";
            ++indent;
            break;
        case 3:
            lines << pad + "while (" + ident() + " <= " + number(0, 500) + ")";
            ++indent;
            break;
        case 4:
            lines << pad + "try";
            ++indent;
            break;
        case 5:
            // At depth zero this shape adds no line, so the loop simply draws again. The closing
            // word is picked at random, not matched to the opener.
            if (indent > 0) {
                --indent;
                // Indent is lowered before padding, so the closer lines up with its opener. For
                // example, at depth 2 the closer gets 2 spaces.
                lines << QString(indent * 2, QLatin1Char(' ')) +
                             pick({"endif", "endfor", "endwhile", "endtry", "ELSEIF (x)", "else", "except e (ANY)"});
            }
            break;
        case 6:
            // One line with an object number (possibly #-1), integers, an upper-case hex literal,
            // a float with an exponent and a $-name.
            lines << pad + ident() + " = {#" + number(-1, 9999) + ", " + number(0, 99) + ", 0x" +
                         QString::number(std::uniform_int_distribution<int>(0, 4095)(rng), 16).toUpper() + ", " +
                         number(1, 9) + "." + number(0, 99) + "e" + number(1, 9) + ", $" + pick({"nothing", "ff", "1a"}) +
                         "};";
            break;
        case 7:
            lines << pad + obj() + ":" + verb() + "(\"" + pick({"You see ", "Hmm.", "\\\\ at end", "It's here"}) +
                         "\", " + ident() + "[" + number(1, 5) + ".." + number(6, 9) + "], " + obj() + "." + prop() +
                         ");";
            break;
        case 8:
            lines << pad + "return " + ident() + " + `" + obj() + "." + prop() + " ! E_PROPNF => 0';";
            break;
        case 9:
            lines << pad + "// " + pick({"TODO tidy this", "caller may be #-1 here", "(* old *) note"});
            break;
        case 10:
            lines << pad + ident() + " = " + ident() + " * " + number(2, 64) + " % " + number(3, 17) + ";";
            break;
        case 11:
            // This shape puts non-ASCII characters and a literal tab inside a string.
            lines << pad + "player:tell(\"Caf\u00e9 \u00bb \", " + ident() + ", \"\t\");";
            break;
        case 12:
            // This shape appends three lines at once, so the result can exceed lineCount by up to
            // two.
            lines << pad + "fork tid (" + number(1, 300) + ")";
            lines << pad + "  " + obj() + ":" + verb() + "();";
            lines << pad + "endfork";
            break;
        case 13:
            lines << pad + "break;";
            break;
        case 14:
            lines << "";
            break;
        case 15:
            lines << pad + "if (" + ident() + " == \"" + pick({"yes", "no"}) + "\" || !" + ident() + ")";
            ++indent;
            break;
        case 16:
            lines << pad + ident() + " = " + obj() + ".(" + ident() + ") /* dynamic */;";
            break;
        case 17:
            lines << pad + "continue;";
            break;
        }
    }
    // Closes whatever is still open. The post-decrement tests the old depth and pads with the new
    // one, so from depth 2 the endifs get 2 and then 0 spaces.
    while (indent-- > 0)
        lines << QString(indent * 2, QLatin1Char(' ')) + "endif";
    return lines;
}

// The lines plus their total size in characters, counting one break per line.
struct Corpus {
    QStringList lines;
    qint64 bytes = 0;
};

const Corpus& corpus()
{
    // Built once, on the first call, and shared by both benchmarks. scanCorpus calls it before its
    // timing loop, so generation is never timed.
    static const Corpus c = [] {
        Corpus result;
        const QStringList verbs = generateVerbs(4000);
        qint64 verbBytes = 0;
        for (const QString& l : verbs)
            verbBytes += l.size() + 1;
        // The whole 4000-line set is repeated until the total reaches 8 MiB (8 << 20), so bytes is
        // always a whole multiple of verbBytes.
        constexpr qint64 target = 8 << 20;
        while (result.bytes < target) {
            result.lines += verbs;
            result.bytes += verbBytes;
        }
        return result;
    }();
    return c;
}

void scanCorpus(benchmark::State& state, TSynMooCodeSyn& syn)
{
    const Corpus& c = corpus();
    qint64 tokens = 0;
    for (auto _ : state) {
        // Every pass starts from the reset range state and then feeds lines in order with their
        // numbers, so no state left by the previous pass's last line reaches the first line.
        syn.ResetRange();
        int lineNumber = 0;
        for (const QString& line : c.lines) {
            syn.SetLine(line, lineNumber++);
            while (!syn.GetEol()) {
                // The attribute is fetched for every token, and DoNotOptimize keeps that call from
                // being dropped.
                benchmark::DoNotOptimize(syn.GetTokenAttribute());
                ++tokens;
                syn.Next();
            }
        }
    }
    // The byte figure is the corpus size per iteration. tokens accumulates over all iterations,
    // and kIsRate divides it by the elapsed time.
    state.SetBytesProcessed(state.iterations() * c.bytes);
    state.counters["tokens/s"] = benchmark::Counter(double(tokens), benchmark::Counter::kIsRate);
    state.counters["MiB"] = double(c.bytes) / (1 << 20);
}

void BM_ScanProgramConfiguration(benchmark::State& state)
{
    TSynMooCodeSyn syn;
    // The scanner as ConfigureMooSyn sets it up, with no further changes.
    ConfigureMooSyn(syn);
    scanCorpus(state, syn);
}
BENCHMARK(BM_ScanProgramConfiguration)->Unit(benchmark::kMillisecond);

// The same corpus with every comment style on, so "//" and "/* */" lines
// become comment tokens too.
void BM_ScanAllCommentStyles(benchmark::State& state)
{
    TSynMooCodeSyn syn;
    ConfigureMooSyn(syn);
    // All six comment styles at once, replacing whatever set ConfigureMooSyn chose.
    syn.SetComments({csAnsiStyle, csPasStyle, csCStyle, csAsmStyle, csBasStyle, csCPPStyle});
    scanCorpus(state, syn);
}
BENCHMARK(BM_ScanAllCommentStyles)->Unit(benchmark::kMillisecond);

} // namespace

// This main creates no QApplication; the scanner runs here without any GUI object.
BENCHMARK_MAIN();
