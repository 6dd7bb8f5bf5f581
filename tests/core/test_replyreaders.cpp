// The readers of the server's replies: "@verbs", "@list" (and the collector
// of its lines), the name query, compile verdicts and tracebacks.
#include "ReaderTestHelpers.h"
#include "CompileReply.h"
#include "FetchReply.h"
#include "NameReply.h"
#include "Traceback.h"
#include "VerbsReply.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using readertest::V;
using readertest::Std;
using readertest::Q;

// ---- @verbs ----------------------------------------------------------------

TEST(VerbsReply, Listings)
{
    // Each row gives the line, the object text between the parentheses, the names read from the
    // MOO list, and whether SafeToSend accepts the result. Quotes inside a name are unescaped, so
    // q\"uote becomes q"uote. Braces and commas inside quotes belong to the name. A tab or CR in
    // the object or a name, or trailing blanks kept in the object, makes the result unsafe.
    struct Case {
        const char* line;
        const char* object;
        V verbs;
        bool safe;
    } cases[] = {
        {";verbs(#151) => {\"widget\", \"gad*get\", \"a b\"}", "#151", {"widget", "gad*get", "a b"}, true},
        {";VERBS(#151) => {\"widget\"}", "#151", {"widget"}, true},
        {";verbs(#23) => {}", "#23", {}, true},
        {";verbs(#5) => {\"g*et t*ake\", \"d*rop th*row\", \"moveto\"}", "#5", {"g*et t*ake", "d*rop th*row", "moveto"},
         true},
        // blanks inside the parentheses: leading ones go, trailing ones stay
        {";verbs(  #5  ) => {\"a\"}", "#5  ", {"a"}, false},
        // names as the server writes them in a MOO value: escaped quotes and
        // backslashes, commas and braces inside a name, the name "*"
        {";verbs(#98) => {\"*\", \"q\\\"uote\", \"a b c\"}", "#98", {"*", "q\"uote", "a b c"}, true},
        {";verbs(#99) => {\"quote this none this\", \"x\\\\y\", \"k,l m\"}", "#99",
         {"quote this none this", "x\\y", "k,l m"}, true},
        {";verbs(#9) => {\"a}b\", \"{\", \"\\\", \\\"\"}", "#9", {"a}b", "{", "\", \""}, true},
        {";verbs(#9) => {\"\"}", "#9", {""}, true},
        // a tab is a character of the name
        {";verbs(#5) => {\"a\tb\"}", "#5", {"a\tb"}, false},
        // a crafted listing that would put a second command into a fetch
        {";verbs(#1\r;evil) => {\"a\"}", "#1\r;evil", {"a"}, false},
        {";verbs(#1) => {\"a\rb\"}", "#1", {"a\rb"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const VerbsReply r = ReadVerbsReply(QString::fromUtf8(c.line));
        // Every row here is a listing, even the unsafe ones; SafeToSend is the separate check that
        // decides whether the names may go into a later command.
        EXPECT_TRUE(r.isListing);
        EXPECT_EQ(r.object.toStdString(), c.object);
        EXPECT_EQ(Std(r.verbs), c.verbs);
        EXPECT_EQ(r.SafeToSend(), c.safe);
    }
    // Entries joins the object and each name with ":" and keeps the listing's order.
    EXPECT_EQ(Std(ReadVerbsReply(QStringLiteral(";verbs(#5) => {\"g*et t*ake\", \"moveto\"}")).Entries()),
              (V{"#5:g*et t*ake", "#5:moveto"}));
}

TEST(VerbsReply, OtherLinesAreNotListings)
{
    // A listing must start at the first column with ";verbs(" and have ") => ", then exactly one
    // complete list of strings with nothing after it. The last line is rejected outright rather
    // than only marked unsafe.
    for (const char* line : {"#99999 does not exist.", "I see no \"nosuchthing\" here.", "Usage:  @verbs <object>",
                             "", " ;verbs(#5) => {}", "verbs(#5) => {}", ";ver", ";verb",
                             // not a whole list of strings after "=>"
                             ";verbs(#5) => {\"a\", \"b\"", ";verbs(#5) => {\"\", \"x\", \"", ";verbs(#5) => {1}",
                             ";verbs(#5) => \"a\"", ";verbs(#5) => {\"a\"} x", ";verbs(#5) {\"a\"}",
                             // a crafted listing that would put code into the name query
                             ";verbs(#1; player:tell(\"x\"); #1) => {\"a\"}"}) {
        SCOPED_TRACE(line);
        const VerbsReply r = ReadVerbsReply(QString::fromUtf8(line));
        // A line that is not a listing leaves every field empty and is never safe.
        EXPECT_FALSE(r.isListing);
        EXPECT_TRUE(r.object.isEmpty());
        EXPECT_TRUE(r.verbs.isEmpty());
        EXPECT_FALSE(r.SafeToSend());
    }
}

// ---- name query ------------------------------------------------------------

TEST(NameReply, Lines)
{
    // A reply after "=> " with no opening quote is a Name with an empty name. The name ends at the
    // next quote even when that quote is escaped, or at the end of the line if there is none. "=>
    // 0" is a Pass but "=>0" is a Name, so the Pass check needs the blank. The finished marker
    // passes in any case and after a leading quote. A leading blank gives NotFound.
    struct Case {
        const char* line;
        NameReply::Kind kind;
        const char* name;
    } cases[] = {
        {"=> \"Generic Widget\"", NameReply::Kind::Name, "Generic Widget"},
        {"=> \"string utilities\"", NameReply::Kind::Name, "string utilities"},
        {"=> #-1", NameReply::Kind::Name, ""},                  // no quote: the empty name
        {"=> \"open", NameReply::Kind::Name, "open"},           // no second quote: to the end
        {"=> \"say \\\"hi\\\"\"", NameReply::Kind::Name, "say \\"}, // cut at the escaped quote
        {"=>\"x\"", NameReply::Kind::Name, "x"},
        {"***finished***", NameReply::Kind::Pass, ""},
        {"***FINISHED***", NameReply::Kind::Pass, ""},
        {"\"***Finished***", NameReply::Kind::Pass, ""},
        {"=> 0", NameReply::Kind::Pass, ""},
        {"=> 0.5", NameReply::Kind::Pass, ""},
        {"=>0", NameReply::Kind::Name, ""},
        {"#-1:Input to EVAL, line 3:  Invalid indirection", NameReply::Kind::NotFound, ""},
        {"", NameReply::Kind::NotFound, ""},
        {" => \"x\"", NameReply::Kind::NotFound, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const NameReply r = ReadNameReply(QString::fromUtf8(c.line));
        EXPECT_EQ(int(r.kind), int(c.kind));
        EXPECT_EQ(r.name.toStdString(), c.name);
    }
}

// Two queries in flight: each reply belongs to the object its query named.
TEST(NameQueries, RepliesInTheOrderOfTheQueries)
{
    // Queries are answered first in, first out, and Answered on an empty queue gives an empty
    // string. In this trace, asking #20 after one answer still leaves #5 next, so #20 comes last.
    NameQueries q;
    EXPECT_EQ(q.Answered().toStdString(), "");
    q.Asked(QStringLiteral("#151"));
    q.Asked(QStringLiteral("#5"));
    EXPECT_EQ(q.Pending(), 2);
    EXPECT_EQ(q.Answered().toStdString(), "#151");
    q.Asked(QStringLiteral("#20"));
    EXPECT_EQ(q.Answered().toStdString(), "#5");
    EXPECT_EQ(q.Answered().toStdString(), "#20");
    EXPECT_EQ(q.Pending(), 0);
    q.Asked(QStringLiteral("#1"));
    // Clear drops the queries still pending without answering them.
    q.Clear();
    EXPECT_EQ(q.Pending(), 0);
}

// ---- compile ---------------------------------------------------------------

TEST(CompileReply, Lines)
{
    // Only "Line " with a capital L and a blank starts an error line. The number is read from
    // leading digits with an optional minus and is 0 when there are none, as in "Line ?3" giving
    // 0. The message is everything after the first colon, blanks included, or empty if there is no
    // colon. A number too long for int comes out as 999999999 in the shown case. Verdicts must
    // match exactly, so a trailing blank gives Other.
    struct Case {
        const char* line;
        CompileLine::Kind kind;
        int n;
        const char* message;
    } cases[] = {
        {"Line 3:  syntax error", CompileLine::Kind::Error, 3, "  syntax error"},
        {"Line 2:  Unknown built-in function: frobnicate", CompileLine::Kind::Error, 2,
         "  Unknown built-in function: frobnicate"},
        {"Line 12:x", CompileLine::Kind::Error, 12, "x"},
        {"Line :  no number", CompileLine::Kind::Error, 0, "  no number"},
        {"Line ?3: odd", CompileLine::Kind::Error, 0, " odd"},
        {"Line 4 without colon", CompileLine::Kind::Error, 4, ""},
        {"Line -2: negative", CompileLine::Kind::Error, -2, " negative"},
        {"Line 99999999999: huge", CompileLine::Kind::Error, 999999999, " huge"},
        {"line 3:  syntax error", CompileLine::Kind::Other, 0, ""},
        {"Line3: no blank", CompileLine::Kind::Other, 0, ""},
        {"Verb programmed.", CompileLine::Kind::Programmed, 0, ""},
        {"Verb not programmed.", CompileLine::Kind::NotProgrammed, 0, ""},
        {"Verb programmed. ", CompileLine::Kind::Other, 0, ""},
        {"verb programmed.", CompileLine::Kind::Other, 0, ""},
        {"1 error(s).", CompileLine::Kind::Other, 0, ""},
        {"Now programming Widget:testverb(1).", CompileLine::Kind::Start, 0, ""},
        {"Now ignoring code for #97:extra.", CompileLine::Kind::Start, 0, ""},
        {"Verb code ignored.", CompileLine::Kind::Ignored, 0, ""},
        {"Permission denied", CompileLine::Kind::Other, 0, ""},
        {"That object does not have that verb definition.", CompileLine::Kind::Other, 0, ""},
        {"", CompileLine::Kind::Other, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const CompileLine r = ReadCompileLine(QString::fromUtf8(c.line));
        EXPECT_EQ(int(r.kind), int(c.kind));
        EXPECT_EQ(r.line, c.n);
        EXPECT_EQ(r.message.toStdString(), c.message);
    }
}

// ---- tracebacks ------------------------------------------------------------

TEST(Traceback, FirstLines)
{
    // The object runs up to the first colon, so "#1; player" is the object. The verb is the first
    // word, which gives "Input" and "r", and it ends at a blank or comma but not at a CR. Summary
    // drops "(this == ...)" and the message but keeps the line text as written, so "line x" stays
    // "line x" while lineNo is 0. The result is unsafe when the object is not "#" followed by a
    // number, or when the verb holds a CR.
    struct Case {
        const char* line;
        const char* object;
        const char* verb;
        int n;
        const char* message;
        const char* summary;
        bool safe;
    } cases[] = {
        {"#97:failer, line 3:  Range error", "#97", "failer", 3, "  Range error", "#97:failer, line 3", true},
        {"#12:foo (this == #40), line 3: Oops", "#12", "foo", 3, " Oops", "#12:foo, line 3", true},
        {"#-1:Input to EVAL, line 3:  Invalid indirection", "#-1", "Input", 3, "  Invalid indirection",
         "#-1:Input, line 3", true},
        {"#58:eval_cmd_string (this == #2), line 19", "#58", "eval_cmd_string", 19, "", "#58:eval_cmd_string, line 19",
         true},
        // the stack pane's third line, double-clicked
        {"#97:failer, line 3", "#97", "failer", 3, "", "#97:failer, line 3", true},
        {"#5:g*et, line x: odd", "#5", "g*et", 0, " odd", "#5:g*et, line x", true},
        // tracebacks name a verb by all its names
        {"#97:r s (this == #97), line 1:  Division by zero", "#97", "r", 1, "  Division by zero", "#97:r, line 1", true},
        {"#5, line 2: no verb", "#5", "", 2, " no verb", "#5:, line 2", true}, // incomplete, but harmless
        // crafted: a CR that would end the fetch command early, a name that is no object number
        {"#1:foo\r@quit, line 3: x", "#1", "foo\r@quit", 3, " x", "#1:foo\r@quit, line 3", false},
        {"#1; player:tell(1):foo, line 3: x", "#1; player", "tell(1):foo", 3, " x",
         "#1; player:tell(1):foo, line 3", false},
        {"#me:foo, line 3: x", "#me", "foo", 3, " x", "#me:foo, line 3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const QString line = QString::fromUtf8(c.line);
        ASSERT_TRUE(IsTracebackFirstLine(line));
        const TracebackLine t = ReadTracebackFirstLine(line);
        EXPECT_TRUE(t.matched);
        EXPECT_EQ(t.object.toStdString(), c.object);
        EXPECT_EQ(t.verb.toStdString(), c.verb);
        EXPECT_EQ(t.lineNo, c.n);
        EXPECT_EQ(t.message.toStdString(), c.message);
        EXPECT_EQ(t.Summary().toStdString(), c.summary);
        EXPECT_EQ(t.SafeToSend(), c.safe);
    }
    // A caller line, a leading blank, "Line" with a capital L, the end marker and the empty line
    // are none of them first lines.
    for (const char* l : {"... called from #97:caller, line 2", " #97:failer, line 3: x", "#97:failer, Line 3: x",
                          "(End of traceback)", ""}) {
        EXPECT_FALSE(IsTracebackFirstLine(QString::fromUtf8(l))) << l;
        EXPECT_FALSE(ReadTracebackFirstLine(QString::fromUtf8(l)).matched) << l;
    }
}

TEST(Traceback, CallerLines)
{
    struct Case {
        const char* line;
        bool parsed;
        const char* object;
        const char* verb;
        int n;
        bool safe;
    } cases[] = {
        {"... called from #97:caller, line 2", true, "#97", "caller", 2, true},
        {"  ... called from #7:bar (this == #40), line 12  ", true, "#7", "bar", 12, true},
        {"... called from #58:eval*-d (this == #2), line 13", true, "#58", "eval*-d", 13, true},
        {"... called from #-1:Input to EVAL, line 3", true, "#-1", "Input", 3, true},
        {"... called from built-in function eval()", false, "... called from built-in function eval()", "", 0,
         false},
        {"... called from #97:caller", true, "#97", "caller", 0, true},
        {"... called from #97:caller, line", true, "#97", "caller", 0, true},
        {"... called from #1:x\ry, line 2", true, "#1", "x\ry", 2, false},
        {"... called from #1 ;x:y, line 2", true, "#1 ;x", "y", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const QString line = QString::fromUtf8(c.line);
        ASSERT_TRUE(IsTracebackCallerLine(line));
        const TracebackLine t = ReadTracebackCallerLine(line);
        EXPECT_TRUE(t.matched);
        EXPECT_EQ(t.parsed, c.parsed);
        EXPECT_EQ(t.object.toStdString(), c.object);
        EXPECT_EQ(t.verb.toStdString(), c.verb);
        EXPECT_EQ(t.lineNo, c.n);
        EXPECT_EQ(t.SafeToSend(), c.safe);
    }
    // The prefix must be exactly "... called from ", so a line without dots, with two dots, or in
    // first-line form does not match.
    for (const char* l : {"called from #97:caller, line 2", ".. called from #1:a, line 1", "#97:failer, line 3: x"})
        EXPECT_FALSE(ReadTracebackCallerLine(QString::fromUtf8(l)).matched) << l;
}

TEST(Traceback, EndLine)
{
    // The end marker matches only exactly: the same case and no leading blank.
    EXPECT_TRUE(IsTracebackEnd(QStringLiteral("(End of traceback)")));
    EXPECT_FALSE(IsTracebackEnd(QStringLiteral("(end of traceback)")));
    EXPECT_FALSE(IsTracebackEnd(QStringLiteral(" (End of traceback)")));
}

} // namespace
