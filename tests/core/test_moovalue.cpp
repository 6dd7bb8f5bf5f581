// MOO values: reading the literals the server prints, writing them back as
// the server would, the "=> " reply of an evaluation, and string literals
// for commands. The golden lines come from the real server (eval_values).
#include "MooValue.h"
#include "SafeForm.h"
#include "Transcript.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <limits>
#include <random>
#include <string>

// gtest shows a value as its literal.
static void PrintTo(const MooValue& v, std::ostream* os) { *os << ToMooLiteral(v).toStdString(); }

namespace {

using V = MooValue;

// Gives a value's literal as a std::string, so gtest can compare it with char literals and print
// it in failure messages.
std::string Lit(const MooValue& v) { return ToMooLiteral(v).toStdString(); }

// Reads each byte as one character (Latin-1). A byte such as 0xE9 in a case table therefore
// becomes a single QChar, not an invalid UTF-8 sequence.
QString L1(const char* s) { return QString::fromLatin1(s); }

// What the server's unparse_value prints for a float: printf's %.15g, and
// ".0" when that has neither a point nor an exponent.
std::string ServerFloatText(double d)
{
    // %.15g of any double fits well within 64 bytes, even for the denormal minimum or DBL_MAX, so
    // the text is never cut short.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", d);
    std::string s = buf;
    // Worked cases: 100000.0 prints as "100000", which has neither mark, and becomes "100000.0".
    // 1e30 prints as "1e+30" and stays as it is. Infinity prints as "inf" and becomes "inf.0", the
    // text the writer table expects.
    if (!std::strchr(buf, '.') && !std::strchr(buf, 'e'))
        s += ".0";
    return s;
}

// ---- reading one literal -----------------------------------------------------

TEST(MooValueRead, Atoms)
{
    // Each case gives the input, the value it must read as, and the exact bytes written back. The
    // written bytes differ from the input whenever the input is not in the server's form, as with
    // "1.5E3" becoming "1500.0".
    struct Case {
        const char* text;
        MooValue value;
        const char* written; // what ToMooLiteral gives back
    } cases[] = {
        {"0", V::Int(0), "0"},
        {"-7", V::Int(-7), "-7"},
        {"2147483647", V::Int(2147483647), "2147483647"},
        {"-2147483648", V::Int(-2147483648LL), "-2147483648"},
        // ToastStunt's integers have 64 bits
        {"9223372036854775807", V::Int(std::numeric_limits<qint64>::max()), "9223372036854775807"},
        {"-9223372036854775808", V::Int(std::numeric_limits<qint64>::min()), "-9223372036854775808"},
        {"2.5", V::Float(2.5), "2.5"},
        {"-3.5", V::Float(-3.5), "-3.5"},
        {"1.0", V::Float(1.0), "1.0"},
        {"100000.0", V::Float(100000.0), "100000.0"},
        {"1e+30", V::Float(1e30), "1e+30"},
        {"1e-05", V::Float(1e-5), "1e-05"},
        {"-0.0", V::Float(-0.0), "-0.0"},
        {"0.333333333333333", V::Float(0.333333333333333), "0.333333333333333"},
        {"4.94065645841247e-324", V::Float(std::numeric_limits<double>::denorm_min()), "4.94065645841247e-324"},
        // not the server's form, read all the same
        {"1.5E3", V::Float(1500.0), "1500.0"},
        {"2e3", V::Float(2000.0), "2000.0"},
        {"0.30000000000000004", V::Float(0.1 + 0.2), "0.30000000000000004"},
        // the server's text of its largest float overflows; the largest double is meant
        {"1.79769313486232e+308", V::Float(DBL_MAX), "1.7976931348623157e+308"},
        {"-1.79769313486232e+308", V::Float(-DBL_MAX), "-1.7976931348623157e+308"},
        {"\"abc\"", V::Str("abc"), "\"abc\""},
        {"\"\"", V::Str(""), "\"\""},
        {"\"a\\\"b\\\\c\"", V::Str("a\"b\\c"), "\"a\\\"b\\\\c\""},
        // any escaped character stands for itself
        {"\"\\x\\y\\{\"", V::Str("xy{"), "\"xy{\""},
        {"\"tab\there\"", V::Str("tab\there"), "\"tab\there\""},
        {"\"{1, 2} -> [x]\"", V::Str("{1, 2} -> [x]"), "\"{1, 2} -> [x]\""},
        {"\"caf\xe9\"", V::Str(L1("caf\xe9")), "\"caf\xc3\xa9\""},
        {"#12", V::Obj(12), "#12"},
        {"#-1", V::Obj(-1), "#-1"},
        {"#0", V::Obj(0), "#0"},
        {"E_PERM", V::Err("E_PERM"), "E_PERM"},
        {"E_VERBNF", V::Err("E_VERBNF"), "E_VERBNF"},
        {"E_INTRPT", V::Err("E_INTRPT"), "E_INTRPT"},
        {"E_SOME_NEW", V::Err("E_SOME_NEW"), "E_SOME_NEW"},
        {"true", V::Bool(true), "true"},
        {"false", V::Bool(false), "false"},
        {"  5", V::Int(5), "5"},
        {"\t#3", V::Obj(3), "#3"},
    };
    // Every case must be consumed whole: the reader's end offset has to reach the text's size,
    // leading blanks included.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = L1(c.text);
        // Starts at -1, so the check against the text's size fails if the reader leaves it unset.
        qsizetype end = -1;
        const std::optional<MooValue> v = ReadMooValue(text, &end);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(*v, c.value) << Lit(*v);
        EXPECT_EQ(end, text.size());
        // The written text is compared as UTF-8, so the single Latin-1 byte read for é comes back
        // as its two-byte UTF-8 form.
        EXPECT_EQ(ToMooLiteral(*v).toUtf8().toStdString(), c.written);
    }
}

TEST(MooValueRead, ListsAndMaps)
{
    // Only the written form is checked in this table. The structure of a read value is checked
    // item by item after the loop.
    struct Case {
        const char* text;
        const char* written;
    } cases[] = {
        {"{}", "{}"},
        {"{1, 2}", "{1, 2}"},
        {"{1,2}", "{1, 2}"},
        {"{ 1 ,\t2 }", "{1, 2}"},
        {"{{}, {{}}, {{{}}}}", "{{}, {{}}, {{{}}}}"},
        {"{1, 2.5, \"a\\\"b\\\\c\", #-1, E_PERM, {}, {\"x\"}}", "{1, 2.5, \"a\\\"b\\\\c\", #-1, E_PERM, {}, {\"x\"}}"},
        {"[]", "[]"},
        {"[ ]", "[]"},
        {"[\"a\" -> 1, 2 -> {}]", "[\"a\" -> 1, 2 -> {}]"},
        {"[\"k\"->\"v\"]", "[\"k\" -> \"v\"]"},
        {"[#1 -> E_PERM, 1.5 -> true, \"m\" -> [1 -> [2 -> 3]]]", "[#1 -> E_PERM, 1.5 -> true, \"m\" -> [1 -> [2 -> 3]]]"},
        {"{[], [\"x\" -> {1, [\"y\" -> {}]}], false}", "{[], [\"x\" -> {1, [\"y\" -> {}]}], false}"},
        // a map keeps the order it was printed in
        {"[2 -> 0, 1 -> 0]", "[2 -> 0, 1 -> 0]"},
    };
    // Spacing in the input is free, but the written form always uses ", " between items and " -> "
    // inside pairs, whatever blanks the input had.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = L1(c.text);
        qsizetype end = -1;
        const std::optional<MooValue> v = ReadMooValue(text, &end);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(end, text.size());
        EXPECT_EQ(Lit(*v), c.written);
    }

    // Reads without an end pointer to check the accessors. A list gives Items indexed from zero,
    // and a map gives Entries as key-value pairs.
    const std::optional<MooValue> list = ReadMooValue(u"{1, \"a\", {#2, [\"k\" -> E_RANGE]}}");
    ASSERT_TRUE(list && list->IsList());
    const MooValue::Items& items = list->AsList();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].AsInt(), 1);
    EXPECT_EQ(items[1].AsStr(), QStringLiteral("a"));
    ASSERT_EQ(items[2].AsList().size(), 2u);
    EXPECT_EQ(items[2].AsList()[0].AsObj(), 2);
    // The map is reached through AsMap on the second item of the inner list. Its entries are
    // pairs, so map[0] is the first printed entry.
    const MooValue::Entries& map = items[2].AsList()[1].AsMap();
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map[0].first, V::Str("k"));
    EXPECT_EQ(map[0].second, V::Err("E_RANGE"));
}

// The value ends where the reader stops; the caller judges what follows.
TEST(MooValueRead, StopsAfterTheValue)
{
    // end is the offset just past the value. For "#97  (Widget)" it is 3, right after the digits,
    // leaving the name text for the caller to judge.
    struct Case {
        const char* text;
        qsizetype end;
        const char* written;
    } cases[] = {
        {"5 rest", 1, "5"},
        {"{1} x", 3, "{1}"},
        {"{1}}", 3, "{1}"},
        {"\"a\" junk", 3, "\"a\""},
        {"#97  (Widget)", 3, "#97"},
        {"E_PERM  (Permission denied)", 6, "E_PERM"},
        {"1, 2", 1, "1"},
        {"[] []", 2, "[]"},
        {"-1-1", 2, "-1"},
        {"1.5-2", 3, "1.5"},
    };
    // "-1-1" stops at 2 and "1.5-2" at 3. A minus after a number ends the number; it is not read
    // as subtraction or as part of an exponent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        qsizetype end = -1;
        const std::optional<MooValue> v = ReadMooValue(L1(c.text), &end);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(Lit(*v), c.written);
    }
}

TEST(MooValueRead, MalformedIsRefusedWhereItGoesWrong)
{
    // errorAt is the offset of the first character the reader cannot accept. For "{1, }" it is 4,
    // the closing brace where a value was due; for "   " it is 3, the end of text after the
    // blanks. Numbers that overflow are refused at the start of the number: 0 for a bare number, 1
    // after '#'.
    struct Case {
        const char* text;
        qsizetype errorAt;
    } cases[] = {
        {"", 0},
        {"   ", 3},
        {"x", 0},
        {"}", 0},
        // unbalanced or broken lists
        {"{", 1},
        {"{1", 2},
        {"{1,", 3},
        {"{1, }", 4},
        {"{,}", 1},
        {"{1 2}", 3},
        {"{1; 2}", 2},
        {"{{1}", 4},
        // maps
        {"[", 1},
        {"[1]", 2},
        {"[1 -> ]", 6},
        {"[1 -> 2", 7},
        {"[1 -> 2,]", 8},
        {"[-> 2]", 2},
        {"[1 - > 2]", 3},
        {"[1 => 2]", 3},
        // unterminated strings
        {"\"abc", 4},
        {"\"abc\\", 5},
        {"\"ab\\\"", 5},
        {"{\"a}", 4},
        // objects
        {"#", 1},
        {"#-", 2},
        {"#x", 1},
        {"# 5", 1},
        {"#5.name", 2},
        {"#9223372036854775808", 1},
        // numbers
        {"-", 1},
        {"- 5", 1},
        {"1.", 1},
        {"1e", 1},
        {"1e+", 1},
        {".5", 0},
        {"1.5.2", 3},
        {"12abc", 2},
        {"9223372036854775808", 0},
        {"-9223372036854775809", 0},
        {"99999999999999999999", 0},
        {"1e999", 0},
        {"-1e999", 0},
        {"1e-400", 0},
        // MOO has no infinity or NaN to read
        {"inf", 0},
        {"nan", 0},
        {"-inf", 1},
        // error names are upper case, and only E_ names
        {"E_", 2},
        {"E_perm", 2},
        {"e_perm", 0},
        {"E_PERMx", 6},
        {"E_PERM1", 6},
        {"E", 0},
        {"True", 0},
        {"truex", 4},
        // ToastStunt's waif and anonymous object print forms no MOO reads back
        {"[[class = #1, owner = #2]]", 2},
        {"*anonymous*", 0},
    };
    // end reports where reading failed even though no value is returned.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        qsizetype end = -1;
        const std::optional<MooValue> v = ReadMooValue(L1(c.text), &end);
        EXPECT_FALSE(v.has_value()) << Lit(*v);
        EXPECT_EQ(end, c.errorAt);
    }
}

TEST(MooValueRead, NestingIsBounded)
{
    // Builds depth opening braces followed by as many closing ones, so the list nests exactly
    // depth levels.
    const auto nested = [](int depth) {
        return QString(depth, u'{') + QString(depth, u'}');
    };
    // kMooMaxDepth levels is the deepest nesting the reader accepts, and writing that value back
    // gives the same text.
    const QString deepest = nested(kMooMaxDepth);
    const std::optional<MooValue> v = ReadMooValue(deepest);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(ToMooLiteral(*v), deepest);

    qsizetype end = -1;
    // With one level too many, reading stops at offset kMooMaxDepth, the opening brace beyond the
    // bound. For a bound of N, the braces at offsets 0 to N-1 are accepted and the one at offset N
    // is not.
    EXPECT_FALSE(ReadMooValue(nested(kMooMaxDepth + 1), &end).has_value());
    EXPECT_EQ(end, kMooMaxDepth);

    // maps count as lists do
    const auto mapsAndLists = [](int pairs) {
        // Each "[1 -> {" opens a map and a list, two levels. So kMooMaxDepth / 2 pairs stay within
        // the bound, and one pair more exceeds it whether the bound is odd or even.
        return QStringLiteral("[1 -> {").repeated(pairs) + QStringLiteral("}]").repeated(pairs);
    };
    EXPECT_TRUE(ReadMooValue(mapsAndLists(kMooMaxDepth / 2)).has_value());
    EXPECT_FALSE(ReadMooValue(mapsAndLists(kMooMaxDepth / 2 + 1)).has_value());

    // a far deeper text ends at the bound, not in a stack overflow
    EXPECT_FALSE(ReadMooValue(QString(1000000, u'{')).has_value());
    EXPECT_FALSE(ReadMooValue(QString(1000000, u'[')).has_value());
}

// A 1 MB string, escapes throughout, read whole and written back unchanged.
TEST(MooValueRead, MegabyteString)
{
    QString content;
    // Appends numbered lines until the content holds at least 1024 * 1024 QChars. Each line has
    // quotes, a backslash and a non-ASCII letter, so escapes and é appear throughout.
    for (int i = 0; content.size() < 1024 * 1024; ++i)
        content += QStringLiteral("line %1 of \"the\" text \\ caf\u00e9, ").arg(i);
    QString literal = content;
    // Backslashes are doubled before quotes are escaped. In the other order, the backslash added
    // before each quote would be doubled too, and that quote would then end the string early.
    literal.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    literal = QChar(u'"') + literal + QChar(u'"');

    qsizetype end = -1;
    const std::optional<MooValue> v = ReadMooValue(literal, &end);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(end, literal.size());
    EXPECT_TRUE(v->AsStr() == content);
    EXPECT_TRUE(ToMooLiteral(*v) == literal);
    // The content has no control characters, so MooStringLiteral drops nothing and gives the same
    // text as ToMooLiteral.
    EXPECT_TRUE(MooStringLiteral(content) == literal);
}

// ---- values ------------------------------------------------------------------

TEST(MooValue, EqualityIsKindAndContents)
{
    // Kind counts as well as payload: Int(5) and Obj(5) differ, 0.0 and -0.0 differ, and maps
    // compare in entry order, so the same pairs in another order are unequal.
    struct Case {
        MooValue a, b;
        bool equal;
    } cases[] = {
        {V::Int(5), V::Int(5), true},
        {V::Int(5), V::Obj(5), false},
        {V::Int(1), V::Float(1.0), false},
        {V::Int(1), V::Bool(true), false},
        {V::Float(0.0), V::Float(-0.0), false},
        {V::Float(0.5), V::Float(0.5), true},
        {V::Str("E_PERM"), V::Err("E_PERM"), false},
        {V::Str("a"), V::Str("A"), false},
        {V::List({V::Int(1), V::Int(2)}), V::List({V::Int(1), V::Int(2)}), true},
        {V::List({V::Int(1), V::Int(2)}), V::List({V::Int(2), V::Int(1)}), false},
        {V::List({}), V::Map({}), false},
        {V::Map({{V::Int(1), V::Int(2)}, {V::Int(3), V::Int(4)}}), V::Map({{V::Int(3), V::Int(4)}, {V::Int(1), V::Int(2)}}), false},
        {V::Map({{V::Int(1), V::Str("x")}}), V::Map({{V::Int(1), V::Str("x")}}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Lit(c.a) + " / " + Lit(c.b));
        EXPECT_EQ(c.a == c.b, c.equal);
        // Each pair is compared in both orders, so equality must be symmetric.
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}

TEST(MooValue, AccessorsOfAnotherKindAreEmpty)
{
    // An accessor for a kind the value does not hold returns zero, false or an empty container
    // rather than converting; Obj(7).AsInt() is 0, not 7.
    const MooValue s = V::Str("x");
    EXPECT_EQ(s.AsInt(), 0);
    EXPECT_EQ(s.AsObj(), 0);
    EXPECT_TRUE(s.AsErr().isEmpty());
    EXPECT_TRUE(s.AsList().empty());
    EXPECT_TRUE(s.AsMap().empty());
    const MooValue e = V::Err("E_PERM");
    EXPECT_TRUE(e.AsStr().isEmpty());
    EXPECT_EQ(V::Int(1).AsFloat(), 0.0);
    EXPECT_FALSE(V::Int(1).AsBool());
    EXPECT_EQ(V::Obj(7).AsInt(), 0);
    // A default-constructed value is of the Int kind.
    EXPECT_TRUE(MooValue().IsInt());
}

// ---- writing -------------------------------------------------------------------

TEST(MooValueWrite, ValuesMadeHere)
{
    // Values here are built directly rather than read, so the writer's own rules are checked. This
    // includes infinities, which the reader refuses.
    struct Case {
        MooValue value;
        const char* text;
    } cases[] = {
        {V::Int(std::numeric_limits<qint64>::min()), "-9223372036854775808"},
        {V::Obj(-3), "#-3"},
        {V::Float(123.0), "123.0"},
        {V::Float(-0.0), "-0.0"},
        {V::Float(1e22), "1e+22"},
        // 15 digits when they read back to the same double, else more
        {V::Float(0.1 + 0.2), "0.30000000000000004"},
        {V::Float(1.0 / 3.0), "0.3333333333333333"},
        {V::Float(std::ldexp(1.0, 60)), "1.152921504606847e+18"},
        {V::Float(DBL_MAX), "1.7976931348623157e+308"},
        // no MOO reads these back; this is the server's printf with its ".0"
        {V::Float(std::numeric_limits<double>::infinity()), "inf.0"},
        {V::Float(-std::numeric_limits<double>::infinity()), "-inf.0"},
        {V::Str("say \"hi\" \\o/"), "\"say \\\"hi\\\" \\\\o/\""},
        // ToMooLiteral keeps control characters as the server does; MooStringLiteral does not
        {V::Str("a\nb"), "\"a\nb\""},
        {V::List({}), "{}"},
        {V::List({V::List({V::List({})}), V::Str("")}), "{{{}}, \"\"}"},
        {V::Map({}), "[]"},
        {V::Map({{V::Str("a"), V::Int(1)}, {V::Int(2), V::List({})}}), "[\"a\" -> 1, 2 -> {}]"},
        {V::Bool(false), "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Lit(c.value), c.text);
    }
}

// Every finite double is written so that it reads back to itself, and in the
// server's own text whenever that text would do.
TEST(MooValueWrite, FloatsReadBackToThemselves)
{
    // A fixed seed makes the 200000 draws the same on every run, so a failure can be reproduced.
    std::mt19937_64 random(20240611);
    int serverForm = 0;
    for (int i = 0; i < 200000; ++i) {
        double d;
        // Even draws reinterpret random 64-bit patterns as doubles, covering every exponent and
        // denormals. Non-finite patterns are skipped, since MOO cannot read them.
        if (i % 2 == 0) {
            const quint64 bits = random();
            std::memcpy(&d, &bits, sizeof d);
            if (!std::isfinite(d))
                continue;
        } else { // numbers of everyday sizes
            // Odd draws take a 53-bit integer, which a double holds exactly, and scale it by 2 to
            // a power from -90 to -11. The results fall below 2^42.
            d = std::ldexp(double(random() >> 11), int(random() % 80) - 90);
        }
        const QString text = ToMooLiteral(V::Float(d));
        const std::optional<MooValue> back = ReadMooValue(text);
        ASSERT_TRUE(back.has_value()) << text.toStdString();
        // The written text must read back to a value equal to d, and by the equality rules that
        // includes the sign of zero.
        ASSERT_EQ(*back, V::Float(d)) << text.toStdString();

        const std::string server = ServerFloatText(d);
        double serverValue = 0;
        // When the server's 15-digit text already reads back to d, the writer must produce exactly
        // that text. Otherwise, as for 0.1 + 0.2, it may use more digits.
        if (std::sscanf(server.c_str(), "%lf", &serverValue) == 1 && serverValue == d) {
            ASSERT_EQ(text.toStdString(), server);
            ++serverForm;
        }
    }
    // Fails if the server-form branch was never taken, since the rule above would then go
    // unchecked.
    EXPECT_GT(serverForm, 0);
}

// What the server prints, read and written again, is the same text.
TEST(MooValueWrite, ServerFloatTextComesBackUnchanged)
{
    // Random bit patterns only, so the draws cover finite doubles of every exponent.
    std::mt19937_64 random(7);
    for (int i = 0; i < 200000; ++i) {
        const quint64 bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (!std::isfinite(d))
            continue;
        const std::string server = ServerFloatText(d);
        // DBL_MAX rounded to 15 digits lies above DBL_MAX. It reads as DBL_MAX, which is written
        // with 17 digits, so its text could never match.
        if (server == "1.79769313486232e+308" || server == "-1.79769313486232e+308")
            continue; // the one text that overflows: read as the largest double, above
        const std::optional<MooValue> v = ReadMooValue(QString::fromStdString(server));
        ASSERT_TRUE(v.has_value()) << server;
        // Reading the server's text and writing it again must give back the server's exact bytes.
        ASSERT_EQ(Lit(*v), server);
    }
}

TEST(MooStringLiteral, QuotesEscapesAndLeavesOutWhatWouldBreakTheCommand)
{
    // MooStringLiteral escapes quotes and backslashes and drops control characters other than tab.
    // That keeps any value from ending the string or the command line early.
    struct Case {
        const char* text;
        const char* literal;
    } cases[] = {
        {"abc", "\"abc\""},
        {"", "\"\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\"; player:tell(\"x\"); \"", "\"\\\"; player:tell(\\\"x\\\"); \\\"\""},
        {"a\tb", "\"a\tb\""},
        {"line1\nline2", "\"line1line2\""},
        {"a\r;evil()", "\"a;evil()\""},
        {"x\x7f", "\"x\""},
        {"\x1b[1mbold", "\"[1mbold\""},
        // a backspace or DEL would delete the escaping backslash and end the string early
        {"\\\x08\"+evil()+\"", "\"\\\\\\\"+evil()+\\\"\""},
        {"caf\xe9", "\"caf\xe9\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString literal = MooStringLiteral(L1(c.text));
        // toLatin1, because é is kept as the single Latin-1 character rather than escaped.
        EXPECT_EQ(literal.toLatin1().toStdString(), c.literal);
        // Tab is the one control character kept, as the "a\tb" case shows, so it is removed before
        // the check.
        EXPECT_FALSE(SafeForm::HasControlChar(QString(literal).remove(u'\t')));
        // it reads back as one string and nothing after it
        qsizetype end = -1;
        // The read can stop at the literal's end only if every inner quote is escaped. A bare
        // quote would end the string early and leave text after it.
        const std::optional<MooValue> v = ReadMooValue(literal, &end);
        ASSERT_TRUE(v && v->IsStr());
        EXPECT_EQ(end, literal.size());
    }
}

// ---- evaluation replies --------------------------------------------------------

TEST(EvalReply, Lines)
{
    struct Case {
        // A reply is "=> " followed by one value, with only trailing blanks allowed after it.
        // Objects and errors may instead be followed by exactly two blanks and a name in closed
        // parentheses or angle brackets. Anything else refuses the whole line.
        const char* line;
        const char* value; // written back; nullptr: not a reply
    } cases[] = {
        {"=> 0", "0"},
        {"=> \"string utilities\"", "\"string utilities\""},
        {"=> {1, 2}   ", "{1, 2}"},
        // LambdaCore names an object or error after two blanks
        {"=> #97  (Widget)", "#97"},
        {"=> #97  ()", "#97"},
        {"=> #97  (a (nested) name)", "#97"},
        {"=> #-1  <$nothing>", "#-1"},
        {"=> #99999  <invalid>", "#99999"},
        {"=> E_PERM  (Permission denied)", "E_PERM"},
        {"=> #97", "#97"},
        // from ToastStunt
        {"=> [\"active\" -> 1, \"cyphersuite\" -> \"TLS_AES_256_GCM_SHA384\", \"version\" -> \"TLSv1.3\"]",
         "[\"active\" -> 1, \"cyphersuite\" -> \"TLS_AES_256_GCM_SHA384\", \"version\" -> \"TLSv1.3\"]"},
        {"=> true", "true"},
        {"=> \"\xe9\"", "\"\xc3\xa9\""},
        // not replies
        {"#97:failer, line 3:  Range error", nullptr},
        {"#-1:Input to EVAL, line 3:  Range error", nullptr},
        {"Line 1:  syntax error", nullptr},
        {";verbs(#5) => {\"a\"}", nullptr},
        {"=>", nullptr},
        {"=> ", nullptr},
        {"=>5", nullptr},
        {" => 5", nullptr},
        {"=> {1, 2", nullptr},
        {"=> 5 6", nullptr},
        {"=> \"x\"  (x)", nullptr},
        {"=> {#1}  (x)", nullptr},
        {"=> #97 (Widget)", nullptr},
        {"=> #97   (Widget)", nullptr},
        {"=> #97  (Widget", nullptr},
        {"=> #97  Widget", nullptr},
        {"=> #97  <invalid", nullptr},
        {"=> *anonymous*", nullptr},
        {"=> [[class = #1, owner = #2]]", nullptr},
    };
    // A null expected value means the line must be refused. Otherwise the reply's value is written
    // back and compared as UTF-8.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<MooValue> v = ReadEvalReply(L1(c.line));
        if (!c.value) {
            EXPECT_FALSE(v.has_value()) << Lit(*v);
            continue;
        }
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(ToMooLiteral(*v).toUtf8().toStdString(), c.value);
    }
}

// The lines of a real server recording split at CR LF, byte for byte.
QStringList RawLines(const QString& name)
{
    // Splits on LF and drops one trailing CR. fromLatin1 maps each byte to one character, so the
    // bytes of the recording are kept as they are.
    QStringList lines;
    for (const QByteArray& l : transcript::Raw(name).split('\n'))
        lines << QString::fromLatin1(l.endsWith('\r') ? l.chopped(1) : l);
    return lines;
}

TEST(EvalReplyGolden, ServerRepliesComeBackByteForByte)
{
    QStringList replies;
    // Every line of the recording is checked: ReadEvalReply must accept a line exactly when it
    // starts with "=> ".
    for (const QString& line : RawLines(QStringLiteral("eval_values"))) {
        SCOPED_TRACE(line.toStdString());
        const std::optional<MooValue> v = ReadEvalReply(line);
        ASSERT_EQ(v.has_value(), line.startsWith(QLatin1String("=> ")));
        if (!v)
            continue;
        replies << line;
        // mid(3) skips the "=> ", leaving the value text as the server printed it.
        const QString text = line.mid(3);
        const QString written = ToMooLiteral(*v);
        // The overflowing 15-digit text of the largest float reads as DBL_MAX but is written with
        // 17 digits, so only its value is checked.
        if (text == QLatin1String("1.79769313486232e+308")) {
            EXPECT_EQ(*v, V::Float(DBL_MAX));
            continue;
        }
        // Objects and errors may carry the two-blank name suffix, so the written literal need only
        // be the start of the text.
        if (v->IsObj() || v->IsErr())
            EXPECT_TRUE(text == written || text.startsWith(written + QLatin1String("  "))) << written.toStdString();
        else
            EXPECT_EQ(written.toStdString(), text.toStdString());
    }
    // The recording holds 13 replies, and the checks below pick them by position.
    ASSERT_EQ(replies.size(), 13);

    EXPECT_EQ(*ReadEvalReply(replies[0]),
              V::List({V::Int(1), V::Float(2.5), V::Str("a\"b\\c"), V::Obj(-1), V::Err("E_PERM"), V::List({}),
                       V::List({V::Str("x")})}));

    const MooValue code = *ReadEvalReply(replies[1]);
    // A verb's code as 53 strings. Item 8 shows that escaped quotes and backslashes inside a line
    // survive reading.
    ASSERT_EQ(code.AsList().size(), 53u);
    for (const MooValue& line : code.AsList())
        EXPECT_TRUE(line.IsStr());
    EXPECT_EQ(code.AsList().front().AsStr(),
              QStringLiteral("\":dump_verbs (object, create_flag): returns the list of strings representing the verb "
                             "information for this object in @dump format.\";"));
    EXPECT_EQ(code.AsList()[8].AsStr(),
              QStringLiteral("    player:tell(\"Skipping \", dobj, \":\\\"\", info[3], \"\\\"...\");"));
    EXPECT_EQ(code.AsList().back().AsStr(), QStringLiteral("return result;"));

    // Twelve floats checked by value. Equality keeps the sign of zero, so index 9 must be negative
    // zero, and index 11 is the denormal minimum.
    const MooValue floats = *ReadEvalReply(replies[2]);
    ASSERT_EQ(floats.AsList().size(), 12u);
    EXPECT_EQ(floats.AsList()[0], V::Float(1e30));
    EXPECT_EQ(floats.AsList()[9], V::Float(-0.0));
    EXPECT_EQ(floats.AsList()[11], V::Float(std::numeric_limits<double>::denorm_min()));

    EXPECT_EQ(ReadEvalReply(replies[3])->AsList()[1], V::Int(-2147483648LL));
    EXPECT_EQ(ReadEvalReply(replies[4])->AsList().size(), 16u);
    EXPECT_EQ(ReadEvalReply(replies[5])->AsList()[2], V::Str("\\\\"));
    EXPECT_EQ(*ReadEvalReply(replies[6]), V::Str("tab\there"));
    EXPECT_EQ(*ReadEvalReply(replies[7]), V::Obj(2));
    EXPECT_EQ(*ReadEvalReply(replies[8]), V::Obj(-1));
    EXPECT_EQ(*ReadEvalReply(replies[10]), V::Err("E_PERM"));
}

// In every recording, a line is a reply exactly when it starts with "=> ".
TEST(EvalReplyGolden, OnlyReplyLinesInAnyRecording)
{
    // Lists the .raw files in the directory that FixturePath gives for an empty name. Each such
    // file is a recording.
    const QStringList names = QDir(FixturePath(QString())).entryList({QStringLiteral("*.raw")}, QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    int replies = 0;
    for (const QString& name : names) {
        // chopped(4) strips ".raw", giving the name form RawLines takes, as with "eval_values"
        // above.
        for (const QString& line : RawLines(name.chopped(4))) {
            SCOPED_TRACE(name.toStdString() + ": " + line.toStdString());
            const bool reply = ReadEvalReply(line).has_value();
            EXPECT_EQ(reply, line.startsWith(QLatin1String("=> ")));
            replies += reply;
        }
    }
    // More than the 13 replies of eval_values alone, so at least one other recording must
    // contribute replies.
    EXPECT_GT(replies, 13);
}

} // namespace
