// The mirror in the verb history: a verb's file is the one a fetch of it
// writes (checked against the real server's fetch replies), one commit a
// crawl holding only what changed, what the crawl found gone removed and
// what it could not read kept, and the mirror read back as it was written.
#include "MirrorImage.h"
#include "MooValue.h"
#include "Transcript.h"
#include "VerbFetch.h"
#include "VerbHistory.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

#include "QStringPrint.h"

namespace {

// Each byte of s becomes one character, so "\xE9" gives é. This matters for the
// one-byte-per-character digest and file-content checks below.
QString L1(const char* s) { return QString::fromLatin1(s); }

// Every verb fetched in the transcripts: the mirror names its file as the
// fetch named the tab (and adds the place where only the place reaches it).
TEST(MirrorVerbFile, IsTheFileAFetchOfTheVerbWrites)
{
    // Counts the replies actually checked. The closing EXPECT_GE keeps a transcript that yields no
    // verb fetches from passing silently.
    int compared = 0;
    for (const char* name : {"v4_verbnames_fetch", "c4_fetch_eval", "toast/v4_verbnames_fetch"}) {
        for (const transcript::Event& e : transcript::Conversation(L1(name))) {
            // Our own sent lines are skipped, and so are replies that carry no "tw-" token. Only
            // tagged fetch replies are compared.
            if (e.sent || VerbFetch::TokenOf(e.text, QStringLiteral("tw-")).isEmpty())
                continue;
            const std::optional<MooValue> v = ReadEvalReply(e.text);
            ASSERT_TRUE(v.has_value());
            const MooValue::Items& items = v->AsList();
            // Only six-item replies whose third item is an integer are read as verb fetches; every
            // other reply is skipped.
            if (items.size() != 6 || !items[2].IsInt())
                continue;
            const FetchReply reply = VerbFetch::Read(*v, QString());
            ASSERT_EQ(reply.kind, FetchReply::Kind::Verb);
            // The tab name is the verb, plus its place when number > 0. For example, verb "said"
            // with number 3 gives "said (3)".
            const QString expected =
                reply.number > 0 ? reply.verb + QStringLiteral(" (%1)").arg(reply.number) : reply.verb;
            // MirrorVerbFile works from the reply's verb listing and index alone, yet must arrive
            // at the same name the fetch gave the tab.
            EXPECT_EQ(MirrorVerbFile(reply.verbs, reply.index), expected) << name << ": " << e.text.left(120).toStdString();
            ++compared;
        }
    }
    EXPECT_GE(compared, 30);
}

TEST(MirrorVerbFile, NamesThatDoNotReachTheVerb)
{
    using Listing = QList<std::optional<QString>>;
    // A second verb of the same names: only its place reaches it.
    EXPECT_EQ(MirrorVerbFile(Listing{L1("said"), L1("g*et"), L1("said")}, 3), L1("said (3)"));
    // The first verb going by "said" keeps the bare name; only a later repeat gets its place
    // added.
    EXPECT_EQ(MirrorVerbFile(Listing{L1("said"), L1("g*et"), L1("said")}, 1), L1("said"));
    // Names not known (an object whose verbs() may not be read).
    EXPECT_EQ(MirrorVerbFile(Listing{std::nullopt, L1("x")}, 1), L1("(1)"));
    // An empty name reaches nothing either, so the place alone is used.
    EXPECT_EQ(MirrorVerbFile(Listing{L1("")}, 1), L1("(1)"));
    // An index past the end of the listing (2 of 1) gives an empty name, meaning no file.
    EXPECT_TRUE(MirrorVerbFile(Listing{L1("x")}, 2).isEmpty());
}

TEST(MirrorFingerprint, TheServersDigestOfTheCodesLiteral)
{
    // LambdaMOO's string_hash is MD5, ToastStunt's SHA-256 (their answers for "abc").
    EXPECT_EQ(MirrorHashOf(L1("900150983CD24FB0D6963F7D28E17F72")), MirrorHash::Md5);
    // A 64-digit digest is taken as SHA-256 and a 32-digit one as MD5.
    EXPECT_EQ(MirrorHashOf(L1("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD")), MirrorHash::Sha256);
    // The hex letters may be in either case.
    EXPECT_EQ(MirrorHashOf(L1("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")), MirrorHash::Sha256);
    // An error value in place of a digest means no fingerprint can be compared.
    EXPECT_EQ(MirrorHashOf(L1("E_INVARG")), MirrorHash::None);
    // md5 of {"x = \"a\\b\";"} as toliteral() prints it: {"x = \"a\\\\b\";"}
    const QByteArray literal = "{\"x = \\\"a\\\\b\\\";\"}";
    // The fingerprint is the upper-case hex digest of the code as a list literal. Quotes and
    // backslashes are escaped and braces go round it, so a\b inside quotes becomes a\\b within
    // \"…\".
    EXPECT_EQ(MirrorFingerprint(MirrorHash::Md5, {L1("x = \"a\\b\";")}),
              QString::fromLatin1(QCryptographicHash::hash(literal, QCryptographicHash::Md5).toHex().toUpper()));
    // Empty code is still a list: the digest of "{}".
    EXPECT_EQ(MirrorFingerprint(MirrorHash::Md5, {}),
              QString::fromLatin1(QCryptographicHash::hash("{}", QCryptographicHash::Md5).toHex().toUpper()));
    // One character is one byte, as on the server.
    EXPECT_EQ(MirrorFingerprint(MirrorHash::Sha256, {L1("\xE9")}),
              QString::fromLatin1(QCryptographicHash::hash("{\"\xE9\"}", QCryptographicHash::Sha256).toHex().toUpper()));
}

// Builds a readable verb with fixed owner #2, perms "rxd" and args "this none this". Verbs made
// this way differ only in index, names and code.
MirrorVerb Readable(int index, const char* names, QStringList code)
{
    MirrorVerb v;
    v.index = index;
    v.names = L1(names);
    v.readable = true;
    v.owner = 2;
    v.perms = QStringLiteral("rxd");
    v.args = QStringLiteral("this none this");
    v.code = std::move(code);
    return v;
}

// Only index, names and the E_PERM error are set; readable is left at its default.
// ReadBackAsWritten expects such a verb's owner to read back as -1.
MirrorVerb NotReadable(int index, const char* names)
{
    MirrorVerb v;
    v.index = index;
    v.names = L1(names);
    v.error = QStringLiteral("E_PERM");
    return v;
}

// #0 with $thing; #5 Thing with two verbs and one it may not read; #7
// Gadget, child of #5; #9 Locked, whose verbs() could not be read.
MirrorImage Image()
{
    MirrorImage m;
    m.first = 0;
    m.last = 9;
    MirrorObject system;
    system.number = 0;
    system.name = QStringLiteral("System Object");
    system.properties = {QStringLiteral("thing"), QStringLiteral("maxint")};
    // Records that property "thing" of #0 holds #5.
    system.objectValues = {{QStringLiteral("thing"), 5}};
    m.objects.insert(0, system);
    MirrorObject thing;
    thing.number = 5;
    thing.name = QStringLiteral("Thing");
    thing.parents = {1};
    thing.properties = {QStringLiteral("weight")};
    // Verb 1's file is named from its first name, with "*" written as %2A (g%2Aet.moo). Verb 2 is
    // not readable and gets no file.
    thing.verbs = {Readable(1, "g*et t*ake", {L1("this:moveto(player);")}), NotReadable(2, "secret"),
                   Readable(3, "drop", {L1("this:moveto(player.location);"), L1("return \"caf\xE9\";")})};
    m.objects.insert(5, thing);
    MirrorObject gadget;
    gadget.number = 7;
    // The quotes in this name are carried through object.json and compared in ReadBackAsWritten.
    gadget.name = QStringLiteral("Gadget \"G\"");
    gadget.parents = {5};
    // A verb with empty code still gets a file, describe.moo.
    gadget.verbs = {Readable(1, "describe", {})};
    m.objects.insert(7, gadget);
    MirrorObject locked;
    locked.number = 9;
    locked.name = QStringLiteral("Locked");
    locked.parents = {1};
    locked.propertiesError = QStringLiteral("E_PERM");
    // Marks Locked's verb list as not read. This is why files of Locked's that this crawl did not
    // see are kept.
    locked.verbsListed = false;
    // A not-readable verb with an empty name: it gets no file.
    locked.verbs = {Readable(1, "open", {L1("return 1;")}), NotReadable(2, "")};
    m.objects.insert(9, locked);
    return m;
}

class MirrorStore : public ::testing::Test {
protected:
    // The history repository lives inside the temporary directory and goes with it.
    // DirectConnection runs the lambda in whatever thread emits MirrorWritten, so m_written is
    // atomic.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_repo = m_dir.filePath(QStringLiteral("history"));
        m_history = std::make_unique<VerbHistory>(m_repo);
        QObject::connect(m_history.get(), &VerbHistory::MirrorWritten, m_history.get(),
                         [this](int files) { m_written = files; }, Qt::DirectConnection);
    }
    // Returns the file count reported by MirrorWritten, or -1 if the signal did not come.
    // m_written is reset first, and read only after Flush(). `when` becomes the crawl's time, so
    // later crawls pass later times.
    int Mirror(const MirrorImage& image, qint64 when = 1700000000)
    {
        m_written = -1;
        m_history->RecordMirror(std::make_shared<MirrorImage>(image), QStringLiteral("Ann"), when);
        m_history->Flush();
        return m_written;
    }
    // Runs git in the repository and returns its standard output as non-empty lines; standard
    // error is ignored. A run longer than 30 seconds fails the test.
    QStringList Git(const QStringList& args) const
    {
        QProcess git;
        git.setWorkingDirectory(m_repo);
        git.start(QStringLiteral("git"), args);
        EXPECT_TRUE(git.waitForFinished(30000));
        return QString::fromUtf8(git.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Files lists every path tracked at HEAD. Subjects gives every commit's subject, newest first.
    // Changed lists the paths that differ between the last two commits.
    QStringList Files() const { return Git({L1("ls-tree"), L1("-r"), L1("--name-only"), L1("HEAD")}); }
    QStringList Subjects() const { return Git({L1("log"), L1("--format=%s")}); }
    QStringList Changed() const { return Git({L1("diff"), L1("--name-only"), L1("HEAD~1"), L1("HEAD")}); }

    QTemporaryDir m_dir;
    QString m_repo;
    std::unique_ptr<VerbHistory> m_history;
    std::atomic<int> m_written{-1};
};

TEST_F(MirrorStore, OneCommitHoldsEveryObjectAndEveryReadableVerb)
{
    // 8 files: four object.json files plus the four readable verbs (get, drop, describe, open).
    // Secret and Locked's nameless verb get none, which makes the "2 not readable" in the subject.
    EXPECT_EQ(Mirror(Image()), 8);
    EXPECT_EQ(Files(), (QStringList{L1("objects/0/object.json"), L1("objects/5/drop.moo"), L1("objects/5/g%2Aet.moo"),
                                    L1("objects/5/object.json"), L1("objects/7/describe.moo"),
                                    L1("objects/7/object.json"), L1("objects/9/object.json"),
                                    L1("objects/9/open.moo")}));
    EXPECT_EQ(Subjects(), QStringList{L1("mirrored #0..#9: 4 objects, 6 verbs (2 not readable)")});
    EXPECT_TRUE(Git({L1("status"), L1("--porcelain")}).isEmpty()) << "the work tree is as committed";
    QFile drop(m_repo + L1("/objects/5/drop.moo"));
    ASSERT_TRUE(drop.open(QIODevice::ReadOnly));
    // Each code line is written with a trailing newline, and é becomes the UTF-8 bytes C3 A9.
    EXPECT_EQ(drop.readAll(), QByteArray("this:moveto(player.location);\nreturn \"caf\xC3\xA9\";\n"));
}

TEST_F(MirrorStore, ReadBackAsWritten)
{
    const MirrorImage written = Image();
    Mirror(written);
    QString error;
    // Reads the mirror back from the repository; error stays empty when the read succeeds.
    const MirrorImage read = m_history->ReadMirror(&error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(read.objects.keys(), written.objects.keys());
    for (const MirrorObject& w : written.objects) {
        const MirrorObject& r = read.objects[w.number];
        EXPECT_EQ(r.name, w.name);
        EXPECT_EQ(r.parents, w.parents);
        EXPECT_EQ(r.properties, w.properties);
        EXPECT_EQ(r.propertiesError, w.propertiesError);
        EXPECT_EQ(r.objectValues, w.objectValues);
        EXPECT_EQ(r.verbsListed, w.verbsListed);
        ASSERT_EQ(r.verbs.size(), w.verbs.size()) << w.number;
        for (qsizetype i = 0; i < w.verbs.size(); ++i) {
            const MirrorVerb& a = r.verbs[i];
            const MirrorVerb& b = w.verbs[i];
            EXPECT_EQ(a.index, b.index);
            EXPECT_EQ(a.names, b.names);
            EXPECT_EQ(a.readable, b.readable);
            // A not-readable verb's owner is not kept, so it reads back as -1.
            EXPECT_EQ(a.owner, b.readable ? b.owner : -1);
            EXPECT_EQ(a.perms, b.perms);
            EXPECT_EQ(a.args, b.args);
            EXPECT_EQ(a.code, b.code);
            EXPECT_EQ(a.error, b.error);
        }
    }
}

TEST_F(MirrorStore, NothingWrittenYetReadsAsAnEmptyMirror)
{
    QString error;
    // With no repository written yet, the read gives no objects and no error.
    EXPECT_TRUE(m_history->ReadMirror(&error).objects.isEmpty());
    EXPECT_TRUE(error.isEmpty());
}

TEST_F(MirrorStore, ALaterCrawlCommitsOnlyWhatChanged)
{
    MirrorImage image = Image();
    Mirror(image);
    // An identical crawl writes 0 files and makes no commit, so there is still only one subject.
    EXPECT_EQ(Mirror(image, 1700000100), 0) << "nothing changed: no commit";
    EXPECT_EQ(Subjects().size(), 1);

    // verbs[2] is drop (index 3). Changing its code touches only drop.moo.
    image.objects[5].verbs[2].code[0] = QStringLiteral("this:moveto(this.location);");
    EXPECT_EQ(Mirror(image, 1700000200), 1);
    EXPECT_EQ(Changed(), QStringList{L1("objects/5/drop.moo")});

    // args are verb info, so only the object's JSON changes, not describe.moo.
    image.objects[7].verbs[0].args = QStringLiteral("any none none");
    EXPECT_EQ(Mirror(image, 1700000300), 1);
    EXPECT_EQ(Changed(), QStringList{L1("objects/7/object.json")}) << "a verb's info lives in its object's file";
}

TEST_F(MirrorStore, WhatTheCrawlFoundGoneGoesAndWhatItCouldNotReadStays)
{
    // Earlier fetches: a verb it may no longer read, a verb since deleted, an
    // object since recycled, an object beyond the crawl, a file of Locked's.
    m_history->Record(HistoryKind::Fetched,
                      {{L1("#5"), L1("secret"), {L1("return 42;")}},
                       {L1("#5"), L1("gone"), {L1("return 0;")}},
                       {L1("#8"), L1("recycled"), {L1("return 8;")}},
                       {L1("#500"), L1("far"), {L1("return 500;")}},
                       {L1("#9"), L1("hidden"), {L1("return 9;")}}},
                      QStringLiteral("Ann"), 1690000000);
    // The fetches are committed before the crawl, so the crawl finds their files already in the
    // tree.
    m_history->Flush();
    // Ten = the eight files of the first store test, plus gone.moo and recycled.moo removed.
    // secret.moo stays because #5 still has a verb by that name, now unreadable. far.moo stays
    // because #500 is past last = 9. hidden.moo stays because Locked's verbs were not listed.
    EXPECT_EQ(Mirror(Image()), 10) << "eight files written, two gone";
    const QStringList files = Files();
    EXPECT_TRUE(files.contains(L1("objects/5/secret.moo"))) << "not readable now: its last text stays";
    EXPECT_FALSE(files.contains(L1("objects/5/gone.moo"))) << "no verb of #5 goes by it";
    EXPECT_FALSE(files.contains(L1("objects/8/recycled.moo"))) << "#8 is no object any more";
    EXPECT_TRUE(files.contains(L1("objects/500/far.moo"))) << "beyond the crawl";
    EXPECT_TRUE(files.contains(L1("objects/9/hidden.moo"))) << "Locked's verbs were not all named";
    EXPECT_FALSE(QFile::exists(m_repo + L1("/objects/5/gone.moo")));
    EXPECT_TRUE(Git({L1("status"), L1("--porcelain")}).isEmpty());
    // The commit body lists each removed path with "(gone)" and each written verb as
    // "#object:name".
    const QStringList body = Git({L1("log"), L1("-1"), L1("--format=%b")});
    EXPECT_TRUE(body.contains(L1("objects/5/gone.moo (gone)"))) << body.join(L1("\n")).toStdString();
    EXPECT_TRUE(body.contains(L1("#5:drop")));
}

TEST_F(MirrorStore, AVerbsVersionsRunThroughFetchesAndCrawls)
{
    const MirrorImage image = Image();
    Mirror(image, 1700000000);
    // FileNameOf(1) is the file of #5's verb 1, g*et. The fetch below is written to that same
    // file, so both records share one history.
    const QString file = image.objects[5].FileNameOf(1);
    m_history->Record(HistoryKind::Fetched, {{L1("#5"), file, {L1("this:moveto(player); return 1;")}}},
                      QStringLiteral("Ann"), 1700000100);
    // Newest first: the fetch at 1700000100, then the crawl's text.
    const QList<HistoryVersion> versions = m_history->Versions(L1("#5"), file);
    ASSERT_EQ(versions.size(), 2);
    EXPECT_EQ(versions[0].kind, HistoryKind::Fetched);
    EXPECT_EQ(versions[1].kind, HistoryKind::Mirrored);
    EXPECT_EQ(versions[1].code, QStringList{L1("this:moveto(player);")});
}

TEST_F(MirrorStore, AFileThatWentMissingIsReadAsNotReadSoTheNextCrawlFetchesIt)
{
    Mirror(Image());
    // Taken out of the repository by hand.
    Git({L1("rm"), L1("-q"), L1("objects/7/describe.moo")});
    // The -c options give the commit an author, so it works without any git identity configured.
    Git({L1("-c"), L1("user.name=x"), L1("-c"), L1("user.email=x@y"), L1("commit"), L1("-q"), L1("-m"), L1("rm")});
    const MirrorImage read = m_history->ReadMirror();
    // The verb is still known from #7's object.json, but without its file it is read as not
    // readable, so the next crawl fetches it again.
    ASSERT_NE(read.Verb(7, 1), nullptr);
    EXPECT_FALSE(read.Verb(7, 1)->readable);
}

} // namespace
