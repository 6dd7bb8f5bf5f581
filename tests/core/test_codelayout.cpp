// CodeLayout::SameProgram and the MOO lexer under it, against what LambdaMOO
// 1.8 and ToastStunt 2.7.3 printed (verb_code()) for code programmed on them.
#include <gtest/gtest.h>

#include "CodeLayout.h"
#include "LayoutCases.h"
#include "MooTokens.h"
#include "QStringPrint.h"

namespace {

// Splits on '\n' alone and keeps empty parts, so a blank line stays a line of its own ("a\n\n
// ==b" gives three lines) and a final newline would add an empty last line.
QStringList lines(const char* text)
{
    // The text is decoded as UTF-8 first, so "caf\xc3\xa9" reaches the lexer as four characters,
    // the last one non-ASCII, and the emoji in the places table arrives as one surrogate pair.
    return QString::fromUtf8(text).split(QLatin1Char('\n'));
}

// ---------------------------------------------------------------- the lexer

QString tokens(const char* code, MooDialect dialect)
{
    // Renders each token as its kind and, when the token has text, ':' and that text, joined by
    // spaces; the comment and invalid tokens in the tables below show no text.
    QStringList out;
    for (const MooToken& t : LexMoo(lines(code), dialect)) {
        // Indexed by t.kind, so the order of these names has to follow the numeric values of the
        // token kinds.
        static const char* const kinds[] = {"int", "float", "str", "obj", "name", "sym", "comment", "invalid"};
        // For a string the text is the value read, not the source: R"("a\"b\\c\n")" comes out as
        // a"b\cn, each backslash dropped and the character after it kept as it is.
        out << QString::fromLatin1(kinds[t.kind]) + (t.text.isEmpty() ? QString() : u':' + t.text);
    }
    return out.join(QLatin1Char(' '));
}

// One table row for both lexer suites: expected is the token string for LexTest and the place
// string for LexPlaceTest.
struct LexCase {
    const char* code;
    MooDialect dialect;
    const char* expected;
};

// Lets gtest name a failing row by its code instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& os, const LexCase& c)
{
    return os << c.code;
}

class LexTest : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexTest, CutsAsTheServerDoes)
{
    EXPECT_EQ(tokens(GetParam().code, GetParam().dialect), QString::fromUtf8(GetParam().expected));
}

// A dot begins a fraction only when no second dot follows: "1..2" is int, range, int, while
// "1.foo" is the float 1. and "1 .foo" a plain dot. An exponent needs digits ("1e" is invalid), a
// string may not cross a line end, and ToastStunt alone reads "^.", "|.", "&.", "<<", ">>" and
// "->" as single operators.
INSTANTIATE_TEST_SUITE_P(
    Lexemes, LexTest,
    ::testing::Values(
        LexCase{"1..2", MooDialect::LambdaMoo, "int:1 sym:.. int:2"},
        LexCase{"1. .5 1.e5 1E-3 007", MooDialect::LambdaMoo, "float:1. float:.5 float:1.e5 float:1E-3 int:007"},
        LexCase{"1.foo", MooDialect::LambdaMoo, "float:1. name:foo"},
        LexCase{"1 .foo", MooDialect::LambdaMoo, "int:1 sym:. name:foo"},
        LexCase{"1e", MooDialect::LambdaMoo, "invalid"},
        LexCase{"#-007 #x", MooDialect::LambdaMoo, "obj:#-007 invalid name:x"},
        // A backslash takes the next character as it is.
        LexCase{R"("a\"b\\c\n")", MooDialect::LambdaMoo, R"(str:a"b\cn)"},
        LexCase{"\"open", MooDialect::LambdaMoo, "invalid"},
        LexCase{"\"two\nlines\"", MooDialect::LambdaMoo, "invalid name:lines invalid"},
        LexCase{"a/* x\ny */b", MooDialect::LambdaMoo, "name:a comment name:b"},
        // The server passes over "*" and the character after it together.
        LexCase{"/* a **/ b */c", MooDialect::LambdaMoo, "comment name:c"},
        LexCase{"/* never closed", MooDialect::LambdaMoo, "invalid"},
        LexCase{"a>=b<=c==d=>e!=f||g&&h", MooDialect::LambdaMoo,
                "name:a sym:>= name:b sym:<= name:c sym:== name:d sym:=> name:e sym:!= name:f sym:|| name:g sym:&& name:h"},
        LexCase{"2^.5", MooDialect::LambdaMoo, "int:2 sym:^ float:.5"},
        LexCase{"2^.5", MooDialect::ToastStunt, "int:2 sym:^. int:5"},
        LexCase{"x[^..$]", MooDialect::ToastStunt, "name:x sym:[ sym:^ sym:.. sym:$ sym:]"},
        LexCase{"a|.b&.c<<d>>e->f", MooDialect::ToastStunt,
                "name:a sym:|. name:b sym:&. name:c sym:<< name:d sym:>> name:e sym:-> name:f"},
        LexCase{"a|.b&.c<<d>>e->f", MooDialect::LambdaMoo,
                "name:a sym:| sym:. name:b sym:& sym:. name:c sym:< sym:< name:d sym:> sym:> name:e sym:- sym:> name:f"},
        LexCase{"caf\xc3\xa9", MooDialect::LambdaMoo, "name:caf invalid"}));

// Where each token stands (line:start-endLine:end): the parser marks errors
// there, and a token at a line's end must not reach into the next line.
QString places(const char* code)
{
    // Each token is written as start line:start column, then end line:end column, with the end
    // exclusive.
    QStringList out;
    for (const MooToken& t : LexMoo(lines(code), MooDialect::LambdaMoo))
        out << QStringLiteral("%1:%2-%3:%4").arg(t.line).arg(t.start).arg(t.endLine).arg(t.end);
    return out.join(QLatin1Char(' '));
}

// Same row type as LexTest; expected holds the place string here.
class LexPlaceTest : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexPlaceTest, EachTokenWhereItStands)
{
    EXPECT_EQ(places(GetParam().code), QString::fromUtf8(GetParam().expected));
}

// Columns count UTF-16 units: the emoji after x is one invalid token from 1 to 3, and a tab is one
// column, so x sits at 1-2. A string whose backslash ends the line stops at 0:4, while an unclosed
// comment runs to the text's end at 1:1.
INSTANTIATE_TEST_SUITE_P(
    Places, LexPlaceTest,
    ::testing::Values(LexCase{"\tx = 1;", MooDialect::LambdaMoo, "0:1-0:2 0:3-0:4 0:5-0:6 0:6-0:7"},
                      LexCase{"\"ab\\\nx", MooDialect::LambdaMoo, "0:0-0:4 1:0-1:1"},
                      LexCase{"x /* a\nb", MooDialect::LambdaMoo, "0:0-0:1 0:2-1:1"},
                      LexCase{"/* a\n*/ b", MooDialect::LambdaMoo, "0:0-1:2 1:3-1:4"},
                      LexCase{"#-\n1", MooDialect::LambdaMoo, "0:0-0:2 1:0-1:1"},
                      LexCase{"1e\n5", MooDialect::LambdaMoo, "0:0-0:2 1:0-1:1"},
                      LexCase{"1.\n.5", MooDialect::LambdaMoo, "0:0-0:2 1:0-1:2"},
                      LexCase{"a\n\n  ==b", MooDialect::LambdaMoo, "0:0-0:1 2:2-2:4 2:4-2:5"},
                      LexCase{"x\xf0\x9f\x98\x80y", MooDialect::LambdaMoo, "0:0-0:1 0:1-0:3 0:3-0:4"}));

// A version with a suffix still maps to its server. An empty version, an unmatched number and an
// error name all give Unknown.
TEST(DialectTest, FromServerVersion)
{
    EXPECT_EQ(DialectOfServerVersion(QStringLiteral("1.8.3+?_ad_hoc_??")), MooDialect::LambdaMoo);
    EXPECT_EQ(DialectOfServerVersion(QStringLiteral("2.7.3")), MooDialect::ToastStunt);
    EXPECT_EQ(DialectOfServerVersion(QString()), MooDialect::Unknown);
    EXPECT_EQ(DialectOfServerVersion(QStringLiteral("3.0")), MooDialect::Unknown);
    EXPECT_EQ(DialectOfServerVersion(QStringLiteral("E_PERM")), MooDialect::Unknown);
}

// ---------------------------------------------------------------- the rule

struct SameCase {
    // Shown in test output and used as the case's label.
    const char* name;
    // What the user sent, in any layout.
    const char* uploaded;
    const char* server; // as the server printed it
    MooDialect dialect;
    // Expected verdict of SameProgram.
    bool same;
};

// Gives gtest the case's name to print for a failing row.
std::ostream& operator<<(std::ostream& os, const SameCase& c)
{
    return os << c.name;
}

class SameProgramTest : public ::testing::TestWithParam<SameCase> {};

// When the verdict is wrong, both syntax trees are printed, or "(no tree)" where SyntaxTree has
// none, so the differing node can be found.
TEST_P(SameProgramTest, JudgesTheServersCopy)
{
    const SameCase& c = GetParam();
    EXPECT_EQ(CodeLayout::SameProgram(lines(c.uploaded), lines(c.server), c.dialect), c.same)
        << CodeLayout::SyntaxTree(lines(c.uploaded), c.dialect).value_or(QStringLiteral("(no tree)")).toStdString()
        << "\n"
        << CodeLayout::SyntaxTree(lines(c.server), c.dialect).value_or(QStringLiteral("(no tree)")).toStdString();
}

constexpr MooDialect lambda = MooDialect::LambdaMoo;
constexpr MooDialect toast = MooDialect::ToastStunt;
// Unknown dialect: a copy is accepted under either server's reading, as the "either reading will
// do" row shows.
constexpr MooDialect either = MooDialect::Unknown;

// Case matters for variables, keywords and errors but not for property names, verb names or
// strings. A literal the server wrapped counts as a different program: 12345678901234 - 2874 *
// 2^32 = 1942892530. Parentheses count only where they change the grouping, so (-1).foo printed as
// -1 .foo is the same program, while (-y).foo against -y.foo is not.
INSTANTIATE_TEST_SUITE_P(
    PrintedByTheServer, SameProgramTest,
    ::testing::Values(
        SameCase{"keywords, errors, variables and built-ins in other case",
                 "IF (X) Return length(1); ELSEIF (y) return 2; Else return e_perm; ENDIF\nx = LENGTH(x);",
                 "if (X)\n  return length(1);\nelseif (y)\n  return 2;\nelse\n  return E_PERM;\nendif\nX = length(X);",
                 lambda, true},
        SameCase{"system properties and verbs", "x = #0.foo + #0:bar();", "X = $foo + $bar();", lambda, true},
        SameCase{"a parenthesised name that is an identifier", "return x.(\"foo\"):(\"go\")();", "return x.foo:go();",
                 lambda, true},
        SameCase{"a keyword as property name stays parenthesised", "return x.(\"if\");", "return x.(\"if\");", lambda,
                 true},
        SameCase{"numbers in the server's form", "return {1.5e1, .5, 007, #007, 1e20, 3.14159265358979323846};",
                 "return {15.0, 0.5, 7, #7, 1e+20, 3.14159265358979};", lambda, true},
        SameCase{"a float and an integer differ", "return 1.0;", "return 1;", lambda, false},
        SameCase{"escapes read", R"(return "a\nb\"c\\d";)", R"(return "anb\"c\\d";)", lambda, true},
        SameCase{"minus folded into numbers", "return {- 5, --5, -(5), -(-x)};", "return {-5, 5, -5, --x};", lambda,
                 true},
        SameCase{"redundant parentheses dropped", "return ((a - b) - c) + (a * b) + ((x));",
                 "return a - b - c + a * b + x;", lambda, true},
        SameCase{"needed parentheses kept", "return a - (b - c);", "return a - (b - c);", lambda, true},
        SameCase{"parentheses moved", "return (a - b) - c;", "return a - (b - c);", lambda, false},
        SameCase{"a negative number's property", "x = {(-1).foo, (-5)[1], (-1.5):go()};",
                 "X = {-1 .foo, -5[1], -1.5:go()};", lambda, true},
        SameCase{"a negative variable's property", "x = (-y).foo;", "X = -y.foo;", lambda, false},
        SameCase{"an empty else", "if (a) x = 1; else endif", "if (a)\n  x = 1;\nendif", lambda, true},
        SameCase{"and and or on one level", "return a || b && c;", "return a || (b && c);", lambda, false},
        SameCase{"comments and empty statements dropped", "/* a comment */ ;;\nx = 1;;", "X = 1;", lambda, true},
        SameCase{"a string statement kept", "\"doc\"; x = 1;", "X = 1;", lambda, false},
        SameCase{"LambdaMOO's 32 bits", "z = 12345678901234;", "z = 1942892530;", lambda, false},
        SameCase{"ToastStunt's 64 bits", "z = 123456789012345678901;", "z = -5670419503621182411;", toast, false},
        SameCase{"another identifier", "x = 1;", "y = 1;", lambda, false},
        SameCase{"a variable in another case", "Counter = 1;", "counter = 1;", lambda, true},
        SameCase{"a property name in another case", "x.Foo = 1;", "x.foo = 1;", lambda, false},
        SameCase{"a verb name in another case", "x:Foo();", "x:foo();", lambda, false},
        SameCase{"a string in another case", "return \"A\";", "return \"a\";", lambda, false},
        SameCase{"else if is not elseif", "if (a) else if (b) endif endif", "if (a)\nelseif (b)\nendif", lambda,
                 false},
        SameCase{"else if printed as such", "if (a) else if (b) x = 1; endif endif",
                 "if (a)\nelse\n  if (b)\n    x = 1;\n  endif\nendif", lambda, true},
        SameCase{"a statement less", "x = 1;\ny = 2;", "x = 1;", lambda, false},
        SameCase{"statements in another order", "x = 1;\ny = 2;", "y = 2;\nx = 1;", lambda, false},
        SameCase{"a list turned scatter", "{a, b} = args;", "{a, b} = args;", lambda, true},
        SameCase{"scatter default changed", "{a, ?b = 3} = args;", "{a, ?b = 4} = args;", lambda, false},
        SameCase{"catch expression", "x = `y ! any=>3';", "X = `y ! ANY => 3';", lambda, true},
        SameCase{"a loop name", "while Loop (1) break LOOP; endwhile", "while loop (1)\n  break loop;\nendwhile",
                 lambda, true},
        SameCase{"2^.5 is a power on LambdaMOO", "s = 2^.5;", "s = 2 ^ 0.5;", lambda, true},
        SameCase{"2^.5 is an exclusive or on ToastStunt", "s = 2^.5;", "s = 2 ^. 5;", toast, true},
        SameCase{"either reading will do", "s = 2^.5;", "s = 2 ^. 5;", either, true},
        SameCase{"not the other server's reading", "s = 2^.5;", "s = 2 ^. 5;", lambda, false},
        SameCase{"maps", "m = [\"a\"->1,2->{3}]; e = [];", "m = [\"a\" -> 1, 2 -> {3}];\ne = [];", toast, true},
        SameCase{"a map value changed", "m = [\"a\" -> 1];", "m = [\"a\" -> 2];", toast, false},
        SameCase{"waif properties", "w = x.:prop;", "w = X.(\":prop\");", toast, true},
        SameCase{"bitwise operators grouped", "q = a |. b &. c ^. d << 2 >> 1;",
                 "q = a |. b &. c ^. d << 2 >> 1;", toast, true},
        SameCase{"for with an index", "for v, i in (m) endfor", "for v, i in (m)\nendfor", toast, true},
        SameCase{"for with the index swapped", "for v, i in (m) endfor", "for i, v in (m)\nendfor", toast, false},
        // Code the server never printed: compared token by token.
        SameCase{"unreadable code alike", "x = = 1", "x  =  = 1", lambda, true},
        SameCase{"unreadable code differing", "x = = 1", "x = = 2", lambda, false},
        SameCase{"a character the server never receives", "x = caf\xc3\xa9;", "x = caf;", lambda, false}));

// ---------------------------------------------------------------- the trees

TEST(SyntaxTreeTest, ShowsWhatIsCompiled)
{
    // The tree shows what the compiler keeps: $foo becomes a verb call on #0 and -(1 + 2) a neg
    // node.
    EXPECT_EQ(CodeLayout::SyntaxTree(lines("x = -(1 + 2);"), lambda).value_or(QString()),
              QStringLiteral("(program (expr (= (id \"x\") (neg (+ (int \"1\") (int \"2\"))))))"));
    EXPECT_EQ(CodeLayout::SyntaxTree(lines("$foo(@a);"), lambda).value_or(QString()),
              QStringLiteral("(program (expr (verb (obj \"#0\") (str \"foo\") (args (splice (id \"a\"))))))"));
    // No tree for text that does not parse: an if without endif, a map under LambdaMOO and a
    // keyword as a bare property name.
    EXPECT_FALSE(CodeLayout::SyntaxTree(lines("if (x) return;"), lambda).has_value());
    EXPECT_FALSE(CodeLayout::SyntaxTree(lines("m = [1 -> 2];"), lambda).has_value());
    EXPECT_FALSE(CodeLayout::SyntaxTree(lines("x.if = 1;"), lambda).has_value());
}

// Nesting beyond any verb a person writes is compared token by token, within the stack.
TEST(SyntaxTreeTest, DeepNestingIsReadTokenByToken)
{
    // 20000 levels of parentheses, of '!' and of a '+' chain, each deep enough that no tree is
    // built.
    const int n = 20000;
    const QString parens = QStringLiteral("x = ") + QString(n, u'(') + u'1' + QString(n, u')') + u';';
    const QString minus = QStringLiteral("x = ") + QString(n, u'!') + u'y' + u';';
    QString chain = QStringLiteral("x = 1");
    for (int i = 0; i < n; ++i)
        chain += QStringLiteral(" + 1");
    chain += u';';
    for (const QString& code : {parens, minus, chain}) {
        // No tree, yet SameProgram below still gives a verdict by comparing tokens.
        EXPECT_FALSE(CodeLayout::SyntaxTree({code}, lambda).has_value());
        EXPECT_TRUE(CodeLayout::SameProgram({code}, {code}, lambda));
        QString other = code;
        // Changes one token: the last '1' becomes '2' for the parentheses and the chain, and the
        // 'y' becomes 'z' for the '!' run.
        other.replace(other.lastIndexOf(u'1') >= 0 && code != minus ? other.lastIndexOf(u'1') : other.indexOf(u'y'), 1,
                      code != minus ? QStringLiteral("2") : QStringLiteral("z"));
        EXPECT_FALSE(CodeLayout::SameProgram({code}, {other}, lambda));
    }
    // Nesting a verb does have is read as a tree.
    const QString nested = QStringLiteral("x = ") + QString(40, u'(') + u'1' + QString(40, u')') + u';';
    // At 40 levels a tree is built, so the redundant parentheses drop out and the code matches "x
    // = 1;".
    EXPECT_TRUE(CodeLayout::SameProgram({nested}, {QStringLiteral("x = 1;")}, lambda));
}

// ---------------------------------------------------------------- recorded on the servers

struct Recorded {
    // Fixture file name, under the fixtures directory.
    const char* file;
    MooDialect dialect;
};

// Names the parameter by its fixture file in test output.
std::ostream& operator<<(std::ostream& os, const Recorded& r)
{
    return os << r.file;
}

class RecordedLayoutTest : public ::testing::TestWithParam<Recorded> {};

// layout_printed_<server>.txt holds what the server printed for each verb of
// layout_cases.txt and for its near miss (test_real_layout writes it).
TEST_P(RecordedLayoutTest, EachCopyIsItsOwnCodeAndNotTheNearMiss)
{
    // The cases file and the server's printed copies are read separately and paired up by order
    // below.
    const std::optional<QList<LayoutCases::Case>> cases
        = LayoutCases::Read(QStringLiteral(TARNWICK_FIXTURES "/layout_cases.txt"));
    const std::optional<QList<LayoutCases::Case>> printed
        = LayoutCases::Read(QStringLiteral(TARNWICK_FIXTURES "/") + QString::fromLatin1(GetParam().file));
    ASSERT_TRUE(cases.has_value());
    ASSERT_TRUE(printed.has_value());
    const MooDialect dialect = GetParam().dialect;

    // Index into the printed list; it advances only for cases run on this server, since
    // ToastStunt-only cases were never printed by LambdaMOO.
    qsizetype next = 0;
    qsizetype relaidOut = 0;
    for (const LayoutCases::Case& c : *cases) {
        if (c.toastOnly && dialect != toast)
            continue;
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_LT(next, printed->size()) << "not recorded";
        const LayoutCases::Case& p = printed->at(next++);
        ASSERT_EQ(p.name, c.name);
        // Each pairing is judged under the server's own dialect and under Unknown, which must
        // agree.
        for (const MooDialect d : {dialect, either}) {
            EXPECT_TRUE(CodeLayout::SameProgram(c.code, p.code, d)) << p.code.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(CodeLayout::SameProgram(c.nearMiss, p.nearMiss, d))
                << p.nearMiss.join(QLatin1Char('\n')).toStdString();
            // Crosswise: a near miss must never match the other program's copy, in either
            // direction.
            EXPECT_FALSE(CodeLayout::SameProgram(c.nearMiss, p.code, d));
            EXPECT_FALSE(CodeLayout::SameProgram(c.code, p.nearMiss, d));
        }
        // Counts copies whose text differs from what was uploaded.
        if (p.code != c.code)
            ++relaidOut;
    }
    // Most verbs come back in another layout, or the table would test little of the rule.
    EXPECT_GT(relaidOut, next / 2);
    // Every printed entry must belong to a case, so neither list has entries left over.
    EXPECT_EQ(next, printed->size());
}

// The name generator gives each instance a readable suffix instead of its index.
INSTANTIATE_TEST_SUITE_P(Servers, RecordedLayoutTest,
                         ::testing::Values(Recorded{"layout_printed_lambdamoo.txt", lambda},
                                           Recorded{"layout_printed_toaststunt.txt", toast}),
                         [](const auto& server) { return server.param.dialect == toast ? "ToastStunt" : "LambdaMoo"; });

} // namespace
