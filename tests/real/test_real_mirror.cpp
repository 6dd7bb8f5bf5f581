// The mirror against the real server: a crawl of the whole LambdaCore
// database holds exactly the verbs the server reports, code byte for byte; a
// second crawl after one verb changed reads and writes that verb alone; a
// search of the mirror finds the verbs the server finds; a definition is the
// verb the server would call. With TARNWICK_REGENERATE=1 on a fresh server
// it records the crawl's transcripts for the core tests (m_mirror_crawl).
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

#include "MirrorCrawl.h"
#include "MirrorReferences.h"
#include "MirrorSearch.h"
#include "MooValue.h"
#include "RealServer.h"
#include "TestPaths.h"
#include "VerbFetch.h"
#include "VerbHistory.h"

namespace {

using RealServer::Session;

// Runs the mirror crawl (MirrorCrawl) against a live server and checks the image it builds against
// the server's own answers, then records raw transcripts of a crawl for other tests. Drive and
// RecordTranscripts' drive lambda loop the same way: Next(token) yields an evaluation, the reply
// tagged with that token goes back through Take(), and this repeats until Next returns empty, at
// which point the state must be Done. Ask wraps statements in try/except and returns r from a
// reply tagged with its own counter token. The first test crawls twice around one changed verb,
// records each image into a VerbHistory repository, then checks search and definition lookup;
// kCrawlReplyMs bounds the wait for any one reply.
constexpr int kCrawlReplyMs = 60000; // one reply of a crawl, on a machine busy building

// Sends each evaluation of the crawl and hands its reply back, until the
// crawl has nothing more to ask. False when a reply did not come.
bool Drive(Session& s, MirrorCrawl& crawl, const QString& prefix)
{
    // n starts at 1, so the tokens are prefix1, prefix2, and so on; each evaluation has its own
    // token to match its reply.
    for (int n = 1;; ++n) {
        const QString token = prefix + QString::number(n);
        const QString command = crawl.Next(token);
        // An empty command means the crawl has nothing more to ask; success also requires the Done
        // state, so a crawl that stopped on an error returns false.
        if (command.isEmpty())
            return crawl.state() == MirrorCrawl::State::Done;
        // Only lines that arrive after this send are searched for the token.
        const int from = int(s.Lines().size());
        s.Send(command.toLatin1() + '\n');
        const int at = s.WaitForLine([&](const QString& l) { return !VerbFetch::TokenOf(l, token).isEmpty(); },
                                     from, kCrawlReplyMs);
        if (at < 0) {
            ADD_FAILURE() << "no reply to " << command.left(200).toStdString();
            return false;
        }
        const std::optional<MooValue> reply = ReadEvalReply(s.Lines().at(at));
        // The reply must parse and be accepted by Take(); otherwise the crawl's own error message
        // is reported with the offending line.
        if (!reply || crawl.Take(*reply) != MirrorCrawl::Reply::Taken) {
            ADD_FAILURE() << crawl.Error().toStdString() << ": " << s.Lines().at(at).left(300).toStdString();
            return false;
        }
    }
}

// The value r that the statements leave, by one evaluation named by a token.
std::optional<MooValue> Ask(Session& s, const QString& statements)
{
    // The static counter keeps tokens unique across every call in the process.
    static int asked = 0;
    const QString token = QStringLiteral("tw-mirror-ask-%1").arg(++asked);
    const QString t = MooStringLiteral(token);
    const int from = int(s.Lines().size());
    // A finished evaluation replies {token, r}; an error replies {token, e[1], e[2]}. So the size
    // check of 2 below turns any error into a failure and nullopt.
    s.Send((QStringLiteral(";;try ") + statements + QStringLiteral(" return {") + t
            + QStringLiteral(", r}; except e (ANY) return {") + t + QStringLiteral(", e[1], e[2]}; endtry\n"))
               .toLatin1());
    const int at =
        s.WaitForLine([&](const QString& l) { return !VerbFetch::TokenOf(l, token).isEmpty(); }, from, kCrawlReplyMs);
    if (at < 0)
        return std::nullopt;
    const std::optional<MooValue> reply = ReadEvalReply(s.Lines().at(at));
    if (!reply || reply->AsList().size() != 2) {
        ADD_FAILURE() << s.Lines().at(at).toStdString();
        return std::nullopt;
    }
    return reply->AsList()[1];
}

// Placed at the top of each loop body in long evaluations. When fewer than 5000 ticks or 2 seconds
// remain, suspend(0) lets the task resume with fresh limits, so a loop over the whole database is
// not aborted.
const QLatin1StringView kPause("if (ticks_left() < 5000 || seconds_left() < 2) suspend(0); endif ");

// Gives the code as a literal list of strings, the same form that toliteral(verb_code(...))
// prints, so each sampled verb compares as one string.
QString CodeLiteral(const QStringList& code)
{
    MooValue::Items lines;
    for (const QString& l : code)
        lines.push_back(MooValue::Str(l));
    return ToMooLiteral(MooValue::List(std::move(lines)));
}

// Lists the files changed by the repository's last commit, using git diff HEAD~1 HEAD. If git
// takes longer than 30 seconds, a single marker line comes back so the comparison fails visibly.
QStringList ChangedFiles(const QString& repo)
{
    QProcess git;
    git.setWorkingDirectory(repo);
    git.start(QStringLiteral("git"), {QStringLiteral("diff"), QStringLiteral("--name-only"), QStringLiteral("HEAD~1"),
                                      QStringLiteral("HEAD")});
    if (!git.waitForFinished(30000))
        return {QStringLiteral("(git did not finish)")};
    return QString::fromUtf8(git.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(RealMirror, TheWholeDatabaseMirroredSearchedAndFollowed)
{
    QTemporaryDir dir;
    const QString repo = dir.filePath(QStringLiteral("history"));
    VerbHistory history(repo);
    // Stays -1 until MirrorWritten reports a file count. Each check resets or reads it after
    // Flush().
    std::atomic<int> written{-1};
    QObject::connect(&history, &VerbHistory::MirrorWritten, &history, [&](int files) { written = files; },
                     Qt::DirectConnection);

    Session s;
    ASSERT_TRUE(s.Connect(RealServer::Port()));
    ASSERT_TRUE(s.Login());
    // A verb of the test's own, to change between the crawls. LambdaCore
    // keeps its own quota and gives the wizard none for create().
    const std::optional<MooValue> made = Ask(
        s, QStringLiteral("q = player.ownership_quota; player.ownership_quota = 1; r = create($thing); "
                          "player.ownership_quota = q; r.name = \"Mirrored\"; add_verb(r, {player, \"rxd\", \"probe\"}, "
                          "{\"this\", \"none\", \"this\"}); set_verb_code(r, \"probe\", {\"return 1;\"});"));
    ASSERT_TRUE(made && made->IsObj());
    const qint64 probe = made->AsObj();

    QElapsedTimer clock;
    clock.start();
    // Each crawl starts from the image that history last recorded.
    MirrorCrawl first(history.ReadMirror());
    ASSERT_TRUE(Drive(s, first, QStringLiteral("tw-mirror-a-")));
    const qint64 firstMs = clock.elapsed();
    const MirrorImage image = first.TakeImage();
    EXPECT_NE(first.Hash(), MirrorHash::None) << "both servers have string_hash";

    // Exactly the server's objects and verbs.
    const std::optional<MooValue> counts = Ask(
        s, QStringLiteral("n = 0; c = 0; for o in [#0..max_object()] ") + kPause
               + QStringLiteral("if (valid(o)) n = n + 1; c = c + length(verbs(o)); endif endfor r = {n, c};"));
    ASSERT_TRUE(counts && counts->AsList().size() == 2);
    EXPECT_EQ(image.objects.size(), counts->AsList()[0].AsInt());
    EXPECT_EQ(image.VerbCount(), counts->AsList()[1].AsInt());
    EXPECT_TRUE(first.Unreadable().isEmpty()) << "the wizard reads every verb";
    EXPECT_EQ(first.Progress().objectsDone, first.Progress().objectsTotal);

    // A sample of the code, byte for byte as the server prints it.
    QList<std::pair<qint64, int>> sample;
    QStringList wanted;
    // k counts every verb across all objects, so every 40th verb is sampled; with 4000 verbs that
    // is 100 samples.
    qsizetype k = 0;
    for (const MirrorObject& o : image.objects)
        for (const MirrorVerb& v : o.verbs)
            if (k++ % 40 == 0) {
                sample.append({o.number, v.index});
                wanted << CodeLiteral(v.code);
            }
    QStringList pairs;
    for (const auto& [o, i] : sample)
        pairs << QStringLiteral("{#%1, %2}").arg(o).arg(i);
    // The server prints toliteral of each sampled verb's code, in the same order as wanted.
    const std::optional<MooValue> server =
        Ask(s, QStringLiteral("r = {}; for p in ({") + pairs.join(QStringLiteral(", ")) + QStringLiteral("}) ") + kPause
                   + QStringLiteral("r = {@r, toliteral(verb_code(p[1], p[2]))}; endfor"));
    ASSERT_TRUE(server.has_value());
    ASSERT_EQ(qsizetype(server->AsList().size()), wanted.size());
    for (qsizetype j = 0; j < wanted.size(); ++j)
        EXPECT_EQ(server->AsList()[size_t(j)].AsStr(), wanted[j])
            << "#" << sample[j].first << " verb " << sample[j].second;

    // The name and the fixed time given here are the record's author and timestamp.
    history.RecordMirror(std::make_shared<MirrorImage>(image), QStringLiteral("Wizard"), 1700000000);
    history.Flush();
    // One file per object plus one per verb; for example, 100 objects with 1500 verbs gives 1600.
    EXPECT_EQ(written.load(), image.objects.size() + image.VerbCount()) << "an object file and a file a verb";

    // One verb changes: the next crawl reads that one alone and writes its file.
    ASSERT_TRUE(Ask(s, QStringLiteral("set_verb_code(#%1, \"probe\", {\"return 2;\"}); r = 0;").arg(probe)));
    clock.restart();
    MirrorCrawl second(history.ReadMirror());
    ASSERT_TRUE(Drive(s, second, QStringLiteral("tw-mirror-b-")));
    const qint64 secondMs = clock.elapsed();
    // The second crawl must have fetched only the changed verb, at index 1 of the test's object.
    EXPECT_EQ(second.Fetched(), (QList<std::pair<qint64, int>>{{probe, 1}}));
    EXPECT_EQ(second.Progress().verbsUnchanged, image.VerbCount() - 1);
    const MirrorImage again = second.TakeImage();
    ASSERT_NE(again.Verb(probe, 1), nullptr);
    EXPECT_EQ(again.Verb(probe, 1)->code, QStringList{QStringLiteral("return 2;")});
    written = -1;
    history.RecordMirror(std::make_shared<MirrorImage>(again), QStringLiteral("Wizard"), 1700000100);
    history.Flush();
    // Only that verb's file is written, and git shows it as the sole path changed by the latest
    // commit.
    EXPECT_EQ(written.load(), 1);
    EXPECT_EQ(ChangedFiles(repo), QStringList{VerbHistory::PathOf(QStringLiteral("#%1").arg(probe),
                                                                  QStringLiteral("probe"))});

    // A search of the mirror finds the verbs the server finds.
    const std::shared_ptr<const MirrorCorpus> corpus = MirrorCorpus::Build(again);
    QSet<std::pair<qint64, int>> found;
    MirrorSearchQuery query{QStringLiteral("notify("), MirrorSearchQuery::Mode::Plain, true, -1};
    // Each hit is stored as {object, verb index}, so several hits in one verb count once, as on
    // the server side.
    ASSERT_TRUE(MirrorSearch::Run(*corpus, query, [&](const QList<MirrorHit>& hits) {
        for (const MirrorHit& h : hits)
            found.insert({h.object, h.verbIndex});
        return true;
    }));
    // Each verb is added once, at its first line containing "notify(", because of the break.
    const std::optional<MooValue> callers = Ask(
        s, QStringLiteral("r = {}; for o in [#0..max_object()] if (valid(o)) for i in [1..length(verbs(o))] ") + kPause
               + QStringLiteral("for l in (verb_code(o, i)) if (index(l, \"notify(\", 1)) r = {@r, {o, i}}; break; "
                                "endif endfor endfor endif endfor"));
    ASSERT_TRUE(callers.has_value());
    QSet<std::pair<qint64, int>> expected;
    for (const MooValue& p : callers->AsList())
        expected.insert({p.AsList()[0].AsObj(), int(p.AsList()[1].AsInt())});
    EXPECT_FALSE(expected.isEmpty());
    EXPECT_EQ(found, expected);

    // $string_utils:from_list is defined where the server finds it.
    const QString line = QStringLiteral("return $string_utils:from_list(args);");
    // The call is located at the offset where "from_list" starts in the line.
    const std::optional<MirrorCall> call = MirrorReferences::CallAt(line, line.indexOf(QLatin1String("from_list")));
    ASSERT_TRUE(call.has_value());
    const MirrorDefinition def = MirrorReferences::Define(again, *call, -1);
    // The server walks up from $string_utils through its parents until verb_info finds from_list;
    // the backtick expression catches the error on objects that lack it. r holds the defining
    // object and the verb's names.
    const std::optional<MooValue> definer = Ask(
        s, QStringLiteral("o = $string_utils; while (valid(o) && typeof(`verb_info(o, \"from_list\") ! ANY') != LIST) "
                          "o = parent(o); endwhile r = {o, verb_info(o, \"from_list\")[3]};"));
    ASSERT_TRUE(definer && definer->AsList().size() == 2);
    EXPECT_TRUE(def.found()) << def.why.toStdString();
    EXPECT_TRUE(def.certain);
    EXPECT_EQ(def.object, definer->AsList()[0].AsObj());
    EXPECT_EQ(def.names, definer->AsList()[1].AsStr());

    // Prints the sizes and timings of both crawls for comparison.
    std::printf("Mirror of %lld objects, %lld verbs: first crawl %lld ms, second %lld ms (%d evaluations)\n",
                (long long)again.objects.size(), (long long)again.VerbCount(), firstMs, secondMs,
                second.Progress().evaluations);
    EXPECT_TRUE(s.Quit());
}

// ------------------------------------------------------------ transcripts

// A raw connection that keeps every byte both ways, in the form of
// tests/data/moo (NAME.raw, NAME.sent, NAME.note.txt).
class Recorder {
public:
    // Connects, waits up to 5 seconds, then drains the opening text until 800 ms pass with nothing
    // new.
    explicit Recorder(quint16 port)
    {
        m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        m_socket.waitForConnected(5000);
        Drain(800);
    }
    ~Recorder() { m_socket.abort(); }

    // m_sent keeps only the sent bytes; m_events keeps both directions in order for the note file.
    void Send(const QByteArray& line)
    {
        m_sent += line + '\n';
        m_events.append({true, line + '\n'});
        m_socket.write(line + '\n');
        m_socket.flush();
    }
    // Received bytes until a line holds text (then a quiet moment), or quietMs pass with nothing.
    QByteArray Drain(int quietMs, const QByteArray& until = {})
    {
        QByteArray got;
        QElapsedTimer quiet;
        quiet.start();
        // Any arriving bytes restart the quiet timer. A stop before quietMs happens only when
        // until has been seen, the bytes end at a line end, and a 50 ms wait brought nothing.
        while (quiet.elapsed() < quietMs) {
            if (!m_socket.waitForReadyRead(50)) {
                if (!until.isEmpty() && got.contains(until) && got.endsWith('\n'))
                    break;
                continue;
            }
            got += m_socket.readAll();
            quiet.restart();
        }
        if (!got.isEmpty()) {
            m_raw += got;
            m_events.append({false, got});
        }
        return got;
    }
    // The reply line that names token.
    std::optional<MooValue> Reply(const QString& token)
    {
        // Matches the reply form {token, ...} that the crawl's evaluations return; the first
        // received line starting with this head is parsed.
        const QByteArray head = "=> {\"" + token.toLatin1() + "\"";
        const QByteArray got = Drain(kCrawlReplyMs, head);
        for (const QByteArray& line : got.split('\n'))
            if (line.startsWith(head))
                return ReadEvalReply(QString::fromLatin1(line.trimmed()));
        return std::nullopt;
    }
    void Save(const QString& name, const QStringList& about) const
    {
        const QString base = FixturePath(name);
        QFile raw(base + QStringLiteral(".raw")), sent(base + QStringLiteral(".sent")),
            note(base + QStringLiteral(".note.txt"));
        ASSERT_TRUE(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(sent.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(note.open(QIODevice::WriteOnly | QIODevice::Truncate));
        raw.write(m_raw);
        sent.write(m_sent);
        QByteArray text = "# scenario: " + QFileInfo(name).fileName().toLatin1() + "\n";
        for (const QString& l : about)
            text += "# " + l.toLatin1() + "\n";
        text += "# '>> ' = bytes sent (escaped), '<< ' = bytes received (escaped, one line per LF)\n"
                "# non-printables shown as \\xNN, backslash as \\\\\n\n";
        QByteArray partial;
        // Each sent chunk becomes one ">>" line. Received bytes are buffered until each LF, so
        // every received line is one "<<" line even when it arrived in several chunks.
        for (const auto& [out, bytes] : m_events) {
            if (out) {
                text += ">> " + Escaped(bytes) + "\n";
                continue;
            }
            partial += bytes;
            qsizetype nl;
            while ((nl = partial.indexOf('\n')) >= 0) {
                text += "<< " + Escaped(partial.left(nl + 1)) + "\n";
                partial.remove(0, nl + 1);
            }
        }
        // Received bytes left without a final LF still get a line of their own.
        if (!partial.isEmpty())
            text += "<< " + Escaped(partial) + "\n";
        note.write(text);
    }

private:
    // Backslash is doubled, printable ASCII is kept, and anything else becomes \xNN in two hex
    // digits; for example, a carriage return becomes \x0d.
    static QByteArray Escaped(const QByteArray& b)
    {
        QByteArray out;
        for (const char c : b) {
            if (c == '\\')
                out += "\\\\";
            else if (uchar(c) >= 32 && uchar(c) < 127)
                out += c;
            else
                out += "\\x" + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
        }
        return out;
    }
    QTcpSocket m_socket;
    QByteArray m_raw, m_sent;
    // Each pair is true for sent bytes and false for received bytes, in the order they happened.
    QList<std::pair<bool, QByteArray>> m_events;
};

// The objects the transcripts show, on a fresh server after the suite's
// Widget (#97): Kit #98, a recycled #99, Lexicon #100 and Locked #101 (not
// readable: its verb 'shut' is not named); Bob a programmer.
constexpr qint64 kKit = 98, kLexicon = 100, kLocked = 101;

TEST(RealMirror, RecordTranscripts)
{
    // Recording runs only with TARNWICK_REGENERATE=1; otherwise the test is skipped.
    if (qEnvironmentVariableIntValue("TARNWICK_REGENERATE") != 1)
        GTEST_SKIP() << "records tests/data/moo/m_mirror_crawl with TARNWICK_REGENERATE=1 on a fresh server";
    Session s;
    ASSERT_TRUE(s.Connect(RealServer::Port()));
    ASSERT_TRUE(s.Login());
    // One evaluation creates Kit, a throwaway object that is recycled, Lexicon and Locked in that
    // order, so their numbers are consecutive on a fresh server; the quota is restored at the end.
    const std::optional<MooValue> kit = Ask(
        s, QStringLiteral(
               "q = player.ownership_quota; player.ownership_quota = 3; "
               "k = create($thing); k.name = \"Kit\"; k.r = 1; "
               "add_verb(k, {player, \"rxd\", \"said\"}, {\"this\", \"none\", \"this\"}); "
               "set_verb_code(k, \"said\", {\"return \\\"a\\\\\\\"b\\\\\\\\c\\\";\"}); "
               "add_verb(k, {player, \"rxd\", \"g*et t*ake\"}, {\"this\", \"none\", \"none\"}); "
               "set_verb_code(k, \"get\", {\"player:tell(\\\"taken\\\");\"}); "
               "add_verb(k, {player, \"xd\", \"hidden\"}, {\"this\", \"none\", \"this\"}); "
               "set_verb_code(k, \"hidden\", {\"return 42;\"}); "
               "add_verb(k, {player, \"rxd\", \"big\"}, {\"any\", \"with\", \"any\"}); c = {}; "
               "for i in [1..60] c = {@c, \"x = \" + tostr(i) + \" + $string_utils:from_list({\\\"a\\\", \\\"b\\\"});\"}; "
               "endfor set_verb_code(k, \"big\", c); "
               "add_verb(k, {player, \"rxd\", \"said\"}, {\"this\", \"none\", \"this\"}); "
               "set_verb_code(k, 5, {\"return 5;\"}); "
               "g = create($thing); recycle(g); "
               "l = create($thing); l.name = \"Lexicon\"; l.r = 1; for i in [1..150] add_property(l, \"w\" + "
               "tostr(i), i, {player, \"r\"}); endfor "
               "u = create($thing); u.name = \"Locked\"; "
               "add_verb(u, {player, \"rxd\", \"open\"}, {\"this\", \"none\", \"this\"}); "
               "set_verb_code(u, \"open\", {\"return this.name;\"}); "
               "add_verb(u, {player, \"xd\", \"shut\"}, {\"this\", \"none\", \"this\"}); "
               "player.ownership_quota = q; r = {k, l, u};"));
    ASSERT_TRUE(kit && kit->AsList().size() == 3);
    // Other numbers mean the server was not fresh, and the test is skipped rather than recording
    // transcripts that would not match the note.
    if (kit->AsList()[0].AsObj() != kKit || kit->AsList()[1].AsObj() != kLexicon
        || kit->AsList()[2].AsObj() != kLocked)
        GTEST_SKIP() << "not a fresh server: Kit is #" << kit->AsList()[0].AsObj();
    // Creates a programmer player so the crawl runs without wizard rights, which is why the
    // wizard-owned and unnamed verbs come out unreadable.
    ASSERT_TRUE(s.Converse({"@make-player Bob bob@example.com",
                            ";;b = $string_utils:match_player(\"Bob\"); chparent(b, $prog); b.programmer = 1; "
                            "b.password = crypt(\"secret\"); return b.programmer;"})
                    .has_value());

    const QString version = RealServer::Made().version;
    // A version starting with "2." is recorded under the toast subdirectory.
    const bool toast = version.startsWith(QLatin1String("2."));
    const QString name = toast ? QStringLiteral("toast/m_mirror_crawl") : QStringLiteral("m_mirror_crawl");
    Recorder r(RealServer::Port());
    r.Send("connect Bob secret");
    r.Drain(1500);
    // As the saved note says, the crawl covers Kit through Locked with a budget of 1,000
    // characters.
    const MirrorCrawlOptions options{kKit, kLocked, 1000};
    int n = 0;
    // A failed ASSERT inside the lambda returns from the lambda only, not from the test.
    const auto drive = [&](MirrorCrawl& crawl) {
        for (;;) {
            // n is shared by both crawls, so the tokens keep counting up across the whole
            // transcript.
            const QString token = QStringLiteral("tw-0000abcd-%1").arg(++n);
            const QString command = crawl.Next(token);
            if (command.isEmpty())
                break;
            r.Send(command.toLatin1());
            const std::optional<MooValue> reply = r.Reply(token);
            ASSERT_TRUE(reply.has_value()) << command.toStdString();
            ASSERT_EQ(crawl.Take(*reply), MirrorCrawl::Reply::Taken) << crawl.Error().toStdString();
        }
        ASSERT_EQ(crawl.state(), MirrorCrawl::State::Done);
    };
    MirrorCrawl first({}, options);
    drive(first);
    // Meanwhile the Wizard changes one verb and deletes another above three more.
    ASSERT_TRUE(Ask(s, QStringLiteral("set_verb_code(#%1, 1, {\"return 1;\"}); delete_verb(#%1, 2); r = 0;").arg(kKit)));
    // The second crawl is given the first crawl's image, so it refetches only the verbs whose
    // fingerprints changed.
    MirrorCrawl second(first.TakeImage(), options);
    drive(second);
    r.Send("@quit");
    r.Drain(800);
    r.Save(name, {QStringLiteral("The mirror's crawl (MirrorCrawl) of #98..#101 as the programmer Bob, budget 1,000"),
                  QStringLiteral("characters: the probe, surveys (Lexicon's 150 property names over several"),
                  QStringLiteral("replies, #99 recycled, Kit's wizard-owned verb 'hidden' not readable: E_PERM with"),
                  QStringLiteral("its name; Locked #101 not readable: no property names, its 'shut' unnamed),"),
                  QStringLiteral("code batches. Then the Wizard sets Kit's verb 1 'said' to"),
                  QStringLiteral("{\"return 1;\"} and deletes verb 2 'g*et t*ake', and a second crawl given the first's"),
                  QStringLiteral("mirror fetches only 'said': the fingerprints of the others match."),
                  QStringLiteral("Recorded by test_real_mirror (RealMirror.RecordTranscripts) with"),
                  QStringLiteral("TARNWICK_REGENERATE=1 on a fresh server, %1.").arg(toast ? "ToastStunt" : "LambdaMOO")});
    EXPECT_TRUE(s.Quit());
}

} // namespace
