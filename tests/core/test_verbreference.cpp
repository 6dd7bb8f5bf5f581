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
    {"#151:wid*get", "#151", "wid", true},
    {"#151:*", "#151", "", false},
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
    {"#5:\"g*et t*ake\"   this none none", "#5", "g", true},
    {"#5:\"gi*ve ha*nd\"   this (at/to) any", "#5", "gi", true},
    {"#1:\"\"", "#1", "", false},                    // empty quoted name
    {"#1:\"solo", "#1", "solo", true},               // no closing quote
    {"#58:eval_cmd_string (this == #2)", "#58", "eval_cmd_string", true},
    {"#58:eval*-d (this == #2)", "#58", "eval", true},
    {"#-1:Input to EVAL", "#-1", "Input", true},
    {"#12::foo", "#12", ":foo", true},               // only the first colon separates
    {"@verb #151:wid*get this none this", "#151", "wid", true},
    {"$thing:widget", "$thing", "widget", true},
};

TEST(ParseVerb, ReadsEveryFormOfTheTable)
{
    for (const RefCase& c : kRefCases) {
        SCOPED_TRACE(std::string("value [") + c.value + "]");
        QString obj = QStringLiteral("stale"), verb = QStringLiteral("stale");
        EXPECT_EQ(parseVerb(QString::fromUtf8(c.value), obj, verb), c.ok);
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
