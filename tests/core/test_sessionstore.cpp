// The session file: what goes in comes back exactly, what is not a whole file
// of ours is refused, the file lands where it should with user-only rights,
// and a failed or killed write never spoils the file already there.
#include "Clock.h"
#include "FullDisk.h"
#include "ScopedEnv.h"
#include "SessionStore.h"
#include "tarnwickUtils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <ostream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "QStringPrint.h"
// Googletest uses this overload when a Session comparison fails, so the message shows the session
// as its file text instead of raw object bytes.
inline void PrintTo(const Session& s, std::ostream* os) { *os << SessionToText(s).toStdString(); }

namespace {


// Builds the string one UTF-16 unit at a time, so lone surrogates, noncharacters and NUL go in
// exactly as given, with no decoding step that could replace them.
QString Units(std::initializer_list<char16_t> units)
{
    QString s;
    for (char16_t u : units)
        s += QChar(u);
    return s;
}

// Inclusive range of code units. The counter is char32_t so that a last of 0xFFFF can end the
// loop: a char16_t counter would wrap from 0xFFFF to 0 and never exceed it.
QString Range(char16_t first, char16_t last)
{
    QString s;
    for (char32_t u = first; u <= last; ++u)
        s += QChar(char16_t(u));
    return s;
}

// Permission bits, setuid, setgid and sticky included, or 0 when stat fails, so a missing path
// never matches an expected 0600 or 0700.
mode_t Mode(const QString& path)
{
    struct stat st {};
    // encodeName gives the bytes the file system sees for the QString path, which stat needs.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A file that cannot be opened reads as "<missing>", so comparing it with expected bytes fails
// visibly instead of matching an empty file.
QByteArray ReadRaw(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The ASSERTs here return only from this helper, not from the calling test; a failed write is
// still reported as a fatal failure.
void WriteRaw(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A code tab of `lines` lines, modified when `modified`.
SessionTab CodeTab(int n, int lines, bool modified)
{
    SessionTab tab;
    // For example n = 3 gives "#103:verb_3"; n % 250 keeps the object numbers in #100 to #349.
    tab.caption = QStringLiteral("#%1:verb_%2").arg(100 + n % 250).arg(n);
    QStringList body;
    for (int i = 0; i < lines; ++i)
        body << QStringLiteral("  if (valid(x) && x:is_player()) x:tell(\"Hello, \", this.name, \"! %1\"); endif").arg(i);
    tab.text = body.join('\n');
    // A modified tab's base lacks the first line, so it always differs from the text; an
    // unmodified tab's base is the text itself.
    tab.base = modified ? body.mid(1).join('\n') : tab.text;
    tab.test = QStringLiteral("test %1").arg(n);
    // lines must be positive, or the modulo divides by zero.
    tab.caretLine = n % lines;
    return tab;
}

// A large session for size and speed cases: every third tab, starting with tab 0, is modified, and
// the active tab is the middle one, e.g. 150 of 300.
Session BigSession(int tabs, int lines)
{
    Session s;
    s.server = QStringLiteral("moo.example.org:7777");
    for (int i = 0; i < tabs; ++i)
        s.tabs.append(CodeTab(i, lines, i % 3 == 0));
    s.activeTab = tabs / 2;
    for (int i = 0; i < 2000; ++i)
        s.verbs << QStringLiteral("#%1:verb_%2").arg(100 + i % 250).arg(i);
    for (int i = 0; i < 250; ++i)
        s.names << QStringLiteral("#%1=generic object %1").arg(100 + i);
    for (int i = 0; i < 500; ++i)
        s.history << QStringLiteral("say command number %1").arg(i);
    s.stackOpen = true;
    return s;
}

// A small session tagged by marker, both as the first tab's caption and as history[1]; the file
// tests read history.value(1) to tell which save is on disk.
Session Small(const QString& marker)
{
    Session s;
    s.server = QStringLiteral("moo.example.org:7777");
    s.tabs = {CodeTab(1, 3, true), CodeTab(2, 2, false)};
    // Overwrites the caption CodeTab gave, so the marker, whatever its text, sits in a field the
    // file name is never derived from.
    s.tabs[0].caption = marker;
    s.activeTab = 1;
    s.history = {QStringLiteral("look"), marker};
    return s;
}

// ---------------------------------------------------------------- the text

struct Awkward {
    const char* name;
    QString value;
};

std::vector<Awkward> AwkwardStrings()
{
    // Holds all 65536 code units in order, NUL and every surrogate included, built with a char32_t
    // counter for the same wrap-around reason as in Range.
    QString everyUnit;
    for (char32_t u = 0; u <= 0xFFFF; ++u)
        everyUnit += QChar(char16_t(u));
    // Each row stresses a different part of the writer: line splitting (CR, LF, CR LF), escaping
    // (quotes, backslashes, controls), UTF-8 encoding (surrogates, astral characters) and size
    // (the 100000-character line).
    return {
        {"empty", QString()},
        {"CR alone", QStringLiteral("\r")},
        {"LF alone", QStringLiteral("\n")},
        {"CR LF inside", QStringLiteral("a\r\nb")},
        {"trailing line break", QStringLiteral("a\n")},
        {"only line breaks", QStringLiteral("\n\n\n")},
        {"tab", QStringLiteral("\tx\t")},
        {"NUL", Units({0, u'x', 0})},
        {"every C0 control", Range(0, 0x1F)},
        {"DEL and C1 controls", Range(0x7F, 0x9F)},
        {"no-break space", Units({0xA0, u'a', 0xA0})},
        {"quotes and backslashes", QStringLiteral("\"\\\"\\\\ \"")},
        {"escape-like text", QStringLiteral("\\u0041\\n\\uD800")},
        {"U+FFFE and U+FFFF", Units({0xFFFE, 0xFFFF})},
        {"byte order mark first", Units({0xFEFF, u'a'})},
        {"line and paragraph separators", Units({0x2028, 0x2029})},
        {"right-to-left override", Units({0x202E, u'a', u'b'})},
        {"combining accent", QStringLiteral("e\u0301")},
        {"astral characters", QString::fromUcs4(U"\U0001F600 \U0001D11E \U0010FFFF")},
        {"lone high surrogate", Units({u'a', 0xD800, u'b'})},
        {"lone low surrogate first", Units({0xDC00, u'a'})},
        {"reversed pair", Units({0xDC00, 0xD800})},
        {"high surrogate last", Units({u'a', 0xDBFF})},
        {"high before a pair", Units({0xD800, 0xD800, 0xDC00})},
        {"surrogate after a line break", Units({u'\n', 0xDFFF, u'\n'})},
        {"every UTF-16 code unit", everyUnit},
        {"long line", QString(100000, QLatin1Char('x'))},
    };
}

// Every string field holds the value, so each one's writing and reading is covered.
Session Carrying(const QString& v)
{
    // Puts the value into each string field, list entries and map keys included, so a field whose
    // writing or reading mangles a string shows up.
    Session s;
    s.server = v;
    s.verbs = {v, QStringLiteral("#12:") + v};
    s.names = {QStringLiteral("#12=") + v};
    s.history = {v, v + v};
    // Fields in order are caption, kind, text, base, test, caretLine; the base differs from the
    // text here, so the base is written too.
    SessionTab modified{v, 1, v, v + QStringLiteral("!"), v, 3};
    // The value is also used as a role key, so key escaping is covered as well as value escaping.
    modified.role = {{QStringLiteral("twEditName"), v}, {v, v}};
    // A text-kind tab whose base equals its text, so the path that writes no base is covered too.
    SessionTab unmodified{v, 0, v, v, QString(), 0};
    s.tabs = {modified, unmodified};
    s.activeTab = 0;
    return s;
}

// What a reader of the file sees: valid UTF-8, no control character other
// than the line breaks of the layout.
void ExpectPlainText(const QByteArray& bytes)
{
    // The writer must escape anything a plain text tool would trip on. JSON itself demands this
    // only for units below 0x20; DEL, the C1 block and U+FEFF are required here too. A lone
    // surrogate has no valid UTF-8 form at all, so the decoder's error flag catches one written
    // out raw.
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString decoded = decoder(bytes);
    EXPECT_FALSE(decoder.hasError()) << "not valid UTF-8";
    for (const QChar c : decoded) {
        const char16_t u = c.unicode();
        // 0x7F to 0x9F covers DEL and all C1 controls. LF is allowed because the layout uses it
        // between members.
        if ((u < 0x20 && u != u'\n') || (u >= 0x7F && u < 0xA0) || u == 0xFEFF) {
            ADD_FAILURE() << "raw U+" << std::hex << int(u) << " in the file";
            // Stops at the first bad unit, so the every-unit row yields one failure, not
            // thousands.
            return;
        }
    }
}

// Each row passes through writing, the plain-text check, reading and a full comparison.
TEST(SessionText, EveryAwkwardStringRoundTripsInEveryField)
{
    for (const Awkward& row : AwkwardStrings()) {
        SCOPED_TRACE(row.name);
        const Session s = Carrying(row.value);
        const QByteArray text = SessionToText(s);
        ExpectPlainText(text);
        QString error;
        const std::optional<Session> back = SessionFromText(text, &error);
        ASSERT_TRUE(back) << error.toStdString();
        // The whole-session check decides the test; the field checks after it only give readable
        // diffs when it fails.
        EXPECT_TRUE(*back == s);
        EXPECT_EQ(back->server, s.server);
        EXPECT_EQ(back->tabs.value(0).text, s.tabs[0].text);
        EXPECT_EQ(back->tabs.value(0).base, s.tabs[0].base);
    }
}

// The text and its base are lists of lines; an unmodified tab writes no base.
TEST(SessionText, TabTextsAreLinesAndAnUnmodifiedTabHasNoBase)
{
    // textLines is the JSON array the text must become: the text split on LF only.
    struct Row {
        const char* name;
        QString text;
        QString base;
        QStringList textLines;
    };
    const std::vector<Row> rows = {
        {"unmodified", "a\nb", "a\nb", {"a", "b"}},
        {"both empty", "", "", {""}},
        {"emptied", "", "x", {""}},
        {"a line break added", "a\n", "a", {"a", ""}},
        {"one blank line against none", "\n", "", {"", ""}},
        {"CR kept inside its line", "a\r\nb\r", "a\nb", {"a\r", "b\r"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Session s;
        s.tabs = {SessionTab{"t", 1, row.text, row.base, "", 0}};
        const QByteArray text = SessionToText(s);
        // Read with a plain JSON reader, as a user's tool would.
        const QJsonObject tab = QJsonDocument::fromJson(text).object()["tabs"].toArray()[0].toObject();
        QStringList lines;
        for (const QJsonValue& v : tab["text"].toArray())
            lines << v.toString();
        EXPECT_EQ(lines, row.textLines);
        // A base member appears exactly when the text and base differ.
        EXPECT_EQ(tab.contains("base"), row.text != row.base);

        const std::optional<Session> back = SessionFromText(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->tabs.value(0).text, row.text);
        EXPECT_EQ(back->tabs.value(0).base, row.base);
    }
}

// The server's code a tab was last in step with is kept only when the tab has
// one of its own (after a compile); an empty one is kept too.
TEST(SessionText, AServerCodeIsKeptOnlyWhenTheTabHasOne)
{
    // The empty-code row separates the flag from the string: a present but empty server code must
    // still be written and read back as present.
    for (const auto& [has, code] : std::vector<std::pair<bool, QString>>{{false, ""}, {true, "x = 1;\ny = 2;"}, {true, ""}}) {
        SCOPED_TRACE(code.toStdString());
        Session s;
        SessionTab t{"#1:a", 1, "a\nb", "a\nb", "", 0};
        t.hasServerCode = has;
        t.serverCode = code;
        s.tabs = {t};
        const QByteArray text = SessionToText(s);
        // The member's presence follows hasServerCode, not whether serverCode is empty.
        EXPECT_EQ(QJsonDocument::fromJson(text).object()["tabs"].toArray()[0].toObject().contains("serverCode"), has);
        const std::optional<Session> back = SessionFromText(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->tabs.value(0), t);
    }
}

TEST(SessionText, KindIsWrittenAsAWordAndUnknownKindsAsCode)
{
    struct Row {
        int kind;
        const char* word;
        int readBack;
    };
    // Kind 0 is "text" and any other value is "code"; 2 and -1 therefore come back as 1, and the
    // round trip is not exact for them.
    for (const Row& row : {Row{0, "text", 0}, Row{1, "code", 1}, Row{2, "code", 1}, Row{-1, "code", 1}}) {
        SCOPED_TRACE(row.kind);
        Session s;
        s.tabs = {SessionTab{"t", row.kind, "x", "x", "", 0}};
        const QByteArray text = SessionToText(s);
        EXPECT_EQ(QJsonDocument::fromJson(text).object()["tabs"].toArray()[0].toObject()["kind"].toString(), row.word);
        const std::optional<Session> back = SessionFromText(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->tabs.value(0).kind, row.readBack);
    }
}

// An active tab the session does not have is written as none, so the file
// stays one the reader accepts.
TEST(SessionText, AnActiveTabOutsideTheTabsIsWrittenAsNone)
{
    struct Row {
        int tabs;
        int active;
        int readBack;
    };
    // -1 means no active tab. Indexes 2 and -5 with two tabs, and 0 with no tabs, all fall outside
    // and must come back as -1.
    for (const Row& row : {Row{2, -1, -1}, Row{2, 0, 0}, Row{2, 1, 1}, Row{2, 2, -1}, Row{2, -5, -1}, Row{0, 0, -1}}) {
        SCOPED_TRACE(testing::Message() << row.tabs << " tabs, active " << row.active);
        Session s;
        for (int i = 0; i < row.tabs; ++i)
            s.tabs.append(CodeTab(i, 2, false));
        s.activeTab = row.active;
        // The reader refuses an out-of-range activeTab, so a successful read also shows the writer
        // clamped it.
        const std::optional<Session> back = SessionFromText(SessionToText(s));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->activeTab, row.readBack);
    }
}

TEST(SessionText, ThreeHundredTabsRoundTrip)
{
    // 300 tabs of 50 lines plus the large lists of BigSession test size, not content.
    const Session s = BigSession(300, 50);
    const std::optional<Session> back = SessionFromText(SessionToText(s));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->tabs.size(), 300);
    EXPECT_TRUE(*back == s);
}

// Wraps extra members in an object that has the right marker and version 1. For example
// Ours(R"("server": 7)") gives {"format": "Tarnwick session", "version": 1, "server": 7}. An empty
// argument adds no comma, so the object stays valid JSON.
QByteArray Ours(const char* members)
{
    return QByteArray(R"({"format": "Tarnwick session", "version": 1)") + (*members ? ", " : "") + members + "}";
}

TEST(SessionText, WhatIsNotAWholeSessionFileOfThisVersionIsRefused)
{
    struct Row {
        const char* name;
        QByteArray text;
        // A substring the error message must contain: "Not a session file" for anything that is
        // not our JSON object, the version for version trouble, and the quoted key, with a tabs[i]
        // prefix inside a tab, for a bad member.
        const char* errorHas;
    };
    // Version must be exactly the integer 1: 0, 2, "1" and 1.5 are all refused. activeTab must be
    // an integer from -1 up to one less than the tab count. A value past int, such as 3000000000
    // or 1e300, is refused rather than truncated.
    const std::vector<Row> rows = {
        {"empty", "", "Not a session file"},
        {"blank", " \r\n", "Not a session file"},
        {"not JSON", "server=moo:7777", "Not a session file"},
        {"a list", "[]", "Not a session file"},
        {"null", "null", "Not a session file"},
        {"no marker", R"({"version": 1})", "Not a session file"},
        {"another program's marker", R"({"format": "Other", "version": 1})", "Not a session file"},
        {"no version", R"({"format": "Tarnwick session"})", "version"},
        {"a later version", R"({"format": "Tarnwick session", "version": 2})", "version 2"},
        {"version zero", R"({"format": "Tarnwick session", "version": 0})", "version 0"},
        {"version as text", R"({"format": "Tarnwick session", "version": "1"})", "version"},
        {"version 1.5", R"({"format": "Tarnwick session", "version": 1.5})", "version"},
        {"garbage after the object", Ours("") + "x", "Not a session file"},
        {"invalid UTF-8", Ours("\"server\": \"\xff\""), "Not a session file"},
        {"a surrogate in raw UTF-8", Ours("\"server\": \"\xed\xa0\x80\""), "Not a session file"},
        {"server a number", Ours(R"("server": 7)"), "\"server\""},
        {"activeTab as text", Ours(R"("activeTab": "0")"), "\"activeTab\""},
        {"activeTab a fraction", Ours(R"("activeTab": 0.5, "tabs": [{}])"), "\"activeTab\""},
        {"activeTab past the tabs", Ours(R"("activeTab": 1, "tabs": [{}])"), "\"activeTab\""},
        {"activeTab below none", Ours(R"("activeTab": -2)"), "\"activeTab\""},
        {"activeTab huge", Ours(R"("activeTab": 1e300)"), "\"activeTab\""},
        {"a pane flag as a number", Ours(R"("stackOpen": 1)"), "\"stackOpen\""},
        {"history a string", Ours(R"("history": "look")"), "\"history\""},
        {"history with a number", Ours(R"("history": ["look", 3])"), "\"history\""},
        {"names an object", Ours(R"("names": {})"), "\"names\""},
        {"verbs null", Ours(R"("verbs": null)"), "\"verbs\""},
        {"tabs an object", Ours(R"("tabs": {})"), "\"tabs\""},
        {"a tab a string", Ours(R"("tabs": [{}, "x"])"), "tabs[1]"},
        {"an unknown kind", Ours(R"("tabs": [{"kind": "binary"}])"), "tabs[0].\"kind\""},
        {"kind a number", Ours(R"("tabs": [{"kind": 1}])"), "tabs[0].\"kind\""},
        {"text a string", Ours(R"("tabs": [{"text": "a"}])"), "tabs[0].\"text\""},
        {"a null line", Ours(R"("tabs": [{"text": ["a", null]}])"), "tabs[0].\"text\""},
        {"base a number", Ours(R"("tabs": [{"base": 0}])"), "tabs[0].\"base\""},
        {"caretLine a fraction", Ours(R"("tabs": [{"caretLine": 1.5}])"), "tabs[0].\"caretLine\""},
        {"caretLine past int", Ours(R"("tabs": [{"caretLine": 3000000000}])"), "tabs[0].\"caretLine\""},
        {"caption a list", Ours(R"("tabs": [{"caption": []}])"), "tabs[0].\"caption\""},
        {"test true", Ours(R"("tabs": [{"test": true}])"), "tabs[0].\"test\""},
        {"role a list", Ours(R"("tabs": [{"role": ["x"]}])"), "tabs[0].\"role\""},
        {"a role value a number", Ours(R"("tabs": [{"role": {"twPropObject": 99}}])"), "tabs[0].\"role\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QString error;
        // An empty optional converts to false, so this checks that the text was refused.
        EXPECT_FALSE(SessionFromText(row.text, &error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(row.errorHas))) << error.toStdString();
    }
}

TEST(SessionText, MissingKeysReadAsDefaultsAndUnknownKeysAreIgnored)
{
    struct Row {
        const char* name;
        QByteArray text;
        Session expected;
    };
    // A tab with only a text reads as caption "", kind code (1), base equal to the text, an empty
    // test and caret 0; a missing kind therefore means code.
    Session withTab;
    withTab.tabs = {SessionTab{"", 1, "a\nb", "a\nb", "", 0}};
    withTab.activeTab = 0;
    Session withNames;
    withNames.names = {"#1=root"};
    const std::vector<Row> rows = {
        {"only the marker and version", Ours(""), Session{}},
        {"unknown keys", Ours(R"("theme": "dark", "tabs": [{"text": ["a", "b"], "folded": [1]}], "activeTab": 0)"), withTab},
        {"empty lists", Ours(R"("tabs": [], "names": ["#1=root"], "verbs": [])"), withNames},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QString error;
        const std::optional<Session> s = SessionFromText(row.text, &error);
        ASSERT_TRUE(s) << error.toStdString();
        EXPECT_EQ(*s, row.expected);
    }
}

// A file edited by hand in an editor that adds a byte order mark and CR LF.
TEST(SessionText, AHandEditedFileWithByteOrderMarkAndCrLfReads)
{
    // The three bytes before the brace are the UTF-8 byte order mark. The CR LF pairs lie between
    // tokens, where JSON treats them as whitespace, so they never reach any line.
    const QByteArray text = "\xEF\xBB\xBF{\r\n"
                            "    \"format\": \"Tarnwick session\",\r\n"
                            "    \"version\": 1,\r\n"
                            "    \"server\": \"moo.example.org:7777\",\r\n"
                            "    \"activeTab\": 0,\r\n"
                            "    \"stackOpen\": false,\r\n"
                            "    \"debugOpen\": true,\r\n"
                            "    \"history\": [\"look\", \"@edit #12:look\"],\r\n"
                            "    \"names\": [\"#12=Widget\"],\r\n"
                            "    \"verbs\": [\"#12:look\"],\r\n"
                            "    \"tabs\": [\r\n"
                            "        {\r\n"
                            "            \"caption\": \"#12:look\",\r\n"
                            "            \"kind\": \"code\",\r\n"
                            "            \"caretLine\": 1,\r\n"
                            "            \"test\": \"look\",\r\n"
                            "            \"text\": [\"\\\"Describe it.\\\";\", \"return 1;\"],\r\n"
                            "            \"base\": [\"return 1;\"]\r\n"
                            "        }\r\n"
                            "    ]\r\n"
                            "}\r\n";
    Session expected;
    expected.server = "moo.example.org:7777";
    expected.activeTab = 0;
    expected.debugOpen = true;
    expected.history = {"look", "@edit #12:look"};
    expected.names = {"#12=Widget"};
    expected.verbs = {"#12:look"};
    // The two text lines are joined with LF, and the one-line base differs from them, so the tab
    // reads as modified.
    expected.tabs = {SessionTab{"#12:look", 1, "\"Describe it.\";\nreturn 1;", "return 1;", "look", 1}};
    const std::optional<Session> s = SessionFromText(text);
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, expected);
}

// Every cut of a file short of its closing brace is refused.
TEST(SessionText, EveryTruncationIsRefused)
{
    // Cuts at every length up to, but not including, the last '}'. whole.left(n) drops the byte at
    // index n, so n = closing is the longest cut without the brace.
    const QByteArray whole = SessionToText(Small("cut"));
    const qsizetype closing = whole.lastIndexOf('}');
    ASSERT_GT(closing, 0);
    for (qsizetype n = 0; n <= closing; ++n)
        ASSERT_FALSE(SessionFromText(whole.left(n))) << "cut at " << n;
    // Anything after the last brace, such as a trailing line break, may go missing without the
    // file being refused.
    EXPECT_TRUE(SessionFromText(whole.left(closing + 1)));
}

// A damaged byte anywhere either is refused or still gives a session the
// window can use as it is.
TEST(SessionText, DamagedBytesNeverGiveAnUnusableSession)
{
    // Replaces each byte in turn with each of seven bytes chosen to break strings, structure and
    // numbers.
    const QByteArray whole = SessionToText(Small("damage"));
    int refused = 0;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        // A replacement equal to the original byte leaves the file whole; that case is simply
        // accepted.
        for (const char c : {'\0', '\xff', '"', '{', ']', '9', '-'}) {
            QByteArray damaged = whole;
            damaged[i] = c;
            const std::optional<Session> s = SessionFromText(damaged);
            if (!s) {
                ++refused;
                continue;
            }
            // An accepted damaged file must still give an activeTab in -1 to tabs.size() - 1 and
            // kinds 0 or 1 only. Either value, if out of range, would be used by the window as it
            // is.
            ASSERT_GE(s->activeTab, -1) << "byte " << i;
            ASSERT_LT(s->activeTab, s->tabs.size()) << "byte " << i;
            for (const SessionTab& tab : s->tabs)
                ASSERT_TRUE(tab.kind == 0 || tab.kind == 1);
        }
    }
    // Each byte position gets seven tries, so more refusals than bytes means that, on average,
    // more than one damaged byte per position is caught.
    EXPECT_GT(refused, whole.size()); // most damage is seen
}

// ---------------------------------------------------------------- the place

class SessionFiles : public ::testing::Test {
protected:
    // Declared first, because the members after it use its path in their initializers, and members
    // are built in declaration order.
    QTemporaryDir tmp;
    // Points XDG_DATA_HOME into the temporary folder, so SessionFilePath resolves there during
    // each test.
    ScopedEnv xdg{"XDG_DATA_HOME", QFile::encodeName(tmp.filePath("data"))};
    // The folder every session file is expected in, under the data folder.
    QString sessions = tmp.filePath("data") + "/Tarnwick/sessions";
};

TEST_F(SessionFiles, AnyServerTextGivesASafeDistinctNameInTheSessionsFolder)
{
    // Each server text tests a different escape: path traversal, absolute paths, separators, a
    // leading dot or dash, NUL, non-ASCII, lone surrogates, very long names, shell and
    // Windows-reserved characters, and "con". Some pairs differ only slightly, such as ports 7777
    // and 7778, 5000 'a's with and without a trailing "b", and the two surrogates.
    const std::vector<QString> servers = {
        "moo.example.org:7777",
        "moo.example.org:7778",
        "",
        ".",
        "..",
        "../../etc/passwd",
        "/etc/passwd",
        "a/b",
        "a_b",
        "a b",
        "a\\b",
        ".hidden:1",
        "-rf:1",
        "host:7777\n",
        QString(QChar(0)) + "x",
        "мир.example:7777",
        "мой.example:7777",
        QString::fromUcs4(U"\U0001F600:1"),
        Units({0xD800}),
        Units({0xD801}),
        QString(5000, QLatin1Char('a')),
        QString(5000, QLatin1Char('a')) + "b",
        QString(300, QChar(0x00E9)),
        "*?<>|\"':;",
        "con",
    };
    QSet<QString> names;
    for (const QString& server : servers) {
        SCOPED_TRACE(server.toStdString());
        const QString path = SessionFilePath(server);
        const QFileInfo info(path);
        EXPECT_EQ(info.absolutePath(), sessions);
        // A cleaned path equal to itself has no "." or ".." parts and no doubled separators.
        EXPECT_EQ(QDir::cleanPath(path), path);
        const QString name = info.fileName();
        EXPECT_FALSE(name.startsWith('.'));
        EXPECT_FALSE(name.startsWith('-'));
        EXPECT_TRUE(name.endsWith(".json"));
        // At most 80 bytes, even for the 5000-character server.
        EXPECT_LE(QFile::encodeName(name).size(), 80);
        for (const QChar c : name)
            EXPECT_TRUE((c.isLetterOrNumber() && c.unicode() < 0x80) || c == '.' || c == '-' || c == '_') << name.toStdString();
        names.insert(name);
    }
    // All the names must be distinct. So "a/b", "a_b" and "a b", which may share one readable
    // stem, must differ elsewhere in the name.
    EXPECT_EQ(names.size(), qsizetype(servers.size()));

    // Every one of them can be written, and lands in the sessions folder.
    {
        // Scoped so that the writer's destruction writes every pending save before the folder is
        // counted.
        SessionWriter writer;
        for (const QString& server : servers)
            writer.Save(SessionFilePath(server), Small(server));
    }
    // Hidden is included, so a name that still began with a dot would be counted too.
    EXPECT_EQ(QDir(sessions).entryList(QDir::Files | QDir::Hidden).size(), qsizetype(servers.size()));
    for (const QString& server : servers)
        EXPECT_EQ(LoadSession(SessionFilePath(server)).value_or(Session{}).history.value(1), server);
}

TEST_F(SessionFiles, TheSameServerTypedDifferentlyGivesTheSameFile)
{
    const QString path = SessionFilePath("moo.example.org:7777");
    // Case, leading blanks and trailing blanks don't change the file, so one server typed two ways
    // shares one session.
    for (const char* same : {"MOO.Example.org:7777", " moo.example.org:7777", "moo.example.org:7777\t"})
        EXPECT_EQ(SessionFilePath(same), path) << same;
    EXPECT_EQ(SessionFilePath(" "), SessionFilePath(""));
}

// Users' files are found by this name: it must not change between versions.
TEST_F(SessionFiles, TheNameIsStable)
{
    // The hash: SHA-256 of the UTF-16LE text, worked out apart from the code.
    EXPECT_EQ(QFileInfo(SessionFilePath("moo.example.org:7777")).fileName(), "moo.example.org_7777-c80ae640e168943c.json");
    // An empty server gets the stem "server".
    EXPECT_EQ(QFileInfo(SessionFilePath("")).fileName(), "server-e3b0c44298fc1c14.json");
    // section('-', 0, 0) keeps the readable stem before the first dash. "../x" becomes "_._x": the
    // leading dot and the slash turn into '_', and the middle dot stays.
    EXPECT_EQ(QFileInfo(SessionFilePath("../x")).fileName().section('-', 0, 0), "_._x");
}

// ---------------------------------------------------------------- the writer

// What the writer's signals said, from its thread.
struct Reports {
    QObject context; // ends the connections with the record
    // The slots run on the writer's thread through DirectConnection, so the lists are guarded.
    std::mutex mutex;
    QStringList written;
    QStringList failed;
    QStringList errors;

    // Tests construct this after the writer, so it is destroyed first; its context then ends the
    // connections before the writer's destructor can emit anything into freed lists.
    explicit Reports(SessionWriter& writer)
    {
        QObject::connect(&writer, &SessionWriter::Written, &context, [this](const QString& path) {
            std::lock_guard lock(mutex);
            written << path;
        }, Qt::DirectConnection);
        QObject::connect(&writer, &SessionWriter::WriteFailed, &context, [this](const QString& path, const QString& error) {
            std::lock_guard lock(mutex);
            failed << path;
            errors << error;
        }, Qt::DirectConnection);
    }
};

TEST_F(SessionFiles, ASavedSessionLoadsBackWithUserOnlyRights)
{
    // With no umask the defaults would be 0777 and 0666: the rights are ours.
    const mode_t oldMask = ::umask(0);
    const QString path = SessionFilePath("moo.example.org:7777");
    const Session s = BigSession(20, 10);
    {
        SessionWriter writer;
        Reports reports(writer);
        writer.Save(path, s);
        // Flush returns once the queued save has been written and reported, so the reports can be
        // checked at once.
        writer.Flush();
        EXPECT_EQ(reports.written, QStringList{path});
        EXPECT_TRUE(reports.failed.isEmpty());
    }
    ::umask(oldMask);
    // Both the created folder and the file are user-only, even with no umask to narrow them.
    EXPECT_EQ(Mode(sessions), mode_t(0700));
    EXPECT_EQ(Mode(path), mode_t(0600));
    EXPECT_EQ(LoadSession(path), s);
    // The bytes on disk are exactly SessionToText's output, with nothing added or re-encoded.
    EXPECT_EQ(ReadRaw(path), SessionToText(s));
}

// A file left readable by others (by hand, or by an older version) is made user-only.
TEST_F(SessionFiles, AnOverwrittenFileBecomesUserOnly)
{
    const QString path = SessionFilePath("moo.example.org:7777");
    ASSERT_TRUE(QDir().mkpath(sessions));
    WriteRaw(path, "old");
    // Makes the old file readable by others before the save replaces it.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    SessionWriter writer;
    writer.Save(path, Small("new"));
    writer.Flush();
    EXPECT_EQ(Mode(path), mode_t(0600));
    EXPECT_EQ(LoadSession(path).value_or(Session{}).history.value(1), "new");
}

TEST_F(SessionFiles, FailedWritesAreReportedAndLeaveTheOldFileWhole)
{
    QDir().mkpath(sessions);
    const QString good = sessions + "/good.json";
    const QByteArray goodBytes = SessionToText(Small("old"));
    WriteRaw(good, goodBytes);
    const QString aFolder = sessions + "/folder.json";
    QDir().mkpath(aFolder);
    WriteRaw(tmp.filePath("plain"), "x");

    struct Row {
        const char* name;
        QString path;
    };
    // Each row fails in a different way: an existing folder at the target, a plain file standing
    // where a folder is needed (one level or two levels up), and an empty path.
    const std::vector<Row> rows = {
        {"the target is a folder", aFolder},
        {"the folder is a file", tmp.filePath("plain") + "/s.json"},
        {"the folder's parent is a file", tmp.filePath("plain") + "/sessions/s.json"},
        {"no name", QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SessionWriter writer;
        Reports reports(writer);
        writer.Save(row.path, Small("new"));
        writer.Flush();
        EXPECT_TRUE(reports.written.isEmpty());
        // The failure names the path exactly as Save was given it, empty included.
        EXPECT_EQ(reports.failed, QStringList{row.path});
        EXPECT_FALSE(reports.errors.value(0).isEmpty());
    }
    // The folder in the way is neither replaced nor removed.
    EXPECT_TRUE(QFileInfo(aFolder).isDir());

    // A write that fails halfway: the file size limit stops it (this works
    // for root too, which no read-only folder would stop).
    const QString bigError = [&] {
        // RLIMIT_FSIZE applies to the whole process, so the writer's thread hits the 4096-byte cap
        // too.
        struct rlimit old {};
        ::getrlimit(RLIMIT_FSIZE, &old);
        // Past the file size limit the kernel sends SIGXFSZ, which by default ends the process;
        // while it is ignored, the write fails with EFBIG instead.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &small);
        SessionWriter writer;
        Reports reports(writer);
        writer.Save(good, BigSession(50, 20));
        writer.Flush();
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_TRUE(reports.written.isEmpty());
        return reports.errors.value(0);
    }();
    EXPECT_TRUE(bigError.contains(good)) << bigError.toStdString();
    // The old file is still whole.
    EXPECT_EQ(ReadRaw(good), goodBytes);
    EXPECT_EQ(QDir(sessions).entryList(QDir::Files), QStringList{"good.json"}); // no leftovers
}

// Every name in the folder, hidden ones too: a temporary file left behind shows.
QStringList Names(const QString& folder)
{
    // System adds FIFOs and sockets, and QDir::Name sorts the entries, so the list compares
    // exactly with a one-entry QStringList.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString Reason(int err)
{
    // The system text for an errno, the same text the loader and writer put at the end of their
    // messages.
    return QString::fromLocal8Bit(std::strerror(err));
}

// Qt 6.4's QSaveFile reported a session written when its last buffered write
// failed, and left the file empty or cut short.
TEST_F(SessionFiles, AFullDiskNeverSpoilsTheSessionFileAndIsReported)
{
    struct Row {
        const char* name;
        rlim_t limit;
        Session session;
    };
    // Limits of 0, 512 and 100000 bytes stop the write before any byte, partway through a small
    // session, and partway through a large one.
    const std::vector<Row> rows = {
        {"not one byte fits, a small session", 0, Small("new")},
        {"part of a small session fits", 512, Small("new")},
        {"part of a big session fits", 100000, BigSession(50, 20)},
    };
    QDir().mkpath(sessions);
    const QString path = sessions + "/good.json";
    const QByteArray goodBytes = SessionToText(Small("old"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteRaw(path, goodBytes);
        // Copied out inside the block, because reports is destroyed at its end.
        QStringList written, failed, errors;
        bool savedNow = true;
        QString nowError;
        {
            SessionWriter writer;
            Reports reports(writer);
            // Declared after writer and reports, so it is destroyed first and the limit ends
            // before the writer does.
            FileSizeLimit limit(row.limit);
            ASSERT_TRUE(limit.Set());
            writer.Save(path, row.session);
            writer.Flush();
            // SaveNow, made under the same limit, must also answer false and give the same
            // message.
            savedNow = writer.SaveNow(path, row.session, &nowError);
            written = reports.written;
            failed = reports.failed;
            errors = reports.errors;
        }
        EXPECT_EQ(written, QStringList());
        EXPECT_EQ(failed, QStringList{path});
        // The message is "Unable to write", the path, a colon and the system reason.
        EXPECT_EQ(errors.value(0), "Unable to write " + path + ": " + Reason(EFBIG));
        EXPECT_FALSE(savedNow);
        EXPECT_EQ(nowError, "Unable to write " + path + ": " + Reason(EFBIG));
        EXPECT_EQ(ReadRaw(path), goodBytes);
        // Hidden names are listed too, so a leftover temporary file of any name fails this check.
        EXPECT_EQ(Names(sessions), QStringList{"good.json"});
    }
}

TEST_F(SessionFiles, OnAFullTmpfsTheSessionFileStaysWholeAndTheFailureIsReported)
{
    const QString disk = tmp.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(disk));
    // A 256 KiB tmpfs gives a real ENOSPC. Without the rights to mount one, the test is skipped.
    SmallTmpfs tmpfs(disk, 256 * 1024);
    if (!tmpfs.Mounted())
        GTEST_SKIP() << tmpfs.Why().toStdString();
    const QString path = disk + "/sessions/s.json";
    {
        SessionWriter writer;
        // SaveNow creates the missing sessions subfolder itself.
        ASSERT_TRUE(writer.SaveNow(path, Small("old")));
    }
    const QByteArray goodBytes = ReadRaw(path);
    // Fills what space is left, so any new write fails.
    ASSERT_TRUE(FillUp(disk + "/filler"));

    for (const Session& s : {Small("new"), BigSession(50, 20)}) {
        SessionWriter writer;
        Reports reports(writer);
        writer.Save(path, s);
        writer.Flush();
        EXPECT_EQ(reports.written, QStringList());
        // Exactly one error per save: the failure is reported once, not retried into several
        // reports.
        EXPECT_EQ(reports.errors, QStringList{"Unable to write " + path + ": " + Reason(ENOSPC)});
        QString error;
        EXPECT_FALSE(writer.SaveNow(path, s, &error));
        EXPECT_EQ(error, "Unable to write " + path + ": " + Reason(ENOSPC));
        EXPECT_EQ(ReadRaw(path), goodBytes);
        EXPECT_EQ(Names(disk + "/sessions"), QStringList{"s.json"});
    }
    // Once space is freed, the same writer saves again, so a failure leaves no state that blocks
    // later writes.
    ASSERT_TRUE(QFile::remove(disk + "/filler"));
    SessionWriter writer;
    EXPECT_TRUE(writer.SaveNow(path, Small("new")));
    EXPECT_EQ(LoadSession(path), Small("new"));
}

// The window's close: it must know whether the session is on disk.
TEST_F(SessionFiles, SaveNowSaysWhetherTheSessionIsOnDisk)
{
    QDir().mkpath(sessions);
    const QString aFolder = sessions + "/folder.json";
    QDir().mkpath(aFolder);
    WriteRaw(tmp.filePath("plain"), "x");
    struct Row {
        const char* name;
        QString path;
        bool ok;
        QString says;
    };
    // An ok row must leave no error; a failing row's error must contain the system reason, or "No
    // file name" for an empty path.
    const std::vector<Row> rows = {
        {"a new file", sessions + "/new.json", true, QString()},
        {"a new folder and file", tmp.filePath("elsewhere/deeper/s.json"), true, QString()},
        {"a folder at the path", aFolder, false, Reason(EISDIR)},
        {"a file where the folder should be", tmp.filePath("plain/s.json"), false, Reason(ENOTDIR)},
        {"no name", QString(), false, "No file name"},
    };
    const Session s = BigSession(20, 10);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SessionWriter writer;
        Reports reports(writer);
        QString error;
        EXPECT_EQ(writer.SaveNow(row.path, s, &error), row.ok);
        EXPECT_TRUE(error.contains(row.says)) << error.toStdString();
        // The error is empty exactly when SaveNow succeeds.
        EXPECT_EQ(error.isEmpty(), row.ok) << error.toStdString();
        if (row.ok) {
            EXPECT_EQ(LoadSession(row.path), s);
        }
        EXPECT_TRUE(reports.written.isEmpty() && reports.failed.isEmpty()); // the answer is the return value
    }
    // The folder in the way stays empty, so no temporary file is left inside it.
    EXPECT_EQ(Names(aFolder), QStringList());
}

// A session still waiting, or being written, when the window closes never
// lands after the one SaveNow wrote.
TEST_F(SessionFiles, SaveNowIsTheLastWordOnItsFile)
{
    const QString path = SessionFilePath("moo.example.org:7777");
    const QString other = SessionFilePath("other:1");
    // A large older session, so its writes are likely still queued or running when SaveNow is
    // called.
    const Session older = BigSession(100, 40);
    SessionWriter writer;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const Session newest = Small(QStringLiteral("newest %1").arg(round));
        writer.Save(path, older);
        writer.Save(other, older);
        // The writer now holds work for path both running and queued behind.
        writer.Save(path, older); // waiting behind the first
        ASSERT_TRUE(writer.SaveNow(path, newest));
        ASSERT_EQ(LoadSession(path), newest);
        writer.Flush();
        // After Flush, the queued older saves of path must not have overwritten what SaveNow
        // wrote.
        ASSERT_EQ(LoadSession(path), newest);
        // SaveNow affects only its own file; the other file's queued save still lands.
        ASSERT_EQ(LoadSession(other), older); // other files are still written
    }
}

// ------------------------------------------------ a file this version cannot read

struct UnreadableRow {
    const char* name;
    std::function<void(const QString& path)> make;
    QString says;
};

std::vector<UnreadableRow> UnreadableRows()
{
    return {
        {"empty, as a full disk left it", [](const QString& p) { WriteRaw(p, ""); }, "The file is empty"},
        {"cut off", [](const QString& p) { WriteRaw(p, SessionToText(Small("x")).left(100)); }, "Not a session file"},
        {"corrupt JSON", [](const QString& p) { WriteRaw(p, R"({"format": "Tarnwick session", "version": 1,,})"); },
         "Not a session file"},
        {"a later version",
         [](const QString& p) { WriteRaw(p, R"({"format": "Tarnwick session", "version": 2, "tabs": []})"); },
         "version 2"},
        {"another program's file", [](const QString& p) { WriteRaw(p, "[Connection]\nServer=x\n"); },
         "Not a session file"},
        {"a folder", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p + "/inside")); }, Reason(EISDIR)},
    };
}

TEST_F(SessionFiles, NoFileIsToldFromAFileThatCannotBeRead)
{
    QDir().mkpath(sessions);
    const QString path = sessions + "/s.json";
    const SessionLoad none = LoadSessionFile(path);
    // A missing file is a state of its own with no error, apart from an unreadable one.
    EXPECT_EQ(none.state, SessionFileState::Missing);
    EXPECT_EQ(none.error, QString());

    WriteRaw(path, SessionToText(Small("whole")));
    const SessionLoad whole = LoadSessionFile(path);
    EXPECT_EQ(whole.state, SessionFileState::Loaded);
    EXPECT_EQ(whole.session, Small("whole"));

    for (const UnreadableRow& row : UnreadableRows()) {
        SCOPED_TRACE(row.name);
        QFile::remove(path);
        row.make(path);
        const SessionLoad load = LoadSessionFile(path);
        EXPECT_EQ(load.state, SessionFileState::Unreadable);
        EXPECT_TRUE(load.error.contains(row.says)) << load.error.toStdString();
        // On failure the session is a default one, so a caller can't use half-read data.
        EXPECT_EQ(load.session, Session{});
        // The folder row leaves a folder that QFile::remove at the next row's start would not
        // delete.
        QDir(path).removeRecursively();
    }
    // A FIFO would block a plain open until someone writes to it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const SessionLoad fifo = LoadSessionFile(path);
    EXPECT_EQ(fifo.state, SessionFileState::Unreadable);
    // The loader refuses the FIFO with EINVAL instead of opening it, so the test returns instead
    // of hanging.
    EXPECT_EQ(fifo.error, "Unable to read " + path + ": " + Reason(EINVAL));
    QFile::remove(path);

    if (::geteuid() != 0) { // root reads it all the same
        WriteRaw(path, SessionToText(Small("whole")));
        ::chmod(QFile::encodeName(path).constData(), 0);
        const SessionLoad load = LoadSessionFile(path);
        EXPECT_EQ(load.state, SessionFileState::Unreadable);
        EXPECT_EQ(load.error, "Unable to read " + path + ": " + Reason(EACCES));
    }
}

class KeptAside : public SessionFiles {
protected:
    // 2024-03-05 14:09:06 UTC
    static constexpr qint64 kWhen = 1709647746000;
    // Built before SetUp runs, so tzset there reads TZ=UTC, and the timestamp in kept names does
    // not depend on the machine's zone.
    ScopedEnv tz{"TZ", "UTC"};
    void SetUp() override
    {
        ::tzset();
        // Fixes Clock::Now to kWhen, so each kept name is known in advance.
        Clock::SetSource([] { return kWhen; });
    }
    void TearDown() override
    {
        // An empty source returns Clock to its default.
        Clock::SetSource({});
        ::tzset();
    }
};

TEST_F(KeptAside, AnUnreadableFileIsKeptAsideAndTheNextSaveStartsAfresh)
{
    const QString path = SessionFilePath("moo.example.org:7777");
    // chopped(5) removes ".json", leaving the stem that kept names extend.
    const QString stem = path.chopped(5);
    QDir().mkpath(sessions);
    for (const UnreadableRow& row : UnreadableRows()) {
        SCOPED_TRACE(row.name);
        QFile::remove(path); // the last row's fresh session
        row.make(path);
        // For the folder row this lists its contents; for a file, QDir finds no entries and the
        // list is empty.
        const QStringList inside = Names(path);
        const QByteArray bytes = ReadRaw(path);
        const SessionStart start = OpenSession(path);
        EXPECT_EQ(start.state, SessionFileState::Unreadable);
        EXPECT_TRUE(start.error.contains(row.says)) << start.error.toStdString();
        EXPECT_EQ(start.session, Session{});
        // stem, ".unreadable-", the fixed time as yyyyMMdd-HHmmss, then ".json".
        const QString kept = stem + ".unreadable-20240305-140906.json";
        EXPECT_EQ(start.keptAs, kept);
        // Kept aside means moved: nothing stays at the original path.
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_EQ(ReadRaw(kept), bytes);
        EXPECT_EQ(Names(kept), inside);

        SessionWriter writer;
        EXPECT_TRUE(writer.SaveNow(path, Small("fresh")));
        EXPECT_EQ(LoadSession(path), Small("fresh"));
        // The fresh save does not touch the kept copy.
        EXPECT_EQ(ReadRaw(kept), bytes);
        // Removes the kept copy in both its folder and file forms, so the next row gets the same
        // kept name again.
        QDir(kept).removeRecursively();
        QFile::remove(kept);
    }
}

TEST_F(KeptAside, AKeptFileNeverReplacesAnother)
{
    const QString path = SessionFilePath("moo.example.org:7777");
    const QString stem = path.chopped(5);
    QDir().mkpath(sessions);
    const QString first = stem + ".unreadable-20240305-140906.json";
    WriteRaw(first, "kept before");
    // The first name is taken by a file and "-2" by a folder, so the numbered names must skip
    // both.
    QDir().mkpath(stem + ".unreadable-20240305-140906-2.json"); // a folder takes the name too
    for (int n = 3; n <= 5; ++n) {
        SCOPED_TRACE(n);
        WriteRaw(path, QByteArray("damaged ") + QByteArray::number(n));
        QString error;
        const QString kept = KeepSessionAside(path, Clock::Now(), &error);
        // Three damaged files kept at the same instant get -3, -4 and -5 in turn; the counter goes
        // up and no earlier kept entry is overwritten.
        EXPECT_EQ(kept, stem + QStringLiteral(".unreadable-20240305-140906-%1.json").arg(n)) << error.toStdString();
        EXPECT_EQ(ReadRaw(kept), QByteArray("damaged ") + QByteArray::number(n));
    }
    EXPECT_EQ(ReadRaw(first), "kept before");
    EXPECT_FALSE(QFileInfo::exists(path));

    QString error;
    // With no file at path there is nothing to move: an empty name comes back, with an ENOENT
    // reason.
    EXPECT_EQ(KeepSessionAside(path, Clock::Now(), &error), QString());
    EXPECT_TRUE(error.contains(Reason(ENOENT))) << error.toStdString();
}

TEST_F(KeptAside, AMissingOrWholeFileIsLeftAlone)
{
    const QString path = SessionFilePath("moo.example.org:7777");
    const SessionStart none = OpenSession(path);
    EXPECT_EQ(none.state, SessionFileState::Missing);
    EXPECT_EQ(none.keptAs, QString());
    // Opening a missing session creates nothing, not even the sessions folder.
    EXPECT_FALSE(QFileInfo::exists(sessions));

    QDir().mkpath(sessions);
    WriteRaw(path, SessionToText(Small("whole")));
    const SessionStart whole = OpenSession(path);
    EXPECT_EQ(whole.state, SessionFileState::Loaded);
    EXPECT_EQ(whole.session, Small("whole"));
    EXPECT_EQ(whole.keptAs, QString());
    // A whole file stays the only entry, with no kept copy made.
    EXPECT_EQ(Names(sessions), QStringList{QFileInfo(path).fileName()});
}

// Saves while a write runs wait as one: the newest per file, in the order the
// files were first asked for.
TEST_F(SessionFiles, SavesDuringAWriteAreCoalescedToTheNewest)
{
    const QString a = SessionFilePath("a:1");
    const QString b = SessionFilePath("b:1");
    SessionWriter writer;
    Reports reports(writer);
    QSemaphore inWrite, letGo;
    bool first = true;
    // Holds the first report open until letGo, so the saves below pile up while the writer is
    // still busy.
    QObject::connect(&writer, &SessionWriter::Written, [&](const QString&) {
        if (std::exchange(first, false)) {
            inWrite.release();
            letGo.acquire(); // hold the writer's thread
        }
    });
    writer.Save(a, Small("a0"));
    // Waits until a0 is written and reported before queueing more saves.
    inWrite.acquire();
    // The first write is whole on disk when it is reported.
    EXPECT_EQ(LoadSession(a).value_or(Session{}).history.value(1), "a0");
    for (int i = 1; i <= 100; ++i) {
        writer.Save(a, Small(QStringLiteral("a%1").arg(i)));
        if (i % 10 == 0)
            writer.Save(b, Small(QStringLiteral("b%1").arg(i)));
    }
    letGo.release();
    writer.Flush();
    // Three writes: a0, then one coalesced write each of a and b. a comes before b because a was
    // asked for first (at i = 1, b at i = 10).
    EXPECT_EQ(reports.written, QStringList({a, a, b}));
    // Of the 100 saves of a made during the hold, only the newest, a100, is written.
    EXPECT_EQ(LoadSession(a).value_or(Session{}).history.value(1), "a100");
    EXPECT_EQ(LoadSession(b).value_or(Session{}).history.value(1), "b100");
}

TEST_F(SessionFiles, ManySavesInARowEndWithTheNewestOnDisk)
{
    const QString path = SessionFilePath("moo.example.org:7777");
    SessionWriter writer;
    Reports reports(writer);
    Session s = BigSession(30, 20);
    for (int i = 0; i < 200; ++i) {
        s.history.append(QStringLiteral("command %1").arg(i));
        writer.Save(path, s);
    }
    writer.Flush();
    EXPECT_EQ(LoadSession(path), s);
    // Any number of writes from 1 to 200 is allowed; only the final content is checked.
    EXPECT_GE(reports.written.size(), 1);
    EXPECT_LE(reports.written.size(), 200);
    EXPECT_TRUE(reports.failed.isEmpty());
}

TEST_F(SessionFiles, DestroyingTheWriterWritesWhatIsPending)
{
    const QString path = SessionFilePath("moo.example.org:7777");
    const Session s = BigSession(100, 50);
    {
        // No Flush: the destructor must write the newest pending session, not the older one.
        SessionWriter writer;
        writer.Save(path, Small("older"));
        writer.Save(path, s);
    }
    EXPECT_EQ(LoadSession(path), s);
}

TEST_F(SessionFiles, LoadingAMissingOrDamagedFileSaysWhy)
{
    QString error;
    EXPECT_FALSE(LoadSession(sessions + "/none.json", &error));
    // The error for a missing file names the path.
    EXPECT_TRUE(error.contains(sessions + "/none.json")) << error.toStdString();
    QDir().mkpath(sessions);
    WriteRaw(sessions + "/half.json", SessionToText(Small("x")).left(100));
    EXPECT_FALSE(LoadSession(sessions + "/half.json", &error));
    // A cut file is refused with the "Not a session file" reason first.
    EXPECT_TRUE(error.startsWith("Not a session file")) << error.toStdString();
}

// kill -9 at random moments of a writer saving again and again: the file
// read afterwards is always one of the sessions, whole.
TEST_F(SessionFiles, AKilledWriterLeavesAWholeFile)
{
    const QString path = SessionFilePath("moo.example.org:7777");
    Session one = BigSession(150, 30);
    Session two = one;
    two.history.append("the other one");
    {
        // The scoped writer's destruction writes the first session, so the file exists before any
        // kill.
        SessionWriter writer;
        writer.Save(path, one);
    }
    // A fixed seed keeps the kill times repeatable from run to run.
    QRandomGenerator rng(7);
    for (int round = 0; round < 25; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SessionWriter writer;
            // The child only saves and never returns, so it never runs the rest of the test
            // binary.
            for (int i = 0;; ++i) {
                // Alternating sessions make every write change the file; i = 0 writes two and i =
                // 1 writes one.
                writer.Save(path, i % 2 ? one : two);
                writer.Flush();
            }
        }
        ::usleep(1000 + rng.bounded(40000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // The child must have died from a signal, not from exiting.
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::optional<Session> s = LoadSession(path);
        ASSERT_TRUE(s) << "round " << round;
        // The file must equal one of the two sessions exactly. A file mixing parts of both, or cut
        // short, fails here.
        ASSERT_TRUE(*s == one || *s == two) << "round " << round;
    }
}

} // namespace
