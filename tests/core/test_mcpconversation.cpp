// MCP as a conversation, alone: the greeting answered only where a server
// greets, and what the session's lines do to the line the decoder holds.
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "McpConversation.h"
#include "RecordingEffects.h"

namespace {

class McpConversationTest : public ::testing::Test {
protected:
    McpConversationTest() : host(fx), mcp(host, fx) { mcp.ConnectionOpened(); }

    // One received line; whether MCP took it.
    bool Receive(const QString& received)
    {
        QString line = received;
        mcp.Seen(line);
        const bool taken = mcp.Read(line);
        last = line;
        return taken;
    }
    // Greeted at the start and told the server offers simpleedit.
    QString Start()
    {
        EXPECT_TRUE(Receive(QStringLiteral("#$#mcp version: 2.1 to: 2.1")));
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("authentication-key: (\\S+)")).match(fx.protocol.value(0));
        const QString key = m.captured(1);
        for (const char* l : {"#$#mcp-negotiate-can %1 package: mcp-negotiate min-version: 1.0 max-version: 2.0",
                              "#$#mcp-negotiate-can %1 package: dns-org-mud-moo-simpleedit min-version: 1.0 max-version: 1.0",
                              "#$#mcp-negotiate-end %1"})
            EXPECT_TRUE(Receive(QString::fromLatin1(l).arg(key)));
        return key;
    }

    RecordingEffects fx;
    RecordingHost host;
    McpConversation mcp;
    QString last; // the last line as it goes on
};

struct GreetingCase {
    const char* name;
    std::vector<const char*> before; // lines before the greeting
    bool answered;
};

class McpGreetingTest : public McpConversationTest, public ::testing::WithParamInterface<GreetingCase> {};

TEST_P(McpGreetingTest, AGreetingIsAnsweredOnlyWhereTheServerGreets)
{
    const GreetingCase& c = GetParam();
    for (const char* l : c.before)
        EXPECT_FALSE(Receive(QString::fromLatin1(l)));
    EXPECT_EQ(Receive(QStringLiteral("#$#mcp version: 2.1 to: 2.1")), c.answered);
    EXPECT_EQ(!fx.protocol.isEmpty(), c.answered);
    EXPECT_EQ(mcp.Active(), c.answered);
    EXPECT_EQ(fx.With(QStringLiteral("hide")).size(), c.answered ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Places, McpGreetingTest,
    ::testing::Values(GreetingCase{"first_line", {}, true},
                      GreetingCase{"right_after_connected", {"Welcome.", "*** Connected ***"}, true},
                      GreetingCase{"one_line_after_connected", {"*** Connected ***", "The First Room"}, false},
                      GreetingCase{"after_a_second_connected", {"*** Connected ***", "x", "*** Connected ***"}, false},
                      GreetingCase{"on_the_login_screen", {"Welcome.", "Type 'connect wizard'"}, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(McpConversationTest, TurnedOffTheGreetingIsAnOrdinaryLine)
{
    mcp.SetEnabled(false);
    EXPECT_FALSE(Receive(QStringLiteral("#$#mcp version: 2.1 to: 2.1")));
    EXPECT_TRUE(fx.protocol.isEmpty());
    EXPECT_TRUE(fx.With(QStringLiteral("hide")).isEmpty());
}

TEST_F(McpConversationTest, TheSessionsLinesAreHiddenAndQuotedLinesShownUnquoted)
{
    const QString key = Start();
    ASSERT_FALSE(key.isEmpty());
    EXPECT_TRUE(mcp.CanEdit());
    fx.log.clear();
    // An ordinary line that begins with "#$#" comes quoted: shown as it was.
    EXPECT_FALSE(Receive(QStringLiteral("#$\"#$#mcp version: 2.1 to: 2.1")));
    EXPECT_EQ(last, QStringLiteral("#$#mcp version: 2.1 to: 2.1"));
    EXPECT_EQ(fx.log, QStringList{"  show as #$#mcp version: 2.1 to: 2.1"});
    // A message without the key is nobody's: hidden, and said why.
    fx.log.clear();
    EXPECT_TRUE(Receive(QStringLiteral("#$#dns-org-mud-moo-simpleedit-content wrongkey reference: x name: y type: string content: z")));
    ASSERT_EQ(fx.log.size(), 2);
    EXPECT_EQ(fx.log.at(0), QStringLiteral("  hide"));
    EXPECT_TRUE(fx.log.at(1).startsWith(QStringLiteral("  debug MCP: ")));
    // A text to edit opens.
    fx.log.clear();
    EXPECT_TRUE(Receive(QStringLiteral("#$#dns-org-mud-moo-simpleedit-content %1 reference: #5.d name: \"Desc\" "
                                       "type: string content*: \"\" _data-tag: 9")
                            .arg(key)));
    EXPECT_TRUE(Receive(QStringLiteral("#$#* 9 content: hello")));
    EXPECT_TRUE(Receive(QStringLiteral("#$#: 9")));
    EXPECT_EQ(fx.log, (QStringList{"  hide", "  hide", "  hide", "  mcp edit #5.d string lines 1"}));
    // Ordinary text passes untouched.
    fx.log.clear();
    EXPECT_FALSE(Receive(QStringLiteral("Joe waves.")));
    EXPECT_TRUE(fx.log.isEmpty());
    EXPECT_EQ(mcp.QuoteOutgoing(QStringLiteral("#$#x")), QStringLiteral("#$\"#$#x"));
    mcp.ConnectionLost();
    EXPECT_FALSE(mcp.Active());
}

} // namespace
