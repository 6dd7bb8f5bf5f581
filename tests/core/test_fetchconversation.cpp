// The fetches alone: what each kind of fetch does with its reply, what is
// never sent, and how a wait ends without a reply.
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "Clock.h"
#include "FetchConversation.h"
#include "RecordingEffects.h"

namespace {

// A fixed clock reading. Tick offsets are in milliseconds, so kT0 + 60'000 is exactly sixty
// seconds later.
constexpr qint64 kT0 = 1'800'000'000'000LL;

class FetchTest : public ::testing::Test {
protected:
    // Members are built in declaration order, and host and fetch take fx, so fx must stay declared
    // first. Fetches can be sent unless a test turns online off.
    FetchTest() : host(fx), fetch(fx, host) { fx.online = true; }
    // Clears any fixed clock source a test installed, so a frozen time does not leak into later
    // tests.
    ~FetchTest() override { Clock::SetSource({}); }

    RecordingEffects fx;
    RecordingHost host;
    FetchConversation fetch;
};

// value is spliced after the token inside the braces of a "=> {...}" reply line.
struct ReplyCase {
    const char* name;
    const char* value;    // the reply after its token
    QStringList expected; // the log lines after the fetch was sent
};

class FetchReplyTest : public FetchTest, public ::testing::WithParamInterface<ReplyCase> {};

// The first Fetch takes token "tw-t-1". The log is cleared after sending, so only the reply's
// effects are compared. Owed() of 0 shows that every reply settles the fetch, whether it is a
// verb, an error or unreadable text.
TEST_P(FetchReplyTest, AShownFetchOpensItsVerbOrSaysWhyNot)
{
    const ReplyCase& c = GetParam();
    fetch.Fetch(QStringLiteral("#5"), QStringLiteral("get"), 3, ShowHow::Front);
    ASSERT_TRUE(fetch.Owns(QStringLiteral("tw-t-1")));
    fx.log.clear();
    fetch.ReadReply(QStringLiteral("tw-t-1"), QStringLiteral("=> {\"tw-t-1\", ") + QString::fromLatin1(c.value)
                                                  + QLatin1Char('}'));
    EXPECT_EQ(fx.log, c.expected);
    EXPECT_EQ(fetch.Owed(), 0);
}

// A verb reply opens a tab named by all its names, while its "@program" line uses only the first,
// "g*et". A reply naming #1 for a fetch of #5 opens #1's verb. Text that is not a reply gives the
// verb-not-found message plus a sentence, with the CRLF between them escaped in the log.
INSTANTIATE_TEST_SUITE_P(
    Replies, FetchReplyTest,
    ::testing::Values(
        ReplyCase{"a_verb",
                  "#5, {#2, \"rxd\", \"g*et t*ake\"}, {\"return 1;\"}",
                  {"  tab #5:g*et t*ake line 3 (in front) safe=yes", "  | @program #5:g*et", "  | return 1;", "  | .",
                   "  ask name #5", "  list verb #5:g*et t*ake"}},
        ReplyCase{"inherited_from_a_parent",
                  "#1, {#2, \"rxd\", \"get\"}, {}",
                  {"  tab #1:get line 3 (in front) safe=yes", "  | @program #1:get", "  | .", "  ask name #1",
                   "  list verb #1:get"}},
        ReplyCase{"no_such_verb", "E_VERBNF", {"  message: Verb not found."}},
        ReplyCase{"not_a_reply_at_all", "\"what\"", {"  message: Verb not found.\\x0D\\x0AThe server's answer could not be read."}}),
    [](const auto& p) { return std::string(p.param.name); });

// A quiet fetch and a confirming one answer their own asker alone: no tab,
// no message, no verb list entry, no name query.
TEST_F(FetchTest, QuietAndConfirmingFetchesAnswerTheirAskerAlone)
{
    // The quiet fetch takes token "tw-t-1" and the confirming one "tw-t-2". Awaiting() lists only
    // the quiet one.
    ASSERT_TRUE(fetch.FetchQuietly(7, QStringLiteral("#97"), QStringLiteral("failer")));
    ASSERT_TRUE(fetch.FetchToConfirm(3, 8, QStringLiteral("#97"), QStringLiteral("a")));
    EXPECT_EQ(fetch.Awaiting(), QStringList{"the server's copy of #97:failer"});
    fx.log.clear();
    // The replies arrive in the opposite order of sending and are matched by token, not by order.
    fetch.ReadReply(QStringLiteral("tw-t-2"), QStringLiteral("=> {\"tw-t-2\", #97, {#2, \"rxd\", \"a\"}, {\"x;\"}}"));
    fetch.ReadReply(QStringLiteral("tw-t-1"), QStringLiteral("=> {\"tw-t-1\", E_VERBNF}"));
    // "3 lines" counts the header, the one code line "x;" and the closing dot. E_VERBNF is
    // reported as "none".
    EXPECT_EQ(fx.log, (QStringList{"  copy for upload 3: #97:a, 3 lines",
                                   "  server copy for upload 7 before upload: none"}));
    EXPECT_TRUE(fx.queued.isEmpty());
}

struct UnsentCase {
    const char* name;
    const char* obj;
    const char* verb;
    bool online;
    const char* said; // the log line that says why ("" none)
};

class UnsentFetchTest : public FetchTest, public ::testing::WithParamInterface<UnsentCase> {};

// A CR or LF in the object or verb stops all three kinds of fetch silently. Not being connected
// stops them too, and exactly one notice is logged.
TEST_P(UnsentFetchTest, AFetchThatCannotGoIsOwedNothing)
{
    const UnsentCase& c = GetParam();
    fx.online = c.online;
    const QString obj = QString::fromLatin1(c.obj), verb = QString::fromLatin1(c.verb);
    fetch.Fetch(obj, verb, 0, ShowHow::Open);
    EXPECT_FALSE(fetch.FetchQuietly(1, obj, verb));
    EXPECT_FALSE(fetch.FetchToConfirm(1, 1, obj, verb));
    EXPECT_EQ(fetch.Owed(), 0);
    EXPECT_EQ(fx.With(QStringLiteral("  send ")).size(), 0);
    // An empty said means no particular log line is required.
    if (*c.said) {
        EXPECT_EQ(fx.With(QString::fromLatin1(c.said)).size(), 1) << fx.log.join(QLatin1Char('\n')).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    References, UnsentFetchTest,
    ::testing::Values(UnsentCase{"cr_in_the_verb", "#5", "get\rsay hi", true, ""},
                      UnsentCase{"lf_in_the_object", "#5\n", "get", true, ""},
                      UnsentCase{"not_connected", "#5", "get", false, "notice Not fetched, not connected: #5:get"}),
    [](const auto& p) { return std::string(p.param.name); });

// A verb already open in a tab is not fetched, and neither is "#-1" with "Input to EVAL".
// Awaiting() names a single pending fetch but only counts two or more.
TEST_F(FetchTest, FindVerbFetchesOnlyWhatNoTabHolds)
{
    fx.openTabs = {QStringLiteral("#5:get")};
    fetch.FindVerb(QStringLiteral("#5"), QStringLiteral("get"), 2, ShowHow::Front);
    fetch.FindVerb(QStringLiteral("#-1"), QStringLiteral("Input to EVAL"), 1, ShowHow::Front);
    EXPECT_EQ(fetch.Owed(), 0);
    fetch.FindVerb(QStringLiteral("#5"), QStringLiteral("put"), 2, ShowHow::Front);
    EXPECT_EQ(fetch.Owed(), 1);
    EXPECT_EQ(fetch.Awaiting(), QStringList{"fetching #5:put"});
    fetch.Fetch(QStringLiteral("#6"), QStringLiteral("x"), 0, ShowHow::Open);
    EXPECT_EQ(fetch.Awaiting(), QStringList{"fetching 2 verbs"});
}

// At 59'999 ms all three are still owed. At 60'000 only the quiet fetch gives up; the shown fetch
// of #5 keeps waiting too, which leaves 2. ConnectionLost then ends every wait. The quiet fetch
// logs its cause, the shown one gets a notice, and the confirming one logs nothing.
TEST_F(FetchTest, AQuietFetchIsGivenUpAfterSixtySecondsAndEveryWaitEndsWithTheConnection)
{
    Clock::SetSource([] { return kT0; });
    ASSERT_TRUE(fetch.FetchQuietly(11, QStringLiteral("#97"), QStringLiteral("failer")));
    ASSERT_TRUE(fetch.FetchToConfirm(4, 12, QStringLiteral("#97"), QStringLiteral("a")));
    fetch.Fetch(QStringLiteral("#5"), QStringLiteral("get"), 0, ShowHow::Open);
    fetch.Tick(kT0 + 59'999);
    EXPECT_EQ(fetch.Owed(), 3);
    fetch.Tick(kT0 + 60'000);
    EXPECT_EQ(fetch.Owed(), 2); // the confirming one waits for its verdict's copy
    EXPECT_EQ(fx.With(QStringLiteral("server copy for upload 11")),
              QStringList{"  server copy for upload 11 before upload: lost (the server did not answer in 60 s)"});
    ASSERT_TRUE(fetch.FetchQuietly(13, QStringLiteral("#97"), QStringLiteral("failer")));
    fetch.ConnectionLost();
    EXPECT_EQ(fetch.Owed(), 0);
    EXPECT_EQ(fx.With(QStringLiteral("server copy for upload 13")),
              QStringList{"  server copy for upload 13 before upload: lost (the connection closed)"});
    EXPECT_EQ(fx.With(QStringLiteral("notice Not fetched: the connection closed before the server sent #5:get")).size(), 1);
    EXPECT_TRUE(fx.With(QStringLiteral("upload 4")).isEmpty()); // its upload is told by the verdicts
}

// The "@program" line reaches the verb through the first name "a". The body is a string literal
// naming "#151:a b". No fetch is sent until the deferred callback runs; the reply then opens the
// tab at line -1.
TEST_F(FetchTest, NewVerbQueuesItsCommandsAndFetchesOnceTheServerIsQuiet)
{
    fetch.NewVerb(QStringLiteral("#151:\"a b\" this none this"), QStringLiteral("#151"), QStringLiteral("a b"));
    QStringList texts;
    for (const auto& q : fx.queued)
        texts << q.text;
    // The first of its names reaches the verb.
    EXPECT_EQ(texts, (QStringList{"@verb #151:\"a b\" this none this", "@program #151:a", "\"#151:a b\";", "."}));
    EXPECT_EQ(fetch.Owed(), 0);
    ASSERT_TRUE(fx.deferred);
    fx.deferred();
    EXPECT_EQ(fetch.Owed(), 1);
    fetch.ReadReply(QStringLiteral("tw-t-1"), QStringLiteral("=> {\"tw-t-1\", #151, {#2, \"rxd\", \"a b\"}, {}}"));
    EXPECT_EQ(fx.With(QStringLiteral("  tab #151:")), QStringList{"  tab #151:a b line -1 (opened) safe=yes"});
}

} // namespace
