// The object browser's conversation: the evaluations it sends, what it reads
// from the real server's replies (objects_describe), the property write, the
// one-line preview and the editor's text of a value.
#include <QMap>
#include <QString>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

#include "MooValue.h"
#include "ObjectBrowse.h"
#include "SafeForm.h"
#include "Transcript.h"
#include "VerbFetch.h"

// gtest shows a value as its literal.
static void PrintTo(const MooValue& v, std::ostream* os) { *os << ToMooLiteral(v).toStdString(); }

namespace {

using V = MooValue;
using namespace ObjectBrowse;

// Test text is written as narrow literals, and Latin-1 maps each byte to one character, so escapes
// such as \r\n in the cases reach the code under test unchanged.
QString L1(const char* s) { return QString::fromLatin1(s); }

// ---- the commands ------------------------------------------------------------

struct CommandCase {
    // Suffix of the generated test name, returned by the naming lambda of the instantiation below.
    const char* name;
    // Text as a user would type it to name the object; DescribeCommand receives it unchanged.
    const char* obj;
    const char* objPart; // what the server reads as the object
};

// Parameterised over CommandCase, with no setup of its own: each case only builds a command and
// inspects its text.
class DescribeCommandForm : public ::testing::TestWithParam<CommandCase> {};

// Checks the whole frame of the describe command: the object expression is assigned to o, an
// invalid o returns the token, E_INVIND and o, and any other error is caught and returned as the
// token with the error code.
TEST_P(DescribeCommandForm, ObjectNumbersGoInAsTheyAreEverythingElseOnlyAsAStringLiteral)
{
    const CommandCase& c = GetParam();
    // The token is fixed so that the expected prefix and suffix can spell it out.
    const QString cmd = DescribeCommand(L1(c.obj), QStringLiteral("tw-1-2"));
    EXPECT_TRUE(cmd.startsWith(QStringLiteral(";;try o = ") + L1(c.objPart)
                               + QStringLiteral("; if (!valid(o)) return {\"tw-1-2\", E_INVIND, o}; endif ")))
        << cmd.toStdString();
    // The object is named once: nowhere else can its text reach the code.
    EXPECT_EQ(cmd.count(L1(c.objPart)), 1);
    // The command must stay on one line, so a CR or LF typed in the name is removed rather than
    // escaped, as the line_break_left_out case shows.
    EXPECT_FALSE(SafeForm::HasControlChar(cmd));
    EXPECT_TRUE(cmd.endsWith(QStringLiteral("except e (ANY) return {\"tw-1-2\", e[1]}; endtry")));
}

// Only a bare #number, negative ones included, goes in as an object literal. Anything else, even
// #12.name, which starts like a number, is passed to player:my_match_object as a string literal
// with quotes and backslashes escaped, so "Wid\r\nget" arrives as "Widget".
INSTANTIATE_TEST_SUITE_P(
    Forms, DescribeCommandForm,
    ::testing::Values(CommandCase{"number", "#12", "#12"},
                      CommandCase{"negative_number", "#-1", "#-1"},
                      CommandCase{"corified", "$thing", "player:my_match_object(\"$thing\")"},
                      CommandCase{"me", "me", "player:my_match_object(\"me\")"},
                      CommandCase{"number_with_more", "#12.name", "player:my_match_object(\"#12.name\")"},
                      CommandCase{"code_stays_a_string", "#1\"); player:tell(1); (\"",
                                  "player:my_match_object(\"#1\\\"); player:tell(1); (\\\"\")"},
                      CommandCase{"quote_and_backslash", "Bob's \"thing\\", "player:my_match_object(\"Bob's \\\"thing\\\\\")"},
                      CommandCase{"line_break_left_out", "Wid\r\nget", "player:my_match_object(\"Widget\")"}),
    [](const auto& p) { return std::string(p.param.name); });

// The token goes through the same string escaping as any other text, and ChildrenCommand takes an
// integer, so nothing typed can reach its object expression.
TEST(ObjectBrowseCommands, TokenIsAStringLiteralAndTheChildrenQueryTakesANumberOnly)
{
    // A token holding a quote and a backslash must appear inside the literal as \" and \\.
    const QString odd = QStringLiteral("tw-\"x\\");
    // Both commands carry the same invalid-object branch, so each one is checked for the escaped
    // token in it.
    for (const QString& cmd : {DescribeCommand(QStringLiteral("#1"), odd), ChildrenCommand(5, odd)}) {
        EXPECT_TRUE(cmd.contains(QStringLiteral("{\"tw-\\\"x\\\\\", E_INVIND, o}"))) << cmd.toStdString();
        EXPECT_FALSE(SafeForm::HasControlChar(cmd));
    }
    // A negative number is written directly as an object literal, e.g. -5 becomes #-5.
    EXPECT_TRUE(ChildrenCommand(-5, QStringLiteral("t")).startsWith(QStringLiteral(";;try o = #-5; ")));
}

// ---- the real server's replies ------------------------------------------------

const QString kPrefix = QStringLiteral("tw-0000abcd-");
// Tokens are kPrefix followed by a sequence number; the recorded commands used Tok(1) through
// Tok(13) in the order they were sent.
QString Tok(int n) { return kPrefix + QString::number(n); }

// What #98.color was set to in the transcript: quotes, a backslash, nested lists.
MooValue TrickyValue()
{
    // Holds a string with a backslash and a quote, a nested list with an int, a float, #-1, an
    // E_PERM error and an empty list, and an empty string, so a round trip exercises every kind of
    // escaping and nesting.
    return V::List({V::Str(QStringLiteral("a\\b\"c")),
                    V::List({V::Int(1), V::Float(2.5), V::Obj(-1), V::Err(QStringLiteral("E_PERM")), V::List({})}),
                    V::Str(QString())});
}

// Loads the recorded conversation once for the whole suite and parses each server reply, keyed by
// its token, so each test can look up a reply by the number it was sent with.
class RecordedReplies : public ::testing::Test {
protected:
    // Runs once before the suite's first test; the statics are shared by every test and freed in
    // TearDownTestSuite.
    static void SetUpTestSuite()
    {
        s_events = new QList<transcript::Event>(transcript::Conversation(QStringLiteral("objects_describe")));
        s_replies = new QMap<QString, MooValue>;
        for (const transcript::Event& e : *s_events) {
            // Events are skipped if they were sent by us or carry no token with this prefix, so
            // only the replies to our evaluations are kept.
            const QString token = VerbFetch::TokenOf(e.text, kPrefix);
            if (e.sent || token.isEmpty())
                continue;
            // A reply that does not parse ends the setup through the ASSERT, so the fixture never
            // holds a partly read value.
            const std::optional<MooValue> v = ReadEvalReply(e.text);
            // Only the first 200 characters are shown, because a reply can be a long list.
            ASSERT_TRUE(v.has_value()) << e.text.left(200).toStdString();
            // QMap::insert replaces the value of an existing key, so if a token appeared twice the
            // later reply would be kept.
            s_replies->insert(token, *v);
        }
    }
    static void TearDownTestSuite()
    {
        delete s_events;
        delete s_replies;
    }
    // An unknown token fails the current test without stopping it; QMap::value then returns a
    // default MooValue, so the caller goes on with an empty value.
    static MooValue Reply(int n)
    {
        EXPECT_TRUE(s_replies->contains(Tok(n))) << n;
        return s_replies->value(Tok(n));
    }
    // Read turns a reply and the text that was asked for into an ObjectDescription; the asked text
    // only appears in error messages, e.g. No object matched "nothing".
    static ObjectDescription Described(int n, const char* asked) { return Read(Reply(n), L1(asked)); }

    // Returns the first row with that name as a pointer into d.properties, valid only while d
    // lives. On a miss it records a non-fatal failure and returns null, which is why callers test
    // it with if.
    static const PropertyRow* Property(const ObjectDescription& d, const char* name)
    {
        for (const PropertyRow& p : d.properties)
            if (p.name == L1(name))
                return &p;
        ADD_FAILURE() << "no property " << name;
        return nullptr;
    }
    // Compares the whole names string, e.g. "gi*ve ha*nd", not a single alias.
    static const VerbRow* Verb(const ObjectDescription& d, const char* names)
    {
        for (const VerbRow& v : d.verbs)
            if (v.names == L1(names))
                return &v;
        ADD_FAILURE() << "no verb " << names;
        return nullptr;
    }

    static QList<transcript::Event>* s_events;
    static QMap<QString, MooValue>* s_replies;
};
// Both pointers stay null until SetUpTestSuite fills them.
QList<transcript::Event>* RecordedReplies::s_events = nullptr;
QMap<QString, MooValue>* RecordedReplies::s_replies = nullptr;

// The commands of the transcript are exactly those the program builds.
TEST_F(RecordedReplies, TheRecordedCommandsAreTheProgramsOwn)
{
    // Listed in the order they were sent, so the nth entry must equal the nth command found in the
    // transcript.
    const QStringList built = {
        DescribeCommand(QStringLiteral("#1"), Tok(1)),
        DescribeCommand(QStringLiteral("#97"), Tok(2)),
        DescribeCommand(QStringLiteral("Widget"), Tok(3)),
        DescribeCommand(QStringLiteral("$thing"), Tok(4)),
        DescribeCommand(QStringLiteral("#99999"), Tok(5)),
        DescribeCommand(QStringLiteral("nothing"), Tok(6)),
        ChildrenCommand(97, Tok(7)),
        ChildrenCommand(99999, Tok(8)),
        SetPropertyCommand(98, QStringLiteral("color"), TrickyValue(), Tok(9)),
        DescribeCommand(QStringLiteral("#98"), Tok(10)),
        SetPropertyCommand(1, QStringLiteral("nosuchprop"), V::Int(1), Tok(11)),
        DescribeCommand(QStringLiteral("#98"), Tok(12)),
        SetPropertyCommand(97, QStringLiteral("color"), V::Str(QStringLiteral("red")), Tok(13)),
    };
    // Only lines that begin with ";;" are compared; every other sent line is skipped.
    QStringList sent;
    for (const transcript::Event& e : *s_events)
        if (e.sent && e.text.startsWith(QLatin1String(";;")))
            sent << e.text;
    // This must be an ASSERT so that the indexed loop below stays in range.
    ASSERT_EQ(sent.size(), built.size());
    // The comparison is done on std::string so a mismatch prints both commands in full.
    for (qsizetype i = 0; i < built.size(); ++i)
        EXPECT_EQ(sent[i].toStdString(), built[i].toStdString()) << "command " << i + 1;
}

TEST_F(RecordedReplies, AnObjectWithItsAncestryChildrenAndInheritedEntries)
{
    // Reply 2 answers the describe of #97.
    const ObjectDescription d = Described(2, "#97");
    ASSERT_TRUE(d.ok()) << d.error.toStdString();
    EXPECT_EQ(d.number, 97);
    EXPECT_EQ(d.name, QStringLiteral("Widget"));
    EXPECT_EQ(d.owner, 2);
    EXPECT_EQ(d.location, 2);
    EXPECT_TRUE(d.readable); // "@chmod #97 +r"
    // Only the read flag was set on #97, so all three of these flags must be off.
    EXPECT_FALSE(d.fertile || d.player || d.wizard);
    // Ancestry runs from the parent toward the root: #5 first, then #1.
    ASSERT_EQ(d.ancestry.size(), 2u);
    EXPECT_EQ(d.ancestry[0].number, 5);
    EXPECT_EQ(d.ancestry[0].name, QStringLiteral("generic thing"));
    EXPECT_EQ(d.ancestry[1].number, 1);
    EXPECT_EQ(d.ancestry[1].name, QStringLiteral("Root Class"));
    // childCount is the server's count, and children is the list that was sent; for #97 both are
    // 1.
    EXPECT_EQ(d.childCount, 1);
    ASSERT_EQ(d.children.size(), 1u);
    EXPECT_EQ(d.children[0].number, 98);
    EXPECT_EQ(d.children[0].name, QStringLiteral("Gadget"));

    // The object's own properties first, then each ancestor's.
    ASSERT_GE(d.properties.size(), 2u);
    EXPECT_EQ(d.properties[0].name, QStringLiteral("color"));
    EXPECT_EQ(d.properties[1].name, QStringLiteral("secret"));
    // Every row check is guarded this way because Property returns null after recording the miss.
    if (const PropertyRow* p = Property(d, "color")) {
        EXPECT_EQ(p->definedOn, 97);
        EXPECT_EQ(p->value, V::Str(QStringLiteral("blue")));
        EXPECT_EQ(p->owner, 2);
        EXPECT_EQ(p->perms, QStringLiteral("rc"));
    }
    if (const PropertyRow* p = Property(d, "secret")) { // unreadable to others, not to the wizard
        // An empty perms string means no permission letters are set.
        EXPECT_EQ(p->perms, QString());
        EXPECT_EQ(p->value, V::Str(QStringLiteral("hidden")));
        // An empty valueError marks the value as read, not replaced by an error.
        EXPECT_TRUE(p->valueError.isEmpty());
    }
    // Inherited from #1, with the value #97 holds (LambdaCore set it to the name), not #1's.
    if (const PropertyRow* p = Property(d, "aliases")) {
        // definedOn names the ancestor that defines the property, while value is the one read on
        // #97.
        EXPECT_EQ(p->definedOn, 1);
        EXPECT_EQ(p->value, V::List({V::Str(QStringLiteral("Widget"))}));
    }
    if (const PropertyRow* p = Property(d, "object_size")) {
        EXPECT_EQ(p->owner, 36);
    }
    // An empty unlistedProperties means the property list of the object and of each ancestor was
    // readable.
    EXPECT_TRUE(d.unlistedProperties.empty());

    ASSERT_FALSE(d.verbs.empty());
    // The object's own verbs come first, so row 0 is #97's.
    EXPECT_EQ(d.verbs[0].names, QStringLiteral("testverb"));
    if (const VerbRow* v = Verb(d, "testverb")) {
        EXPECT_EQ(v->definedOn, 97);
        // index is the verb's position on its definer, so it can differ from the row's place in
        // d.verbs, as the inherited give verb shows.
        EXPECT_EQ(v->index, 1);
        EXPECT_EQ(v->args, QStringLiteral("this none this"));
        EXPECT_EQ(v->perms, QStringLiteral("xd")); // "@chmod #97:testverb -r"
    }
    // Inherited from #5, so its index counts within #5's own verbs.
    if (const VerbRow* v = Verb(d, "gi*ve ha*nd")) {
        EXPECT_EQ(v->definedOn, 5);
        EXPECT_EQ(v->index, 5);
        EXPECT_EQ(v->args, QStringLiteral("this at/to any"));
    }
    if (const VerbRow* v = Verb(d, "eject eject_nice eject_basic")) {
        EXPECT_EQ(v->definedOn, 1);
    }
    // Every row names its definer, one of the object and its ancestors, in that order.
    qint64 last = 97;
    for (const VerbRow& v : d.verbs) {
        EXPECT_TRUE(v.definedOn == 97 || v.definedOn == 5 || v.definedOn == 1) << v.definedOn;
        EXPECT_TRUE(v.definedOn == last || (last == 97 && v.definedOn == 5) || (last == 5 && v.definedOn == 1));
        last = v.definedOn;
    }
}

TEST_F(RecordedReplies, NamesAreMatchedByTheServer)
{
    const ObjectDescription byNumber = Described(2, "#97");
    // Reply 3 asked for "Widget"; the server resolved it to #97, so its rows match the describe by
    // number in count.
    const ObjectDescription byName = Described(3, "Widget");
    ASSERT_TRUE(byName.ok());
    EXPECT_EQ(byName.number, 97);
    EXPECT_EQ(byName.properties.size(), byNumber.properties.size());
    EXPECT_EQ(byName.verbs.size(), byNumber.verbs.size());

    const ObjectDescription thing = Described(4, "$thing");
    ASSERT_TRUE(thing.ok());
    EXPECT_EQ(thing.number, 5);
    // For $thing every child was listed, so the count equals the list's length.
    EXPECT_EQ(thing.childCount, qint64(thing.children.size()));

    const ObjectDescription root = Described(1, "#1");
    ASSERT_TRUE(root.ok());
    // #1 is the root, so it has no ancestors, and every property row it lists is its own.
    EXPECT_TRUE(root.ancestry.empty());
    EXPECT_EQ(root.childCount, 24);
    EXPECT_EQ(root.children.size(), 24u);
    for (const PropertyRow& p : root.properties)
        EXPECT_EQ(p.definedOn, 1);
}

TEST_F(RecordedReplies, WhyNoObjectIsShown)
{
    // The message is built from the text that was asked: an invalid number is named as such, and a
    // name that matched nothing is quoted.
    EXPECT_EQ(Described(5, "#99999").error.toStdString(), "#99999 is not a valid object.");
    EXPECT_EQ(Described(6, "nothing").error.toStdString(), "No object matched \"nothing\".");
}

TEST_F(RecordedReplies, ChildrenOnDemand)
{
    // Reply 7 answers ChildrenCommand(97): it holds the parent, the server's count and the listed
    // children.
    const ChildList c = ReadChildren(Reply(7));
    EXPECT_TRUE(c.error.isEmpty());
    EXPECT_EQ(c.parent, 97);
    EXPECT_EQ(c.count, 1);
    ASSERT_EQ(c.children.size(), 1u);
    EXPECT_EQ(c.children[0].name, QStringLiteral("Gadget"));

    const ChildList bad = ReadChildren(Reply(8));
    // A child query on an invalid object gives the same message as a describe and an empty list.
    EXPECT_EQ(bad.error.toStdString(), "#99999 is not a valid object.");
    EXPECT_TRUE(bad.children.empty());
}

// The written value comes back from the server equal, read on the child that
// inherits the property; failures come back as a value of the same reply.
TEST_F(RecordedReplies, PropertyWriteRoundTrip)
{
    // The tokened write returns {token, 0} on success, and SetPropertyError reads that as an empty
    // string.
    EXPECT_EQ(SetPropertyError(Reply(9)), QString());
    // Reply 10 describes #98 after the write: the color row is still defined on #97, but its value
    // equals TrickyValue exactly.
    const ObjectDescription d = Described(10, "#98");
    ASSERT_TRUE(d.ok());
    if (const PropertyRow* p = Property(d, "color")) {
        EXPECT_EQ(p->definedOn, 97);
        EXPECT_EQ(p->value, TrickyValue());
    }
    // SetPropertyError turns the error code in the reply into a message.
    EXPECT_EQ(SetPropertyError(Reply(11)).toStdString(), "Property not found");
    EXPECT_EQ(SetPropertyError(Reply(13)).toStdString(), "Permission denied"); // Bob
}

// A programmer who may not read: one entry, or one ancestor's list, fails alone.
TEST_F(RecordedReplies, PermissionErrorsStayWithTheirEntry)
{
    // Reply 12 is #98 described by a player who lacks read permission; the describe as a whole
    // still succeeds.
    const ObjectDescription d = Described(12, "#98");
    ASSERT_TRUE(d.ok()) << d.error.toStdString();
    EXPECT_EQ(d.number, 98);
    // Each unlisted entry names the object whose list could not be read, along with its error
    // code.
    ASSERT_EQ(d.unlistedProperties.size(), 1u);
    EXPECT_EQ(d.unlistedProperties[0].object, 98);
    EXPECT_EQ(d.unlistedProperties[0].error, QStringLiteral("E_PERM"));
    ASSERT_EQ(d.unlistedVerbs.size(), 1u);
    EXPECT_EQ(d.unlistedVerbs[0].object, 98);
    // A row whose info and value both failed with E_PERM still records its definer, #97.
    if (const PropertyRow* p = Property(d, "secret")) {
        EXPECT_EQ(p->infoError, QStringLiteral("E_PERM"));
        EXPECT_EQ(p->valueError, QStringLiteral("E_PERM"));
        EXPECT_EQ(p->definedOn, 97);
    }
    if (const PropertyRow* p = Property(d, "color")) {
        EXPECT_TRUE(p->valueError.isEmpty() && p->infoError.isEmpty());
    }
    // A verb whose info cannot be read keeps its row, with E_PERM recorded separately for the info
    // and for the args.
    if (const VerbRow* v = Verb(d, "testverb")) {
        EXPECT_EQ(v->infoError, QStringLiteral("E_PERM"));
        EXPECT_EQ(v->argsError, QStringLiteral("E_PERM"));
        EXPECT_EQ(v->definedOn, 97);
    }
}

// ---- replies the recording does not hold --------------------------------------

TEST(ObjectBrowseRead, OtherAnswers)
{
    struct Case {
        const char* reply;
        const char* asked;
        const char* error;
    } cases[] = {
        {"{\"t\", E_INVIND, #-2}", "w", "\"w\" matches more than one object."},
        {"{\"t\", E_INVIND, #-1}", "", "No object matched \"\"."},
        {"{\"t\", E_PERM}", "#5", "Permission denied"},
        {"{\"t\", E_MAXREC}", "#5", "E_MAXREC"},
        {"{\"t\", #5}", "#5", "The server's answer could not be read."},
        {"{\"t\", #5, \"x\", #2, #-1, {0, 0, 0, 0, 0, 0}, {}, 0, {}, {{#5, {{\"p\", {#2, \"r\"}, {1, 2}}}}}, {}}", "#5",
         "The server's answer could not be read."},
        {"{\"t\", #5, \"x\", #2, #-1, {0, 0, 0, 0, 0, 0}, {}, 0, {}, {}, {{#5, {{\"v\", {#2, \"r\"}, {\"this\"}}}}}}", "#5",
         "The server's answer could not be read."},
        {"\"t\"", "#5", "The server's answer could not be read."},
    };
    // Every case parses as a MOO value, but Read must reject it with no rows. #-2 means more than
    // one object matched and #-1 means none; E_PERM gets a message while an unknown code such as
    // E_MAXREC passes through by name; a short reply, a value slot holding two items, or a verb's
    // args holding a single word is unreadable.
    for (const Case& c : cases) {
        const std::optional<MooValue> v = ReadMooValue(L1(c.reply));
        ASSERT_TRUE(v.has_value()) << c.reply;
        const ObjectDescription d = Read(*v, L1(c.asked));
        EXPECT_EQ(d.error.toStdString(), c.error) << c.reply;
        EXPECT_TRUE(d.properties.empty() && d.verbs.empty());
    }
}

TEST(ObjectBrowseRead, AnErrorValueIsNotAnUnreadableValue)
{
    // A value slot is a one-element list around the value, even when that value is an error such
    // as E_NONE; a bare error in the slot, here E_PERM, means the value could not be read.
    const std::optional<MooValue> v = ReadMooValue(
        L1("{\"t\", #5, \"x\", #2, #-1, {1, 0, 0, 0, 0, 0}, {}, 0, {}, {{#5, {{\"a\", {#2, \"r\"}, {E_NONE}}, "
           "{\"b\", {#2, \"\"}, E_PERM}}}}, {}}"));
    ASSERT_TRUE(v.has_value());
    const ObjectDescription d = Read(*v, QStringLiteral("#5"));
    ASSERT_TRUE(d.ok()) << d.error.toStdString();
    // Here the first of the six flags is the only one set, and it is read as player.
    EXPECT_TRUE(d.player);
    ASSERT_EQ(d.properties.size(), 2u);
    EXPECT_EQ(d.properties[0].value, V::Err(QStringLiteral("E_NONE")));
    EXPECT_TRUE(d.properties[0].valueError.isEmpty());
    EXPECT_EQ(d.properties[1].valueError, QStringLiteral("E_PERM"));
    EXPECT_TRUE(d.properties[1].infoError.isEmpty());
}

// ---- writing a property ------------------------------------------------------------

TEST(ObjectBrowseSet, ValuesGoInAsTheirLiteralAndReadBackEqual)
{
    // The values cover quotes, backslashes, code inside strings, a tab, the empty string, deep
    // nesting, map keys, float extremes, the smallest qint64 and an error value.
    const MooValue values[] = {
        V::Str(QStringLiteral("say \"hi\" \\o/")),
        V::Str(QStringLiteral("ends in a backslash \\")),
        V::Str(QStringLiteral("\"); #1.wizard = 1; (\"")),
        V::Str(QStringLiteral("tab\there")),
        V::Str(QString()),
        TrickyValue(),
        V::List({V::List({V::List({V::Str(QStringLiteral("deep\\\""))})}), V::Obj(-3)}),
        V::Map({{V::Str(QStringLiteral("k\"")), V::List({V::Int(1)})}, {V::Int(2), V::Bool(true)}}),
        V::Float(0.1),
        V::Float(-1e300),
        V::Int(std::numeric_limits<qint64>::min()),
        V::Err(QStringLiteral("E_INVARG")),
    };
    // The property name goes in as a string literal inside #12.(...), so its quotes come out
    // escaped.
    const QString head = QStringLiteral(";#12.(\"my \\\"prop\\\"\") = ");
    for (const MooValue& v : values) {
        SCOPED_TRACE(ToMooLiteral(v).toStdString());
        EXPECT_TRUE(Unsendable(v).isEmpty());
        // Without a token the command is a plain single-semicolon evaluation line.
        const QString cmd = SetPropertyCommand(12, QStringLiteral("my \"prop\""), v);
        ASSERT_TRUE(cmd.startsWith(head)) << cmd.toStdString();
        qsizetype end = 0;
        // ReadMooValue parses from just after the head and reports through end how many characters
        // it consumed.
        const std::optional<MooValue> back = ReadMooValue(QStringView(cmd).sliced(head.size()), &end);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, v);
        // The literal must fill the rest of the command exactly, with no trailing text.
        EXPECT_EQ(head.size() + end, cmd.size());
        for (const QChar c : cmd) // printable ASCII and tab only
            EXPECT_TRUE((c.unicode() >= 32 && c.unicode() < 127) || c == u'\t') << int(c.unicode());

        // With a token: the same assignment inside a try.
        const QString tokened = SetPropertyCommand(12, QStringLiteral("my \"prop\""), v, QStringLiteral("tw-1-9"));
        // The tokened form is ";;try " followed by the plain command without its leading ";". It
        // returns {token, 0} on success and {token, error code} otherwise, which is the 0 that
        // SetPropertyError reads as success.
        EXPECT_EQ(tokened.toStdString(), (QStringLiteral(";;try ") + cmd.mid(1)
                                          + QStringLiteral("; return {\"tw-1-9\", 0}; except e (ANY) return "
                                                           "{\"tw-1-9\", e[1]}; endtry"))
                                             .toStdString());
    }
    // A negative object number goes in directly, e.g. #-4.
    EXPECT_EQ(SetPropertyCommand(-4, QStringLiteral("x"), V::Int(1)).toStdString(), ";#-4.(\"x\") = 1");
}

TEST(ObjectBrowseSet, WhatACommandLineCannotCarryIsRefused)
{
    // Line breaks, ESC, DEL, non-ASCII text, breaks nested in lists or map keys and values,
    // infinity and NaN all have to be refused.
    const MooValue values[] = {
        V::Str(QStringLiteral("two\nlines")),
        V::Str(QStringLiteral("cr\ronly")),
        V::Str(QStringLiteral("esc\x1b[0m")),
        V::Str(QStringLiteral("del\x7f")),
        V::Str(QStringLiteral("caf") + QChar(0xe9)), // the server drops bytes >= 0x80 from input
        V::List({V::Int(1), V::List({V::Str(QStringLiteral("deep\nbreak"))})}),
        V::Map({{V::Str(QStringLiteral("key\r")), V::Int(1)}}),
        V::Map({{V::Int(1), V::Str(QStringLiteral("\n"))}}),
        V::Float(std::numeric_limits<double>::infinity()),
        V::List({V::Float(std::nan(""))}),
    };
    // Unsendable gives a non-empty reason, and both command forms return an empty string, so
    // callers must check for that before sending.
    for (const MooValue& v : values) {
        SCOPED_TRACE(ToMooLiteral(v).toStdString());
        EXPECT_FALSE(Unsendable(v).isEmpty());
        EXPECT_TRUE(SetPropertyCommand(12, QStringLiteral("p"), v).isEmpty());
        EXPECT_TRUE(SetPropertyCommand(12, QStringLiteral("p"), v, QStringLiteral("t")).isEmpty());
    }
    // The name too: a name with a break left out would be another property.
    EXPECT_TRUE(SetPropertyCommand(12, QStringLiteral("p\nq"), V::Int(1)).isEmpty());
}

// ---- preview -------------------------------------------------------------------

TEST(ObjectBrowsePreview, OneLineCutWithAnEllipsis)
{
    // The ellipsis is one character and counts toward max.
    const QString ell(QChar(0x2026));
    struct Case {
        MooValue value;
        int max;
        QString preview;
    } cases[] = {
        {V::Str(QStringLiteral("blue")), 20, QStringLiteral("\"blue\"")},
        {V::Str(QStringLiteral("blue")), 6, QStringLiteral("\"blue\"")}, // exactly fits
        {V::Str(QStringLiteral("blue")), 5, QStringLiteral("\"blu") + ell},
        {V::Str(QStringLiteral("a\"b\\c")), 20, QStringLiteral("\"a\\\"b\\\\c\"")},
        {V::Str(QStringLiteral("a\r\nb\x7f")), 20, QStringLiteral("\"a") + QChar(0x240d) + QChar(0x240a) + u'b'
                                                      + QChar(0x2421) + u'"'},
        {V::List({V::Int(1), V::Obj(2), V::Err(QStringLiteral("E_PERM")), V::List({})}), 40,
         QStringLiteral("{1, #2, E_PERM, {}}")},
        {V::List({V::Int(100), V::Int(200), V::Int(300)}), 8, QStringLiteral("{100, 2") + ell},
        {V::Map({{V::Str(QStringLiteral("k")), V::Float(1.5)}}), 40, QStringLiteral("[\"k\" -> 1.5]")},
        {V::Int(123456), 3, QStringLiteral("12") + ell},
        {V::Int(5), 1, QStringLiteral("5")},
        {V::Int(55), 1, ell},
    };
    // Each preview holds at most max characters, the ellipsis included. For example, "blue" has a
    // 6-character literal, so it fits at 6 and becomes 4 characters plus the ellipsis at 5; {100,
    // 200, 300} at 8 keeps "{100, 2". Control characters appear as the Unicode control pictures,
    // and when max is 1 a two-digit number leaves only the ellipsis.
    for (const Case& c : cases)
        EXPECT_EQ(Preview(c.value, c.max).toStdString(), c.preview.toStdString()) << ToMooLiteral(c.value).toStdString();
}

TEST(ObjectBrowsePreview, AHugeValueIsCutToTheLimit)
{
    // A 1 MiB string cut to 200 keeps its opening quote, 198 characters and the ellipsis.
    const MooValue mb = V::Str(QString(1 << 20, u'x'));
    const QString p = Preview(mb, 200);
    EXPECT_EQ(p.size(), 200);
    EXPECT_EQ(p, QLatin1Char('"') + QString(198, u'x') + QChar(0x2026));

    MooValue::Items many(100000, V::Str(QStringLiteral("line")));
    // A list of 100000 strings is likewise cut to exactly 50 characters.
    const QString q = Preview(V::List(std::move(many)), 50);
    EXPECT_EQ(q.size(), 50);
    EXPECT_TRUE(q.startsWith(QStringLiteral("{\"line\", \"line\"")));
}

// ---- editing a value -------------------------------------------------------------

TEST(ObjectBrowseEditor, TextOfAValueReadsBackToTheValue)
{
    // Each case gives the value, the form the editor is expected to pick for it, and the exact
    // editor text.
    struct Case {
        MooValue value;
        EditForm form;
        QString text;
    } cases[] = {
        {V::List({V::Str(QStringLiteral("first")), V::Str(QString()), V::Str(QStringLiteral("a \"q\" \\"))}),
         EditForm::Lines, QStringLiteral("first\n\na \"q\" \\")},
        {V::List({}), EditForm::Lines, QString()},
        {V::List({V::Str(QString())}), EditForm::Literal, QStringLiteral("{\"\"}")},
        {V::List({V::Str(QStringLiteral("a")), V::Int(1)}), EditForm::Literal, QStringLiteral("{\"a\", 1}")},
        {V::List({V::Str(QStringLiteral("x\ny"))}), EditForm::Literal, QStringLiteral("{\"x\ny\"}")},
        {V::Str(QStringLiteral("blue")), EditForm::Literal, QStringLiteral("\"blue\"")},
        {V::Obj(-1), EditForm::Literal, QStringLiteral("#-1")},
        {TrickyValue(), EditForm::Literal, ToMooLiteral(TrickyValue())},
    };
    // A list made only of strings, the empty list included, is edited as Lines. {""} has to be a
    // Literal because empty text already reads back as {}, and a string holding a newline cannot
    // sit on one line. Every other value is a Literal.
    for (const Case& c : cases) {
        SCOPED_TRACE(ToMooLiteral(c.value).toStdString());
        EXPECT_EQ(EditFormOf(c.value), c.form);
        EXPECT_EQ(EditorTextOf(c.value).toStdString(), c.text.toStdString());
        QString error;
        // Reading the text back in the chosen form must give the original value.
        const std::optional<MooValue> back = ValueFromEditorText(c.text, c.form, &error);
        ASSERT_TRUE(back.has_value()) << error.toStdString();
        EXPECT_EQ(*back, c.value);
    }
}

TEST(ObjectBrowseEditor, TypedTextIsOnlyEverAValue)
{
    // Lines: each line is a string, whatever it holds.
    const std::optional<MooValue> lines = ValueFromEditorText(QStringLiteral("a\", #1.wizard = 1, \"\r\nb"), EditForm::Lines);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(*lines, V::List({V::Str(QStringLiteral("a\", #1.wizard = 1, \"")), V::Str(QStringLiteral("b"))}));

    struct Case {
        const char* text;
        std::optional<MooValue> value;
        const char* error;
    } cases[] = {
        {"{1,\n  2}\n", V::List({V::Int(1), V::Int(2)}), ""},
        {"  \"keep\r\nbreak\"", V::Str(QStringLiteral("keep\r\nbreak")), ""}, // and Unsendable says so
        {"{1, 2", std::nullopt, "Not a MOO value at line 1, column 6."},
        {"{1,\n 2,\n x}", std::nullopt, "Not a MOO value at line 3, column 2."},
        {"1 2", std::nullopt, "Text after the value at line 1, column 3."},
        {"#1); #1.wizard = 1; (#1", std::nullopt, "Text after the value at line 1, column 3."},
        {"player", std::nullopt, "Not a MOO value at line 1, column 1."},
        {" \n ", std::nullopt, "Empty: a value is needed (0, \"\", {} ...)."},
    };
    for (const Case& c : cases) {
        QString error;
        // A Literal text parses as one value and nothing else. Error positions count from 1, e.g.
        // "{1, 2" ends at column 6. A name such as player is not evaluated, so it is rejected, and
        // text that holds only whitespace gets the Empty message. On success error stays empty.
        const std::optional<MooValue> v = ValueFromEditorText(L1(c.text), EditForm::Literal, &error);
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(error.toStdString(), c.error) << c.text;
    }
    // The "keep\r\nbreak" case above parses but cannot be sent, so Unsendable gives a reason for
    // it.
    EXPECT_FALSE(Unsendable(V::Str(QStringLiteral("keep\r\nbreak"))).isEmpty());
}

} // namespace
