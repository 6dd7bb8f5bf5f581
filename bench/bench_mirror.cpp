// The mirror: search across 100,000 generated verbs of 20 lines (targets:
// first results within 20 ms; all of them within 100 ms for a plain word and
// within 300 ms for a regular expression; the index at most 2 bytes per byte
// of code), the index's build, and the crawl of LambdaCore on a real server
// (time, verbs per second, and the server's lag meanwhile: the round trip of
// a command at the login prompt, which the server runs as a task of its own,
// and LambdaCore's own lag sample). The crawl needs
// TARNWICK_MOO_SERVER=127.0.0.1:PORT (a fresh server of ../shared/moo-server);
// without it, it says so and skips.
#include "MirrorCrawl.h"
#include "MirrorSearch.h"
#include "MooValue.h"
#include "VerbFetch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// ---------------------------------------------------------------- the corpus

// Words made of syllables, so a word is as rare in the code as in a real MOO's.
QStringList Vocabulary(QRandomGenerator& rng, int n)
{
    static const char* const syllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "to", "vi", "ze", "bra",
                                            "cho", "dre", "fli", "gru", "pla", "sti", "tha", "wen", "xo", "yul"};
    QStringList out;
    while (out.size() < n) {
        QString w;
        // A word is two or three syllables, since bounded's upper bound is exclusive. Repeats are
        // kept, so the vocabulary can hold the same word twice.
        for (int k = 0, len = rng.bounded(2, 4); k < len; ++k)
            w += QLatin1String(syllables[rng.bounded(int(std::size(syllables)))]);
        out << w;
    }
    return out;
}

// One line of MOO code as LambdaCore's verbs read, about 35 characters.
QString Line(QRandomGenerator& rng, const QStringList& words, int depth)
{
    // w picks any vocabulary word; obj names one of #0 to #4999, the same range as the objects
    // Generated makes.
    const auto w = [&] { return words[rng.bounded(int(words.size()))]; };
    const auto obj = [&] { return QStringLiteral("#%1").arg(rng.bounded(5000)); };
    // Generated passes depth 1 + l % 3, so each line is indented by 2, 4 or 6 spaces in turn.
    const QString pad(depth * 2, QLatin1Char(' '));
    // bounded(14) gives 0 to 13, so value 13 falls to the default case: fourteen line shapes, each
    // about equally likely.
    switch (rng.bounded(14)) {
    case 0:
        // Each %1 is replaced by the same word, so the test and the call use one variable.
        return pad + QStringLiteral("if (valid(%1) && %1:is_player())").arg(w());
    case 1:
        return pad + QStringLiteral("%1:tell(\"%2 %3, \", this.name, \"!\");").arg(w(), w(), w());
    case 2:
        // The first arg fills both %1 markers with one word; the second arg then fills %2 with 0
        // to 99.
        return pad + QStringLiteral("%1 = %1 + %2;").arg(w()).arg(rng.bounded(100));
    case 3:
        return pad + QStringLiteral("for %1 in (%2.contents)").arg(w(), obj());
    case 4:
        return pad + QStringLiteral("%1 = $%2_utils:%3(%1, \"%4\");").arg(w(), w(), w(), w());
    case 5:
        return pad + QStringLiteral("return %1;").arg(w());
    case 6:
        return pad + QStringLiteral("\"%1 %2 %3 %4.\";").arg(w(), w(), w(), w());
    case 7:
        return pad + QStringLiteral("%1 = this.%2[%3];").arg(w(), w()).arg(rng.bounded(10));
    case 8:
        return pad + QStringLiteral("%1:%2(%3, %4);").arg(obj(), w(), w(), w());
    case 9:
        // "notify" is written in only one case-9 line in eight, so about one line in 112 (1/14 ×
        // 1/8) holds it. The plain-word searches rely on that rarity.
        return pad + (rng.bounded(8) == 0 ? QStringLiteral("notify(player, %1);").arg(w())
                                          : QStringLiteral("player:%1(%2);").arg(w(), w()));
    case 10:
        return pad + QStringLiteral("elseif (%1 == %2)").arg(w(), obj());
    case 11:
        // The number after x is 0 to 999, so only x100 to x999 have the three digits
        // BM_SearchRegexWithoutText asks for. x42 does not match.
        return pad + QStringLiteral("x%1 = {%2, \"%3\"};").arg(rng.bounded(1000)).arg(w(), w());
    case 12:
        return pad + QStringLiteral("endif");
    default:
        return pad + QStringLiteral("%1 = %2(%1);").arg(w(), w());
    }
}

// 100,000 verbs at 20 per object gives objects #0 to #4999.
constexpr int kVerbs = 100000;
constexpr int kLines = 20;
constexpr int kVerbsPerObject = 20;

const MirrorImage& Generated()
{
    // Built once, on the first call, and shared by every benchmark after that. The fixed seed
    // gives the same image on every run.
    static const MirrorImage image = [] {
        QRandomGenerator rng(1729);
        const QStringList words = Vocabulary(rng, 3000);
        MirrorImage m;
        m.first = 0;
        // last = 100,000 / 20 - 1 = 4999.
        m.last = kVerbs / kVerbsPerObject - 1;
        for (int o = 0; o <= m.last; ++o) {
            MirrorObject obj;
            obj.number = o;
            obj.name = words[o % words.size()];
            // Object 0 has no parent. Each other object gets one parent with a lower number,
            // bounded(o) giving 0 to o-1, so the parents form a tree rooted at #0.
            if (o)
                obj.parents = {rng.bounded(o)};
            for (int v = 1; v <= kVerbsPerObject; ++v) {
                MirrorVerb verb;
                verb.index = v;
                // The _v suffix keeps the names of one object's verbs apart even when the same
                // word is drawn twice.
                verb.names = words[rng.bounded(int(words.size()))] + QStringLiteral("_%1").arg(v);
                verb.readable = true;
                verb.perms = QStringLiteral("rxd");
                verb.args = QStringLiteral("this none this");
                for (int l = 0; l < kLines; ++l)
                    verb.code << Line(rng, words, 1 + l % 3);
                obj.verbs << verb;
            }
            m.objects.insert(o, obj);
        }
        return m;
    }();
    return image;
}

const MirrorCorpus& Corpus()
{
    // One index built once and kept for the whole run; the searches share it, while BM_BuildIndex
    // builds its own.
    static const std::shared_ptr<const MirrorCorpus> corpus = MirrorCorpus::Build(Generated());
    return *corpus;
}

void BM_BuildIndex(benchmark::State& state)
{
    const MirrorImage& image = Generated();
    // The pointer is declared outside the loop so the counters below read the last build.
    std::shared_ptr<const MirrorCorpus> corpus;
    for (auto _ : state) {
        corpus = MirrorCorpus::Build(image);
        benchmark::DoNotOptimize(corpus.get());
    }
    state.counters["code_MB"] = double(corpus->CodeBytes()) / 1e6;
    // The index size is compared with the 2 bytes per byte of code aimed at.
    state.counters["index_bytes_per_code_byte"] = double(corpus->IndexBytes()) / double(corpus->CodeBytes());
    state.counters["verbs"] = double(corpus->Verbs().size());
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

// One search from its start to its last hit: the time to the first batch,
// to the end, and how many lines it found.
void Search(benchmark::State& state, MirrorSearchQuery query)
{
    // The first call may build the index. That happens here, before the timed loop.
    const MirrorCorpus& corpus = Corpus();
    std::vector<double> first, all;
    qsizetype hits = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        qint64 firstNs = -1;
        hits = 0;
        // Counts the lines of every batch and stamps the time at which the first batch arrived.
        MirrorSearch::Run(corpus, query, [&](const QList<MirrorHit>& batch) {
            if (firstNs < 0)
                firstNs = clock.nsecsElapsed();
            hits += batch.size();
            return true;
        });
        const double total = double(clock.nsecsElapsed()) / 1e6;
        // SetIterationTime takes seconds while total is in milliseconds; 42 ms becomes 0.042 s.
        state.SetIterationTime(total / 1e3);
        // A search that delivers no batch counts its whole time as the time to the first results.
        first.push_back(firstNs < 0 ? total : double(firstNs) / 1e6);
        all.push_back(total);
    }
    std::sort(first.begin(), first.end());
    std::sort(all.begin(), all.end());
    // The element at size / 2 of the sorted times; with 20 iterations that is index 10, the upper
    // of the two middle values.
    state.counters["first_ms_median"] = first[first.size() / 2];
    state.counters["first_ms_max"] = first.back();
    state.counters["all_ms_median"] = all[all.size() / 2];
    state.counters["all_ms_max"] = all.back();
    // hits is reset each iteration, so this is the last search's count.
    state.counters["lines_found"] = double(hits);
}

using Mode = MirrorSearchQuery::Mode;

void BM_SearchPlainWord(benchmark::State& state)
{
    Search(state, {QStringLiteral("notify"), Mode::Plain, true, -1});
}
BENCHMARK(BM_SearchPlainWord)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SearchPlainWordIgnoringCase(benchmark::State& state)
{
    Search(state, {QStringLiteral("Notify"), Mode::Plain, false, -1});
}
BENCHMARK(BM_SearchPlainWordIgnoringCase)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SearchCommonWholeWord(benchmark::State& state)
{
    Search(state, {QStringLiteral("tell"), Mode::WholeWord, false, -1});
}
BENCHMARK(BM_SearchCommonWholeWord)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// A whole line of one verb: the index leaves a handful of verbs to read.
void BM_SearchRareText(benchmark::State& state)
{
    // The whole fifth line of verb 7 of object #4321, without its indentation, so the match does
    // not depend on the depth.
    Search(state, {Generated().Verb(4321, 7)->code.at(4).trimmed(), Mode::Plain, true, -1});
}
BENCHMARK(BM_SearchRareText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SearchRegex(benchmark::State& state)
{
    // Matches case-4 lines whose quoted word begins with "kalo"; the literal part gives the search
    // plain text to narrow the verbs by.
    Search(state, {QStringLiteral("\\$\\w+_utils:\\w+\\(\\w+, \"kalo"), Mode::Regex, true, -1});
}
BENCHMARK(BM_SearchRegex)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SearchRegexCall(benchmark::State& state)
{
    // Finds the rarer branch of case 9.
    Search(state, {QStringLiteral("notify\\(player, \\w+\\)"), Mode::Regex, false, -1});
}
BENCHMARK(BM_SearchRegexCall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// No plain text it must hold: every verb goes through the expression.
void BM_SearchRegexWithoutText(benchmark::State& state)
{
    // No fixed text is required, so every verb is tried against the expression. See the x-number
    // note in Line.
    Search(state, {QStringLiteral("\\bx\\d{3} = \\{"), Mode::Regex, true, -1});
}
BENCHMARK(BM_SearchRegexWithoutText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SearchWithinDescendants(benchmark::State& state)
{
    // Same word as BM_SearchCommonWholeWord's, with 17 in the last field in place of -1.
    Search(state, {QStringLiteral("tell"), Mode::Plain, false, 17});
}
BENCHMARK(BM_SearchWithinDescendants)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// ------------------------------------------------------------ the crawl

quint16 ServerPort()
{
    // Only a loopback address is accepted; anything else reads as no server.
    const QString address = qEnvironmentVariable("TARNWICK_MOO_SERVER");
    if (!address.startsWith(QLatin1String("127.0.0.1:")))
        return 0;
    return quint16(address.mid(10).toUInt());
}

// A connection that stays at the login prompt and times a command there
// (one the login verb refuses): the server runs it as a task like any other,
// so its round trip is the lag every player feels.
class LagProbe {
public:
    explicit LagProbe(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The 200 ms receive timeout makes recv return now and then, so ReadUntil can check its
        // deadline.
        timeval tv{0, 200000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // On a failed connect no thread starts; the destructor still closes the socket.
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return;
        // The banner is read up to its login hint, for at most 5 s; not finding it is not checked.
        ReadUntil("connect wizard", 5000); // the banner
        m_thread = std::thread([this] { Run(); });
    }
    ~LagProbe()
    {
        // join waits for the round trip in progress, which can last up to the 60 s that Run
        // allows.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }
    // The round trips so far, in milliseconds, sorted; cleared.
    std::vector<double> Take()
    {
        std::lock_guard lock(m_mutex);
        // Leaves m_samples empty, so each Take returns only what came since the last one.
        std::vector<double> out = std::exchange(m_samples, {});
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    // Gathers received bytes in m_got until text appears, then drops everything up to and
    // including it, so the next search starts after that point. A closed peer, n == 0, ends it
    // early with false. A receive timeout just loops until the deadline.
    bool ReadUntil(const char* text, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            char buf[4096];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n > 0)
                m_got.append(buf, n);
            const qsizetype at = m_got.indexOf(text);
            if (at >= 0) {
                m_got.remove(0, at + qsizetype(strlen(text)));
                return true;
            }
            if (n == 0)
                return false;
        }
        return false;
    }
    void Run()
    {
        while (!m_stop) {
            const auto start = std::chrono::steady_clock::now();
            // A failed send, or no answer within 60 s, ends the thread; the samples taken so far
            // stay.
            if (::send(m_fd, "xyzzy\n", 6, MSG_NOSIGNAL) != 6 || !ReadUntil("or Help", 60000))
                return;
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            {
                std::lock_guard lock(m_mutex);
                m_samples.push_back(ms);
            }
            // The pause keeps the probe from flooding the server: one command per round trip plus
            // 20 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    int m_fd = -1;
    QByteArray m_got;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<double> m_samples;
};

// The wizard's connection, the crawl driven over it.
class Wizard {
public:
    explicit Wizard(quint16 port)
    {
        // The connect and the login are not checked; a failure shows later as Evaluate finding no
        // reply.
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.waitForConnected(5000);
        m_socket.write("connect Wizard\n");
        ReadLine([](const QByteArray& l) { return l.startsWith("There is new news") || l.startsWith("*** Connected"); });
    }
    ~Wizard()
    {
        m_socket.write("@quit\n");
        m_socket.waitForBytesWritten(2000);
    }
    // Lines until one satisfies pred; that one.
    template <typename Pred>
    QByteArray ReadLine(Pred pred)
    {
        // Splits the buffer at each newline, drops a trailing carriage return, and adds the length
        // of every line read to m_bytes, skipped lines included. reply_KB is built from that
        // total.
        for (;;) {
            qsizetype nl;
            while ((nl = m_buffer.indexOf('\n')) >= 0) {
                QByteArray line = m_buffer.left(nl);
                m_buffer.remove(0, nl + 1);
                if (line.endsWith('\r'))
                    line.chop(1);
                m_bytes += line.size();
                if (pred(line))
                    return line;
            }
            // Gives an empty line after 60 s without data.
            if (!m_socket.waitForReadyRead(60000))
                return {};
            m_buffer += m_socket.readAll();
        }
    }
    std::optional<MooValue> Evaluate(const QString& command, const QString& token)
    {
        m_socket.write(command.toLatin1() + '\n');
        // The reply is found by its first element, the token, so any other output before it is
        // skipped.
        const QByteArray head = "=> {\"" + token.toLatin1() + "\"";
        const QByteArray line = ReadLine([&](const QByteArray& l) { return l.startsWith(head); });
        return ReadEvalReply(QString::fromLatin1(line));
    }
    // Each command gets a new token from the counter, so a late reply to an earlier command cannot
    // be taken for the current one.
    bool Crawl(MirrorCrawl& crawl)
    {
        for (;;) {
            const QString token = QStringLiteral("tw-bench-%1").arg(++m_tokens);
            const QString command = crawl.Next(token);
            // An empty command ends the crawl. Only a crawl in the Done state counts as success; a
            // missing reply or a reply that is not Taken also stops it, with false.
            if (command.isEmpty())
                return crawl.state() == MirrorCrawl::State::Done;
            const std::optional<MooValue> reply = Evaluate(command, token);
            if (!reply || crawl.Take(*reply) != MirrorCrawl::Reply::Taken)
                return false;
        }
    }
    qint64 Bytes() const { return m_bytes; }

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
    qint64 m_bytes = 0;
    int m_tokens = 0;
};

// LambdaCore's own view: its lag samples, in seconds, and the current lag.
QString LambdaCoreLag(Wizard& w)
{
    const std::optional<MooValue> v = w.Evaluate(
        QStringLiteral(";;return {\"tw-bench-lag\", $login.lag_samples, $login:current_lag()};"), QStringLiteral("tw-bench-lag"));
    return v ? ToMooLiteral(*v) : QStringLiteral("(no answer)");
}

void Crawl(benchmark::State& state, bool again)
{
    const quint16 port = ServerPort();
    if (!port) {
        state.SkipWithError("no server: set TARNWICK_MOO_SERVER=127.0.0.1:PORT");
        return;
    }
    Wizard w(port);
    // LambdaCore's lag sampler, as the real suite starts it.
    w.Evaluate(QStringLiteral(";;$login.last_lag_sample = time(); $login:sample_lag(); return {\"tw-bench-sampler\"};"),
               QStringLiteral("tw-bench-sampler"));
    MirrorImage known;
    // For the second run, a first crawl outside the timing supplies the image each timed crawl
    // starts from.
    if (again) {
        MirrorCrawl first;
        if (!w.Crawl(first)) {
            state.SkipWithError("the first crawl failed");
            return;
        }
        known = first.TakeImage();
    }
    // The probe starts only after any first crawl. It then has 300 ms with the server quiet for
    // its idle samples, at most about 15 of them given the 20 ms pause.
    LagProbe lag(port);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<double> idle = lag.Take();
    qsizetype verbs = 0;
    int evaluations = 0;
    const qint64 bytesBefore = w.Bytes();
    QElapsedTimer clock;
    // One clock spans every iteration. For example, 2,000 verbs × 20 crawls in 8 s gives 5,000
    // verbs per second.
    clock.start();
    for (auto _ : state) {
        MirrorCrawl crawl(known);
        if (!w.Crawl(crawl)) {
            state.SkipWithError(qPrintable(QStringLiteral("the crawl failed: ") + crawl.Error()));
            return;
        }
        // Taken from the last crawl only.
        verbs = crawl.Image().VerbCount();
        evaluations = crawl.Progress().evaluations;
    }
    const double seconds = double(clock.elapsed()) / 1e3;
    const std::vector<double> busy = lag.Take();
    state.counters["verbs"] = double(verbs);
    state.counters["verbs_per_s"] = double(verbs) * double(state.iterations()) / seconds;
    state.counters["evaluations"] = evaluations;
    state.counters["reply_KB"] = double(w.Bytes() - bytesBefore) / 1024.0 / double(state.iterations());
    if (!idle.empty()) {
        state.counters["lag_idle_ms_median"] = idle[idle.size() / 2];
    }
    if (!busy.empty()) {
        state.counters["lag_ms_median"] = busy[busy.size() / 2];
        // For 200 samples the 95th percentile is element 190 of the sorted list.
        state.counters["lag_ms_p95"] = busy[busy.size() * 95 / 100];
        state.counters["lag_ms_max"] = busy.back();
    }
    // Asked after the timing, while the probe is still connected.
    state.SetLabel(("LambdaCore lag samples, current lag (s): " + LambdaCoreLag(w)).toStdString());
}

void BM_CrawlLambdaCore(benchmark::State& state)
{
    Crawl(state, false);
}
BENCHMARK(BM_CrawlLambdaCore)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_CrawlLambdaCoreAgainUnchanged(benchmark::State& state)
{
    Crawl(state, true);
}
BENCHMARK(BM_CrawlLambdaCoreAgainUnchanged)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The application object lives for the whole run for QTcpSocket's sake. No event loop runs;
    // the sockets are driven by their wait calls.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
