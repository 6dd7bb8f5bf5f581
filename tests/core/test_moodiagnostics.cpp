// DiagnoseMoo: each kind of problem with the smallest verb that shows it, its
// severity (an error only where the server refuses the code) and its place.
#include <gtest/gtest.h>

#include "MooBuiltins.h"
#include "MooDiagnostics.h"
#include "MooObjects.h"
#include "QStringPrint.h"

namespace {

// Short names for the two dialects keep each Case on one line. The dialect alone decides which
// built-ins exist, as the two chr cases show.
constexpr MooDialect lambda = MooDialect::LambdaMoo;
constexpr MooDialect toast = MooDialect::ToastStunt;

QString kindName(MooProblemKind k)
{
    // The table is indexed by the enumerator's integer value, so the names must stay in
    // MooProblemKind's declaration order. The table has 17 entries, so it holds only for kinds
    // whose value is 0 through 16.
    static const char* const names[] = {
        "Syntax", "MissingSemicolon", "UnclosedBlock", "UnclosedDelimiter", "InvalidName", "InvalidToken",
        "Compile", "UnknownBuiltin", "TooDeep", "DroppedCharacter", "ArgumentCount", "ArgumentType",
        "MaybeUnassigned", "NeverRead", "Unreachable", "UnknownVerb", "UnknownProperty",
    };
    return QString::fromLatin1(names[int(k)]);
}

// A small world: #0 the system object ($thing is #5), #1 the root, #5 a thing
// with verbs and a property, #7 its child whose verbs could not be listed, #9
// an object whose parent is not known.
MooObjectKnowledge world()
{
    MooObjectKnowledge w;
    // The system object's own verb and property lists name only do_login_command and thing. So
    // $nothing draws UnknownProperty, while $thing resolves.
    MooKnownObject system{0, QStringLiteral("System Object"), 1, true, {{QStringLiteral("do_login_command"), QStringLiteral("rxd"), QStringLiteral("this none this")}}, true, {QStringLiteral("thing")}, true, {}};
    // This gives $thing the value #5, so "$thing:get()" is checked against #5's verbs and passes
    // through the name g*et, while "$thing:nosuch()" is flagged.
    system.objectValues.insert(QStringLiteral("thing"), 5);
    w.Add(system);
    w.Add(MooKnownObject{1, QStringLiteral("Root Class"), -1, true,
                         {{QStringLiteral("initialize"), QStringLiteral("rxd"), QStringLiteral("this none this")}},
                         true, {QStringLiteral("description")}, true, {}});
    // #5 names its first verb "g*et t*ake", so "ge" and "take" are found on it and on #7 below it.
    // hidden_helper carries rd without x, and the case for #5:hidden_helper expects UnknownVerb,
    // so a verb that is not executable counts as absent.
    w.Add(MooKnownObject{5, QStringLiteral("generic thing"), 1, true,
                         {{QStringLiteral("g*et t*ake"), QStringLiteral("rxd"), QStringLiteral("this none none")},
                          {QStringLiteral("hidden_helper"), QStringLiteral("rd"), QStringLiteral("this none this")}},
                         true, {QStringLiteral("drop_failed_msg")}, true, {}});
    // #7 gives 5 as its parent and only color as its own property. The false after its empty verb
    // list is what makes the case "return #7:anything()" expect nothing.
    w.Add(MooKnownObject{7, QStringLiteral("widget"), 5, true, {}, false, {QStringLiteral("color")}, true, {}});
    // #9 and #1 both give -1 as parent and differ in the flag that follows. Calls and properties
    // on #9 are never flagged, while this.description on #7 is found through #5 and #1.
    w.Add(MooKnownObject{9, QStringLiteral("stray"), -1, false, {}, true, {}, true, {}});
    return w;
}

// This is one parameterised case: the verb text, split into lines at each newline, the dialect,
// the object bound to this, and the expected problems in the order DiagnoseMoo returns them. Lines
// and columns count from 0, and the end column is one past the last character, so the ")" in
// "return );" gives 0:7-0:8.
struct Case {
    const char* name;
    const char* code;
    MooDialect dialect;
    // With -1, a call or property on this is never flagged, as the last case shows. 5 and 7 are
    // objects of world().
    qint64 thisObject; // -1: not known
    // Each problem: "Severity Kind line:column-line:column".
    std::vector<const char*> expected;
};

// This lets gtest print a failing parameter by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const Case& c)
{
    return os << c.name;
}

class DiagnosticsTest : public ::testing::TestWithParam<Case> {};

TEST_P(DiagnosticsTest, FindsWhatTheVerbShows)
{
    const Case& c = GetParam();
    const MooObjectKnowledge objects = world();
    MooCheckContext context;
    // The context holds only a pointer, so the knowledge must outlive the DiagnoseMoo call, which
    // this local does.
    context.objects = &objects;
    context.thisObject = c.thisObject;
    QStringList found;
    // Each problem becomes "E" or "W", its kind name and its range, so one string compares
    // severity, kind and place together. QStringList equality is ordered, so the order of problems
    // counts as well.
    for (const MooProblem& p : DiagnoseMoo(QString::fromUtf8(c.code).split(u'\n'), c.dialect, context))
        found << QStringLiteral("%1 %2 %3:%4-%5:%6")
                     .arg(p.severity == MooSeverity::Error ? QStringLiteral("E") : QStringLiteral("W"),
                          kindName(p.kind))
                     .arg(p.range.line)
                     .arg(p.range.column)
                     .arg(p.range.endLine)
                     .arg(p.range.endColumn);
    QStringList expected;
    for (const char* e : c.expected)
        expected << QString::fromUtf8(e);
    EXPECT_EQ(found, expected);
}

// Each range marks what the problem rests on. A missing semicolon sits at the line's last token
// ("player:tell(1)" ends at column 13), and an unclosed block at its opening keyword. An argument
// count covers the whole call ("length()" spans 7 to 15), and an argument type covers the one
// argument. A maybe-unassigned variable is marked at its first doubtful read only ("y = y + y"
// gives 0:4-0:5 once). Never-read marks the assignment's target, and unreachable code runs from
// the first dead statement to the end of the last (1:0-2:15).
INSTANTIATE_TEST_SUITE_P(
    SmallestVerbs, DiagnosticsTest,
    ::testing::Values(
        // What the server refuses.
        Case{"a syntax error", "return );", lambda, -1, {"E Syntax 0:7-0:8"}},
        Case{"a missing semicolon", "player:tell(1)\nreturn;", lambda, -1, {"E MissingSemicolon 0:13-0:14"}},
        Case{"an unclosed block", "while (1)\nsuspend(1);", lambda, -1, {"E UnclosedBlock 0:0-0:5"}},
        Case{"an unclosed delimiter", "return {1, 2;", lambda, -1, {"E UnclosedDelimiter 0:7-0:8"}},
        Case{"an invalid name", "return args.endfor;", lambda, -1, {"E InvalidName 0:12-0:18"}},
        // The string takes the ";" along: the server finds none.
        Case{"an unclosed string", "return \"abc;", lambda, -1, {"E InvalidToken 0:7-0:12", "E MissingSemicolon 0:11-0:12"}},
        Case{"a compile error", "continue;", lambda, -1, {"E Compile 0:0-0:9"}},
        Case{"an unknown built-in function", "return chr(65);", lambda, -1, {"E UnknownBuiltin 0:7-0:10"}},
        Case{"a built-in of the other server", "return chr(65);", toast, -1, {}},
        // What the server takes but fails on or drops.
        Case{"a character the server drops", "return \"caf\xc3\xa9\";", lambda, -1, {"W DroppedCharacter 0:11-0:12"}},
        Case{"too few arguments", "return length();", lambda, -1, {"W ArgumentCount 0:7-0:15"}},
        Case{"too many arguments", "return index(\"a\", \"b\", 1, 2);", lambda, -1, {"W ArgumentCount 0:7-0:28"}},
        Case{"too many even before a splice", "return length(1, 2, @args);", lambda, -1,
             {"W ArgumentCount 0:7-0:26"}},
        Case{"a splice may hold the rest", "return index(@args);", lambda, -1, {}},
        Case{"an argument of the wrong type", "return setadd(\"a\", 1);", lambda, -1, {"W ArgumentType 0:14-0:17"}},
        Case{"a number where either kind will do", "return max(1, 2.5, -3);", lambda, -1, {}},
        Case{"a string where a number must be", "return max(\"1\");", lambda, -1, {"W ArgumentType 0:11-0:14"}},
        Case{"a variable assigned in one branch only", "if (args)\nx = 1;\nendif\nreturn x;", lambda, -1,
             {"W MaybeUnassigned 3:7-3:8"}},
        Case{"a variable assigned in every branch", "if (args)\nx = 1;\nelse\nx = 2;\nendif\nreturn x;", lambda, -1,
             {}},
        Case{"a variable never assigned", "return y;", lambda, -1, {"W MaybeUnassigned 0:7-0:8"}},
        Case{"read before assigned, reported once", "y = y + y;\nreturn y;", lambda, -1,
             {"W MaybeUnassigned 0:4-0:5"}},
        Case{"a loop's variable after the loop", "for i in (args)\nendfor\nreturn i;", lambda, -1,
             {"W MaybeUnassigned 2:7-2:8"}},
        Case{"assigned only if the left side holds", "args && (x = 1);\nreturn x;", lambda, -1,
             {"W MaybeUnassigned 1:7-1:8"}},
        Case{"assigned on both sides of a conditional", "args ? (x = 1) | (x = 2);\nreturn x;", lambda, -1, {}},
        Case{"an optional target without a default", "{a, ?b} = args;\nreturn {a, b};", lambda, -1,
             {"W MaybeUnassigned 1:11-1:12"}},
        Case{"a handler starts before the body's assignments", "try\nx = 1;\nexcept (ANY)\nendtry\nreturn x;",
             lambda, -1, {"W MaybeUnassigned 4:7-4:8"}},
        Case{"a fork's assignments stay inside it", "fork (0)\nx = 1;\nendfork\nreturn x;", lambda, -1,
             {"W MaybeUnassigned 3:7-3:8"}},
        Case{"the given variables hold values", "return {player, this, caller, args, verb, dobj, iobjstr, NUM};",
             lambda, -1, {}},
        Case{"assigned and never read", "x = 1;", lambda, -1, {"W NeverRead 0:0-0:1"}},
        Case{"a scattering target never read", "{a, b} = args;\nreturn a;", lambda, -1, {"W NeverRead 0:4-0:5"}},
        Case{"read through an index assignment", "x = {};\nx[1] = 2;", lambda, -1, {}},
        Case{"code after return", "return 1;\nplayer:tell(1);\nplayer:tell(2);", lambda, -1,
             {"W Unreachable 1:0-2:15"}},
        Case{"code after raise", "raise(E_PERM);\nreturn 1;", lambda, -1, {"W Unreachable 1:0-1:9"}},
        Case{"code after a break in a loop", "while (1)\nbreak;\nsuspend(0);\nendwhile", lambda, -1,
             {"W Unreachable 2:0-2:11"}},
        Case{"code after an if that always returns", "if (args)\nreturn 1;\nelse\nreturn 2;\nendif\nreturn 3;",
             lambda, -1, {"W Unreachable 5:0-5:9"}},
        // Verbs and properties of objects the caller knows.
        Case{"a verb this object lacks", "this:nosuch();", lambda, 5, {"W UnknownVerb 0:5-0:11"}},
        Case{"a verb of an ancestor, by an abbreviation", "this:ge();\nthis:take();\nthis:initialize();", lambda, 5,
             {}},
        Case{"a verb that is not executable", "#5:hidden_helper();", lambda, -1, {"W UnknownVerb 0:3-0:16"}},
        Case{"a property this object lacks", "return this.colour;", lambda, 5, {"W UnknownProperty 0:12-0:18"}},
        Case{"properties of the object, its ancestors and every object", "return {this.color, this.description, "
                                                                         "this.name, this.location};",
             lambda, 7, {}},
        Case{"a system object's verb", "$thing:nosuch();\n$thing:get();", lambda, -1, {"W UnknownVerb 0:7-0:13"}},
        Case{"a property of the system object", "return $nothing;", lambda, -1, {"W UnknownProperty 0:8-0:15"}},
        Case{"nothing said of an object whose parent is not known", "#9:anything();\nreturn #9.anything;", lambda,
             -1, {}},
        Case{"nothing said where the verbs could not be listed", "return #7:anything();", lambda, -1, {}},
        Case{"nothing said of an object not known", "#12:anything();", lambda, -1, {}},
        Case{"nothing said of this when the verb's object is not given", "this:anything();", lambda, -1, {}}));

// Here the error comes first although it sits on the second line. Its serverLine is 2, the 1-based
// line, while the warning's is 0. x is read on the last line, so only y draws MaybeUnassigned and
// no NeverRead appears.
TEST(DiagnosticsTest, ErrorsAreThoseTheServerRefuses)
{
    // Every error of the verb below the server refuses; the warnings it takes.
    const QList<MooProblem> problems = DiagnoseMoo(
        QStringList{QStringLiteral("x = length(1, 2);"), QStringLiteral("x = ;"), QStringLiteral("return x + y;")},
        lambda);
    QStringList all;
    for (const MooProblem& p : problems)
        all << p.message;
    // The joined messages are streamed only on failure, to show what was actually found.
    ASSERT_EQ(problems.size(), 3) << all.join(u'\n').toStdString();
    EXPECT_EQ(problems.at(0).severity, MooSeverity::Error);
    EXPECT_EQ(problems.at(0).serverLine, 2);
    EXPECT_EQ(problems.at(1).kind, MooProblemKind::ArgumentCount);
    EXPECT_EQ(problems.at(1).severity, MooSeverity::Warning);
    EXPECT_EQ(problems.at(1).serverLine, 0);
    EXPECT_EQ(problems.at(2).kind, MooProblemKind::MaybeUnassigned);
}

TEST(DiagnosticsTest, TheCallersBuiltinsDecide)
{
    MooBuiltins only({MooBuiltin{QStringLiteral("frobnicate"), 1, 1, {MooType::Int}}});
    MooCheckContext context;
    context.builtins = &only;
    const QList<MooProblem> problems
        = DiagnoseMoo(QStringList{QStringLiteral("frobnicate(\"x\");"), QStringLiteral("length(1);")}, lambda, context);
    ASSERT_EQ(problems.size(), 2);
    EXPECT_EQ(problems.at(0).kind, MooProblemKind::UnknownBuiltin);
    EXPECT_EQ(problems.at(0).range.line, 1);
    EXPECT_EQ(problems.at(1).kind, MooProblemKind::ArgumentType);
}

TEST(ObjectsTest, VerbNamesMatchAsTheServerMatches)
{
    const struct {
        const char* names;
        const char* word;
        bool matches;
    } cases[] = {
        {"g*et t*ake", "g", true},       {"g*et t*ake", "ge", true},     {"g*et t*ake", "get", true},
        {"g*et t*ake", "gets", false},   {"g*et t*ake", "TAKE", true},   {"g*et t*ake", "x", false},
        {"foo*", "foobar", true},        {"foo*", "fo", false},          {"*", "anything", true},
        {"look", "look", true},          {"look", "lo", false},          {"l*ook exam*ine", "exam", true},
        {"l*ook exam*ine", "exa", false},
    };
    // A star marks the shortest prefix allowed. The word must reach the star and not run past the
    // full name, so "g" and "get" match "g*et" but "gets" does not. A trailing star accepts any
    // longer word, "*" alone accepts all, and a name without a star needs the whole word. Case is
    // ignored, as TAKE shows. Each space-separated name is tried, so "exam" matches through
    // exam*ine while "exa" stops short of its star.
    for (const auto& c : cases)
        EXPECT_EQ(MooObjectKnowledge::VerbNameMatches(QString::fromLatin1(c.names), QString::fromLatin1(c.word)),
                  c.matches)
            << c.names << " / " << c.word;
}

} // namespace
