// The object browser's queries alone: what goes out, what waits for a dump,
// and which answer each reply gives.
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "MooValue.h"
#include "ObjectQueries.h"
#include "RecordingEffects.h"

namespace {

// The members are declared in the order fx, host, queries, so the constructor builds them in the
// order their arguments need; online starts true so that queries can send.
class ObjectQueriesTest : public ::testing::Test {
protected:
    ObjectQueriesTest() : host(fx), queries(fx, host) { fx.online = true; }

    RecordingEffects fx;
    RecordingHost host;
    ObjectQueries queries;
};

struct ReplyCase {
    const char* name;
    // query picks which request goes out before the reply is fed back in.
    int query;          // 0 describe #97, 1 children of #97, 2 set #97.count from tab 4
    const char* value;  // the reply after its token
    const char* answer; // the log line it gives
};

class ObjectReplyTest : public ObjectQueriesTest, public ::testing::WithParamInterface<ReplyCase> {};

// Each query goes out with the first token, tw-t-1, and is owed a reply. ReadReply consumes the
// reply, logs its answer and brings Owed back to zero.
TEST_P(ObjectReplyTest, EachReplyAnswersItsQuery)
{
    const ReplyCase& c = GetParam();
    bool sent = false;
    switch (c.query) {
    case 0: sent = queries.DescribeObject(QStringLiteral("#97")); break;
    case 1: sent = queries.ListChildren(97); break;
    case 2: sent = queries.SetProperty(4, 97, QStringLiteral("count"), MooValue::Int(3), nullptr); break;
    }
    ASSERT_TRUE(sent);
    EXPECT_TRUE(host.reading);
    EXPECT_EQ(queries.Owed(), 1);
    ASSERT_TRUE(queries.Owns(QStringLiteral("tw-t-1")));
    // The reply is built in the server's "=> {token, value}" shape.
    queries.ReadReply(QStringLiteral("tw-t-1"), QStringLiteral("=> {\"tw-t-1\", ") + QString::fromLatin1(c.value)
                                                    + QLatin1Char('}'));
    EXPECT_EQ(fx.log.last(), QString::fromLatin1(c.answer));
    EXPECT_EQ(queries.Owed(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ObjectReplyTest,
    ::testing::Values(ReplyCase{"children", 1, "#97, 2, {{#98, \"a\"}, {#99, \"b\"}}", "  children of #97: 2"},
                      ReplyCase{"property_set", 2, "0", "  property set from tab 4: ok"},
                      ReplyCase{"property_not_set", 2, "E_PERM", "  property set from tab 4: Permission denied"},
                      ReplyCase{"no_such_object", 0, "E_INVIND", "  described #-1 Invalid indirection"}),
    [](const auto& p) { return std::string(p.param.name); });

// While host.recording is set, ListChildren still returns true, but it sends nothing and owes
// nothing. The send waits in fx.deferred and runs once the recording ends.
TEST_F(ObjectQueriesTest, AQueryDuringADumpGoesOnceTheDumpIsIn)
{
    host.recording = true;
    EXPECT_TRUE(queries.ListChildren(97));
    EXPECT_TRUE(fx.With(QStringLiteral("send")).isEmpty());
    EXPECT_EQ(queries.Owed(), 0);
    ASSERT_TRUE(fx.deferred);
    host.recording = false;
    fx.deferred();
    EXPECT_EQ(fx.With(QStringLiteral("send")).size(), 1);
    EXPECT_TRUE(queries.Owns(QStringLiteral("tw-t-1")));
}

// When offline, a query is refused without being owed, and a property name holding a newline is
// refused with a reason. ConnectionLost clears both owed replies, but only the property write logs
// the loss.
TEST_F(ObjectQueriesTest, WhatCannotGoIsRefusedAndALostConnectionTellsThePropertyTab)
{
    fx.online = false;
    EXPECT_FALSE(queries.DescribeObject(QStringLiteral("#97")));
    EXPECT_EQ(queries.Owed(), 0);
    fx.online = true;
    QString refusal;
    EXPECT_FALSE(queries.SetProperty(4, 97, QStringLiteral("a\nb"), MooValue::Int(3), &refusal));
    EXPECT_EQ(refusal, QStringLiteral("the property's name cannot go on a command line"));
    ASSERT_TRUE(queries.SetProperty(4, 97, QStringLiteral("count"), MooValue::Int(3), nullptr));
    ASSERT_TRUE(queries.ListChildren(97));
    queries.ConnectionLost();
    EXPECT_EQ(queries.Owed(), 0);
    EXPECT_EQ(fx.With(QStringLiteral("property set")),
              QStringList{"  property set from tab 4: the connection closed before the server answered"});
}

} // namespace
