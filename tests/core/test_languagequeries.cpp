// The code editor's quiet questions about the language, read from what the
// real servers answered (language_queries, recorded on LambdaMOO and
// ToastStunt): function_info() once per connection, objects described for
// the checks, and the functions kept with the session.
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "LanguageQueries.h"
#include "MooCompletion.h"
#include "MooObjects.h"
#include "MooValue.h"
#include "ObjectBrowse.h"
#include "RecordingEffects.h"
#include "SessionStore.h"
#include "Transcript.h"

namespace {

// Records each effect as the base does, and also keeps the last language read and adds every
// described object to a knowledge store, so the test can query both afterwards.
class KeepingEffects : public RecordingEffects {
public:
    void LanguageRead(const ServerLanguage& l) override
    {
        RecordingEffects::LanguageRead(l);
        // Replaces any earlier language, so only the most recent reading stays.
        language = l;
    }
    void ObjectLearned(qint64 obj, const ObjectBrowse::ObjectDescription& d) override
    {
        RecordingEffects::ObjectLearned(obj, d);
        known.Add(d);
    }
    std::optional<ServerLanguage> language;
    MooObjectKnowledge known;
};

class LanguageQueriesTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so fx exists before host and queries take it. online
    // is set afterwards in the body, so queries are allowed by default.
    LanguageQueriesTest() : host(fx), queries(fx, host) { fx.online = true; }

    KeepingEffects fx;
    RecordingHost host;
    LanguageQueries queries;
};

// One recorded server. transcript names its fixture; version and dialect are what the functions
// reply must yield; onlyHere is a builtin expected on that server.
struct ServerCase {
    const char* name;
    const char* transcript;
    const char* version;
    MooDialect dialect;
    const char* onlyHere; // a function this server has and the other lacks
};

class RecordedLanguageTest : public LanguageQueriesTest, public ::testing::WithParamInterface<ServerCase> {
protected:
    // The server's reply lines, named by the tokens this test's host gives.
    QString Reply(int n) const
    {
        // Matches the start of the recorded reply to request n; for n = 2 that is a line beginning
        // => {"tw-0000abcd-2".
        const QString token = QStringLiteral("=> {\"tw-0000abcd-%1\"").arg(n);
        // The first matching line is returned with its prefix rewritten to tw-t-, so ReadReply
        // sees the token the queries issued here. A missing reply fails the test and yields an
        // empty string.
        for (const QString& line : transcript::Lines(QString::fromLatin1(GetParam().transcript)))
            if (line.startsWith(token))
                return QString(line).replace(QStringLiteral("tw-0000abcd-"), QStringLiteral("tw-t-"));
        ADD_FAILURE() << "no reply " << n;
        return {};
    }
};

TEST_P(RecordedLanguageTest, TheCommandsAreTheRecordedOnesAndTheRepliesGiveTheServersFunctionsAndObjects)
{
    const ServerCase& c = GetParam();
    // What was sent to the server is what the class builds.
    const QStringList sent = QString::fromLatin1(transcript::ReadFile(
        FixturePath(QString::fromLatin1(c.transcript) + QStringLiteral(".sent")))).split(QLatin1Char('\n'));
    ASSERT_GE(sent.size(), 4);
    EXPECT_EQ(sent.at(1), LanguageQueries::FunctionsCommand(QStringLiteral("tw-0000abcd-1")));
    EXPECT_EQ(sent.at(2), ObjectBrowse::DescribeCommand(QStringLiteral("#0"), QStringLiteral("tw-0000abcd-2")));

    // Tokens follow call order: tw-t-1 for the functions, tw-t-2 for #0 and tw-t-3 for #20, which
    // is why Reply(n) can be fed by number.
    ASSERT_TRUE(queries.AskFunctions());
    ASSERT_TRUE(queries.Learn(0));
    ASSERT_TRUE(queries.Learn(20));
    // Exactly one sent line begins with the functions command, which asks for server_version()
    // along with the table.
    EXPECT_EQ(fx.With(QStringLiteral("  send ;{\"tw-t-1\", server_version()")).size(), 1);
    // One reply is owed per query until each is read.
    EXPECT_EQ(queries.Owed(), 3);
    // Each token must be recognized as owned before its reply is read; once all three are read,
    // nothing is owed.
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(queries.Owns(QStringLiteral("tw-t-%1").arg(n)));
        queries.ReadReply(QStringLiteral("tw-t-%1").arg(n), Reply(n));
    }
    EXPECT_EQ(queries.Owed(), 0);

    ASSERT_TRUE(fx.language.has_value());
    const ServerLanguage& l = *fx.language;
    EXPECT_EQ(l.version, QString::fromLatin1(c.version));
    EXPECT_EQ(l.Dialect(), c.dialect);
    // Kept as the server printed it: the session's copy reads back to the same table.
    const QString reply = Reply(1);
    // The function table is the text after the version. indexOf finds the quote closing the
    // version, +3 skips the quote, comma and blank to land on "{{", and the length drops the final
    // "}" that closes the reply list.
    const qsizetype at = reply.indexOf(QStringLiteral("\", {{")) + 3;
    EXPECT_EQ(l.functions, reply.mid(at, reply.size() - at - 1));
    // The builtins are parsed from that same text: function_info reads back with one optional STR
    // argument.
    const MooBuiltin* info = l.builtins.Find(u"function_info");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Signature(), QStringLiteral("function_info([STR])"));
    // Finding onlyHere and more than 100 builtins in all shows that the full table of this server
    // was parsed.
    EXPECT_NE(l.builtins.Find(QString::fromLatin1(c.onlyHere)), nullptr);
    EXPECT_GT(l.builtins.All().size(), 100);

    // #0 names $string_utils; #20's verbs complete after "$string_utils:".
    EXPECT_EQ(fx.known.SystemObject(u"string_utils"), std::optional<qint64>(20));
    EXPECT_EQ(fx.known.CallableVerb(20, u"explode"), MooObjectKnowledge::Answer::Yes);
    EXPECT_EQ(fx.known.CallableVerb(20, u"no_such_verb"), MooObjectKnowledge::Answer::No);
    MooCheckContext context;
    context.objects = &fx.known;
    context.builtins = &l.builtins;
    // Completion on row 0 at column 22, the end of "x = $string_utils:expl" (4 + 13 + 1 + 4
    // characters), offers only the verb of #20 that starts with expl.
    const MooCompletions found = CompleteMoo({QStringLiteral("x = $string_utils:expl")}, 0, 22, l.Dialect(), context);
    QStringList texts;
    for (const MooCompletionItem& item : found.items)
        texts << item.text;
    EXPECT_EQ(texts, QStringList{QStringLiteral("explode")});
}

// The name lambda makes each instance's test name the case's name field.
INSTANTIATE_TEST_SUITE_P(Servers, RecordedLanguageTest,
                         ::testing::Values(ServerCase{"lambdamoo", "language_queries", "1.8.3+?_ad_hoc_??",
                                                      MooDialect::LambdaMoo, "log_cache_stats"},
                                           ServerCase{"toaststunt", "toast/language_queries", "2.7.3",
                                                      MooDialect::ToastStunt, "chr"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(LanguageQueriesTest, FunctionsAreAskedOncePerConnectionAndAnObjectOnceWhileOwed)
{
    // A second AskFunctions, and a second Learn of the same object while it is owed, are refused,
    // so only two commands go out.
    EXPECT_TRUE(queries.AskFunctions());
    EXPECT_FALSE(queries.AskFunctions());
    EXPECT_TRUE(queries.Learn(97));
    EXPECT_FALSE(queries.Learn(97));
    EXPECT_TRUE(queries.Learning(97));
    EXPECT_EQ(fx.With(QStringLiteral("  send ")).size(), 2);
    // Losing the connection drops every owed query and the record of asked functions, so both may
    // be sent again, bringing the count to 4.
    queries.ConnectionLost();
    EXPECT_EQ(queries.Owed(), 0);
    EXPECT_FALSE(queries.Learning(97));
    EXPECT_TRUE(queries.AskFunctions());
    EXPECT_TRUE(queries.Learn(97));
    EXPECT_EQ(fx.With(QStringLiteral("  send ")).size(), 4);
}

TEST_F(LanguageQueriesTest, NothingGoesWithoutAConnectionAndAQueryDuringADumpWaitsForIt)
{
    // Offline, nothing is sent and nothing is marked as asked or being learned.
    fx.online = false;
    EXPECT_FALSE(queries.AskFunctions());
    EXPECT_FALSE(queries.FunctionsAsked());
    EXPECT_FALSE(queries.Learn(97));
    EXPECT_FALSE(queries.Learning(97));
    fx.online = true;
    // While the host is recording, the query is accepted but held in fx.deferred. It is sent and
    // owed only when that deferred step runs after recording ends.
    host.recording = true;
    EXPECT_TRUE(queries.AskFunctions());
    EXPECT_EQ(queries.Owed(), 0);
    ASSERT_TRUE(fx.deferred);
    host.recording = false;
    fx.deferred();
    EXPECT_EQ(queries.Owed(), 1);
    EXPECT_EQ(fx.With(QStringLiteral("  send ;{")).size(), 1);
}

struct BadReply {
    const char* name;
    const char* value; // after the token
};

class BadFunctionsReplyTest : public LanguageQueriesTest, public ::testing::WithParamInterface<BadReply> {};

TEST_P(BadFunctionsReplyTest, GivesNoLanguage)
{
    ASSERT_TRUE(queries.AskFunctions());
    // Each bad value goes after the token and is closed with "}", forming a whole reply line.
    queries.ReadReply(QStringLiteral("tw-t-1"),
                      QStringLiteral("=> {\"tw-t-1\", ") + QString::fromLatin1(GetParam().value) + QLatin1Char('}'));
    EXPECT_FALSE(fx.language.has_value());
    // A bad reply still settles its query, leaving nothing owed.
    EXPECT_EQ(queries.Owed(), 0);
}

// The bad replies are: an error in place of the table, a table without a version, a list that is
// not a table of functions, and a function whose minimum argument count 2 exceeds its maximum 1.
INSTANTIATE_TEST_SUITE_P(Replies, BadFunctionsReplyTest,
                         ::testing::Values(BadReply{"raised", "\"1.8.3\", E_PERM"},
                                           BadReply{"no_version", "{{\"a\", 0, 0, {}}}"},
                                           BadReply{"not_a_table", "\"1.8.3\", {1, 2}"},
                                           BadReply{"impossible_counts", "\"1.8.3\", {{\"f\", 2, 1, {}}}"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(LanguageInSession, TheServersFunctionsSurviveTheSessionFileAndAnOlderFileHasNone)
{
    Session s;
    s.server = QStringLiteral("127.0.0.1:7777");
    s.serverVersion = QStringLiteral("2.7.3");
    s.functions = QStringLiteral("{{\"chr\", 0, -1, {}}, {\"index\", 2, 3, {2, 2, 0}}}");
    // The text round trip keeps serverVersion and functions as the stored strings.
    const std::optional<Session> back = SessionFromText(SessionToText(s));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->serverVersion, s.serverVersion);
    EXPECT_EQ(back->functions, s.functions);

    Session none;
    const QByteArray text = SessionToText(none);
    // A session without functions writes no functions key, and reading such text back gives empty
    // functions.
    EXPECT_FALSE(text.contains("functions"));
    const std::optional<Session> empty = SessionFromText(text);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->functions.isEmpty());

    QByteArray wrong = SessionToText(s);
    // Replacing the version string with a number makes SessionFromText reject the whole text
    // rather than skip the field.
    wrong.replace("\"serverVersion\": \"2.7.3\"", "\"serverVersion\": 3");
    EXPECT_FALSE(SessionFromText(wrong).has_value());
}

} // namespace
