// Verb references and the safe forms of text read from the server.
#include "SafeForm.h"
#include "VerbReference.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RefCase {
    const char* value;
    const char* obj;
    const char* verb;
    bool ok;
};

// The reading of a reference, in every form the program meets: typed
// definitions, tab headers, "@list" verb lines, traceback references.
const RefCase kRefCases[] = {
    {"#151:widget", "#151", "widget", true},
    {"@program #151:widget", "#151", "widget", true},
    {"#151:widget this any any", "#151", "widget", true},
    {"#151:\"widget gadget\" this none this", "#151", "widget", true},
    {"#151:wid*get", "#151", "wid*get", true},          // a star stays: the name is the verb
    {"#151:*", "#151", "*", true},                      // the verb named "*"
    {"#151", "#151", "", false},
    {":widget", "", "widget", false},
    {"  @program #151:widget", "@program #151", "widget", true}, // the "@" step needs "@" first
    // further forms
    {"", "", "", false},
    {"@program", "", "", false},
    {"@program   #5:get  ", "#5", "get", true},
    {"#151 :widget", "#151 ", "widget", true},        // blanks before the colon stay in the object
    {"#151:  widget", "#151", "widget", true},        // blanks after it do not reach the verb
    {"#151:widget\tthis", "#151", "widget\tthis", true}, // only a blank ends the verb word
    {"#1:\"eject eject_nice eject_basic\"   this none this", "#1", "eject", true},
    {"#5:\"g*et t*ake\"   this none none", "#5", "g*et", true},
    {"#5:\"gi*ve ha*nd\"   this (at/to) any", "#5", "gi*ve", true},
    {"#1:\"\"", "#1", "", false},                    // empty quoted name
    {"#1:\"solo", "#1", "solo", true},               // no closing quote
    {"#58:eval_cmd_string (this == #2)", "#58", "eval_cmd_string", true},
    {"#58:eval*-d (this == #2)", "#58", "eval*-d", true},
    {"#-1:Input to EVAL", "#-1", "Input", true},
    {"#12::foo", "#12", ":foo", true},               // only the first colon separates
    {"@verb #151:wid*get this none this", "#151", "wid*get", true},
    {"$thing:widget", "$thing", "widget", true},
    // names the server can hold: a quoted word is read as the server's parser
    // reads it, a bare one as it stands (LambdaCore's dump writes names so)
    {"@program #98:\"q\\\"uote\"", "#98", "q\"uote", true},
    {"@program #98:q\"uote", "#98", "q\"uote", true},
    {"#99:\"x\\\\y\"", "#99", "x\\y", true},
    {"#99:x\\y", "#99", "x\\y", true},
    {"#98:\"a b c\"", "#98", "a", true},
    {"#99:\"k,l m\" this none this", "#99", "k,l", true},
    {"#97:*foo", "#97", "*foo", true},
    {"#98:\"q\\\"uote\" (2)", "#98", "q\"uote", true},
    {"#98:a:b", "#98", "a:b", true},
    {"#98:\"pu\"*sh", "#98", "pu*sh", true},          // the quote closes, the word goes on
};

TEST(ParseVerb, ReadsEveryFormOfTheTable)
{
    for (const RefCase& c : kRefCases) {
        SCOPED_TRACE(std::string("value [") + c.value + "]");
        QString obj = QStringLiteral("stale"), verb = QStringLiteral("stale");
        EXPECT_EQ(ParseVerbText(QString::fromUtf8(c.value), obj, verb), c.ok);
        EXPECT_EQ(obj.toStdString(), c.obj);
        EXPECT_EQ(verb.toStdString(), c.verb);
    }
}

// A verb line of "@list" is read without the "@" step: a line that begins
// with "@" keeps its first word in the object.
TEST(ReadVerbLine, HasNoCommandWordStep)
{
    struct Case {
        const char* line;
        const char* obj;
        const char* verb;
    } cases[] = {
        {"#59:dump_verbs   this none this", "#59", "dump_verbs"},
        {"#20:\"capitalize capitalise\"   this none this", "#20", "capitalize"},
        {"#98:q\"uote   this none this", "#98", "q\"uote"},
        {"#98:\"a b c\"   this none this", "#98", "a"},
        {"@program #151:widget", "@program #151", "widget"},
        {"That object does not define that verb.", "That object does not define that verb.", ""},
        {".", ".", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        QString obj, verb;
        ReadVerbLine(QString::fromUtf8(c.line), obj, verb);
        EXPECT_EQ(obj.toStdString(), c.obj);
        EXPECT_EQ(verb.toStdString(), c.verb);
    }
}

// A header the program writes reads back as the same object, name and place,
// whatever the name.
TEST(VerbReference, HeadersReadBackTheirVerb)
{
    const char* names[] = {"push", "pu*sh", "*", "**", "*foo", "q\"uote", "\"", "x\\y", "\\", "a:b", "(4)", "#4",
                           "k,l", "caf\u00e9", "x\"", "\"x", "(", "end."};
    for (const char* n : names) {
        for (int number : {0, 1, 12}) {
            SCOPED_TRACE(std::string(n) + " " + std::to_string(number));
            const QString name = QString::fromUtf8(n);
            const QString header = VerbReference::Header(QStringLiteral("#98"), name, number);
            VerbReference ref;
            ASSERT_TRUE(ReadVerbReference(header, ref)) << header.toStdString();
            EXPECT_EQ(ref.object.toStdString(), "#98");
            EXPECT_EQ(ref.verb.toStdString(), n);
            EXPECT_EQ(ref.number, number);
            QString obj, verb;
            EXPECT_TRUE(ParseVerbText(header, obj, verb));
            EXPECT_EQ(verb.toStdString(), n);
        }
    }
    EXPECT_EQ(VerbReference::Header(QStringLiteral("#98"), QStringLiteral("q\"uote"), 2).toStdString(),
              "@program #98:\"q\\\"uote\" (2)");
    EXPECT_EQ(VerbReference::Header(QStringLiteral("#97"), QStringLiteral("pu*sh")).toStdString(), "@program #97:pu*sh");
}

// What follows the verb: a place only on an "@program" line and only as "(N)".
TEST(VerbReference, PlaceAndRest)
{
    struct Case {
        const char* value;
        const char* word;
        const char* rest;
        int number;
    } cases[] = {
        {"@program #98:\"q\\\"uote\" (2)", "\"q\\\"uote\"", "(2)", 2},
        {"@program #98:a (12)  ", "a", "(12)", 12},
        {"@PROGRAM #98:a (3)", "a", "(3)", 3},
        {"@program #98:a (0)", "a", "(0)", 0},
        {"@program #98:a (-1)", "a", "(-1)", 0},
        {"@program #98:a (2x)", "a", "(2x)", 0},
        {"@program #98:a ( 2)", "a", "( 2)", 0},
        {"@program #98:a this none this", "a", "this none this", 0},
        {"@program #98:a (2) this", "a", "(2) this", 0},
        {"@verb #98:a (2)", "a", "(2)", 0},
        {"#98:a (2)", "a", "(2)", 0},
        {"#58:eval_cmd_string (this == #2)", "eval_cmd_string", "(this == #2)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        VerbReference ref;
        EXPECT_TRUE(ReadVerbReference(QString::fromUtf8(c.value), ref));
        EXPECT_EQ(ref.word.toStdString(), c.word);
        EXPECT_EQ(ref.rest.toStdString(), c.rest);
        EXPECT_EQ(ref.number, c.number);
    }
}

TEST(SafeForm, ObjectNumbers)
{
    struct Case {
        const char* text;
        bool number;
    } cases[] = {
        {"#0", true},       {"#151", true},  {"#-1", true},       {"#-", false},      {"#", false},
        {"", false},        {"151", false},  {"#1a", false},      {"# 1", false},     {"#1 ", false},
        {" #1", false},     {"#--1", false}, {"#+1", false},      {"$thing", false},  {"#1; player:tell(\"x\"", false},
        {"##1", false},     {"#1:x", false}, {"#99999999999999", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("[") + c.text + "]");
        EXPECT_EQ(SafeForm::IsObjectNumber(QString::fromUtf8(c.text)), c.number);
    }
    // digits of other scripts are not object digits
    EXPECT_FALSE(SafeForm::IsObjectNumber(QStringLiteral("#\u0661")));
}

TEST(SafeForm, ControlCharactersAndTheVerdict)
{
    for (char16_t u = 0; u < 32; ++u)
        EXPECT_TRUE(SafeForm::HasControlChar(QString(QChar(u)))) << int(u);
    EXPECT_TRUE(SafeForm::HasControlChar(QStringLiteral("abc\x7f")));
    EXPECT_FALSE(SafeForm::HasControlChar(QStringLiteral("get put*s \u00e9 ~")));
    EXPECT_FALSE(SafeForm::HasControlChar(QString()));

    EXPECT_TRUE(SafeForm::SafeToSend(u"#5", u"get"));
    EXPECT_FALSE(SafeForm::SafeToSend(u"#5", u"get\rsay hi"));
    EXPECT_FALSE(SafeForm::SafeToSend(u"#5\n", u"get"));
    EXPECT_FALSE(SafeForm::SafeToSend(u"me", u"get"));
}

} // namespace
