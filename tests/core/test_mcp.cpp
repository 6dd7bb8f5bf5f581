// MCP 2.1: the start, the package negotiation and simpleedit, against the
// real ToastCore's greeting and negotiation (tests/data/moo/toastcore).
#include "Mcp.h"
#include "ReaderTestHelpers.h"
#include "Transcript.h"

#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

namespace {

using readertest::Q;
using readertest::Std;
using Kind = McpEvent::Kind;

// The key is mixed case, so the case-insensitive search in ExpectNoKey also catches a reason that
// printed it in another case.
const QString kKey = QStringLiteral("SeVdSgPgX0546652910ui");

// A session whose keys come from the list, in turn.
struct Keys {
    QStringList keys;
    int used = 0;
    McpSession::KeyGenerator Generator()
    {
        // Hands out the listed keys in turn, then an empty string once they run out. The lambda
        // captures this, so the Keys object must stay in place while the generator is in use.
        return [this] { return used < keys.size() ? keys.at(used++) : QString(); };
    }
};

// Gives readable names for kinds, so a failed EXPECT_EQ shows "Dropped" rather than a number; any
// other value gives "?".
std::string KindName(Kind k)
{
    switch (k) {
    case Kind::Ordinary: return "Ordinary";
    case Kind::Swallowed: return "Swallowed";
    case Kind::Send: return "Send";
    case Kind::Edit: return "Edit";
    case Kind::Dropped: return "Dropped";
    }
    return "?";
}

// Every line fed through here is checked: a reason never holds a key.
class Fed {
public:
    // m_keys is declared before session, so it is built first and the generator the session
    // receives already points at its list.
    explicit Fed(const QStringList& keys = {kKey}) : m_keys{keys}, session(m_keys.Generator()) {}

    McpEvent Feed(const QString& line)
    {
        McpEvent e = session.Feed(line);
        // Only Dropped events carry a reason, and each one is checked for every key.
        if (e.kind == Kind::Dropped)
            ExpectNoKey(e.text);
        return e;
    }
    McpEvent Feed(const char* line) { return Feed(QString::fromLatin1(line)); }
    void FeedAll(const QStringList& lines)
    {
        for (const QString& l : lines)
            Feed(l);
    }
    // Greeted and told the server offers simpleedit.
    void Start()
    {
        // The greeting comes first and is answered with a Send. Then the server's offers of
        // mcp-negotiate and simpleedit and its end of negotiation are each swallowed, after which
        // editing is agreed.
        ASSERT_EQ(Feed("#$#mcp version: 2.1 to: 2.1").kind, Kind::Send);
        for (const char* l : {"#$#mcp-negotiate-can %1 package: mcp-negotiate min-version: 1.0 max-version: 2.0",
                              "#$#mcp-negotiate-can %1 package: dns-org-mud-moo-simpleedit min-version: 1.0 max-version: 1.0",
                              "#$#mcp-negotiate-end %1"})
            ASSERT_EQ(Feed(QString::fromLatin1(l).arg(kKey)).kind, Kind::Swallowed);
        ASSERT_TRUE(session.CanEdit());
    }
    void ExpectNoKey(const QString& text) const
    {
        // Empty keys are skipped because every text contains the empty string.
        for (const QString& k : m_keys.keys)
            EXPECT_TRUE(k.isEmpty() || !text.contains(k, Qt::CaseInsensitive)) << "the key in: " << text.toStdString();
    }

private:
    Keys m_keys;

public:
    McpSession session;
};

// %1 in line: the session's key.
QString WithKey(const char* line)
{
    const QString l = QString::fromLatin1(line);
    // arg runs only when the line has a placeholder. Because arg fills the lowest-numbered one,
    // any %2 is left for later.
    return l.contains(QLatin1String("%1")) ? l.arg(kKey) : l;
}

// ToastCore greets after login; the client answers with its key and its
// packages, and every line of the server's negotiation carries that key.
TEST(McpSession, ToastCoreGreetingAndNegotiation)
{
    // The lines as the decoder delivers them (it takes the telnet offer before the banner away).
    const QStringList received = transcript::Lines(QStringLiteral("toastcore/m2_mcp_answered"));
    // The key is fixed at k123 so the answer can be compared with lines the server accepted. Each
    // transcript line is classed by its start: mcp-negotiate messages are swallowed, any other
    // out-of-band line (here only the greeting) asks for a Send, and the rest passes unchanged.
    Fed fed({QStringLiteral("k123")});
    QList<QStringList> sent;
    QStringList ordinary;
    for (const QString& line : received) {
        const McpEvent got = fed.Feed(line);
        SCOPED_TRACE(line.toStdString());
        std::string want = "Ordinary";
        if (line.startsWith(QLatin1String("#$#mcp-negotiate-")))
            want = "Swallowed";
        else if (line.startsWith(QLatin1String("#$#")))
            want = "Send";
        EXPECT_EQ(KindName(got.kind), want);
        if (got.kind == Kind::Send)
            sent << got.lines;
        if (got.kind == Kind::Ordinary) {
            EXPECT_EQ(got.text, line);
            ordinary << got.text;
        }
    }
    // The server offers five packages. The client agrees to two and knows none of the others,
    // whose versions stay empty below.
    EXPECT_EQ(received.filter(QStringLiteral("#$#mcp-negotiate-can k123 ")).size(), 5);
    ASSERT_EQ(sent.size(), 1);
    const QStringList answer = Q({
        "#$#mcp authentication-key: k123 version: 2.1 to: 2.1",
        "#$#mcp-negotiate-can k123 package: mcp-negotiate min-version: 1.0 max-version: 2.0",
        "#$#mcp-negotiate-can k123 package: dns-org-mud-moo-simpleedit min-version: 1.0 max-version: 1.0",
        "#$#mcp-negotiate-end k123",
    });
    // A single Send answers the greeting with the key, the two packages the client supports and
    // the end of its negotiation.
    EXPECT_EQ(Std(sent.first()), Std(answer));
    // The lines the recording client sent in these forms, the server took.
    const QList<QByteArray> recorded =
        transcript::ReadFile(FixturePath(QStringLiteral("toastcore/m2_mcp_answered.sent"))).split('\n');
    // The recorded client did not offer simpleedit, so that line has no recorded counterpart.
    for (const QString& line : answer) {
        if (!line.contains(QLatin1String("simpleedit"))) {
            EXPECT_TRUE(recorded.contains(line.toLatin1())) << line.toStdString();
        }
    }

    EXPECT_TRUE(fed.session.Active());
    EXPECT_EQ(fed.session.Version(QStringLiteral("mcp-negotiate")).toStdString(), "2.0");
    EXPECT_EQ(fed.session.Version(QStringLiteral("dns-org-mud-moo-simpleedit")).toStdString(), "1.0");
    EXPECT_EQ(fed.session.Version(QStringLiteral("mcp-cord")).toStdString(), "");
    EXPECT_EQ(fed.session.Version(QStringLiteral("dns-com-vmoo-client")).toStdString(), "");
    EXPECT_TRUE(fed.session.CanEdit());
    EXPECT_TRUE(ordinary.contains(QStringLiteral("The First Room")));
    EXPECT_TRUE(ordinary.contains(QStringLiteral("=> 2")));
}

// Switched off, the client stays silent and the greeting is an ordinary line.
TEST(McpSession, DisabledAnswersNothing)
{
    // Both transcripts contain the greeting. With the session disabled, every line comes back
    // Ordinary and unchanged, and no session starts.
    for (const char* name : {"toastcore/m_mcp_silent", "toastcore/m2_mcp_answered"}) {
        SCOPED_TRACE(name);
        Fed fed;
        fed.session.SetEnabled(false);
        const QStringList received = transcript::Lines(QString::fromLatin1(name));
        EXPECT_TRUE(received.contains(QStringLiteral("#$#mcp version: 2.1 to: 2.1")));
        for (const QString& line : received) {
            const McpEvent got = fed.Feed(line);
            EXPECT_EQ(KindName(got.kind), "Ordinary");
            EXPECT_EQ(got.text, line);
        }
        EXPECT_FALSE(fed.session.Active());
    }
}

TEST(McpSession, Greetings)
{
    // A greeting starts a session when its range contains 2.1: 1.0 to 2.1, 2.1 to 3.0, or 2.1 with
    // no "to", with keywords in any case, extra blanks or quoted values. A range missing 2.1, a
    // version without a minor part, missing colons, a bare "#$#mcp" and a multi-line key are
    // dropped. A longer message name, a quoted or indented line, early negotiation and the "#$# "
    // header stay ordinary.
    struct Case {
        const char* line;
        Kind kind;
    } cases[] = {
        {"#$#mcp version: 2.1 to: 2.1", Kind::Send},
        {"#$#mcp version: 1.0 to: 2.1", Kind::Send},
        {"#$#mcp version: 2.1 to: 3.0", Kind::Send},
        {"#$#mcp version: 2.1", Kind::Send},
        {"#$#MCP VERSION: 2.1 TO: 2.1", Kind::Send},
        {"#$#mcp  version: 2.1   to: 2.1", Kind::Send},
        {"#$#mcp version: \"2.1\" to: \"2.1\"", Kind::Send},
        {"#$#mcp version: 2.0 to: 2.0", Kind::Dropped},
        {"#$#mcp version: 2.2 to: 3.0", Kind::Dropped},
        {"#$#mcp version: 3.0 to: 1.0", Kind::Dropped},
        {"#$#mcp version: 2 to: 2.1", Kind::Dropped},
        {"#$#mcp version 2.1 to 2.1", Kind::Dropped},
        {"#$#mcp", Kind::Dropped},
        {"#$#mcp version: 2.1 to: 2.1 content*: \"\"", Kind::Dropped},
        {"#$#mcpx version: 2.1 to: 2.1", Kind::Ordinary},
        {"#$#mcp-negotiate-can x package: a min-version: 1.0 max-version: 1.0", Kind::Ordinary},
        {"#$\"#$#mcp version: 2.1 to: 2.1", Kind::Ordinary},
        {" #$#mcp version: 2.1 to: 2.1", Kind::Ordinary},
        {"#$# edit name: Widget:failer upload: @program #97:failer", Kind::Ordinary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Fed fed;
        const McpEvent e = fed.Feed(c.line);
        EXPECT_EQ(KindName(e.kind), KindName(c.kind)) << e.text.toStdString();
        // A session is active after exactly the rows that send an answer.
        EXPECT_EQ(fed.session.Active(), c.kind == Kind::Send);
        if (c.kind == Kind::Ordinary) {
            EXPECT_EQ(e.text.toStdString(), c.line);
        }
        if (c.kind == Kind::Send) {
            // The answer's first line carries the key and the range 2.1 to 2.1, whatever range the
            // greeting offered.
            EXPECT_EQ(e.lines.first().toStdString(),
                      "#$#mcp authentication-key: " + kKey.toStdString() + " version: 2.1 to: 2.1");
        }
    }
}

// Only the first greeting of a connection starts a session; a new
// connection gets a new key.
TEST(McpSession, OneSessionPerConnection)
{
    // The second key is for the session that follows Reset.
    const QString second = QStringLiteral("AnotherKey987654321xyz");
    Fed fed({kKey, second});
    fed.Start();
    // A repeated greeting on the same connection is dropped, while the session and its key stay:
    // the next negotiation line is still swallowed.
    EXPECT_EQ(KindName(fed.Feed("#$#mcp version: 2.1 to: 2.1").kind), "Dropped");
    EXPECT_EQ(KindName(fed.Feed(WithKey("#$#mcp-negotiate-end %1")).kind), "Swallowed");

    // After Reset nothing is active, so a line with the old key is ordinary. The next greeting
    // takes the second key from the generator, and the answer carries no trace of the first.
    fed.session.Reset();
    EXPECT_FALSE(fed.session.Active());
    EXPECT_FALSE(fed.session.CanEdit());
    EXPECT_EQ(KindName(fed.Feed(WithKey("#$#mcp-negotiate-end %1")).kind), "Ordinary");
    const McpEvent again = fed.Feed("#$#mcp version: 2.1 to: 2.1");
    ASSERT_EQ(again.kind, Kind::Send);
    EXPECT_TRUE(again.lines.first().contains(second));
    EXPECT_FALSE(again.lines.join(QLatin1Char('\n')).contains(kKey));
    // the old key is no longer the session's
    EXPECT_EQ(KindName(fed.Feed(WithKey("#$#mcp-negotiate-end %1")).kind), "Dropped");
    // Agreements from the first session are not carried over.
    EXPECT_EQ(fed.session.Version(QStringLiteral("dns-org-mud-moo-simpleedit")).toStdString(), "");

    // switched off: the session ends and lines are ordinary again
    fed.session.SetEnabled(false);
    EXPECT_FALSE(fed.session.Active());
    EXPECT_EQ(KindName(fed.Feed("#$#mcp version: 2.1 to: 2.1").kind), "Ordinary");
}

TEST(McpSession, NoUsableKeyNoAnswer)
{
    // Each Fed gets only this one key. An empty key, or one with a blank, a quote or a line break,
    // leads to no answer and no session.
    for (const char* key : {"", "two words", "quo\"te", "new\nline"}) {
        SCOPED_TRACE(key);
        Fed fed({QString::fromLatin1(key)});
        EXPECT_EQ(KindName(fed.Feed("#$#mcp version: 2.1 to: 2.1").kind), "Dropped");
        EXPECT_FALSE(fed.session.Active());
    }
}

TEST(McpSession, RandomKeys)
{
    QSet<QString> seen;
    for (int i = 0; i < 20; ++i) {
        // Each key is 24 characters from A-Z, a-z and 0-9, and the 20 draws must all differ.
        const QString k = McpSession::RandomKey();
        EXPECT_EQ(k.size(), 24);
        for (QChar c : k)
            EXPECT_TRUE((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
                << k.toStdString();
        seen.insert(k);
    }
    EXPECT_EQ(seen.size(), 20);
}

// Lines quoted by the server lose '#$"'; before MCP is spoken they are left alone.
TEST(McpSession, QuotedLines)
{
    // before is the line fed before any greeting, kept as it is. after is the same line inside a
    // session, where one leading '#$"' is removed. Only one prefix at the very start goes:
    // '#$"#$"x' keeps the second, 'hello #$"' keeps its end, and '#$#' alone stays ordinary.
    struct Case {
        const char* line;
        const char* before; // not yet greeted
        const char* after;  // in a session
    } cases[] = {
        {"#$\"#$#mcp version: 2.1 to: 2.1", "#$\"#$#mcp version: 2.1 to: 2.1", "#$#mcp version: 2.1 to: 2.1"},
        {"#$\"hello", "#$\"hello", "hello"},
        {"#$\"#$\"x", "#$\"#$\"x", "#$\"x"},
        {"#$\"", "#$\"", ""},
        {"hello #$\"", "hello #$\"", "hello #$\""},
        {"#$# edit name: A upload: @@sendmail", "#$# edit name: A upload: @@sendmail", "#$# edit name: A upload: @@sendmail"},
        {"#$#", "#$#", "#$#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Fed fed;
        const McpEvent before = fed.Feed(c.line);
        EXPECT_EQ(KindName(before.kind), "Ordinary");
        EXPECT_EQ(before.text.toStdString(), c.before);
        fed.Start();
        const McpEvent after = fed.Feed(c.line);
        EXPECT_EQ(KindName(after.kind), "Ordinary");
        EXPECT_EQ(after.text.toStdString(), c.after);
    }
}

TEST(McpSession, UsersLinesQuotedOnTheWayOut)
{
    Fed fed;
    // Before a session, nothing is quoted.
    EXPECT_EQ(fed.session.QuoteOutgoing(QStringLiteral("#$#mcp x")).toStdString(), "#$#mcp x");
    fed.Start();
    struct Case {
        const char* line;
        const char* out;
    } cases[] = {
        {"#$#mcp x", "#$\"#$#mcp x"}, {"#$\"x", "#$\"#$\"x"}, {"say #$#", "say #$#"}, {"#$ x", "#$ x"}, {"", ""},
    };
    // In a session, a line starting with '#$#' or '#$"' gets '#$"' in front. A '#$#' later in the
    // line, '#$ x' and an empty line are sent unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(fed.session.QuoteOutgoing(QString::fromLatin1(c.line)).toStdString(), c.out) << c.line;
}

// Which packages are agreed, by MCP 2.1's rule: the highest version in both ranges.
TEST(McpSession, Negotiation)
{
    // The client's ranges, as its answer sends them, are mcp-negotiate 1.0 to 2.0 and simpleedit
    // 1.0 to 1.0. The agreed version is the lower maximum when it reaches the higher minimum.
    // Server 1.5 to 9.0 gives min(2.0, 9.0) = 2.0; 2.1 to 3.0 starts above 2.0 and gives none;
    // 1.10 to 1.20 gives 1.20. An unknown package is swallowed with nothing agreed, while
    // malformed versions, missing keywords and a wrong or missing key are dropped.
    struct Case {
        const char* can; // the server's line, %1 for the key
        const char* package;
        const char* version; // agreed, "" none
        Kind kind;
    } cases[] = {
        {"#$#mcp-negotiate-can %1 package: mcp-negotiate min-version: 1.0 max-version: 2.0", "mcp-negotiate", "2.0",
         Kind::Swallowed},
        {"#$#mcp-negotiate-can %1 package: mcp-negotiate min-version: 1.0 max-version: 1.0", "mcp-negotiate", "1.0",
         Kind::Swallowed},
        {"#$#mcp-negotiate-can %1 package: mcp-negotiate min-version: 1.5 max-version: 9.0", "mcp-negotiate", "2.0",
         Kind::Swallowed},
        {"#$#mcp-negotiate-can %1 package: mcp-negotiate min-version: 2.1 max-version: 3.0", "mcp-negotiate", "",
         Kind::Swallowed},
        {"#$#mcp-negotiate-can %1 package: mcp-negotiate min-version: 1.10 max-version: 1.20", "mcp-negotiate", "1.20",
         Kind::Swallowed},
        {"#$#mcp-negotiate-can %1 package: dns-org-mud-moo-simpleedit min-version: 1.0 max-version: 1.0",
         "dns-org-mud-moo-simpleedit", "1.0", Kind::Swallowed},
        {"#$#mcp-negotiate-can %1 package: dns-org-mud-moo-simpleedit min-version: 0.9 max-version: 4.0",
         "dns-org-mud-moo-simpleedit", "1.0", Kind::Swallowed},
        {"#$#mcp-negotiate-can %1 package: dns-org-mud-moo-simpleedit min-version: 1.1 max-version: 2.0",
         "dns-org-mud-moo-simpleedit", "", Kind::Swallowed},
        {"#$#MCP-NEGOTIATE-CAN %1 PACKAGE: DNS-ORG-MUD-MOO-SIMPLEEDIT MIN-VERSION: 1.0 MAX-VERSION: 1.0",
         "dns-org-mud-moo-simpleedit", "1.0", Kind::Swallowed},
        {"#$#mcp-negotiate-can %1 package: \"dns-org-mud-moo-simpleedit\" min-version: \"1.0\" max-version: \"1.0\"",
         "dns-org-mud-moo-simpleedit", "1.0", Kind::Swallowed},
        {"#$#mcp-negotiate-can %1 package: mcp-cord min-version: 1.0 max-version: 1.0", "mcp-cord", "", Kind::Swallowed},
        {"#$#mcp-negotiate-can %1 package: dns-org-mud-moo-simpleedit min-version: 1 max-version: 1.0",
         "dns-org-mud-moo-simpleedit", "", Kind::Dropped},
        {"#$#mcp-negotiate-can %1 package: dns-org-mud-moo-simpleedit min-version: 1.0", "dns-org-mud-moo-simpleedit",
         "", Kind::Dropped},
        {"#$#mcp-negotiate-can %1 min-version: 1.0 max-version: 1.0", "dns-org-mud-moo-simpleedit", "", Kind::Dropped},
        {"#$#mcp-negotiate-can %1 package: dns-org-mud-moo-simpleedit min-version: 1.-0 max-version: 1.0",
         "dns-org-mud-moo-simpleedit", "", Kind::Dropped},
        {"#$#mcp-negotiate-can wrongkey package: dns-org-mud-moo-simpleedit min-version: 1.0 max-version: 1.0",
         "dns-org-mud-moo-simpleedit", "", Kind::Dropped},
        {"#$#mcp-negotiate-can package: dns-org-mud-moo-simpleedit min-version: 1.0 max-version: 1.0",
         "dns-org-mud-moo-simpleedit", "", Kind::Dropped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.can);
        Fed fed;
        ASSERT_EQ(fed.Feed("#$#mcp version: 2.1 to: 2.1").kind, Kind::Send);
        const McpEvent e = fed.Feed(WithKey(c.can));
        EXPECT_EQ(KindName(e.kind), KindName(c.kind)) << e.text.toStdString();
        EXPECT_EQ(fed.session.Version(QString::fromLatin1(c.package)).toStdString(), c.version);
        // Editing is possible exactly when simpleedit was agreed at 1.0.
        EXPECT_EQ(fed.session.CanEdit(), fed.session.Version(QStringLiteral("dns-org-mud-moo-simpleedit")) == QLatin1String("1.0"));
    }
}

// simpleedit's content message in, the set message out.
TEST(McpSession, SimpleEditRoundTrip)
{
    Fed fed;
    fed.Start();
    // One content message opens with tag 4711, followed by its lines as "#$#* 4711 content: ..."
    // continuations. The text after "content: " is taken as it is, so blanks, backslashes and
    // quotes stay, and a line that looks like a continuation is kept as text. "content:" with
    // nothing after gives an empty line.
    const QStringList server = {
        WithKey("#$#dns-org-mud-moo-simpleedit-content %1 reference: \"#73:look\" name: \"Thing:look\" type: moo-code "
                "content*: \"\" _data-tag: 4711"),
        QStringLiteral("#$#* 4711 content: player:tell(\"Hello\");"),
        QStringLiteral("#$#* 4711 content:"), // an empty line; the decoder took the blank
        QStringLiteral("#$#* 4711 content:   indented \\ \"quoted\""),
        QStringLiteral("#$#* 4711 content: #$#* 4711 content: x"),
        QStringLiteral("#$#* 4711 content: return 1;"),
    };
    for (const QString& l : server)
        EXPECT_EQ(KindName(fed.Feed(l).kind), "Swallowed") << l.toStdString();
    // The end line closes the tag and yields the edit, with reference, name and type unquoted.
    const McpEvent e = fed.Feed("#$#: 4711");
    ASSERT_EQ(KindName(e.kind), "Edit");
    EXPECT_EQ(e.edit.reference.toStdString(), "#73:look");
    EXPECT_EQ(e.edit.name.toStdString(), "Thing:look");
    EXPECT_EQ(e.edit.type.toStdString(), "moo-code");
    const QStringList lines = Q({"player:tell(\"Hello\");", "", "  indented \\ \"quoted\"", "#$#* 4711 content: x",
                                 "return 1;"});
    EXPECT_EQ(Std(e.edit.lines), Std(lines));
    // the tag is closed
    EXPECT_EQ(KindName(fed.Feed("#$#: 4711").kind), "Dropped");

    // The set message uses the session's own tags, starting at 1 rather than the server's 4711.
    // The empty line goes out as "content: " with its blank, and an end line closes the tag.
    const QStringList set = fed.session.SetMessage(e.edit.reference, e.edit.type, e.edit.lines);
    EXPECT_EQ(Std(set), Std({
                            WithKey("#$#dns-org-mud-moo-simpleedit-set %1 reference: \"#73:look\" type: moo-code "
                                    "content*: \"\" _data-tag: 1"),
                            QStringLiteral("#$#* 1 content: player:tell(\"Hello\");"),
                            QStringLiteral("#$#* 1 content: "),
                            QStringLiteral("#$#* 1 content:   indented \\ \"quoted\""),
                            QStringLiteral("#$#* 1 content: #$#* 4711 content: x"),
                            QStringLiteral("#$#* 1 content: return 1;"),
                            QStringLiteral("#$#: 1"),
                        }));
    // each set message has a tag of its own
    const QStringList next = fed.session.SetMessage(e.edit.reference, e.edit.type, {});
    // With no lines, only the header and the end line are sent, under tag 2.
    EXPECT_EQ(Std(next), Std({WithKey("#$#dns-org-mud-moo-simpleedit-set %1 reference: \"#73:look\" type: moo-code "
                                      "content*: \"\" _data-tag: 2"),
                              QStringLiteral("#$#: 2")}));
}

// Values: bare words or quoted strings with "\" escapes; sent back in the same form.
TEST(McpSession, QuotedValues)
{
    // SetMessage picks the form by the value, not by how the value came: "\x", read as x, goes
    // back bare. Empty text, blanks, quotes, backslashes, a value with ':' and '*', and a
    // non-ASCII letter go back quoted with escapes, while "plain" and "#73.description" stay bare.
    struct Case {
        const char* value;     // as the server wrote it
        const char* read;      // the value
        const char* sentBack;  // as SetMessage writes it
    } cases[] = {
        {"\"#73:look\"", "#73:look", "\"#73:look\""},
        {"\"say \\\"hi\\\" \\\\ there\"", "say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
        {"\"\"", "", "\"\""},
        {"plain", "plain", "plain"},
        {"#73.description", "#73.description", "#73.description"},
        {"\"a:b*c\"", "a:b*c", "\"a:b*c\""},
        {"\"\\x\"", "x", "x"},
        {"\"caf\xe9\"", "caf\xe9", "\"caf\xe9\""},
        {"\"  \"", "  ", "\"  \""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Fed fed;
        fed.Start();
        fed.Feed(WithKey("#$#dns-org-mud-moo-simpleedit-content %1 reference: ") + QString::fromLatin1(c.value)
                 + QStringLiteral(" name: n type: string content*: \"\" _data-tag: t"));
        const McpEvent e = fed.Feed("#$#: t");
        ASSERT_EQ(KindName(e.kind), "Edit") << e.text.toStdString();
        EXPECT_EQ(e.edit.reference, QString::fromLatin1(c.read));
        const QStringList set = fed.session.SetMessage(e.edit.reference, e.edit.type, {});
        // With no lines, only the header and end line are sent.
        ASSERT_EQ(set.size(), 2);
        EXPECT_EQ(set.first(), WithKey("#$#dns-org-mud-moo-simpleedit-set %1 reference: ") + QString::fromLatin1(c.sentBack)
                                   + QStringLiteral(" type: string content*: \"\" _data-tag: 1"));
    }
}

// Keywords, message names and multi-line keys in any letter case.
TEST(McpSession, KeywordsInAnyCase)
{
    Fed fed;
    fed.Start();
    // Message names and keywords in mixed case are understood, and the type value keeps its own
    // case.
    EXPECT_EQ(KindName(fed.Feed(WithKey("#$#DNS-Org-Mud-Moo-SimpleEdit-Content %1 Reference: r NAME: n TyPe: string-list "
                                        "Content*: \"\" _DATA-TAG: T9"))
                           .kind),
              "Swallowed");
    EXPECT_EQ(KindName(fed.Feed("#$#* T9 CONTENT: one").kind), "Swallowed");
    EXPECT_EQ(KindName(fed.Feed("#$#* T9 content: two").kind), "Swallowed");
    // data tags are compared exactly
    EXPECT_EQ(KindName(fed.Feed("#$#* t9 content: three").kind), "Dropped");
    // Only the two lines under the exact tag T9 make up the edit.
    const McpEvent e = fed.Feed("#$#: T9");
    ASSERT_EQ(KindName(e.kind), "Edit");
    EXPECT_EQ(e.edit.type.toStdString(), "string-list");
    EXPECT_EQ(Std(e.edit.lines), Std(Q({"one", "two"})));
}

// Lines that are not the server's messages, or not well formed, are dropped
// with a reason that never shows the key.
TEST(McpSession, Dropped)
{
    // Each row runs in a started session and checks only the last line's result, whose reason must
    // contain the given text. A key in another letter case counts as wrong, so keys are compared
    // exactly. A continuation or end after a wrong-key start finds no open message, since that
    // start never opened one.
    struct Case {
        const char* what;
        QStringList lines; // %1: the key
        const char* reason; // a part of the last line's reason
    } cases[] = {
        {"wrong key", Q({"#$#dns-org-mud-moo-simpleedit-content wrongkey reference: r name: n type: string content*: \"\" "
                         "_data-tag: 7"}),
         "without this session's key"},
        {"the key in another letter case",
         Q({"#$#mcp-negotiate-end SECRETKEY0123456789AB"}), "without this session's key"},
        {"no key", Q({"#$#mcp-negotiate-end"}), "without this session's key"},
        {"a key-named message", Q({"#$#%1 %1 a: %1"}), "not known"},
        {"the key as a message name with a wrong key", Q({"#$#%1 x"}), "without this session's key"},
        {"unknown message", Q({"#$#dns-com-vmoo-client-info %1 name: x"}), "dns-com-vmoo-client-info not known"},
        {"continuation after a wrong key",
         Q({"#$#dns-org-mud-moo-simpleedit-content wrongkey reference: r name: n type: string content*: \"\" "
            "_data-tag: 7",
            "#$#* 7 content: x"}),
         "no open message"},
        {"end after a wrong key",
         Q({"#$#dns-org-mud-moo-simpleedit-content wrongkey reference: r name: n type: string content*: \"\" "
            "_data-tag: 7",
            "#$#: 7"}),
         "no open message"},
        {"unterminated quote", Q({"#$#mcp-negotiate-can %1 package: \"mcp-negotiate min-version: 1.0"}), "not understood"},
        {"backslash at the end", Q({"#$#mcp-negotiate-can %1 package: \"x\\"}), "not understood"},
        {"a key twice", Q({"#$#mcp-negotiate-can %1 package: a Package: b min-version: 1.0 max-version: 1.0"}),
         "not understood"},
        {"a multi-line key twice", Q({"#$#mcp-negotiate-can %1 x*: \"\" X: 1 _data-tag: 3"}), "not understood"},
        {"no blank after the colon", Q({"#$#mcp-negotiate-can %1 package:x"}), "not understood"},
        {"quote in a bare value", Q({"#$#mcp-negotiate-can %1 package: a\"b"}), "not understood"},
        {"no value", Q({"#$#mcp-negotiate-can %1 package:"}), "not understood"},
        {"junk after a quoted value", Q({"#$#mcp-negotiate-can %1 package: \"a\"b"}), "not understood"},
        {"a key that is no keyword", Q({"#$#mcp-negotiate-can %1 9lives: 1"}), "not understood"},
        {"multi-line without a data tag", Q({"#$#dns-org-mud-moo-simpleedit-content %1 reference: r name: n type: string "
                                             "content*: \"\""}),
         "no data tag"},
        {"content without its lines", Q({"#$#dns-org-mud-moo-simpleedit-content %1 reference: r name: n type: string "
                                         "content: x"}),
         "without multi-line content"},
        {"content without a reference", Q({"#$#dns-org-mud-moo-simpleedit-content %1 name: n type: string content*: \"\" "
                                           "_data-tag: 5",
                                           "#$#: 5"}),
         "without reference"},
        {"a line for another key", Q({"#$#dns-org-mud-moo-simpleedit-content %1 reference: r name: n type: string "
                                      "content*: \"\" _data-tag: 5",
                                      "#$#* 5 other: x"}),
         "no multi-line value for"},
        {"a data tag still open", Q({"#$#dns-org-mud-moo-simpleedit-content %1 reference: r name: n type: string "
                                     "content*: \"\" _data-tag: 5",
                                     "#$#dns-org-mud-moo-simpleedit-content %1 reference: r name: n type: string "
                                     "content*: \"\" _data-tag: 5"}),
         "reuses an open data tag"},
        {"continuation without a blank", Q({"#$#*5 content: x"}), "not understood"},
        {"continuation without a key", Q({"#$#dns-org-mud-moo-simpleedit-content %1 reference: r name: n type: string "
                                          "content*: \"\" _data-tag: 5",
                                          "#$#* 5"}),
         "not understood"},
        {"end without a blank", Q({"#$#:5"}), "not understood"},
        {"a second greeting", Q({"#$#mcp version: 2.1 to: 2.1"}), "second MCP greeting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fed fed;
        fed.Start();
        McpEvent last;
        for (const QString& l : c.lines)
            last = fed.Feed(WithKey(l.toLatin1().constData()));
        EXPECT_EQ(KindName(last.kind), "Dropped");
        EXPECT_TRUE(last.text.contains(QLatin1String(c.reason))) << last.text.toStdString();
    }
}

// simpleedit's messages count only once the server offered the package.
TEST(McpSession, EditOnlyWhenAgreed)
{
    // The client is greeted but never told of simpleedit. SetMessage returns nothing, and a
    // complete content message is dropped as not agreed.
    Fed fed;
    ASSERT_EQ(fed.Feed("#$#mcp version: 2.1 to: 2.1").kind, Kind::Send);
    EXPECT_TRUE(fed.session.SetMessage(QStringLiteral("#1:x"), QStringLiteral("moo-code"), {}).isEmpty());
    fed.Feed(WithKey("#$#dns-org-mud-moo-simpleedit-content %1 reference: r name: n type: string content*: \"\" _data-tag: 1"));
    fed.Feed("#$#* 1 content: x");
    const McpEvent e = fed.Feed("#$#: 1");
    EXPECT_EQ(KindName(e.kind), "Dropped");
    EXPECT_TRUE(e.text.contains(QLatin1String("not agreed"))) << e.text.toStdString();
}

TEST(McpSession, SetMessageRefusesLineBreaks)
{
    struct Case {
        const char* what;
        QString reference;
        QString type;
        QStringList lines;
    } cases[] = {
        {"CR in a line", QStringLiteral("#1:x"), QStringLiteral("moo-code"), Q({"a", "b\r@quit"})},
        {"LF in a line", QStringLiteral("#1:x"), QStringLiteral("moo-code"), Q({"a\n@quit"})},
        {"CR in the reference", QStringLiteral("#1:x\r@quit"), QStringLiteral("moo-code"), Q({"a"})},
        {"LF in the type", QStringLiteral("#1:x"), QStringLiteral("moo\ncode"), Q({"a"})},
    };
    // A CR or LF in any line, the reference or the type refuses the whole message, since a line
    // break would start a new line in what is sent. The refusal uses no tag, so the next set
    // message still gets tag 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fed fed;
        fed.Start();
        EXPECT_TRUE(fed.session.SetMessage(c.reference, c.type, c.lines).isEmpty());
        // a well-formed one still goes, with the first tag
        const QStringList ok = fed.session.SetMessage(QStringLiteral("#1:x"), QStringLiteral("moo-code"), Q({"a"}));
        ASSERT_EQ(ok.size(), 3);
        EXPECT_TRUE(ok.first().endsWith(QLatin1String("_data-tag: 1")));
    }
}

// A multi-line value never closed: given up at its bounds or when the connection closes.
TEST(McpSession, UnclosedValues)
{
    // WithKey fills %1 with the key. arg replaces the lowest-numbered placeholder, so %2 survives
    // for the data tag that each start.arg(...) fills.
    const QString start = WithKey("#$#dns-org-mud-moo-simpleedit-content %1 reference: r name: n type: string "
                                  "content*: \"\" _data-tag: %2");
    {
        SCOPED_TRACE("connection closed");
        Fed fed;
        fed.Start();
        // Two messages are left open, a with one line and b with none. Losing the connection
        // reports each with its message name and "connection closed", the first as "(1 lines)",
        // and never with the key.
        fed.Feed(start.arg(QStringLiteral("a")));
        fed.Feed("#$#* a content: x");
        fed.Feed(start.arg(QStringLiteral("b")));
        const QStringList reasons = fed.session.ConnectionLost();
        ASSERT_EQ(reasons.size(), 2);
        for (const QString& r : reasons) {
            EXPECT_TRUE(r.contains(QLatin1String("dns-org-mud-moo-simpleedit-content"))) << r.toStdString();
            EXPECT_TRUE(r.contains(QLatin1String("connection closed"))) << r.toStdString();
            fed.ExpectNoKey(r);
        }
        EXPECT_TRUE(reasons.first().contains(QLatin1String("(1 lines)"))) << reasons.first().toStdString();
        // The session ends with the connection: nothing is left to report a second time, and the
        // old end line is ordinary.
        EXPECT_FALSE(fed.session.Active());
        EXPECT_TRUE(fed.session.ConnectionLost().isEmpty());
        EXPECT_EQ(KindName(fed.Feed("#$#: a").kind), "Ordinary");
    }
    // There are two ways past the bounds. One is kMaxValueLines + 1 lines of one character. The
    // other is five lines of kMaxValueChars / 4 characters, where four lines come to at most
    // kMaxValueChars and the fifth goes past it.
    struct Case {
        const char* what;
        int lines;
        qsizetype lineLength;
    } cases[] = {
        {"too many lines", McpSession::kMaxValueLines + 1, 1},
        {"too many characters", 5, McpSession::kMaxValueChars / 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fed fed;
        fed.Start();
        fed.Feed(start.arg(QStringLiteral("big")));
        const QString line = QStringLiteral("#$#* big content: ") + QString(c.lineLength, QLatin1Char('x'));
        // All lines but the last are swallowed. The last one passes the bound and is dropped with
        // a reason.
        for (int i = 0; i + 1 < c.lines; ++i)
            ASSERT_EQ(fed.session.Feed(line).kind, Kind::Swallowed) << i;
        const McpEvent over = fed.Feed(line);
        EXPECT_EQ(KindName(over.kind), "Dropped");
        EXPECT_TRUE(over.text.contains(QLatin1String("longer than"))) << over.text.toStdString();
        // the rest of it passes quietly, and no edit opens
        EXPECT_EQ(KindName(fed.Feed(line).kind), "Swallowed");
        EXPECT_EQ(KindName(fed.Feed("#$#: big").kind), "Swallowed");
        EXPECT_EQ(KindName(fed.Feed("#$#* big content: x").kind), "Dropped");
        // The end line closed the tag, so a new continuation is dropped and nothing is left open.
        EXPECT_TRUE(fed.session.ConnectionLost().isEmpty());
    }
    {
        SCOPED_TRACE("too many open messages");
        Fed fed;
        fed.Start();
        // Tags 0 up to kMaxOpenMessages - 1 fill every open slot. One more start is dropped, and
        // its own continuation and end are then swallowed quietly rather than dropped.
        for (int i = 0; i < McpSession::kMaxOpenMessages; ++i)
            ASSERT_EQ(fed.Feed(start.arg(i)).kind, Kind::Swallowed);
        const McpEvent over = fed.Feed(start.arg(QStringLiteral("one-more")));
        EXPECT_EQ(KindName(over.kind), "Dropped");
        EXPECT_EQ(KindName(fed.Feed("#$#* one-more content: x").kind), "Swallowed");
        EXPECT_EQ(KindName(fed.Feed("#$#: one-more").kind), "Swallowed");
        // the open ones still finish
        fed.Feed("#$#* 0 content: y");
        // Tag 0 still collects its line and becomes an edit, which leaves kMaxOpenMessages - 1
        // messages open to report when the connection is lost.
        const McpEvent e = fed.Feed("#$#: 0");
        ASSERT_EQ(KindName(e.kind), "Edit");
        EXPECT_EQ(Std(e.edit.lines), Std(Q({"y"})));
        EXPECT_EQ(fed.session.ConnectionLost().size(), McpSession::kMaxOpenMessages - 1);
    }
}

} // namespace
