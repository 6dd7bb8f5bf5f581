// Search across the mirror: each mode on a small mirror whose every hit is
// known, the index never hiding a match (checked against a plain scan of
// random code), the texts a regular expression cannot match without, and
// hits that stream, stop and run on a thread of their own.
#include "MirrorSearch.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "QStringPrint.h"

namespace {

QString L1(const char* s) { return QString::fromLatin1(s); }

// Every verb gets the same owner and args; only index, names, perms and code differ between them.
MirrorVerb Code(int index, const char* names, const char* perms, QStringList code)
{
    MirrorVerb v;
    v.index = index;
    v.names = L1(names);
    v.readable = true;
    v.owner = 2;
    v.perms = L1(perms);
    v.args = QStringLiteral("this none this");
    v.code = std::move(code);
    return v;
}

MirrorObject Object(qint64 n, const char* name, QList<qint64> parents, QList<MirrorVerb> verbs)
{
    MirrorObject o;
    o.number = n;
    o.name = L1(name);
    o.parents = std::move(parents);
    o.verbs = std::move(verbs);
    return o;
}

// #1 Root, #5 Thing Utils (child of #1), #7 Gadget (child of #5), #9 Other
// (child of #1). Lines are Latin-1: "\xE9" is é.
const MirrorImage& Fixture()
{
    // Built once and shared with the corpus below. Expect and Search read hit text back from this
    // image, so both must see the same image.
    static const MirrorImage image = [] {
        MirrorImage m;
        m.first = 0;
        m.last = 9;
        // #1:1:2 is a single string literal, yet plain search looks inside it. It finds Telling
        // there, and notify twice, the second time behind escaped quotes.
        m.objects.insert(1, Object(1, "Root", {},
                                   {Code(1, "tell", "rxd",
                                         {L1("notify(this, args[1]);"),
                                          L1("\"Telling is not notify; notify(\\\"x\\\") quoted\";")}),
                                    Code(2, "look_self", "rxd",
                                         {L1("player:tell(this.description);"),
                                          L1("return $thing_utils:describe(this);")})}));
        m.objects.insert(5, Object(5, "Thing Utils", {1},
                                   {Code(1, "g*et t*ake", "rxd",
                                         {L1("if (this.location == player)"),
                                          L1("  player:tell(\"You already have that.\");"), L1("else"),
                                          L1("  this:moveto(player); this:(\"tell\")(\"moved\");"), L1("endif")}),
                                    Code(2, "describe", "rd",
                                         {L1("return this.(\"description\") + \" (\" + tostr(this.weight) + \")\";")})}));
        // #7's first line tests Latin-1 case folding with é and É. Its second line holds l[, a
        // needle only two characters long.
        m.objects.insert(7, Object(7, "Gadget", {5},
                                   {Code(1, "caf", "rxd",
                                         {L1("return \"Caf\xE9 CAF\xC9\";"), L1("x = 1..2; y = l[1..length(l)];")})}));
        // An unreadable verb: it has names but no code, so a search for its name finds nothing,
        // and the corpus leaves it out of its verb count.
        MirrorVerb hidden;
        hidden.index = 2;
        hidden.names = QStringLiteral("tell_secret");
        hidden.error = QStringLiteral("E_PERM");
        m.objects.insert(9, Object(9, "Other", {1},
                                   {Code(1, "tell", "rxd", {L1("this:tell_lines({\"a\", \"b\"});")}), hidden}));
        return m;
    }();
    return image;
}

// Built once from the fixture and kept alive by the static pointer for every test that uses it.
const MirrorCorpus& Corpus()
{
    static const std::shared_ptr<const MirrorCorpus> corpus = MirrorCorpus::Build(Fixture());
    return *corpus;
}

// "#5:1:2@9+4": object, verb place, line, then each range.
QString Show(const MirrorHit& h)
{
    QString s = QStringLiteral("#%1:%2:%3").arg(h.object).arg(h.verbIndex).arg(h.line);
    for (const auto& [start, length] : h.ranges)
        s += QStringLiteral("@%1+%2").arg(start).arg(length);
    return s;
}

// The hit on that line of the fixture for each occurrence of text in it.
QString Expect(qint64 object, int verb, int line, std::initializer_list<const char*> texts)
{
    // Each text is looked for from one past the previous match, so listing notify twice yields two
    // different offsets. A text that is not on the line fails the test. qstrlen gives the
    // character count because the fixture is Latin-1.
    const QString code = Fixture().Verb(object, verb)->code.at(line - 1);
    QString s = QStringLiteral("#%1:%2:%3").arg(object).arg(verb).arg(line);
    qsizetype from = 0;
    for (const char* t : texts) {
        const qsizetype at = code.indexOf(L1(t), from);
        EXPECT_GE(at, 0) << t;
        s += QStringLiteral("@%1+%2").arg(at).arg(qstrlen(t));
        from = at + 1;
    }
    return s;
}

// Collects every hit, checking that each one carries the whole fixture line it names. If the run
// fails, its error is printed.
QStringList Search(const MirrorSearchQuery& q, const MirrorCorpus& corpus = Corpus())
{
    QStringList out;
    QString error;
    EXPECT_TRUE(MirrorSearch::Run(corpus, q, [&](const QList<MirrorHit>& hits) {
        for (const MirrorHit& h : hits) {
            out << Show(h);
            EXPECT_EQ(h.text, Fixture().Verb(h.object, h.verbIndex)->code.at(h.line - 1));
        }
        return true;
    }, nullptr, &error)) << error.toStdString();
    return out;
}

using Mode = MirrorSearchQuery::Mode;

// expected is a function so that Expect, and the checks inside it, run within the test that uses
// the case rather than when the cases are built.
struct SearchCase {
    const char* name;
    MirrorSearchQuery query;
    std::function<QStringList()> expected;
};

class SearchModes : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchModes, FindsEveryMatchInTheMirrorsOrder)
{
    EXPECT_EQ(Search(GetParam().query), GetParam().expected());
}

INSTANTIATE_TEST_SUITE_P(
    Mirror, SearchModes,
    ::testing::Values(
        SearchCase{"plain_ignoring_case", {L1("tell"), Mode::Plain, false, -1}, [] {
                       return QStringList{Expect(1, 1, 2, {"Tell"}), Expect(1, 2, 1, {"tell"}),
                                          Expect(5, 1, 2, {"tell"}), Expect(5, 1, 4, {"tell"}),
                                          Expect(9, 1, 1, {"tell"})};
                   }},
        SearchCase{"plain_with_case", {L1("tell"), Mode::Plain, true, -1}, [] {
                       return QStringList{Expect(1, 2, 1, {"tell"}), Expect(5, 1, 2, {"tell"}),
                                          Expect(5, 1, 4, {"tell"}), Expect(9, 1, 1, {"tell"})};
                   }},
        SearchCase{"whole_word", {L1("tell"), Mode::WholeWord, false, -1}, [] {
                       return QStringList{Expect(1, 2, 1, {"tell"}), Expect(5, 1, 2, {"tell"}),
                                          Expect(5, 1, 4, {"tell"})};
                   }},
        SearchCase{"two_on_one_line", {L1("notify"), Mode::Plain, true, -1}, [] {
                       return QStringList{Expect(1, 1, 1, {"notify"}), Expect(1, 1, 2, {"notify", "notify"})};
                   }},
        SearchCase{"latin1_letters_fold", {L1("caf\xE9"), Mode::Plain, false, -1}, [] {
                       return QStringList{Expect(7, 1, 1, {"Caf\xE9", "CAF\xC9"})};
                   }},
        SearchCase{"shorter_than_a_trigram", {L1("l["), Mode::Plain, true, -1}, [] {
                       return QStringList{Expect(7, 1, 2, {"l["})};
                   }},
        SearchCase{"within_an_object_and_its_descendants", {L1("tell"), Mode::Plain, false, 5}, [] {
                       return QStringList{Expect(5, 1, 2, {"tell"}), Expect(5, 1, 4, {"tell"})};
                   }},
        SearchCase{"within_a_leaf", {L1("return"), Mode::Plain, false, 7}, [] {
                       return QStringList{Expect(7, 1, 1, {"return"})};
                   }},
        SearchCase{"regex_line_start", {L1("^\\s*this:"), Mode::Regex, true, -1}, [] {
                       return QStringList{Expect(5, 1, 4, {"  this:"}), Expect(9, 1, 1, {"this:"})};
                   }},
        SearchCase{"regex_alternation", {L1("moveto|describe\\("), Mode::Regex, true, -1}, [] {
                       return QStringList{Expect(1, 2, 2, {"describe("}), Expect(5, 1, 4, {"moveto"})};
                   }},
        SearchCase{"regex_ignoring_case_folds_latin1", {L1("caf."), Mode::Regex, false, -1}, [] {
                       return QStringList{Expect(7, 1, 1, {"Caf\xE9", "CAF\xC9"})};
                   }},
        SearchCase{"regex_across_lines_shows_its_first_line", {L1("that\\.\"\\);\\s+else"), Mode::Regex, true, -1},
                   [] { return QStringList{Expect(5, 1, 2, {"that.\");"})}; }},
        SearchCase{"no_match", {L1("nowhere_at_all"), Mode::Plain, false, -1}, [] { return QStringList{}; }},
        SearchCase{"unreadable_verbs_hold_nothing", {L1("tell_secret"), Mode::Plain, false, -1},
                   [] { return QStringList{}; }}),
    [](const auto& p) { return std::string(p.param.name); });

// A regex that does not compile makes Run fail with a message, and Problem flags empty text. The
// same unclosed parenthesis in plain mode is just text.
TEST(MirrorSearchQueryProblems, WhatCannotRunSaysWhy)
{
    QString error;
    EXPECT_FALSE(MirrorSearch::Run(Corpus(), {L1("(unclosed"), Mode::Regex, true, -1},
                                   [](const QList<MirrorHit>&) { return true; }, nullptr, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(MirrorSearch::Problem({QString(), Mode::Plain, true, -1}).isEmpty());
    EXPECT_TRUE(MirrorSearch::Problem({L1("(unclosed"), Mode::Plain, true, -1}).isEmpty()) << "plain text is text";
    // A character the code cannot hold finds nothing, and is no error.
    EXPECT_TRUE(Search({QStringLiteral("tell\u20AC"), Mode::Plain, false, -1}).isEmpty());
}

// A pattern and the literal runs that RequiredTexts should report every match of it as containing.
struct RunsCase {
    const char* pattern;
    QList<QByteArray> runs;
};

class RegexRuns : public ::testing::TestWithParam<RunsCase> {};

TEST_P(RegexRuns, OnlyTextEveryMatchHolds)
{
    EXPECT_EQ(MirrorSearch::RequiredTexts({L1(GetParam().pattern), Mode::Regex, true, -1}), GetParam().runs);
}

// Anything optional, repeated or alternated breaks a run, and classes, groups and anchors add
// nothing: ab?cde keeps only cde, and abc+de keeps abc. No expected run is shorter than three
// characters, so a.b.c and the spaced (?x) pattern require nothing. \d{2} splits hello from world.
INSTANTIATE_TEST_SUITE_P(
    Patterns, RegexRuns,
    ::testing::Values(RunsCase{"notify\\(", {"notify("}}, RunsCase{"\\$string_utils:from_list", {"$string_utils:from_list"}},
                      RunsCase{"foo|barbaz", {}}, RunsCase{"ab?cde", {"cde"}}, RunsCase{"abc+de", {"abc"}},
                      RunsCase{"(abc)def", {"def"}}, RunsCase{"(a|b)cdef", {"cdef"}}, RunsCase{"[abc]defg", {"defg"}},
                      RunsCase{"[]x]yzw", {"yzw"}}, RunsCase{"\\bword\\w*", {"word"}}, RunsCase{"x{0,2}yzw", {"yzw"}},
                      RunsCase{"wxy{2}zw", {"wxy"}}, RunsCase{"a.b.c", {}}, RunsCase{"(?x) a b c d", {}},
                      RunsCase{"hello\\d{2}world", {"hello", "world"}}, RunsCase{"abc*?def", {"def"}},
                      RunsCase{"^tell$", {"tell"}}));

// Random code, random needles: every line that holds the needle is found,
// and no other, however the index groups characters.
TEST(MirrorSearchIndex, NeverHidesAMatch)
{
    // A fixed seed makes every round repeat exactly, so a failing needle printed below can be
    // reproduced.
    QRandomGenerator rng(20240611);
    // The tokens mix punctuation, Latin-1 letters and words that differ only in case, so needles
    // cross token edges and exercise case folding.
    static const char* const words[] = {"player", "tell", ":", "(", ")", "\"", "this", ".", "name", "$",
                                        "string_utils", "notify", " ", "x", "=", "1", "2", "Tell", "\xE9", "\xC9",
                                        "[", "]", "_", "#", "-", "{", "}", ",", ";", "if", "endif", "return"};
    MirrorImage image;
    for (int o = 0; o < 40; ++o) {
        // Each object's parent is o / 2, which builds a tree rooted at #0. Within-searches
        // therefore cover families of very different sizes.
        MirrorObject obj = Object(o, "o", o ? QList<qint64>{o / 2} : QList<qint64>{}, {});
        for (int v = 1; v <= 5; ++v) {
            QStringList code;
            // Each verb has 1 to 7 lines of 0 to 11 tokens, so empty lines occur.
            for (int l = 0, lines = rng.bounded(1, 8); l < lines; ++l) {
                QString line;
                for (int w = 0, n = rng.bounded(0, 12); w < n; ++w)
                    line += L1(words[rng.bounded(int(std::size(words)))]);
                code << line;
            }
            obj.verbs << Code(v, "v", "rxd", code);
        }
        image.objects.insert(o, obj);
    }
    const std::shared_ptr<const MirrorCorpus> corpus = MirrorCorpus::Build(image);
    for (int round = 0; round < 300; ++round) {
        // A piece of a real line, its case changed at random.
        const MirrorObject& o = image.objects[rng.bounded(40)];
        // Needles come only from a verb's first line, and lines shorter than two characters are
        // skipped.
        const QString& line = o.verbs[rng.bounded(5)].code.value(0);
        if (line.size() < 2)
            continue;
        // from leaves at least one character after it, and the length runs from 1 to the smaller
        // of 8 and what remains. For example, a 10-character line with from 7 gives a needle of 1
        // to 3 characters.
        const int from = rng.bounded(int(line.size()) - 1);
        QString needle = line.mid(from, rng.bounded(1, int(std::min<qsizetype>(8, line.size() - from)) + 1));
        // Upper-casing only when case is ignored keeps the needle findable in the line it came
        // from.
        const bool caseSensitive = rng.bounded(2) == 0;
        if (!caseSensitive && rng.bounded(2))
            needle = needle.toUpper();
        // In a quarter of the rounds, the search is restricted to a random object and its Family.
        const qint64 within = rng.bounded(4) == 0 ? rng.bounded(40) : -1;
        const QList<qint64> family = corpus->Family(within);
        QStringList expected;
        // The expected list follows the image's own object and verb order, which Run must
        // reproduce hit for hit.
        for (const MirrorObject& obj : image.objects) {
            if (within >= 0 && !family.contains(obj.number))
                continue;
            for (const MirrorVerb& v : obj.verbs)
                for (qsizetype l = 0; l < v.code.size(); ++l) {
                    QString s = QStringLiteral("#%1:%2:%3").arg(obj.number).arg(v.index).arg(l + 1);
                    qsizetype at = 0;
                    bool any = false;
                    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
                    // at moves past each whole match, so occurrences never overlap: "aa" in "aaa"
                    // counts once, and Run must count it the same way.
                    while ((at = v.code[l].indexOf(needle, at, cs)) >= 0) {
                        s += QStringLiteral("@%1+%2").arg(at).arg(needle.size());
                        at += needle.size();
                        any = true;
                    }
                    if (any)
                        expected << s;
                }
        }
        QStringList found;
        ASSERT_TRUE(MirrorSearch::Run(*corpus, {needle, Mode::Plain, caseSensitive, within},
                                      [&](const QList<MirrorHit>& hits) {
                                          for (const MirrorHit& h : hits)
                                              found << Show(h);
                                          return true;
                                      }));
        ASSERT_EQ(found, expected) << "needle \"" << needle.toStdString() << "\" case " << caseSensitive
                                   << " within " << within;
    }
}

TEST(MirrorSearchStream, TheFirstHitComesAloneAndASinkCanStop)
{
    QList<int> sizes;
    // Every line with a t is a hit, so there are enough hits for more than one batch.
    EXPECT_TRUE(MirrorSearch::Run(Corpus(), {L1("t"), Mode::Plain, false, -1}, [&](const QList<MirrorHit>& hits) {
        sizes << int(hits.size());
        return true;
    }));
    ASSERT_GE(sizes.size(), 2);
    // Only the first batch is checked for size; later batches may hold several hits.
    EXPECT_EQ(sizes.first(), 1) << "the first hit is not held back for a batch";
    int calls = 0;
    // A sink that returns false stops the search after that one call, and Run then reports false.
    EXPECT_FALSE(MirrorSearch::Run(Corpus(), {L1("t"), Mode::Plain, false, -1}, [&](const QList<MirrorHit>&) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1);
}

TEST(MirrorSearchTask, RunsOffTheCallingThreadAndCanBeCancelled)
{
    std::mutex m;
    std::condition_variable cv;
    QStringList found;
    bool done = false;
    // Starts non-empty, so an empty value afterwards proves the done callback ran and reported no
    // error.
    QString doneError = L1("not called");
    Qt::HANDLE sinkThread = nullptr;
    {
        // The task lives only inside this block; found and sinkThread are read after the block has
        // closed.
        MirrorSearch::Task task(
            MirrorCorpus::Build(Fixture()), {L1("tell"), Mode::WholeWord, false, -1},
            [&](const QList<MirrorHit>& hits) {
                std::lock_guard lock(m);
                sinkThread = QThread::currentThreadId();
                for (const MirrorHit& h : hits)
                    found << Show(h);
                return true;
            },
            [&](const QString& error) {
                std::lock_guard lock(m);
                done = true;
                doneError = error;
                cv.notify_all();
            });
        std::unique_lock lock(m);
        // Waits up to 30 seconds for the done callback; a timeout fails the test and ends it.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; }));
    }
    EXPECT_EQ(found, (QStringList{Expect(1, 2, 1, {"tell"}), Expect(5, 1, 2, {"tell"}), Expect(5, 1, 4, {"tell"})}));
    EXPECT_TRUE(doneError.isEmpty());
    // The sink ran on a thread other than the test's.
    EXPECT_NE(sinkThread, QThread::currentThreadId());

    // Cancelled from inside the first batch: nothing more comes.
    std::atomic<int> batches{0};
    // The sink may run before make_unique returns, so it spins until running points at the task
    // and ready is set.
    MirrorSearch::Task* running = nullptr;
    std::atomic<bool> ready{false};
    auto task = std::make_unique<MirrorSearch::Task>(MirrorCorpus::Build(Fixture()),
                                                     MirrorSearchQuery{L1("e"), Mode::Plain, false, -1},
                                                     [&](const QList<MirrorHit>&) {
                                                         while (!ready)
                                                             QThread::yieldCurrentThread();
                                                         ++batches;
                                                         // Cancelling from inside the first batch must
                                                         // prevent any further batch, so batches has to end
                                                         // at 1.
                                                         running->Cancel();
                                                         return true;
                                                     });
    running = task.get();
    ready = true;
    // After Wait returns, the task must report itself finished.
    task->Wait();
    EXPECT_TRUE(task->Finished());
    EXPECT_EQ(batches.load(), 1);
}

TEST(MirrorCorpusTables, LinesAndIndexAreAccountedFor)
{
    const MirrorCorpus& c = Corpus();
    // Six verbs, because #9's second verb is unreadable.
    EXPECT_EQ(c.Verbs().size(), 6u) << "readable verbs only";
    qsizetype lines = 0, bytes = 0;
    for (const MirrorObject& o : Fixture().objects)
        for (const MirrorVerb& v : o.verbs)
            if (v.readable) {
                lines += v.code.size();
                for (const QString& l : v.code)
                    bytes += l.size() + 1;
            }
    EXPECT_EQ(qsizetype(c.LineStarts().size()), lines);
    EXPECT_EQ(c.CodeBytes(), bytes);
    EXPECT_GT(c.IndexBytes(), 0);
    EXPECT_EQ(c.Family(5), (QList<qint64>{5, 7}));
    // Family lists the object first, then its children, then theirs: #1, its children #5 and #9,
    // then #7.
    EXPECT_EQ(c.Family(1), (QList<qint64>{1, 5, 9, 7}));
    // Verbs() follows object and verb order, and #1 has two verbs, so entry 2 is #5's first verb,
    // named by its first name g*et.
    EXPECT_EQ(c.Verbs()[2].name, QStringLiteral("g*et")) << "the name its tab goes by";
}

} // namespace
