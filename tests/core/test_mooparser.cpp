// MooSyntax: the tree the servers' grammars give, the places of its nodes, the
// errors at the lines the servers name (recorded in language_printed_*.txt),
// and reading on after an error.
#include <gtest/gtest.h>

#include "LanguageCases.h"
#include "MooBuiltins.h"
#include "MooSyntax.h"
#include "QStringPrint.h"

namespace {

using K = MooNodeKind;
constexpr MooDialect lambda = MooDialect::LambdaMoo;
constexpr MooDialect toast = MooDialect::ToastStunt;

// The text is split on newline only, so a trailing newline adds an empty last line.
QStringList lines(const char* text)
{
    return QString::fromUtf8(text).split(QLatin1Char('\n'));
}

// This prints a range in the same line:column-endLine:endColumn shape the expected strings use.
QString place(const MooRange& r)
{
    return QStringLiteral("%1:%2-%3:%4").arg(r.line).arg(r.column).arg(r.endLine).arg(r.endColumn);
}

// The tree as nested lists: an operator or literal by its token, other nodes
// by a short word, statements and expressions alike.
QString render(const MooSyntax& s, int n)
{
    // The kind of node n picks its rendering. Literals, names and the markers $, ^ and ANY return
    // at once without parentheses, and every other node becomes "(head kid kid ...)".
    const MooNode& x = s.Node(n);
    QString head;
    switch (x.kind) {
    case K::Integer:
    case K::Float:
    case K::Object:
    case K::ErrorValue:
    case K::Variable:
    case K::Name:
        return s.TextOf(n);
    case K::String:
        // TextOf gives a string without its quotes, as the single pair in the expected "a" shows.
        // The quotes are put back so a string and a variable render differently.
        return u'"' + s.TextOf(n) + u'"';
    case K::WaifName:
        // The colon marks a waif property name, so x.:p renders as (prop x :p).
        return u':' + s.TextOf(n);
    case K::Program:
        head = QStringLiteral("program");
        break;
    case K::Block:
        head = QStringLiteral("block");
        break;
    case K::ExprStatement:
        head = QStringLiteral("do");
        break;
    case K::Assign:
        head = QStringLiteral("=");
        break;
    case K::Negate:
        head = QStringLiteral("neg");
        break;
    case K::Property:
    case K::SystemProperty:
        head = QStringLiteral("prop");
        break;
    case K::VerbCall:
    case K::SystemVerbCall:
        head = QStringLiteral("verb");
        break;
    case K::BuiltinCall:
        // A built-in keeps its name as written, so LENGTH renders as "call LENGTH".
        head = QStringLiteral("call ") + s.TextOf(n);
        break;
    case K::Arguments:
        head = QStringLiteral("args");
        break;
    case K::Scatter:
        head = QStringLiteral("scatter");
        break;
    case K::ScatterOptional:
        head = QStringLiteral("?");
        break;
    case K::ScatterRest:
    case K::Splice:
        head = QStringLiteral("@");
        break;
    case K::Conditional:
        head = QStringLiteral("?|");
        break;
    case K::Index:
        head = QStringLiteral("index");
        break;
    case K::Range:
        head = QStringLiteral("range");
        break;
    case K::List:
        head = QStringLiteral("list");
        break;
    case K::Map:
        head = QStringLiteral("map");
        break;
    case K::Catch:
        head = QStringLiteral("catch");
        break;
    case K::Codes:
        head = QStringLiteral("codes");
        break;
    case K::Length:
        return QStringLiteral("$");
    case K::First:
        return QStringLiteral("^");
    case K::Any:
        return QStringLiteral("ANY");
    case K::Unreadable:
        return QStringLiteral("(unreadable)");
    default:
        // Operators and statement keywords not listed above use their token's text as the head,
        // for example if, while, && or ^. (ToastStunt's exclusive or). A node whose token is
        // negative gets "?".
        head = x.token >= 0 ? s.Tokens().at(x.token).text : QStringLiteral("?");
        break;
    }
    QString out = u'(' + head;
    // Kids form a singly linked list from firstKid through nextSibling, ended by a negative index.
    // The recursion goes as deep as the tree.
    for (int k = x.firstKid; k >= 0; k = s.Node(k).nextSibling)
        out += u' ' + render(s, k);
    return out + u')';
}

// The statements of the code, rendered, one after another.
QString tree(const char* code, MooDialect dialect)
{
    // The code is parsed anew here, so TreeTest parses each case twice.
    const MooSyntax s = MooSyntax::Parse(lines(code), dialect);
    QStringList out;
    // The root's kids are the top-level statements, rendered and joined with single spaces.
    for (int k = s.Node(MooSyntax::Root).firstKid; k >= 0; k = s.Node(k).nextSibling)
        out << render(s, k);
    return out.join(u' ');
}

struct TreeCase {
    const char* code;
    MooDialect dialect;
    const char* expected;
};

std::ostream& operator<<(std::ostream& os, const TreeCase& c)
{
    return os << c.code;
}

class TreeTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(TreeTest, GroupsAsTheServersGrammar)
{
    const MooSyntax s = MooSyntax::Parse(lines(GetParam().code), GetParam().dialect);
    // QList::value(0) yields a default problem when the list is empty, so the message can be built
    // whether or not problems exist.
    EXPECT_TRUE(s.Problems().isEmpty()) << s.Problems().value(0).message.toStdString();
    EXPECT_EQ(tree(GetParam().code, GetParam().dialect), QString::fromUtf8(GetParam().expected));
}

// Each expected tree is the prefix form of the grouping. For example, "a + b * c - d" gives (- (+
// a (* b c)) d): "*" binds first, and "+" and "-" group to the left. A conditional keeps its three
// parts as (?| test then else). A statement keyword heads its arms, as in (if (if a ...) (elseif c
// ...) (else ...)). Under ToastStunt, "2^.5" reads as the token "^." applied to 2 and 5.
INSTANTIATE_TEST_SUITE_P(
    Grammar, TreeTest,
    ::testing::Values(
        // "||" and "&&" share one level and group to the left.
        TreeCase{"a || b && c;", lambda, "(do (&& (|| a b) c))"},
        TreeCase{"a + b * c - d;", lambda, "(do (- (+ a (* b c)) d))"},
        // "^" groups to the right; a unary minus binds tighter than it.
        TreeCase{"a ^ b ^ c;", lambda, "(do (^ a (^ b c)))"},
        TreeCase{"-a ^ b;", lambda, "(do (^ (neg a) b))"},
        TreeCase{"!a.b[1];", lambda, "(do (! (index (prop a b) 1)))"},
        TreeCase{"a in b == c;", lambda, "(do (== (in a b) c))"},
        // Assignment groups to the right and binds loosest; a conditional's
        // middle is any expression, its end binds tighter than "?".
        TreeCase{"a = b = c ? d | e;", lambda, "(do (= a (= b (?| c d e))))"},
        TreeCase{"a ? b ? c | d | e;", lambda, "(do (?| a (?| b c d) e))"},
        TreeCase{"a ? b = 1 | c || d;", lambda, "(do (?| a (= b 1) (|| c d)))"},
        TreeCase{"{a, ?b = 1, @c} = x;", lambda, "(do (= (scatter a (? b 1) (@ c)) x))"},
        TreeCase{"{a, @b} = x;", lambda, "(do (= (scatter a (@ b)) x))"},
        TreeCase{"{a, @b};", lambda, "(do (list a (@ b)))"},
        TreeCase{"x = `a ! E_PERM, E_ARGS => b';", lambda, "(do (= x (catch a (codes E_PERM E_ARGS) b)))"},
        TreeCase{"$foo:bar(@x, 1);", lambda, "(do (verb (prop foo) bar (args (@ x) 1)))"},
        TreeCase{"$go();", lambda, "(do (verb go (args)))"},
        TreeCase{"x.(y):(\"v\")();", lambda, "(do (verb (prop x y) \"v\" (args)))"},
        TreeCase{"LENGTH(x[2..$]);", lambda, "(do (call LENGTH (args (range x 2 $))))"},
        TreeCase{"if (a) b; elseif (c) d; else e; endif", lambda,
                 "(if (if a (block (do b))) (elseif c (block (do d))) (else (block (do e))))"},
        TreeCase{"for x in [1..n] endfor while w (1) break w; endwhile", lambda,
                 "(for x 1 n (block)) (while w 1 (block (break w)))"},
        TreeCase{"try return; except e (ANY) endtry", lambda, "(try (block (return)) (except e ANY (block)))"},
        // ToastStunt's additions.
        TreeCase{"m = [1 -> {2}, \"a\" -> []];", toast, "(do (= m (map 1 (list 2) \"a\" (map))))"},
        TreeCase{"a |. b == c << 1 + d;", toast, "(do (== (|. a b) (<< c (+ 1 d))))"},
        TreeCase{"x[^..$] = ~y;", toast, "(do (= (range x ^ $) (~ y)))"},
        TreeCase{"for v, k in (m) endfor", toast, "(for v k m (block))"},
        TreeCase{"w = x.:p;", toast, "(do (= w (prop x :p)))"},
        // "2^.5" is a power of a half to LambdaMOO and an exclusive or to ToastStunt.
        TreeCase{"s = 2^.5;", lambda, "(do (= s (^ 2 .5)))"},
        TreeCase{"s = 2^.5;", toast, "(do (= s (^. 2 5)))"}));

TEST(TreeTest, EveryNodeKnowsItsPlace)
{
    const MooSyntax s = MooSyntax::Parse(lines("x = 1;\nif (y)\n  max(x, @z);\nendif"), lambda);
    ASSERT_TRUE(s.Problems().isEmpty());
    // Kid(Root, 0) is the first statement, and its kid 0 is the assignment. The assignment's
    // range, 0:0-0:5, stops before the semicolon.
    const int assign = s.Kid(s.Kid(MooSyntax::Root, 0), 0);
    EXPECT_EQ(place(s.RangeOf(assign)), QStringLiteral("0:0-0:5"));
    const int ifStatement = s.Kid(MooSyntax::Root, 1);
    // The if statement runs from "if" to the end of "endif", so its range ends at 3:5.
    EXPECT_EQ(place(s.RangeOf(ifStatement)), QStringLiteral("1:0-3:5"));
    // The call is reached through the if arm, then its block (kid 1, after the condition), then
    // the statement. "max(x, @z)" spans 2:2-2:12 after two spaces of indent.
    const int call = s.Kid(s.Kid(s.Kid(s.Kid(ifStatement, 0), 1), 0), 0);
    ASSERT_EQ(s.Node(call).kind, K::BuiltinCall);
    EXPECT_EQ(place(s.RangeOf(call)), QStringLiteral("2:2-2:12"));
    // Kid 0 of the call is its argument list, and kid 1 of that list is the splice. "@z" covers
    // columns 9 to 11, and z alone covers 10 to 11.
    const int splice = s.Kid(s.Kid(call, 0), 1);
    EXPECT_EQ(place(s.RangeOf(splice)), QStringLiteral("2:9-2:11"));
    EXPECT_EQ(place(s.RangeOf(s.Kid(splice, 0))), QStringLiteral("2:10-2:11"));
}

// ---------------------------------------------------------------- errors and reading on

struct ErrorCase {
    // The name is what gtest prints for a failing case, through the operator<< below.
    const char* name;
    const char* code;
    MooDialect dialect;
    // Each problem: "Kind place server-line", in order.
    std::vector<const char*> expected;
    // What the tree holds after reading on: the statements rendered.
    const char* statements;
};

std::ostream& operator<<(std::ostream& os, const ErrorCase& c)
{
    return os << c.name;
}

// Only the kinds the parser cases use are named. Any other kind comes out as "other", so an
// expected string for such a kind must say "other".
QString kindName(MooProblemKind k)
{
    switch (k) {
    case MooProblemKind::Syntax:
        return QStringLiteral("Syntax");
    case MooProblemKind::MissingSemicolon:
        return QStringLiteral("MissingSemicolon");
    case MooProblemKind::UnclosedBlock:
        return QStringLiteral("UnclosedBlock");
    case MooProblemKind::UnclosedDelimiter:
        return QStringLiteral("UnclosedDelimiter");
    case MooProblemKind::InvalidName:
        return QStringLiteral("InvalidName");
    case MooProblemKind::InvalidToken:
        return QStringLiteral("InvalidToken");
    case MooProblemKind::Compile:
        return QStringLiteral("Compile");
    case MooProblemKind::UnknownBuiltin:
        return QStringLiteral("UnknownBuiltin");
    case MooProblemKind::TooDeep:
        return QStringLiteral("TooDeep");
    case MooProblemKind::DroppedCharacter:
        return QStringLiteral("DroppedCharacter");
    default:
        return QStringLiteral("other");
    }
}

class ErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorTest, FindsEachAndReadsOn)
{
    const ErrorCase& c = GetParam();
    const MooSyntax s = MooSyntax::Parse(lines(c.code), c.dialect);
    QStringList found;
    for (const MooProblem& p : s.Problems())
        found << QStringLiteral("%1 %2 %3").arg(kindName(p.kind), place(p.range)).arg(p.serverLine);
    QStringList expected;
    for (const char* e : c.expected)
        expected << QString::fromUtf8(e);
    EXPECT_EQ(found, expected);
    EXPECT_EQ(tree(c.code, c.dialect), QString::fromUtf8(c.statements));
    // Every case holds an error, so none may compile, whatever was read on after it.
    EXPECT_FALSE(s.Compiles());
}

INSTANTIATE_TEST_SUITE_P(
    Recovery, ErrorTest,
    ::testing::Values(
        ErrorCase{"two broken statements, each reported", "x = ;\ny = 1;\nz = foo(;\nreturn y;", lambda,
                  {"Syntax 0:4-0:5 1", "Syntax 2:8-2:9 0"},
                  "(unreadable) (do (= y 1)) (unreadable) (return y)"},
        ErrorCase{"a semicolon missing at a line's end", "x = 1\ny = 2;", lambda, {"MissingSemicolon 0:4-0:5 2"},
                  "(do (= x 1)) (do (= y 2))"},
        ErrorCase{"a block closed by its parent's ender", "if (a)\nwhile (b)\nendif\nc;", lambda,
                  {"UnclosedBlock 1:0-1:5 3"}, "(if (if a (block (while b (block))))) (do c)"},
        ErrorCase{"a parenthesis left open at a line's end", "x = max(1, 2\ny = 3;", lambda,
                  {"UnclosedDelimiter 0:7-0:8 2"}, "(do (= x (call max (args 1 2)))) (do (= y 3))"},
        ErrorCase{"a missing parenthesis in a head", "if (a\nb;\nendif", lambda, {"UnclosedDelimiter 0:3-0:4 2"},
                  "(if (if a (block (do b))))"},
        ErrorCase{"a head without parentheses", "if a == 1\nb;\nendif", lambda, {"Syntax 0:3-0:4 1"},
                  "(if (if (== a 1) (block (do b))))"},
        ErrorCase{"a keyword for a property", "x.for = 1;\ny;", lambda, {"InvalidName 0:2-0:5 1"},
                  "(unreadable) (do y)"},
        ErrorCase{"a number for a loop variable", "for 1 in (x) endfor", lambda, {"InvalidName 0:4-0:5 1"},
                  "(for 1 x (block))"},
        ErrorCase{"a stray ender", "endwhile\nx;", lambda, {"Syntax 0:0-0:8 1"}, "(do x)"},
        ErrorCase{"a second else", "if (a) else else endif", lambda, {"Syntax 0:12-0:16 1"},
                  "(if (if a (block)) (else (block)) (else (block)))"},
        ErrorCase{"the server counts no line break in a comment", "/* a\nb */ x = ;", lambda, {"Syntax 1:9-1:10 1"},
                  "(unreadable)"},
        ErrorCase{"an unclosed string and what follows it", "x = \"abc\ny;", lambda,
                  {"InvalidToken 0:4-0:8 1", "MissingSemicolon 0:7-0:8 1"}, "(do (= x \"abc\")) (do y)"},
        ErrorCase{"the compiler's checks before a syntax error", "break;\nx = $;\ny = ;", lambda,
                  {"Compile 0:0-0:6 1", "Compile 1:4-1:5 2", "Syntax 2:4-2:5 3"},
                  "(break) (do (= x $)) (unreadable)"},
        ErrorCase{"after the server's first syntax error it reports nothing", "x = ;\nbreak;", lambda,
                  {"Syntax 0:4-0:5 1", "Compile 1:0-1:6 0"}, "(unreadable) (break)"},
        ErrorCase{"an unknown function at its closing parenthesis", "x = nosuch(1,\n2);", lambda,
                  {"UnknownBuiltin 0:4-0:10 2"}, "(do (= x (call nosuch (args 1 2))))"},
        ErrorCase{"a map on LambdaMOO", "m = [1 -> 2];", lambda, {"Syntax 0:4-0:5 1"}, "(unreadable)"},
        ErrorCase{"an end inside a block", "if (a)\nx;", lambda, {"UnclosedBlock 0:0-0:2 3"},
                  "(if (if a (block (do x))))"}));

TEST(ErrorTest, DeepNestingIsRefusedWithinTheStack)
{
    const int n = 100000;
    // This builds one line of 100000 "(", then 1, then 100000 ")", followed by a second line
    // holding a plain assignment.
    const QString code = QStringLiteral("x = ") + QString(n, u'(') + u'1' + QString(n, u')') + QStringLiteral(";\ny = 2;");
    const MooSyntax s = MooSyntax::Parse(code.split(u'\n'), lambda);
    ASSERT_FALSE(s.Problems().isEmpty());
    // TooDeep must be the first problem reported. Kid(Root, 1) being an ExprStatement shows that
    // "y = 2;" was still read as the second statement.
    EXPECT_EQ(s.Problems().first().kind, MooProblemKind::TooDeep);
    // The next statement is still read.
    EXPECT_EQ(s.Node(s.Kid(MooSyntax::Root, 1)).kind, K::ExprStatement);
}

TEST(ErrorTest, NeverStopsAtAnError)
{
    QStringList code;
    // Each round adds two lines, a broken assignment and an if whose body "z = )" is broken. So
    // 200 rounds give 400 lines, and one problem is expected for each.
    for (int i = 0; i < 200; ++i)
        code << QStringLiteral("x%1 = ;").arg(i) << QStringLiteral("if (y%1) z = ) endif").arg(i);
    const MooSyntax s = MooSyntax::Parse(code, lambda);
    EXPECT_EQ(s.Problems().size(), 400);
    EXPECT_EQ(s.Problems().last().range.line, 399);
}

// ---------------------------------------------------------------- the servers' own verdicts

struct Recorded {
    // This is a printed fixture file of one server, paired with the dialect it was recorded under.
    const char* file;
    MooDialect dialect;
};

std::ostream& operator<<(std::ostream& os, const Recorded& r)
{
    return os << r.file;
}

class RecordedErrorsTest : public ::testing::TestWithParam<Recorded> {};

// For each case: refused exactly when the server refused it, each error the
// server reports at the server's line and in its words (a syntax error in ours).
TEST_P(RecordedErrorsTest, RefusedAtTheServersLines)
{
    const std::optional<QList<LanguageCases::Case>> cases
        = LanguageCases::Read(QStringLiteral(TARNWICK_FIXTURES "/language_cases.txt"));
    const std::optional<QList<LanguageCases::Case>> recorded
        = LanguageCases::Read(QStringLiteral(TARNWICK_FIXTURES "/") + QString::fromLatin1(GetParam().file));
    ASSERT_TRUE(cases.has_value());
    ASSERT_TRUE(recorded.has_value());
    const MooDialect dialect = GetParam().dialect;
    // As in the formatter test, next pairs the cases this dialect takes with the recorded entries
    // in order, and the name check stops at the first mismatch.
    qsizetype next = 0;
    int refused = 0;
    for (const LanguageCases::Case& c : *cases) {
        if (!c.For(dialect))
            continue;
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_LT(next, recorded->size());
        const LanguageCases::Case& r = recorded->at(next++);
        ASSERT_EQ(r.name, c.name);
        const MooSyntax s = MooSyntax::Parse(c.code, dialect);
        // The verb must fail to compile exactly when the server recorded at least one error for
        // it.
        EXPECT_EQ(s.Compiles(), r.errors.isEmpty());
        QStringList reported;
        for (const MooProblem& p : s.Problems())
            if (p.serverLine > 0)
                reported << QStringLiteral("%1 %2").arg(p.serverLine).arg(p.message);
        ASSERT_EQ(reported.size(), r.errors.size()) << reported.join(u'\n').toStdString();
        for (qsizetype i = 0; i < r.errors.size(); ++i) {
            QString message;
            // ErrorLine splits a recorded error into its line, which it returns, and its message,
            // written through the pointer.
            const int line = LanguageCases::ErrorLine(r.errors.at(i), &message);
            EXPECT_TRUE(reported.at(i).startsWith(QString::number(line) + u' ')) << reported.at(i).toStdString();
            // A recorded "syntax error" is matched by its line only. Any other recorded message
            // must begin the text after the first space, which mid takes past the line number.
            if (message != QLatin1String("syntax error")) {
                EXPECT_TRUE(reported.at(i).mid(reported.at(i).indexOf(u' ') + 1).startsWith(message))
                    << reported.at(i).toStdString() << " / " << message.toStdString();
            }
        }
        refused += !r.errors.isEmpty();
    }
    EXPECT_EQ(next, recorded->size());
    // At least 20 refused cases must have been checked, so a fixture that lost them fails.
    EXPECT_GE(refused, 20);
}

// The lambda names each instance after its dialect instead of an index.
INSTANTIATE_TEST_SUITE_P(Servers, RecordedErrorsTest,
                         ::testing::Values(Recorded{"language_printed_lambdamoo.txt", lambda},
                                           Recorded{"language_printed_toaststunt.txt", toast}),
                         [](const auto& server) { return server.param.dialect == toast ? "ToastStunt" : "LambdaMoo"; });

// ---------------------------------------------------------------- values

TEST(ValueTest, NumbersWrapAsTheServersReaderWraps)
{
    // LambdaMOO keeps integers in 32 bits: 12345678901234 minus 2874 times 4294967296 is
    // 1942892530, while ToastStunt keeps all 64 bits. In both dialects, #-007 reads as -7 with its
    // leading zeros dropped, and 1.5e3 reads as 1500.
    const MooSyntax lambdaSyntax = MooSyntax::Parse({QStringLiteral("return {12345678901234, #-007, 1.5e3};")}, lambda);
    const MooSyntax toastSyntax = MooSyntax::Parse({QStringLiteral("return {12345678901234, #-007, 1.5e3};")}, toast);
    for (const MooSyntax* s : {&lambdaSyntax, &toastSyntax}) {
        // The return statement's only kid is the list, whose kids are the three values in order.
        const int list = s->Kid(s->Kid(MooSyntax::Root, 0), 0);
        const qint64 big = s->IntegerValue(s->Kid(list, 0));
        EXPECT_EQ(big, s == &lambdaSyntax ? Q_INT64_C(1942892530) : Q_INT64_C(12345678901234));
        EXPECT_EQ(s->ObjectNumber(s->Kid(list, 1)), -7);
        EXPECT_EQ(s->FloatValue(s->Kid(list, 2)), 1500.0);
    }
}

} // namespace
