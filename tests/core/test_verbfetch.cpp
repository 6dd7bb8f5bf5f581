// The verb fetch: the evaluation it sends, how its reply line is known, and
// what tab or message each answer of the real server gives.
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "MooValue.h"
#include "ReaderTestHelpers.h"
#include "Transcript.h"
#include "VerbFetch.h"

#include <QRegularExpression>

namespace {

using readertest::Std;
using readertest::V;

// What the server reads as the object and the verb name: the text between
// "o = " and "; v = ", and the literal after "v = ".
struct CommandCase {
    const char* name;
    const char* obj;
    const char* verb;
    const char* objPart;  // as it stands in the command
    const char* verbPart;
};

class VerbFetchCommand : public ::testing::TestWithParam<CommandCase> {};

// Builds the fetch for each form with token tw-1-2. An object number goes in literally, any other
// object text goes in only as an escaped string inside a my_match_object call, and the verb always
// goes in as a string; an invalid object answers with the token and E_INVIND.
TEST_P(VerbFetchCommand, ObjectNumbersGoInAsTheyAreEverythingElseOnlyAsAStringLiteral)
{
    const CommandCase& c = GetParam();
    const QString cmd = VerbFetch::Command(QString::fromUtf8(c.obj), QString::fromUtf8(c.verb), QStringLiteral("tw-1-2"));
    EXPECT_TRUE(cmd.startsWith(QStringLiteral(";;try o = ") + QString::fromUtf8(c.objPart) + QStringLiteral("; v = ")
                               + QString::fromUtf8(c.verbPart) + QStringLiteral("; if (!valid(o)) return {\"tw-1-2\", E_INVIND};")))
        << cmd.toStdString();
    // One line, whatever was asked: the server would end the command at a line break.
    EXPECT_FALSE(cmd.contains(QLatin1Char('\n')));
    EXPECT_FALSE(cmd.contains(QLatin1Char('\r')));
    // The except clause tags every caught error with the same token, so even a failed fetch is
    // known as this fetch's reply.
    EXPECT_TRUE(cmd.endsWith(QStringLiteral("except e (ANY) return {\"tw-1-2\", e[1]}; endtry")));
}

// The code-carrying object text is not an object number, so it stays inside the string. In the
// last case each quote and backslash gains a backslash while the apostrophe stays as it is, so the
// verb a, backslash, quote, b becomes a literal with a backslash before both of those characters.
INSTANTIATE_TEST_SUITE_P(
    Forms, VerbFetchCommand,
    ::testing::Values(
        CommandCase{"number", "#97", "failer", "#97", "\"failer\""},
        CommandCase{"negative_number", "#-1", "x", "#-1", "\"x\""},
        CommandCase{"me", "me", "look", "player:my_match_object(\"me\")", "\"look\""},
        CommandCase{"corified", "$thing", "g", "player:my_match_object(\"$thing\")", "\"g\""},
        CommandCase{"code_in_the_object_stays_a_string", "#1); player:tell(1); (#1", "x",
                    "player:my_match_object(\"#1); player:tell(1); (#1\")", "\"x\""},
        CommandCase{"quotes_and_backslashes_escaped", "Bob's \"thing\"", "a\\\"b",
                    "player:my_match_object(\"Bob's \\\"thing\\\"\")", "\"a\\\\\\\"b\""}),
    [](const auto& p) { return std::string(p.param.name); });

// A line counts only when it starts with "=> {" and its first element is a complete string
// beginning with this session's prefix. Another prefix, a bare string, a reply quoted inside
// someone's speech, or a token cut off right after the prefix all give an empty token.
TEST(VerbFetch, ReplyLinesAreKnownByTheirTokenOnly)
{
    const QString prefix = QStringLiteral("tw-0a1b2c3d-");
    struct Case {
        const char* line;
        const char* token;
    } cases[] = {
        {"=> {\"tw-0a1b2c3d-7\", #97, {#2, \"rxd\", \"x\"}, {}}", "tw-0a1b2c3d-7"},
        {"=> {\"tw-0a1b2c3d-12\", E_VERBNF}", "tw-0a1b2c3d-12"},
        {"=> {\"tw-ffffffff-7\", E_VERBNF}", ""}, // another session's
        {"=> {\"other\", 1}", ""},
        {"=> \"tw-0a1b2c3d-7\"", ""},
        {"Joe says, \"=> {\"tw-0a1b2c3d-7\"\"", ""},
        {"=> {\"tw-0a1b2c3d-", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VerbFetch::TokenOf(QString::fromUtf8(c.line), prefix).toStdString(), c.token) << c.line;
}

// Replies recorded on the real server (LambdaMOO with LambdaCore).
struct ReadCase {
    const char* name;
    const char* reply;   // after "=> "
    const char* obj;     // as asked for
    FetchReply::Kind kind;
    // The expected tab: the header line, the code lines and a closing "."; empty when no tab
    // opens.
    V lines;
    const char* message; // when no tab opens
};

class VerbFetchRead : public ::testing::TestWithParam<ReadCase> {};

// Each reply is first parsed as a MOO value, so every row must be valid syntax. Kinds are compared
// as ints, a Verb reply must pass SafeToSend, and the message is checked only when no tab opens.
TEST_P(VerbFetchRead, AnswersBecomeATabOrAMessage)
{
    const ReadCase& c = GetParam();
    const std::optional<MooValue> v = ReadMooValue(QString::fromUtf8(c.reply));
    ASSERT_TRUE(v.has_value());
    const FetchReply r = VerbFetch::Read(*v, QString::fromUtf8(c.obj));
    EXPECT_EQ(int(r.kind), int(c.kind));
    EXPECT_EQ(Std(r.lines), c.lines);
    if (r.kind == FetchReply::Kind::Verb)
        EXPECT_TRUE(r.SafeToSend());
    else
        EXPECT_EQ(r.NotFoundMessage().toStdString(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Server, VerbFetchRead,
    ::testing::Values(
        ReadCase{"own_verb_escapes_read_back",
                 "{\"t\", #97, {#2, \"rxd\", \"failer\"}, {\"x = {1, 2};\", \"y = \\\"a\\\\\\\\b\\\\\\\"c\\\";\", \"return x[5];\"}}",
                 "#97", FetchReply::Kind::Verb,
                 {"@program #97:failer", "x = {1, 2};", "y = \"a\\\\b\\\"c\";", "return x[5];", "."}, ""},
        ReadCase{"inherited_verb_names_its_definer", "{\"t\", #1, {#2, \"rxd\", \"look_self\"}, {\"return 1;\"}}", "#97",
                 FetchReply::Kind::Verb, {"@program #1:look_self", "return 1;", "."}, ""},
        ReadCase{"first_name_with_its_star", "{\"t\", #5, {#2, \"rxd\", \"g*et t*ake\"}, {}}", "$thing",
                 FetchReply::Kind::Verb, {"@program #5:g*et", "."}, ""},
        ReadCase{"placed", "{\"t\", #5, 1, {#2, \"rxd\", \"g*et t*ake\"}, {}, {\"g*et t*ake\", \"moveto\"}}",
                 "$thing", FetchReply::Kind::Verb, {"@program #5:g*et", "."}, ""},
        ReadCase{"place_not_a_number", "{\"t\", #5, \"1\", {#2, \"rxd\", \"g\"}, {}, {\"g\"}}", "#5",
                 FetchReply::Kind::Refused, {}, "Verb not found.\r\nThe server's answer could not be read."},
        ReadCase{"names_not_a_list", "{\"t\", #5, 1, {#2, \"rxd\", \"g\"}, {}, E_PERM}", "#5",
                 FetchReply::Kind::Refused, {}, "Verb not found.\r\nThe server's answer could not be read."},
        ReadCase{"not_defined", "{\"t\", E_VERBNF}", "#97", FetchReply::Kind::NotDefined, {}, "Verb not found."},
        ReadCase{"no_such_object", "{\"t\", E_INVIND}", "#99999", FetchReply::Kind::Refused, {},
                 "Verb not found.\r\n#99999 does not exist."},
        ReadCase{"no_match", "{\"t\", E_INVIND}", "nothing", FetchReply::Kind::Refused, {},
                 "Verb not found.\r\nI see no \"nothing\" here."},
        ReadCase{"unreadable_code", "{\"t\", #97, {#2, \"x\", \"secret\"}, E_PERM}", "#97", FetchReply::Kind::Refused, {},
                 "Verb not found.\r\nPermission denied"},
        ReadCase{"caught_error", "{\"t\", E_TYPE}", "#97", FetchReply::Kind::Refused, {}, "Verb not found.\r\nE_TYPE"},
        ReadCase{"malformed", "{\"t\", \"x\", 3}", "#97", FetchReply::Kind::Refused, {},
                 "Verb not found.\r\nThe server's answer could not be read."}),
    [](const auto& p) { return std::string(p.param.name); });

// The evaluation is the one the real servers answered in the transcripts.
TEST(VerbFetch, CommandIsTheOneTheServersAnswered)
{
    // Group 1 is the object as sent, group 2 its quoted name in the match form (empty for a
    // number), group 3 the verb literal, and group 4 the token returned with E_VERBNF.
    static const QRegularExpression ask(
        QStringLiteral(R"re(^;;try o = (#-?\d+|player:my_match_object\(("(?:[^"\\]|\\.)*")\)); v = ("(?:[^"\\]|\\.)*"); .*return \{("[^"]*"), E_VERBNF\})re"));
    int checked = 0;
    for (const char* name : {"c4_fetch_eval", "v4_verbnames_fetch", "toast/v4_verbnames_fetch"}) {
        // Each .sent fixture is read as Latin-1 lines split on LF.
        for (const QByteArray& sent : transcript::ReadFile(FixturePath(QString::fromLatin1(name) + QStringLiteral(".sent"))).split('\n')) {
            const QString line = QString::fromLatin1(sent);
            const QRegularExpressionMatch m = ask.match(line);
            // Lines that are not fetches are skipped, and every fetch line must match the pattern.
            if (!line.startsWith(QLatin1String(";;try")))
                continue;
            ASSERT_TRUE(m.hasMatch()) << line.toStdString();
            // A name form is unquoted through the MOO reader; a number is taken as it stands.
            const QString obj = m.captured(2).isEmpty() ? m.captured(1) : ReadMooValue(m.captured(2))->AsStr();
            const QString verb = ReadMooValue(m.captured(3))->AsStr();
            const QString token = ReadMooValue(m.captured(4))->AsStr();
            // Rebuilding from the parsed parts must give the sent line exactly, escapes included.
            EXPECT_EQ(VerbFetch::Command(obj, verb, token).toStdString(), line.toStdString());
            ++checked;
        }
    }
    // The total over the three transcripts is pinned, so a transcript that lost or gained fetch
    // lines fails here instead of passing with fewer checks.
    EXPECT_EQ(checked, 11 + 19 + 19);
}

// The answers of the real servers to fetches of verbs with unusual names: each
// opens as itself, under a header that "@program" reaches it by (or by its
// place, where an earlier verb answers to all its names), and goes into the
// verb list under all its names.
TEST(VerbFetch, UnusualNamesOpenAsThemselves)
{
    struct Case {
        int token;
        const char* header;
        const char* caption;
        const char* entry;
    } cases[] = {
        {1, "@program #97:pu*sh", "#97:pu*sh", "#97:pu*sh"},
        {2, "@program #97:pu*sh", "#97:pu*sh", "#97:pu*sh"},
        {3, "@program #97:pu*sh", "#97:pu*sh", "#97:pu*sh"},
        {4, "@program #97:p*ut", "#97:p*ut", "#97:p*ut"},
        {5, "@program #97:*foo", "#97:*foo", "#97:*foo"},
        {6, "@program #97:*foo", "#97:*foo", "#97:*foo"},
        {7, "@program #97:r", "#97:r", "#97:r s"},
        {8, "@program #97:r", "#97:r", "#97:r s"},
        {9, "@program #98:*", "#98:\"*\"", "#98:*"}, // a caption's last "*" marks unsaved edits
        {10, "@program #98:\"q\\\"uote\" (2)", "#98:q\"uote", "#98:q\"uote"},
        {11, "@program #98:\"q\\\"uote\" (2)", "#98:q\"uote", "#98:q\"uote"},
        {12, "@program #98:a (3)", "#98:a", "#98:a b c"},
        {13, "@program #98:a (3)", "#98:a", "#98:a b c"},
        {14, "@program #98:*", "#98:\"*\"", "#98:*"},
        {15, "@program #99:\"x\\\\y\"", "#99:x\\y", "#99:x\\y"},
        {16, "@program #99:k,l", "#99:k,l", "#99:k,l m"},
        {17, "@program #99:quote", "#99:quote", "#99:quote this none this"},
        {18, "@program #5:g*et", "#5:g*et", "#5:g*et t*ake"},
        {19, "@program #1:look_self", "#1:look_self", "#1:look_self"},
    };
    for (const char* dir : {"", "toast/"}) {
        QHash<int, FetchReply> replies;
        for (const QString& line : transcript::Lines(QString::fromLatin1(dir) + QStringLiteral("v4_verbnames_fetch"))) {
            const QString token = VerbFetch::TokenOf(line, u"tw-0000abcd-");
            if (!token.isEmpty())
                replies.insert(token.section(QLatin1Char('-'), -1).toInt(), VerbFetch::Read(*ReadEvalReply(line), QString()));
        }
        // QHash insert replaces an equal key, so 19 means 19 distinct tokens, one for each case
        // below.
        ASSERT_EQ(replies.size(), 19) << dir;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(dir) + "tw-0000abcd-" + std::to_string(c.token));
            // operator[] gives a default-constructed FetchReply for a token that never answered.
            const FetchReply& r = replies[c.token];
            ASSERT_EQ(int(r.kind), int(FetchReply::Kind::Verb));
            EXPECT_EQ(r.lines.first().toStdString(), c.header);
            EXPECT_EQ(r.Header().toStdString(), c.header);
            EXPECT_EQ(r.Caption().toStdString(), c.caption);
            EXPECT_EQ(r.Reference().toStdString(), c.entry);
            EXPECT_TRUE(r.SafeToSend());
            // the tab's header, checked against the very copy it came from, programs it
            EXPECT_EQ(r.UploadRefusal(r.Header()).toStdString(), "");
        }
    }
}

// Before an upload the server's copy is fetched by the tab's header; the
// header must program that very verb.
TEST(FetchReply, UploadRefusal)
{
    // #98 with pu*sh, p*ut, *, q"uote: the copy of q"uote (place 4), as fetched
    auto copy = [](int place, const char* names) {
        // A Verb reply for #98 whose verbs, in place order from 1, are pu*sh, p*ut, * and q"uote.
        // The verb is the first space-separated name, and place 0 leaves the copy unplaced.
        FetchReply r;
        r.kind = FetchReply::Kind::Verb;
        r.object = QStringLiteral("#98");
        r.names = QString::fromUtf8(names);
        r.verb = r.names.section(QLatin1Char(' '), 0, 0);
        r.index = place;
        for (const char* n : {"pu*sh", "p*ut", "*", "q\"uote"})
            r.verbs << QString::fromUtf8(n);
        return r;
    };
    // A header is refused when its place differs from the copy's, when it names another object, or
    // when its name would reach an earlier verb first. "p" is too short for pu*sh but abbreviates
    // p*ut at place 2, and q"uote without a place is answered first by * at place 3. Arguments
    // after the name, a matching place, or a typed name like $thing pass.
    struct Case {
        const char* what;
        int place;
        const char* names;
        const char* header;
        const char* refusal;
    } cases[] = {
        {"its place", 4, "q\"uote", "@program #98:\"q\\\"uote\" (4)", ""},
        {"a moved place", 4, "q\"uote", "@program #98:\"q\\\"uote\" (3)",
         "Line 0 programs verb 3 of #98, but #98:\"q\\\"uote\" is now its verb 4."},
        {"a name the star answers to first", 4, "q\"uote", "@program #98:\"q\\\"uote\"",
         "\"@program #98:\"q\\\"uote\"\" would program #98:* (its verb 3), not #98:\"q\\\"uote\" (its verb 4)."},
        {"a name before the star", 1, "pu*sh", "@program #98:pu*sh", ""},
        {"an abbreviation of another verb", 1, "pu*sh", "@program #98:p", "\"@program #98:p\" would program #98:p*ut (its verb 2), not #98:pu*sh (its verb 1)."},
        {"another object", 4, "q\"uote", "@program #97:\"q\\\"uote\" (4)", "Line 0 names #97, but #98:\"q\\\"uote\" is defined on #98."},
        {"arguments pick the verb", 4, "q\"uote", "@program #98:\"q\\\"uote\" this none this", ""},
        {"a name typed", 3, "*", "@program $thing:*", ""},
        {"no header", 4, "q\"uote", "x = 1;", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(copy(c.place, c.names).UploadRefusal(QString::fromUtf8(c.header)).toStdString(), c.refusal);
    }
    // nothing to tell without the place, without the names, or without a verb
    FetchReply unplaced = copy(0, "q\"uote");
    EXPECT_EQ(unplaced.UploadRefusal(QStringLiteral("@program #98:x (9)")).toStdString(), "");
    FetchReply unlisted = copy(4, "q\"uote");
    unlisted.verbs.clear();
    EXPECT_EQ(unlisted.UploadRefusal(QStringLiteral("@program #98:\"q\\\"uote\"")).toStdString(), "");
    FetchReply none;
    none.kind = FetchReply::Kind::NotDefined;
    EXPECT_EQ(none.UploadRefusal(QStringLiteral("@program #98:x")).toStdString(), "");
}

} // namespace
