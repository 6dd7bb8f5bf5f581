// The crawl that mirrors a MOO: driven through the real servers' transcripts
// (the program builds every recorded command again and reads every recorded
// reply), and through replies of the same forms for what a server does not
// show on demand: late and foreign replies, failures, retries, a cancel, a
// server without string_hash, verbs that move while they are read.
#include "MirrorCrawl.h"
#include "MooValue.h"
#include "Transcript.h"
#include "VerbFetch.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QRegularExpression>

#include "QStringPrint.h"

namespace {

// Converts a Latin-1 C string to a QString; used for transcript names and for most expected values
// below.
QString L1(const char* s) { return QString::fromLatin1(s); }

// ---- the real servers' transcripts ---------------------------------------------

// What test_real_mirror recorded: #98..#101 crawled as a programmer with a
// budget of 1,000 characters, then again after one verb changed.
const MirrorCrawlOptions kRecorded{98, 101, 1000};

// Results of one replayed transcript: the image after the first crawl and after the second, what
// each crawl fetched as (object, verb index) pairs, their progress, the unreadable verbs and hash
// kind from the first crawl, and every command sent, in order.
struct Replayed {
    MirrorImage first, second;
    QList<MirrorUnreadable> unreadable;
    MirrorCrawlProgress firstProgress, secondProgress;
    QList<std::pair<qint64, int>> firstFetched, secondFetched;
    MirrorHash hash = MirrorHash::None;
    QStringList commands;
};

// Every recorded command built again and every reply taken; with
// restoreEachStep the crawl is saved and restored while each reply is awaited.
Replayed Replay(const QString& name, bool restoreEachStep = false)
{
    Replayed out;
    // The transcript's events in the order they happened, sent and received alike.
    const QList<transcript::Event> events = transcript::Conversation(name);
    // A crawl command carries its token as a quoted string of this form; the program is handed the
    // same token so that its command can match the recorded one character for character.
    static const QRegularExpression tokenIn(QStringLiteral("\"(tw-0000abcd-\\d+)\""));
    MirrorImage known;
    // The first crawl starts from an empty image, so it has nothing to compare against and must
    // read everything.
    auto crawl = std::make_unique<MirrorCrawl>(known, kRecorded);
    bool second = false;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const transcript::Event& e = events[i];
        // Only sent lines beginning ";;" are crawl commands; logins, other sends and all received
        // lines are skipped here.
        if (!e.sent || !e.text.startsWith(QLatin1String(";;")))
            continue;
        const QString token = tokenIn.match(e.text).captured(1);
        // A first crawl that is Done before the next command marks where the second crawl begins.
        // Image() is copied out before TakeImage() moves it into known, and the second crawl is
        // built on that image so that it can compare fingerprints against it.
        if (!second && crawl->state() == MirrorCrawl::State::Done) {
            out.first = crawl->Image();
            out.unreadable = crawl->Unreadable();
            out.firstProgress = crawl->Progress();
            out.firstFetched = crawl->Fetched();
            out.hash = crawl->Hash();
            known = crawl->TakeImage();
            crawl = std::make_unique<MirrorCrawl>(known, kRecorded);
            second = true;
        }
        // Next() with the recorded token must rebuild the recorded text exactly; a mismatch means
        // the command building has changed.
        EXPECT_EQ(crawl->Next(token), e.text) << "the program builds the recorded command";
        // The state is saved and restored against the same known image, and the restored crawl,
        // asked again with the same token, must give the same command, so a restore re-asks
        // whatever was in flight.
        if (restoreEachStep) {
            QString error;
            std::unique_ptr<MirrorCrawl> restored = MirrorCrawl::Restore(crawl->SaveState(), known, &error);
            if (!restored) {
                ADD_FAILURE() << error.toStdString();
                return out;
            }
            crawl = std::move(restored);
            EXPECT_EQ(crawl->Next(token), e.text) << "asked again after the restore";
        }
        out.commands << e.text;
        std::optional<MooValue> reply;
        // The reply is the first received event after the command that carries this token;
        // received lines with other tokens or none are passed over.
        for (qsizetype k = i + 1; k < events.size() && !reply; ++k)
            if (!events[k].sent && !VerbFetch::TokenOf(events[k].text, token).isEmpty())
                reply = ReadEvalReply(events[k].text);
        if (!reply) {
            ADD_FAILURE() << "no reply to " << token.toStdString();
            return out;
        }
        // Every recorded reply must be Taken; otherwise the crawl's error is printed with the
        // failure.
        EXPECT_EQ(crawl->Take(*reply), MirrorCrawl::Reply::Taken) << crawl->Error().toStdString();
    }
    // Reaching the end without the split above means the crawl never finished once before the last
    // command.
    if (!second) {
        ADD_FAILURE() << "the transcript holds one crawl";
        return out;
    }
    EXPECT_EQ(crawl->state(), MirrorCrawl::State::Done);
    // After Done, Next() gives an empty command whatever token it is offered.
    EXPECT_TRUE(crawl->Next(QStringLiteral("tw-0000abcd-999")).isEmpty()) << "nothing is left to ask";
    out.secondProgress = crawl->Progress();
    out.secondFetched = crawl->Fetched();
    // TakeImage() comes last because the image is taken out of the crawl.
    out.second = crawl->TakeImage();
    return out;
}

// Everything an image holds, one line a verb.
QString Shown(const MirrorImage& m)
{
    // Renders an image as text so that two images compare as a whole with a readable difference:
    // the range, then one line per object (name, parents, properties, properties error, object
    // values as name=number, listed or -), then one line per verb.
    QString s = QStringLiteral("%1..%2\n").arg(m.first).arg(m.last);
    for (const MirrorObject& o : m.objects) {
        QStringList parents, values;
        for (const qint64 p : o.parents)
            parents << QString::number(p);
        for (const auto& [n, v] : o.objectValues)
            values << n + QLatin1Char('=') + QString::number(v);
        s += QStringLiteral("#%1 %2 [%3] {%4} %5 %6 %7\n")
                 .arg(o.number)
                 .arg(o.name, parents.join(QLatin1Char(',')), o.properties.join(QLatin1Char(',')), o.propertiesError,
                      values.join(QLatin1Char(',')), o.verbsListed ? QStringLiteral("listed") : QStringLiteral("-"));
        for (const MirrorVerb& v : o.verbs)
            s += QStringLiteral("  %1 %2 %3 %4 %5 %6 %7 %8\n")
                     .arg(v.index)
                     .arg(v.names, v.readable ? QStringLiteral("r") : QStringLiteral("-"), QString::number(v.owner),
                          v.perms, v.args, v.error, v.code.join(QStringLiteral("|")));
    }
    return s;
}

// The replays are cached in a static map keyed by transcript name, so each transcript is replayed
// once and shared by every test that uses it.
class RecordedCrawl : public ::testing::TestWithParam<const char*> {
protected:
    static const Replayed& Get(const char* name)
    {
        static QMap<QString, Replayed> cache;
        if (!cache.contains(L1(name)))
            cache.insert(L1(name), Replay(L1(name)));
        return cache[L1(name)];
    }
    const Replayed& R() const { return Get(GetParam()); }
};

TEST_P(RecordedCrawl, TheFirstCrawlReadsEveryObjectAndVerbItMay)
{
    const Replayed& r = R();
    // Only the objects that exist appear as keys, though the range still runs from #98 to #101.
    EXPECT_EQ(r.first.objects.keys(), (QList<qint64>{98, 100, 101})) << "#99 was recycled";
    EXPECT_EQ(r.first.first, 98);
    EXPECT_EQ(r.first.last, 101);

    const MirrorObject& kit = r.first.objects[98];
    EXPECT_EQ(kit.name, L1("Kit"));
    EXPECT_EQ(kit.parents, QList<qint64>{5}) << "$thing";
    EXPECT_TRUE(kit.verbsListed);
    // Verb indices start at 1 while the list starts at 0: verbs[2] is verb index 3, as the
    // unreadable list below shows.
    ASSERT_EQ(kit.verbs.size(), 5);
    EXPECT_EQ(kit.verbs[0].names, L1("said"));
    EXPECT_EQ(kit.verbs[0].code, QStringList{L1("return \"a\\\"b\\\\c\";")});
    EXPECT_EQ(kit.verbs[0].perms, L1("rxd"));
    EXPECT_EQ(kit.verbs[1].names, L1("g*et t*ake"));
    EXPECT_EQ(kit.verbs[1].args, L1("this none none"));
    EXPECT_EQ(kit.verbs[1].code, QStringList{L1("player:tell(\"taken\");")});
    EXPECT_FALSE(kit.verbs[2].readable);
    EXPECT_EQ(kit.verbs[2].names, L1("hidden")) << "named, though not readable";
    EXPECT_EQ(kit.verbs[2].error, L1("E_PERM"));
    EXPECT_TRUE(kit.verbs[2].code.isEmpty());
    EXPECT_EQ(kit.verbs[3].args, L1("any with/using any")) << "the preposition as verb_args() gives it";
    // A 60-line verb, read through in full.
    ASSERT_EQ(kit.verbs[3].code.size(), 60);
    EXPECT_EQ(kit.verbs[3].code[59], L1("x = 60 + $string_utils:from_list({\"a\", \"b\"});"));
    EXPECT_EQ(kit.verbs[4].code, QStringList{L1("return 5;")});
    // FileNameOf(5) names verb index 5, the second verb called "said"; its index in the name keeps
    // it apart from the first.
    EXPECT_EQ(kit.FileNameOf(5), L1("said (5)")) << "only its place reaches the second \"said\"";

    const MirrorObject& lexicon = r.first.objects[100];
    // The 150 property names of #100, in order, w1 to w150.
    ASSERT_EQ(lexicon.properties.size(), 150);
    for (int i = 0; i < 150; ++i)
        EXPECT_EQ(lexicon.properties[i], QStringLiteral("w%1").arg(i + 1));
    // A survey command with a nonzero q shows that a survey of #100 was stopped partway through
    // its property names and continued in a later command.
    static const QRegularExpression resumed(QStringLiteral("; q = [1-9]\\d*; "));
    EXPECT_TRUE(std::any_of(r.commands.begin(), r.commands.end(),
                            [](const QString& c) { return resumed.match(c).hasMatch(); }))
        << "a survey went on in the middle of the names";

    const MirrorObject& locked = r.first.objects[101];
    EXPECT_EQ(locked.propertiesError, L1("E_PERM"));
    EXPECT_FALSE(locked.verbsListed);
    ASSERT_EQ(locked.verbs.size(), 2);
    EXPECT_EQ(locked.verbs[0].code, QStringList{L1("return this.name;")});
    EXPECT_FALSE(locked.verbs[1].readable);
    EXPECT_TRUE(locked.verbs[1].names.isEmpty()) << "verbs() would not say";

    // Both unreadable verbs are listed by object and verb index, the first with the name it was
    // listed under.
    ASSERT_EQ(r.unreadable.size(), 2);
    EXPECT_EQ(r.unreadable[0].object, 98);
    EXPECT_EQ(r.unreadable[0].index, 3);
    EXPECT_EQ(r.unreadable[0].names, L1("hidden"));
    EXPECT_EQ(r.unreadable[1].object, 101);
    EXPECT_EQ(r.unreadable[1].index, 2);

    // objectsTotal and objectsDone count #98 through #101 (4), #99 included; verbsSeen is 5 on Kit
    // plus 2 on #101 (7), and verbsFetched is 7 less the 2 unreadable (5).
    EXPECT_EQ(r.firstProgress.objectsTotal, 4);
    EXPECT_EQ(r.firstProgress.objectsDone, 4);
    EXPECT_EQ(r.firstProgress.verbsSeen, 7);
    EXPECT_EQ(r.firstProgress.verbsFetched, 5);
    EXPECT_EQ(r.firstProgress.verbsUnreadable, 2);
    EXPECT_EQ(r.firstFetched.size(), 5);
    // The ToastStunt transcripts lead to SHA-256 fingerprints; the LambdaMOO ones to MD5.
    EXPECT_EQ(r.hash, QString::fromLatin1(GetParam()).startsWith(QLatin1String("toast/")) ? MirrorHash::Sha256
                                                                                           : MirrorHash::Md5);
}

TEST_P(RecordedCrawl, TheSecondCrawlFetchesOnlyTheVerbThatChanged)
{
    const Replayed& r = R();
    // Only verb index 1 of #98 was fetched the second time; every other readable verb matched its
    // fingerprint.
    EXPECT_EQ(r.secondFetched, (QList<std::pair<qint64, int>>{{98, 1}}));
    EXPECT_EQ(r.secondProgress.verbsUnchanged, 3) << "big, the second said, Locked's open";
    const MirrorObject& kit = r.second.objects[98];
    ASSERT_EQ(kit.verbs.size(), 4) << "g*et t*ake was deleted";
    EXPECT_EQ(kit.verbs[0].code, QStringList{L1("return 1;")});
    EXPECT_EQ(kit.verbs[1].names, L1("hidden"));
    // Verb index 3 now holds the 60-line verb, and its code comes from the first crawl's image,
    // where it sat at index 4.
    EXPECT_EQ(kit.verbs[2].code, r.first.objects[98].verbs[3].code) << "big kept from the mirror";
    EXPECT_EQ(kit.verbs[3].code, QStringList{L1("return 5;")}) << "the second said, paired by its names";
    // With one verb deleted, the second "said" moves from index 5 to 4, and its file name follows.
    EXPECT_EQ(kit.FileNameOf(4), L1("said (4)"));
    EXPECT_EQ(r.second.objects[100].properties, r.first.objects[100].properties);
}

TEST_P(RecordedCrawl, ASavedCrawlGoesOnAsItWouldHave)
{
    // The same transcript replayed with a save and restore before every reply must give images,
    // fetches and counts identical to the plain replay.
    const Replayed restored = Replay(L1(GetParam()), true);
    EXPECT_EQ(Shown(restored.first), Shown(R().first));
    EXPECT_EQ(Shown(restored.second), Shown(R().second));
    EXPECT_EQ(restored.secondFetched, R().secondFetched);
    EXPECT_EQ(restored.secondProgress.verbsUnchanged, R().secondProgress.verbsUnchanged);
    EXPECT_EQ(restored.unreadable.size(), R().unreadable.size());
}

TEST(MirrorCrawlState, WhatIsNoSavedCrawlIsRefused)
{
    QString error;
    // Bytes that are not a saved crawl give a null crawl together with an error text.
    EXPECT_EQ(MirrorCrawl::Restore(QByteArray("not a crawl"), {}, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    MirrorCrawl crawl;
    // A default crawl's first command is the probe; it is saved while that probe is in flight.
    crawl.Next(L1("t"));
    const QByteArray saved = crawl.SaveState();
    // Half of a valid save is refused just as garbage is.
    EXPECT_EQ(MirrorCrawl::Restore(saved.left(saved.size() / 2), {}, &error), nullptr) << "cut short";
    const std::unique_ptr<MirrorCrawl> again = MirrorCrawl::Restore(saved, {}, &error);
    ASSERT_NE(again, nullptr);
    // The restored crawl asks the probe again, under the new token.
    EXPECT_TRUE(again->Next(L1("t2")).contains(QLatin1String("max_object()"))) << "the probe, asked again";
}

INSTANTIATE_TEST_SUITE_P(Servers, RecordedCrawl, ::testing::Values("m_mirror_crawl", "toast/m_mirror_crawl"),
                         [](const auto& p) {
                             return QString::fromLatin1(p.param).startsWith(QLatin1String("toast/"))
                                 ? std::string("ToastStunt")
                                 : std::string("LambdaMOO");
                         });

// ---- replies of the recorded forms -----------------------------------------------

// A reply written as the server prints it, the token put in for T.
MooValue Reply(const QString& token, const char* literal)
{
    // Every quoted "T" in the literal becomes the token as a MOO string literal, and the text is
    // then parsed as a MOO value; text that does not parse fails the test and yields an empty
    // MooValue.
    QString text = L1(literal);
    text.replace(QStringLiteral("\"T\""), MooStringLiteral(token));
    const std::optional<MooValue> v = ReadMooValue(text);
    EXPECT_TRUE(v.has_value()) << literal;
    return v.value_or(MooValue());
}

QString Md5(const char* text)
{
    // An uppercase hex MD5 of the text, in the same form as the probe's default hash reply.
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex().toUpper());
}

// A probe answered as LambdaMOO answers it: max_object() #2, MD5, no parents().
void Probe(MirrorCrawl& crawl, const char* hash = "\"900150983CD24FB0D6963F7D28E17F72\"")
{
    // The probe must be the first command; its reply is the token, max_object() (#2), the hash
    // argument and 0. Passing an error such as E_INVARG as the hash stands for a server without
    // string_hash.
    const QString t = QStringLiteral("tok-probe");
    ASSERT_TRUE(crawl.Next(t).startsWith(QLatin1String(";;try return {\"tok-probe\", max_object()")));
    const QString literal = QStringLiteral("{\"T\", #2, %1, 0}").arg(L1(hash));
    ASSERT_EQ(crawl.Take(Reply(t, literal.toLatin1().constData())), MirrorCrawl::Reply::Taken);
}

// Objects #1 and #2, one verb each; the survey in one reply.
const char* kSurvey = "{\"T\", 3, 1, 0, {{1, 1, 1, {\"One\", {#-1}, {\"p\"}, 0, 0}, "
                      "{{\"a\", {#2, \"rxd\"}, {\"this\", \"none\", \"this\"}, {\"FP-A\", 12}}}}, "
                      "{2, 1, 1, {\"Two\", {#1}, {}, 0, 0}, {{\"b\", {#2, \"rxd\"}, {\"this\", \"none\", \"this\"}, "
                      "{\"FP-B\", 12}}}}}}";

QString WithoutToken(QString command, const QString& token)
{
    // Puts a fixed "TOKEN" literal in place of the token, so that two commands differing only in
    // their token compare equal.
    return command.replace(MooStringLiteral(token), QStringLiteral("\"TOKEN\""));
}

TEST(MirrorCrawlReplies, OnlyTheAwaitedTokenIsTakenAndOneEvaluationAtATime)
{
    MirrorCrawl crawl;
    const QString probe = crawl.Next(QStringLiteral("t1"));
    EXPECT_FALSE(probe.isEmpty());
    EXPECT_EQ(crawl.Awaited(), L1("t1"));
    // With the probe awaited, no second command is given.
    EXPECT_TRUE(crawl.Next(QStringLiteral("t2")).isEmpty()) << "one evaluation in flight";
    // A reply carrying another token is NotOurs, and so is a reply with the right token that is
    // not a list; neither changes the crawl's state or its counts.
    EXPECT_EQ(crawl.Take(Reply(QStringLiteral("t0"), "{\"T\", #2, \"x\", 0}")), MirrorCrawl::Reply::NotOurs);
    EXPECT_EQ(crawl.Take(Reply(QStringLiteral("t1"), "\"T\"")), MirrorCrawl::Reply::NotOurs) << "not a list";
    EXPECT_EQ(crawl.state(), MirrorCrawl::State::Running);
    EXPECT_EQ(crawl.Progress().objectsTotal, 0);
    EXPECT_EQ(crawl.Take(Reply(QStringLiteral("t1"), "{\"T\", #2, \"900150983CD24FB0D6963F7D28E17F72\", 0}")),
              MirrorCrawl::Reply::Taken);
    // max_object() #2 means objects #0, #1 and #2, so the total becomes 3.
    EXPECT_EQ(crawl.Progress().objectsTotal, 3);
    EXPECT_EQ(crawl.Hash(), MirrorHash::Md5);
    // Once the probe is taken, a second reply with its token is NotOurs.
    EXPECT_EQ(crawl.Take(Reply(QStringLiteral("t1"), "{\"T\", #2, \"x\", 0}")), MirrorCrawl::Reply::NotOurs)
        << "a reply comes once";
}

TEST(MirrorCrawlReplies, NoReplyMeansTheSameRequestAgainUnderANewToken)
{
    MirrorCrawl crawl;
    Probe(crawl);
    const QString survey = crawl.Next(QStringLiteral("s1"));
    // Retry() gives up on the awaited survey; the next command is that same survey under the new
    // token.
    ASSERT_TRUE(crawl.Retry());
    EXPECT_EQ(WithoutToken(crawl.Next(QStringLiteral("s2")), L1("s2")), WithoutToken(survey, L1("s1")));
    // The abandoned token's reply is NotOurs even when it arrives later.
    EXPECT_EQ(crawl.Take(Reply(QStringLiteral("s1"), kSurvey)), MirrorCrawl::Reply::NotOurs) << "given up on";
    ASSERT_EQ(crawl.Take(Reply(QStringLiteral("s2"), kSurvey)), MirrorCrawl::Reply::Taken);

    const QString code = crawl.Next(QStringLiteral("c1"));
    // The code request names the (object, verb index) pairs to fetch, here both verbs from
    // kSurvey.
    EXPECT_TRUE(code.contains(QLatin1String("for p in ({{1, 1}, {2, 1}})"))) << code.toStdString();
    ASSERT_TRUE(crawl.Retry());
    EXPECT_EQ(WithoutToken(crawl.Next(QStringLiteral("c2")), L1("c2")), WithoutToken(code, L1("c1")));
    EXPECT_EQ(crawl.Take(Reply(QStringLiteral("c2"), "{\"T\", {{1, 1, \"a\", {\"return 1;\"}}, {2, 1, \"b\", {}}}}")),
              MirrorCrawl::Reply::Taken);
    EXPECT_EQ(crawl.state(), MirrorCrawl::State::Done);
    EXPECT_EQ(crawl.Image().Verb(1, 1)->code, QStringList{L1("return 1;")});
    // isEmpty(): Qt 6.4 compares two empty lists with memcmp on a null pointer (UBSan).
    EXPECT_TRUE(crawl.Image().objects[1].parents.isEmpty()) << "#-1 is no parent";
    EXPECT_EQ(crawl.Image().objects[2].parents, QList<qint64>{1});
    // Once Done, Retry() returns false.
    EXPECT_FALSE(crawl.Retry()) << "nothing left to retry";
}

TEST(MirrorCrawlReplies, AFailedEvaluationStopsUntilRetried)
{
    MirrorCrawl crawl;
    Probe(crawl);
    const QString survey = crawl.Next(QStringLiteral("s1"));
    // An error value in place of the survey result makes the reply Failed and stores an error that
    // names it.
    EXPECT_EQ(crawl.Take(Reply(QStringLiteral("s1"), "{\"T\", E_MAXREC}")), MirrorCrawl::Reply::Failed);
    EXPECT_EQ(crawl.state(), MirrorCrawl::State::Failed);
    EXPECT_TRUE(crawl.Error().contains(QLatin1String("E_MAXREC")));
    // While Failed, Next() asks nothing until Retry() is called, and the retried command is the
    // same survey.
    EXPECT_TRUE(crawl.Next(QStringLiteral("s2")).isEmpty());
    ASSERT_TRUE(crawl.Retry());
    EXPECT_EQ(crawl.state(), MirrorCrawl::State::Running);
    EXPECT_EQ(WithoutToken(crawl.Next(QStringLiteral("s3")), L1("s3")), WithoutToken(survey, L1("s1")));
}

TEST(MirrorCrawlReplies, ASurveyThatMakesNoProgressFails)
{
    MirrorCrawl crawl;
    Probe(crawl);
    crawl.Next(QStringLiteral("s1"));
    // A survey reply with 0 where kSurvey has 3 and with no objects is Failed rather than taken.
    EXPECT_EQ(crawl.Take(Reply(QStringLiteral("s1"), "{\"T\", 0, 1, 0, {}}")), MirrorCrawl::Reply::Failed);
    EXPECT_EQ(crawl.state(), MirrorCrawl::State::Failed);
}

TEST(MirrorCrawlReplies, CancelledNothingMoreIsAsked)
{
    MirrorCrawl crawl;
    Probe(crawl);
    crawl.Next(QStringLiteral("s1"));
    // Cancel() is final: nothing more is asked, a late reply is NotOurs, and Retry() returns
    // false.
    crawl.Cancel();
    EXPECT_EQ(crawl.state(), MirrorCrawl::State::Cancelled);
    EXPECT_TRUE(crawl.Next(QStringLiteral("s2")).isEmpty());
    EXPECT_EQ(crawl.Take(Reply(QStringLiteral("s1"), kSurvey)), MirrorCrawl::Reply::NotOurs);
    EXPECT_FALSE(crawl.Retry());
}

TEST(MirrorCrawlReplies, EqualFingerprintsKeepTheMirrorsCodeOthersAreFetched)
{
    // The known image holds #1:a and #2:b, both with the code "return 1;".
    MirrorImage known;
    MirrorObject one;
    one.number = 1;
    MirrorVerb a;
    a.index = 1;
    a.names = L1("a");
    a.readable = true;
    a.code = {L1("return 1;")};
    one.verbs = {a};
    known.objects.insert(1, one);
    MirrorObject two = one;
    two.number = 2;
    two.verbs[0].names = L1("b");
    known.objects.insert(2, two);

    MirrorCrawl crawl(known);
    Probe(crawl);
    crawl.Next(QStringLiteral("s1"));
    // #1:a unchanged (its fingerprint is the code's), #2:b changed.
    QString survey = L1(kSurvey);
    // FP-A becomes the MD5 of the MOO list literal {"return 1;"}, which matches #1:a's stored
    // code, so that verb is kept; FP-B matches nothing, so only (2, 1) is fetched.
    survey.replace(QStringLiteral("FP-A"), Md5("{\"return 1;\"}"));
    ASSERT_EQ(crawl.Take(Reply(QStringLiteral("s1"), survey.toLatin1().constData())), MirrorCrawl::Reply::Taken);
    const QString code = crawl.Next(QStringLiteral("c1"));
    EXPECT_TRUE(code.contains(QLatin1String("for p in ({{2, 1}})"))) << code.toStdString();
    ASSERT_EQ(crawl.Take(Reply(QStringLiteral("c1"), "{\"T\", {{2, 1, \"b\", {\"return 2;\"}}}}")),
              MirrorCrawl::Reply::Taken);
    EXPECT_EQ(crawl.state(), MirrorCrawl::State::Done);
    EXPECT_EQ(crawl.Image().Verb(1, 1)->code, QStringList{L1("return 1;")});
    EXPECT_EQ(crawl.Image().Verb(2, 1)->code, QStringList{L1("return 2;")});
    // One verb was kept from the image and one fetched: verbsUnchanged 1, and Fetched() holds only
    // (2, 1).
    EXPECT_EQ(crawl.Progress().verbsUnchanged, 1);
    EXPECT_EQ(crawl.Fetched(), (QList<std::pair<qint64, int>>{{2, 1}}));
}

TEST(MirrorCrawlReplies, WithoutStringHashEveryVerbIsFetched)
{
    MirrorImage known;
    MirrorObject one;
    one.number = 1;
    MirrorVerb a;
    a.index = 1;
    a.names = L1("a");
    a.readable = true;
    a.code = {L1("return 1;")};
    one.verbs = {a};
    known.objects.insert(1, one);
    MirrorCrawl crawl(known);
    // An error in the probe's hash place gives MirrorHash::None.
    Probe(crawl, "E_INVARG");
    EXPECT_EQ(crawl.Hash(), MirrorHash::None);
    const QString survey = crawl.Next(QStringLiteral("s1"));
    EXPECT_FALSE(survey.contains(QLatin1String("string_hash"))) << "a server without it would not compile it";
    // Without a hash, each fingerprint is {0, length(t)}, and the reply below carries 0 as its
    // fingerprint.
    EXPECT_TRUE(survey.contains(QLatin1String("{0, length(t)}")));
    ASSERT_EQ(crawl.Take(Reply(QStringLiteral("s1"),
                               "{\"T\", 3, 1, 0, {{1, 1, 1, {\"One\", {#-1}, {}, 0, 0}, "
                               "{{\"a\", {#2, \"rxd\"}, {\"this\", \"none\", \"this\"}, {0, 12}}}}}}")),
              MirrorCrawl::Reply::Taken);
    // A 0 fingerprint never matches, so #1:a is fetched even though the known image has its code.
    EXPECT_TRUE(crawl.Next(QStringLiteral("c1")).contains(QLatin1String("for p in ({{1, 1}})")));
}

TEST(MirrorCrawlReplies, AVerbThatMovedWhileReadHasItsObjectSurveyedAgain)
{
    MirrorCrawl crawl;
    Probe(crawl);
    crawl.Next(QStringLiteral("s1"));
    ASSERT_EQ(crawl.Take(Reply(QStringLiteral("s1"), kSurvey)), MirrorCrawl::Reply::Taken);
    crawl.Next(QStringLiteral("c1"));
    // Verb 1 of #2 is another verb by now.
    ASSERT_EQ(crawl.Take(Reply(QStringLiteral("c1"), "{\"T\", {{1, 1, \"a\", {}}, {2, 1, \"c\", {\"return 3;\"}}}}")),
              MirrorCrawl::Reply::Taken);
    EXPECT_EQ(crawl.state(), MirrorCrawl::State::Running);
    const QString again = crawl.Next(QStringLiteral("s2"));
    // The next command surveys #2 again from its start: n = 2, i = 1, q = 0.
    EXPECT_TRUE(again.contains(QLatin1String("n = 2; i = 1; q = 0; m = min(2, "))) << again.toStdString();
    ASSERT_EQ(crawl.Take(Reply(QStringLiteral("s2"),
                               "{\"T\", 3, 1, 0, {{2, 1, 1, {\"Two\", {#1}, {}, 0, 0}, "
                               "{{\"c\", {#2, \"rxd\"}, {\"this\", \"none\", \"this\"}, {\"FP-C\", 12}}}}}}")),
              MirrorCrawl::Reply::Taken);
    // After the new survey, only (2, 1) is fetched, and it is stored under the name "c".
    EXPECT_TRUE(crawl.Next(QStringLiteral("c2")).contains(QLatin1String("for p in ({{2, 1}})")));
    ASSERT_EQ(crawl.Take(Reply(QStringLiteral("c2"), "{\"T\", {{2, 1, \"c\", {\"return 3;\"}}}}")),
              MirrorCrawl::Reply::Taken);
    EXPECT_EQ(crawl.state(), MirrorCrawl::State::Done);
    EXPECT_EQ(crawl.Image().Verb(2, 1)->names, L1("c"));
    EXPECT_EQ(crawl.Image().Verb(2, 1)->code, QStringList{L1("return 3;")});
}

TEST(MirrorCrawlReplies, ProgressCountsObjectsWhoseCodeIsIn)
{
    MirrorCrawl crawl;
    Probe(crawl);
    EXPECT_EQ(crawl.Progress().objectsDone, 0);
    crawl.Next(QStringLiteral("s1"));
    ASSERT_EQ(crawl.Take(Reply(QStringLiteral("s1"), kSurvey)), MirrorCrawl::Reply::Taken);
    // After the survey, 1 of 3 objects is done: #0 is counted as done at once, while #1 and #2
    // count only once their code is in.
    EXPECT_EQ(crawl.Progress().objectsDone, 1) << "#0 is no object; #1 and #2 wait for their code";
    crawl.Next(QStringLiteral("c1"));
    EXPECT_EQ(crawl.Progress().objectsDone, 1);
    ASSERT_EQ(crawl.Take(Reply(QStringLiteral("c1"), "{\"T\", {{1, 1, \"a\", {}}, {2, 1, \"b\", {}}}}")),
              MirrorCrawl::Reply::Taken);
    // Once the code reply is taken, all 3 objects are done.
    EXPECT_EQ(crawl.Progress().objectsDone, 3);
    EXPECT_EQ(crawl.Progress().objectsTotal, 3);
}

TEST(MirrorCrawlCommands, ObjectNumbersOnlyAndTheTokenAsALiteral)
{
    // A token holding a quote and a backslash must be escaped inside the MOO string literal in
    // every kind of command.
    const QString odd = L1("tw-\"x\\");
    for (const QString& c : {MirrorCrawl::ProbeCommand(odd), MirrorCrawl::SurveyCommand(odd, 0, 1, 0, 10, 1000, true, false),
                             MirrorCrawl::CodeCommand(odd, {{1, 2}})}) {
        EXPECT_TRUE(c.contains(QLatin1String("{\"tw-\\\"x\\\\\", e[1]}"))) << c.toStdString();
        // Each command begins with ";;try " and is a single line.
        EXPECT_TRUE(c.startsWith(QLatin1String(";;try ")));
        EXPECT_FALSE(c.contains(QLatin1Char('\n')));
    }
    // With the last flag true the survey reads parents(o), catching any error; with it false it
    // reads the single parent(o) as a list.
    EXPECT_TRUE(MirrorCrawl::SurveyCommand(L1("t"), 5, 1, 0, 9, 1000, true, true).contains(QLatin1String("`parents(o) ! ANY'")));
    EXPECT_TRUE(MirrorCrawl::SurveyCommand(L1("t"), 5, 1, 0, 9, 1000, true, false).contains(QLatin1String("{parent(o)}")));
}

} // namespace
