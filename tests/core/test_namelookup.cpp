// The name queries alone: what is asked, once, and which replies give a name.
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "NameLookup.h"
#include "RecordingEffects.h"

namespace {

// One case: the objects passed to Check, in order, and the exact query texts expected on the
// effects queue.
struct CheckCase {
    const char* name;
    QStringList objects; // asked in this order
    QStringList queued;  // the queries queued
};

class NameCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(NameCheckTest, EachObjectNumberIsAskedOnce)
{
    // #1 is given a known name first, so checking it queues nothing. Tags run tw-t-1, tw-t-2 in
    // the order queries are queued, and a number already asked is not asked again.
    const CheckCase& c = GetParam();
    RecordingEffects fx;
    RecordingHost host(fx);
    NameLookup names(fx, host);
    names.Names().SetValue(QStringLiteral("#1"), QStringLiteral("The System Object"));
    for (const QString& obj : c.objects)
        names.Check(obj);
    QStringList queued;
    for (const auto& q : fx.queued)
        queued << q.text;
    EXPECT_EQ(queued, c.queued);
    // Pending counts the queries still unanswered, one per distinct object number that was asked.
    EXPECT_EQ(names.Pending(), c.queued.size());
    // LastObject is the last text checked, even when nothing was queued for it, as in the known
    // and $thing cases.
    EXPECT_EQ(names.LastObject(), c.objects.last());
}

INSTANTIATE_TEST_SUITE_P(
    Objects, NameCheckTest,
    ::testing::Values(CheckCase{"one", {"#97"}, {";{\"tw-t-1\", `#97.name ! ANY'}"}},
                      CheckCase{"twice", {"#97", "#97"}, {";{\"tw-t-1\", `#97.name ! ANY'}"}},
                      CheckCase{"two", {"#97", "#-5"}, {";{\"tw-t-1\", `#97.name ! ANY'}", ";{\"tw-t-2\", `#-5.name ! ANY'}"}},
                      CheckCase{"known", {"#1"}, {}},
                      CheckCase{"a_name_not_a_number", {"$thing"}, {}},
                      CheckCase{"code", {"#1; kill()"}, {}},
                      CheckCase{"a_line_break", {"#1\n"}, {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(NameLookup, AQueryThatLeftIsAskedNoMoreAndOneThatCouldNotIsForgotten)
{
    RecordingEffects fx;
    RecordingHost host(fx);
    NameLookup names(fx, host);
    names.Check(QStringLiteral("#97"));
    names.Check(QStringLiteral("#5"));
    // Left(tag, sent) reports what became of a queued query. A tag that no name query used returns
    // false.
    EXPECT_FALSE(names.Left(99, true)); // not a name query's tag
    EXPECT_TRUE(names.Left(1, true));
    // Query 2 could not be sent, so it is forgotten: Pending falls to 1, and only tw-t-1 is still
    // owed a reply.
    EXPECT_TRUE(names.Left(2, false));
    EXPECT_EQ(names.Pending(), 1);
    EXPECT_EQ(names.Owed(), 1);
    EXPECT_TRUE(names.Owns(QStringLiteral("tw-t-1")));
    EXPECT_FALSE(names.Owns(QStringLiteral("tw-t-2")));
    // #97 is owed a reply: not asked again; #5's query never left: asked again.
    names.Check(QStringLiteral("#97"));
    // The query asked again for #5 takes the new tag tw-t-3; the forgotten query's tag tw-t-2 is
    // not reused.
    names.Check(QStringLiteral("#5"));
    ASSERT_EQ(fx.queued.size(), 3);
    EXPECT_EQ(fx.queued.last().text, QStringLiteral(";{\"tw-t-3\", `#5.name ! ANY'}"));
    // Losing the connection drops every owed reply.
    names.ConnectionLost();
    EXPECT_EQ(names.Owed(), 0);
}

struct ReplyCase {
    const char* name;
    const char* reply; // the value after the token
    const char* stored; // "" none
};

class NameReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(NameReplyTest, OnlyAStringIsAName)
{
    // A string value is stored as the name, with its escapes undone. Any other value stores
    // nothing and adds one "Name not found." message. Either way, the query stops being pending.
    const ReplyCase& c = GetParam();
    RecordingEffects fx;
    RecordingHost host(fx);
    NameLookup names(fx, host);
    names.Check(QStringLiteral("#97"));
    names.Left(1, true);
    // Builds the reply line as the server prints it: the list of the tag and the looked-up value.
    names.ReadReply(QStringLiteral("tw-t-1"), QStringLiteral("=> {\"tw-t-1\", ") + QString::fromLatin1(c.reply)
                                                  + QLatin1Char('}'));
    EXPECT_EQ(names.Names().Value(QStringLiteral("#97")), QString::fromLatin1(c.stored));
    EXPECT_EQ(fx.With(QStringLiteral("Name not found.")).size(), *c.stored ? 0 : 1);
    EXPECT_EQ(names.Pending(), 0);
}

INSTANTIATE_TEST_SUITE_P(Replies, NameReplyTest,
                         ::testing::Values(ReplyCase{"a_name", "\"Widget\"", "Widget"},
                                           ReplyCase{"quotes_escaped", "\"the \\\"best\\\" one\"", "the \"best\" one"},
                                           ReplyCase{"no_such_object", "E_INVIND", ""},
                                           ReplyCase{"no_permission", "E_PERM", ""},
                                           ReplyCase{"a_number", "5", ""}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
