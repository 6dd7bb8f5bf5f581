// The verb fetch: the evaluation it sends, how its reply line is known, and
// what tab or message each answer of the real server gives.
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "MooValue.h"
#include "ReaderTestHelpers.h"
#include "VerbFetch.h"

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
    EXPECT_TRUE(cmd.endsWith(QStringLiteral("except e (ANY) return {\"tw-1-2\", e[1]}; endtry")));
}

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
    V lines;
    const char* message; // when no tab opens
};

class VerbFetchRead : public ::testing::TestWithParam<ReadCase> {};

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
        ReadCase{"first_name_cut_before_the_star", "{\"t\", #5, {#2, \"rxd\", \"g*et t*ake\"}, {}}", "$thing",
                 FetchReply::Kind::Verb, {"@program #5:g", "."}, ""},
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

} // namespace
