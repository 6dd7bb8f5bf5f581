// The field helpers are relied on to the character by every reader of server
// lines, so each row states the input, the separator and both outputs.
#include "krylib.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>
#include <ostream>

#include "QStringPrint.h"

namespace {

// A one-character tab separator; the rows using exactly this separator expect no trimming of
// blanks, while a set that only contains a tab ("\t,") still trims.
const QString kTab = QStringLiteral("\t");

// One row: ParseSepField takes s by reference and returns the text before the first character of
// sep. It leaves in s whatever follows that character. field and rest are the two expected
// outputs.
struct ParseSepRow {
    const char* name;
    QString s;
    QString sep;
    QString field;
    QString rest;
};

TEST(ParseSepField, Table)
{
    // sep is a set of characters, not a string, so ":," splits at whichever comes first. Blanks
    // and control characters are trimmed from the text's ends before splitting but kept inside
    // fields. An empty sep returns the whole trimmed text and empties s. Example: " :a" trims to
    // ":a", so the field is empty and the rest is "a".
    const std::vector<ParseSepRow> rows = {
        {"a , b with ':' (no separator)", "a , b", ":", "a , b", ""},
        {"a , b with ',' keeps blanks", "a , b", ",", "a ", " b"},
        {"#12:foo with ':'", "#12:foo", ":", "#12", "foo"},
        {":foo leading separator", ":foo", ":", "", "foo"},
        {"foo: trailing separator", "foo:", ":", "foo", ""},
        {"empty text", "", ":", "", ""},
        {"blanks only with ':'", "   ", ":", "", ""},
        {"blanks only with ','", " \t \r\n ", ",", "", ""},
        {"control chars trimmed, not only blanks", "\x01\ta :b\x1f", ":", "a ", "b"},
        {"empty sep: whole trimmed text", "  a:b  ", "", "a:b", ""},
        {"sep set ':,' splits at ','", "a,b:c", ":,", "a", "b:c"},
        {"sep set ':,' splits at ':'", "a:b,c", ":,", "a", "b,c"},
        {"sep as set, not string: ' :' on a:b", "a:b", " :", "a", "b"},
        {"separator inside trimmed blanks is lost", " :a", ":", "", "a"},
        {"tab sep on TAB a: no trimming", "\ta\tb", kTab, "", "a\tb"},
        {"tab sep keeps leading blanks", "  a\tb  ", kTab, "  a", "b  "},
        {"tab sep on blanks only", "   ", kTab, "   ", ""},
        {"tab sep on trailing tab", "a\t", kTab, "a", ""},
        {"two-char sep containing tab trims", "\ta\tb", "\t,", "a", "b"},
        {"non-ASCII separator", QString::fromUtf8("x\u00e9y"), QString::fromUtf8("\u00e9"), "x", "y"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // A copy is parsed because the row is const and the call shortens its argument in place.
        QString s = r.s;
        EXPECT_EQ(krylib::ParseSepField(s, r.sep), r.field);
        // After the call, s must hold only what followed the separator.
        EXPECT_EQ(s, r.rest);
    }
}

// Parse row: word is the value returned, rest is what the text keeps afterwards.
struct ParseRow {
    const char* name;
    QString s;
    QString word;
    QString rest;
};

TEST(Parse, Table)
{
    // Parse splits on spaces only, so a tab stays inside a word ("one\ttwo"). Blanks and control
    // characters at the ends of the word and of the rest are still trimmed, so "one\t two" gives
    // "one" and "two".
    const std::vector<ParseRow> rows = {
        {"three spaces between words", "one   two three", "one", "two three"},
        {"single word", "word", "word", ""},
        {"leading and trailing blanks", "  one two  ", "one", "two"},
        {"tab is no separator", "one\ttwo three", "one\ttwo", "three"},
        {"tab before space is trimmed from the word", "one\t two", "one", "two"},
        {"empty text", "", "", ""},
        {"blanks only", " \t\r\n", "", ""},
        {"control char after space trimmed from rest", "a \x02 b", "a", "b"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        QString s = r.s;
        EXPECT_EQ(krylib::Parse(s), r.word);
        EXPECT_EQ(s, r.rest);
    }
}

TEST(Parse, ConsumesAllWordsInOrder)
{
    // The loop ends only because the last word leaves an empty rest, here even with the blank
    // after "now", as the single-word and trailing-blank rows of the table show.
    QString s = QStringLiteral("  @verbs   #12  now ");
    QStringList words;
    while (!s.isEmpty())
        words << krylib::Parse(s);
    EXPECT_EQ(words, QStringList({"@verbs", "#12", "now"}));
}

// GetField row: num counts fields from 1, with runs of spaces and tabs between fields.
struct GetFieldRow {
    const char* name;
    QString s;
    int num;
    QString field;
};

TEST(GetField, Table)
{
    // Any num outside 1 to the field count gives an empty field rather than failing, including 0,
    // negatives, INT_MIN and INT_MAX. CR and other control characters count as field characters
    // here, unlike in the trimming done by ParseSepField and Parse.
    const std::vector<GetFieldRow> rows = {
        {"a, three spaces and a tab, b: field 1", "a   \tb", 1, "a"},
        {"a, three spaces and a tab, b: field 2", "a   \tb", 2, "b"},
        {"num 0", "a b", 0, ""},
        {"num -1", "a b", -1, ""},
        {"num INT_MIN", "a b", INT_MIN, ""},
        {"num 3 of two fields", "a b", 3, ""},
        {"num INT_MAX", "a b", INT_MAX, ""},
        {"leading blanks make no empty field", "  a b", 1, "a"},
        {"trailing blanks make no empty field", "a b  \t", 2, "b"},
        {"CR inside a field is a field character", "a\rb c", 1, "a\rb"},
        {"other control char is a field character", "a\x01 b", 1, "a\x01"},
        {"#12:foo this is field 3", "#12:foo this  is", 3, "is"},
        {"empty text", "", 1, ""},
        {"blanks only", "   ", 1, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The copy taken before the call shows that GetField leaves its input text unchanged.
        const QString before = r.s;
        EXPECT_EQ(krylib::GetField(r.s, r.num), r.field);
        EXPECT_EQ(r.s, before);
    }
}

// GetSepField row: num counts fields from 1, split at any character of sep.
struct GetSepFieldRow {
    const char* name;
    QString s;
    int num;
    QString sep;
    QString field;
};

TEST(GetSepField, Table)
{
    // Unlike GetField, adjacent separators make empty fields: "#12::foo" gives "#12", "" and
    // "foo", and field 4 is empty. The whole text is trimmed, but blanks inside each field are
    // kept, so "host : 7777" gives "host " and " 7777". An empty sep gives the trimmed text as
    // field 1 and nothing after it.
    const std::vector<GetSepFieldRow> rows = {
        {"#12::foo field 1", "#12::foo", 1, ":", "#12"},
        {"#12::foo field 2", "#12::foo", 2, ":", ""},
        {"#12::foo field 3", "#12::foo", 3, ":", "foo"},
        {"#12::foo field 4", "#12::foo", 4, ":", ""},
        {"host:7777 field 1", "host:7777", 1, ":", "host"},
        {"host:7777 field 2", "host:7777", 2, ":", "7777"},
        {"host field 1", "host", 1, ":", "host"},
        {"host field 2", "host", 2, ":", ""},
        {"host : 7777 field 1 keeps blank", "host : 7777", 1, ":", "host "},
        {"host : 7777 field 2 keeps blank", "host : 7777", 2, ":", " 7777"},
        {"foo*bar with '*' field 1", "foo*bar", 1, "*", "foo"},
        {"empty sep gives whole trimmed text", "  foo:bar  ", 1, "", "foo:bar"},
        {"empty sep field 2", "foo:bar", 2, "", ""},
        {"trailing separator gives empty last field", "a:", 2, ":", ""},
        {"num 0", "a:b", 0, ":", ""},
        {"num negative", "a:b", -3, ":", ""},
        {"sep set ':*' field 3", "a:b*c", 3, ":*", "c"},
        {"text trimmed, field blanks kept", " \ta: b \r\n", 2, ":", " b"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(krylib::GetSepField(r.s, r.num, r.sep), r.field);
    }
}

TEST(GetSepField, BlankPortFieldConvertsWithAtol)
{
    // The port field " 7777" keeps its leading blank, and atol skips leading spaces, so the pair
    // still yields 7777.
    EXPECT_EQ(krylib::atol(krylib::GetSepField(QStringLiteral("host : 7777"), 2, QStringLiteral(":"))), 7777);
}

// Explode row: parts is the list Explode fills from source, split at any character of sep.
struct ExplodeRow {
    const char* name;
    QString source;
    QString sep;
    QStringList parts;
};

TEST(Explode, Table)
{
    // A trailing separator adds no empty field, yet adjacent and leading separators do.
    // Blanks-only text gives one empty field, while empty text gives none.
    const std::vector<ExplodeRow> rows = {
        {"a,,b", "a,,b", ",", {"a", "", "b"}},
        {"a,b, trailing separator adds nothing", "a,b,", ",", {"a", "b"}},
        {"blanks only", "   ", ",", {""}},
        {"empty text", "", ",", {}},
        {"a , b fields keep inner blanks, lose leading", "a , b", ",", {"a ", "b"}},
        {"trailing blanks trimmed before the first field", "a,b,  ", ",", {"a", "b"}},
        {"no separator", " a b ", ",", {"a b"}},
        {"tab separated keeps blanks and empty fields", " a\t\tb ", kTab, {" a", "", "b "}},
        {"tab separated trailing tab", "a\t", kTab, {"a"}},
        {"sep set ',;'", "a;b,c", ",;", {"a", "b", "c"}},
        {"leading separator", ",a", ",", {"", "a"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The list starts with a stale entry so each row also shows that Explode replaces the
        // list's content rather than appending to it.
        QStringList t = {"stale"};
        krylib::Explode(r.source, r.sep, t);
        EXPECT_EQ(t, r.parts);
    }
}

// Explode must give exactly what repeated ParseSepField calls give.
TEST(Explode, AgreesWithRepeatedParseSepField)
{
    // The sources mix blanks, tabs, commas and empty runs. The seps include a tab alone, sets with
    // a blank or a tab, and an empty set, covering both trimming modes.
    const QStringList sources = {"a, b ,,c , ", " \t,\t, ", "x\ty\t\t z \t", ",,,", "  a  ", "a\t\t", "\t"};
    const QStringList seps = {",", kTab, ", ", "", "\t,"};
    for (const QString& source : sources) {
        for (const QString& sep : seps) {
            SCOPED_TRACE(qPrintable(source + "|" + sep));
            QStringList expected;
            // The reference list comes from calling ParseSepField on a copy until nothing is left.
            QString rest = source;
            while (!rest.isEmpty())
                expected << krylib::ParseSepField(rest, sep);
            QStringList got;
            krylib::Explode(source, sep, got);
            EXPECT_EQ(got, expected);
        }
    }
}

// value is the 32-bit result atol must return for s.
struct AtolRow {
    const char* name;
    QString s;
    qint32 value;
};

// Results wrap to 32 bits: "2147483648" reads as INT_MIN and "-2147483649" as 2147483647. A digit
// is refused, ending the read, once the value read so far passes 214748364. So "2147483650" keeps
// 214748365, while "2147483649" is read whole and wraps to -2147483647. Hex takes at most eight
// digits after leading zeros: "$123456789" keeps 0x12345678, "$FFFFFFFF" wraps to -1, and so
// "-$FFFFFFFF" gives 1.
TEST(Atol, Table)
{
    // Leading spaces are skipped but a tab is not, and a blank between sign and digits gives 0.
    // Reading stops at the first character that is not a digit of the current base. "$", "0x",
    // "0X", "x" or "X" after an optional sign mark hexadecimal, so "$1F" is 1*16+15 = 31. "00x5"
    // reads as decimal 0, because the zeros before x are taken as digits.
    const std::vector<AtolRow> rows = {
        {"empty", "", 0},
        {"42", "42", 42},
        {"two spaces then 42", "  42", 42},
        {"42 then a space", "42 ", 42},
        {"-5", "-5", -5},
        {"+5", "+5", 5},
        {"minus, space, 5", "- 5", 0},
        {"abc", "abc", 0},
        {"12abc", "12abc", 12},
        {"3:", "3:", 3},
        {"12.5", "12.5", 12},
        {"#123", "#123", 0},
        {"tab then 5", "\t5", 0},
        {"$1F", "$1F", 31},
        {"0x1A", "0x1A", 26},
        {"x1a", "x1a", 26},
        {"$FFFFFFFF", "$FFFFFFFF", -1},
        {"2147483647", "2147483647", 2147483647},
        {"2147483648", "2147483648", INT_MIN},
        {"2147483650", "2147483650", 214748365},
        {"99999999999", "99999999999", 999999999},
        {"-2147483648", "-2147483648", INT_MIN},
        {"-2147483649", "-2147483649", 2147483647},
        // Boundaries of the decimal rule.
        {"2147483649 wraps", "2147483649", -2147483647},
        {"+2147483648 wraps", "+2147483648", INT_MIN},
        {"-2147483647", "-2147483647", -2147483647},
        {"-2147483650 tenth digit refused", "-2147483650", -214748365},
        {"4294967295 tenth digit refused", "4294967295", 429496729},
        {"2147483648abc wraps, then stops", "2147483648abc", INT_MIN},
        {"21474836470 eleventh digit refused", "21474836470", 2147483647},
        {"-21474836480 eleventh digit refused", "-21474836480", INT_MIN},
        {"leading zeros do not count", "0000000000002147483647", 2147483647},
        {"-0", "-0", 0},
        {"sign only", "-", 0},
        {"plus only", "+", 0},
        {"blanks only", "   ", 0},
        {"double sign", "--5", 0},
        {"blank after number then digits", "1 2", 1},
        {"non-ASCII digit stops", QString::fromUtf8("1\u0663"), 1},
        {"full-width digit stops", QString::fromUtf8("\uff15"), 0},
        // Hexadecimal forms and their boundaries.
        {"$ alone", "$", 0},
        {"0x alone", "0x", 0},
        {"0X1a upper prefix", "0X1a", 26},
        {"X10", "X10", 16},
        {"$ then non-digit", "$G", 0},
        {"$1FG stops at G", "$1FG", 31},
        {"-$10", "-$10", -16},
        {"+$10", "+$10", 16},
        {"-$FFFFFFFF", "-$FFFFFFFF", 1},
        {"$80000000", "$80000000", INT_MIN},
        {"-$80000000", "-$80000000", INT_MIN},
        {"$7FFFFFFF", "$7FFFFFFF", 2147483647},
        {"$FFFFFFFFF ninth digit refused", "$FFFFFFFFF", -1},
        {"$123456789 ninth digit refused", "$123456789", 0x12345678},
        {"leading hex zeros do not count", "$000000000000001F", 31},
        {"$0FFFFFFFF nine digits, first zero", "$0FFFFFFFF", -1},
        {"blanks then -0x10", "  -0x10", -16},
        {"0 then x without digits", "0xg", 0},
        {"0 alone", "0", 0},
        {"00x5 is decimal 0 then stop", "00x5", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(krylib::atol(r.s), r.value);
    }
}

} // namespace
