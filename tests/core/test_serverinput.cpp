// ServerInput: what LambdaMOO and ToastStunt keep of the text we send, where a
// lost character stands, and the chr() escapes ToastStunt reads back. The
// received lines are those the servers gave read() in
// tests/data/moo/s_server_input and toast/s_server_input.
#include <QFile>
#include <gtest/gtest.h>

#include "MooValue.h"
#include "QStringPrint.h"
#include "ServerInput.h"

namespace {

using ServerInput::Finding;
using ServerInput::Loss;
using ServerInput::Options;
using ServerInput::Place;

// Splits UTF-8 text into one entry per line at each '\n'. Empty parts are kept, so "\n\n\xc3\xa9"
// gives three lines, and only the third one is not empty.
QStringList lines(const char* utf8)
{
    return QString::fromUtf8(utf8).split(QLatin1Char('\n'));
}

Options toastCode(bool wizard = false)
{
    Options o;
    o.dialect = MooDialect::ToastStunt;
    o.wizard = wizard;
    return o;
}

// ---------------------------------------------------------------- the first loss

struct FirstCase {
    // Names the case in gtest's output through the operator<< below.
    const char* name;
    const char* text;
    Options options;
    // Expected: line, column, position, character, loss, place, escape.
    int line;
    // The column counts from 1. A tab counts as one column, and so does a surrogate pair. A
    // combining mark shares the column of the letter before it.
    int column;
    // The position counts UTF-16 units from 0 within the line. It runs ahead of the column after a
    // surrogate pair, and it equals the column for a combining mark, as in "e\xcc\x81", where both
    // are 6.
    int position;
    const char* character;
    Loss loss;
    Place place;
    // An empty escape means no chr() form exists for this character, dialect and place.
    const char* escape;
};

// Printing only the name keeps raw UTF-8 and control bytes out of gtest's parameter listing.
std::ostream& operator<<(std::ostream& os, const FirstCase& c)
{
    return os << c.name;
}

class FirstLossTest : public ::testing::TestWithParam<FirstCase> {};

TEST_P(FirstLossTest, FindsItWhereTheEditorShowsIt)
{
    const FirstCase& c = GetParam();
    // FirstLoss gives no value when nothing would be lost, so the ASSERT stops the case before any
    // field is read.
    const std::optional<Finding> f = ServerInput::FirstLoss(lines(c.text), c.options);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->line, c.line);
    EXPECT_EQ(f->column, c.column);
    EXPECT_EQ(f->position, c.position);
    EXPECT_EQ(f->character, QString::fromUtf8(c.character));
    EXPECT_EQ(f->loss, c.loss);
    EXPECT_EQ(f->place, c.place);
    EXPECT_EQ(f->escape, QString::fromUtf8(c.escape));
}

Options numberedFrom(int first, MooDialect dialect = MooDialect::Unknown)
{
    Options o;
    o.firstLine = first;
    o.dialect = dialect;
    return o;
}

// With code false, every finding is placed as Text, whatever quotes or comment marks the line
// holds.
Options plainText()
{
    Options o;
    o.code = false;
    o.dialect = MooDialect::ToastStunt;
    return o;
}

// Worked example for the first case: "player:tell(\"" is 13 characters and "na" follows, so the
// 'ï' sits at position 15, column 16. It is a Latin-1 letter inside a closed string on ToastStunt,
// so its escape is chr(239). In the unclosed-string case the same letter counts as Code, with no
// escape. A character beyond ISO 8859-1 is Replaced. Only a wizard gets chr(27) and chr(255),
// while chr(127) is offered to anyone.
INSTANTIATE_TEST_SUITE_P(
    Texts, FirstLossTest,
    ::testing::Values(
        FirstCase{"a letter in a string, ToastStunt",
                  "player:tell(\"na\xc3\xafve caf\xc3\xa9 \xe2\x80\x94 \xe2\x80\x9csmart quotes\xe2\x80\x9d \xe2\x9c\x93\");",
                  toastCode(), 0, 16, 15, "\xc3\xaf", Loss::Dropped, Place::String, "chr(239)"},
        FirstCase{"a letter in a string, LambdaMOO", "x = 1;\nreturn \"caf\xc3\xa9\";",
                  numberedFrom(1, MooDialect::LambdaMoo), 2, 12, 11, "\xc3\xa9", Loss::Dropped, Place::String, ""},
        FirstCase{"the editor's lines start at 0", "\n\n\xc3\xa9", numberedFrom(0), 2, 1, 0, "\xc3\xa9", Loss::Dropped,
                  Place::Code, ""},
        FirstCase{"beyond ISO 8859-1 becomes ?", "x = \"\xe2\x80\x94\";", toastCode(), 0, 6, 5, "\xe2\x80\x94",
                  Loss::Replaced, Place::String, ""},
        FirstCase{"a tab is one column and kept", "\tx = \"\xc3\xa9\";", toastCode(), 0, 7, 6, "\xc3\xa9",
                  Loss::Dropped, Place::String, "chr(233)"},
        FirstCase{"a surrogate pair is one column", "\"\xf0\x9f\x98\x80\xc3\xa9\";", plainText(), 0, 2, 1,
                  "\xf0\x9f\x98\x80", Loss::Replaced, Place::Text, ""},
        FirstCase{"an emoji in a string has no escape", "\"\xf0\x9f\x98\x80\";", toastCode(), 0, 2, 1,
                  "\xf0\x9f\x98\x80", Loss::Replaced, Place::String, ""},
        FirstCase{"a combining accent counts with its letter", "x = \"e\xcc\x81\";", toastCode(), 0, 6, 6,
                  "\xcc\x81", Loss::Replaced, Place::String, ""},
        FirstCase{"in a comment", "/* caf\xc3\xa9 */ x = 1;", toastCode(), 0, 7, 6, "\xc3\xa9", Loss::Dropped,
                  Place::Comment, ""},
        FirstCase{"in a comment opened lines before", "/*\n\n  caf\xc3\xa9 */", toastCode(), 2, 6, 5, "\xc3\xa9",
                  Loss::Dropped, Place::Comment, ""},
        FirstCase{"in a comment closed on a later line", "/* caf\xc3\xa9\n*/ x = 1;", toastCode(), 0, 7, 6,
                  "\xc3\xa9", Loss::Dropped, Place::Comment, ""},
        FirstCase{"in code", "x = caf\xc3\xa9;", toastCode(), 0, 8, 7, "\xc3\xa9", Loss::Dropped, Place::Code, ""},
        FirstCase{"in an unclosed string", "x = \"caf\xc3\xa9;", toastCode(), 0, 9, 8, "\xc3\xa9", Loss::Dropped,
                  Place::Code, ""},
        FirstCase{"in a text that is no code", "say caf\xc3\xa9 \"x\"", plainText(), 0, 8, 7, "\xc3\xa9",
                  Loss::Dropped, Place::Text, ""},
        FirstCase{"escape: a wizard's verb only", "x = \"\x1b[1m\";", toastCode(), 0, 6, 5, "\x1b", Loss::Dropped,
                  Place::String, ""},
        FirstCase{"escape: in a wizard's verb", "x = \"\x1b[1m\";", toastCode(true), 0, 6, 5, "\x1b",
                  Loss::Dropped, Place::String, "chr(27)"},
        FirstCase{"DEL erases, chr() gives it to anyone", "x = \"a\x7f\";", toastCode(), 0, 7, 6, "\x7f",
                  Loss::ErasesPrevious, Place::String, "chr(127)"},
        FirstCase{"backspace erases", "ab\x08", plainText(), 0, 3, 2, "\x08", Loss::ErasesPrevious, Place::Text, ""},
        FirstCase{"a carriage return ends the line", "say a\rsay b", plainText(), 0, 6, 5, "\r", Loss::EndsLine,
                  Place::Text, ""},
        FirstCase{"y with diaeresis is telnet's IAC", "x = \"\xc3\xbf\";", toastCode(), 0, 6, 5, "\xc3\xbf",
                  Loss::TelnetCommand, Place::String, ""},
        FirstCase{"y with diaeresis in a wizard's verb", "x = \"\xc3\xbf\";", toastCode(true), 0, 6, 5, "\xc3\xbf",
                  Loss::TelnetCommand, Place::String, "chr(255)"},
        FirstCase{"no-break space", "x\xc2\xa0= 1;", toastCode(), 0, 2, 1, "\xc2\xa0", Loss::Dropped, Place::Code,
                  ""}));

TEST(ServerInputTest, KeepsPrintableAsciiAndTab)
{
    QString all;
    // char16_t runs from space through '~' inclusive. The loop ends because 0x7F fails the test,
    // so there is no wrap-around.
    for (char16_t c = 0x20; c <= 0x7E; ++c)
        all += QChar(c);
    all += u'\t';
    // The empty middle line checks that an empty line yields no finding and does not break the
    // numbering of the lines after it.
    EXPECT_FALSE(ServerInput::FirstLoss({all, QString(), all}, toastCode()).has_value());
}

TEST(ServerInputTest, ColumnsAfterASurrogatePair)
{
    // The emoji takes two UTF-16 units but one column, so the 'é' after it is at column 2 and also
    // at position 2.
    const QList<Finding> all = ServerInput::Losses(lines("\xf0\x9f\x98\x80\xc3\xa9"), plainText());
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all.at(0).column, 1);
    EXPECT_EQ(all.at(0).length, 2);
    // The code point is the whole scalar value built from both surrogates, not either unit alone.
    EXPECT_EQ(all.at(0).codePoint, U'\U0001F600');
    EXPECT_EQ(all.at(1).column, 2);
    EXPECT_EQ(all.at(1).position, 2);
}

TEST(ServerInputTest, NulHasNoEscapeEvenForAWizard)
{
    // QChar(0) is appended because a NUL inside a C string literal would end the text there.
    const std::optional<Finding> f = ServerInput::FirstLoss({QStringLiteral("x = \"a") + QChar(0) + "\";"},
                                                            toastCode(true));
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->loss, Loss::Dropped);
    EXPECT_EQ(f->place, Place::String);
    // Even with the wizard flag set, NUL gets no chr() escape, unlike ESC and 255.
    EXPECT_TRUE(f->escape.isEmpty());
}

TEST(ServerInputTest, ListsEveryLossInOrder)
{
    const QList<Finding> all = ServerInput::Losses(
        lines("x = 1;\nplayer:tell(\"na\xc3\xafve caf\xc3\xa9 \xe2\x80\x94 \xe2\x80\x9csmart quotes\xe2\x80\x9d "
              "\xe2\x9c\x93\");"),
        toastCode());
    // Each entry reads line:column, the code point as four lowercase hex digits, then the escape.
    // An empty escape leaves a trailing space.
    QStringList seen;
    for (const Finding& f : all)
        seen << QStringLiteral("%1:%2 U+%3 %4").arg(f.line).arg(f.column).arg(uint(f.codePoint), 4, 16, QLatin1Char('0'))
                    .arg(f.escape);
    // Columns, worked out: 'ï' is at 16 as in the first case. Then "ve caf" fills positions 16 to
    // 21, putting 'é' at column 23, and the space after it puts the dash at 25. Only the two
    // Latin-1 letters have escapes.
    EXPECT_EQ(seen, (QStringList{"1:16 U+00ef chr(239)", "1:23 U+00e9 chr(233)", "1:25 U+2014 ", "1:27 U+201c ",
                                 "1:40 U+201d ", "1:42 U+2713 "}));
}

// ---------------------------------------------------------------- messages

struct MessageCase {
    const char* text;
    Options options;
    const char* message;
};

// Prints the expected message as the case's label in gtest output.
std::ostream& operator<<(std::ostream& os, const MessageCase& c)
{
    return os << c.message;
}

class DescribeTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(DescribeTest, SaysWhatHappensAndWhatToWrite)
{
    const std::optional<Finding> f = ServerInput::FirstLoss(lines(GetParam().text), GetParam().options);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(ServerInput::Describe(*f), QString::fromUtf8(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Messages, DescribeTest,
    ::testing::Values(
        MessageCase{"\n\n\nx = \"caf\xc3\xa9\";", numberedFrom(0, MooDialect::LambdaMoo),
                    "Line 3, column 9: \"\xc3\xa9\" (U+00E9) would be dropped by the server. A string on this server "
                    "cannot hold it."},
        MessageCase{"x = \"caf\xc3\xa9\";", toastCode(),
                    "Line 0, column 9: \"\xc3\xa9\" (U+00E9) would be dropped by the server. In a string, chr(233) "
                    "gives it."},
        MessageCase{"x = caf\xc3\xa9;", toastCode(),
                    "Line 0, column 8: \"\xc3\xa9\" (U+00E9) would be dropped by the server."},
        MessageCase{"say \xe2\x9c\x93", plainText(),
                    "Line 0, column 5: \"\xe2\x9c\x93\" (U+2713) would reach the server as \"?\": it has no byte of "
                    "its own."},
        MessageCase{"say a\rb", plainText(),
                    "Line 0, column 6: carriage return (U+000D) would end the line there on the server."},
        MessageCase{"say ab\x7f", plainText(),
                    "Line 0, column 7: DEL (U+007F) would make the server erase the character before it."},
        MessageCase{"say \xc3\xbf", plainText(),
                    "Line 0, column 5: \"\xc3\xbf\" (U+00FF) would be dropped by the server; ToastStunt drops what "
                    "follows it too."},
        MessageCase{"say \x1b[1m", plainText(),
                    "Line 0, column 5: escape (U+001B) would be dropped by the server."}));

// ---------------------------------------------------------------- escapes

struct EscapeCase {
    const char* name;
    const char* code;
    Options options;
    // An empty expected value stands for WithEscapes giving no value at all. That is different
    // from a rewrite equal to the input.
    const char* expected; // nullptr: no rewrite
};

std::ostream& operator<<(std::ostream& os, const EscapeCase& c)
{
    return os << c.name;
}

class WithEscapesTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(WithEscapesTest, RewritesLiteralsAsChr)
{
    // WithEscapes either rewrites every loss on every line or returns nothing.
    const std::optional<QStringList> out = ServerInput::WithEscapes(lines(GetParam().code), GetParam().options);
    if (!GetParam().expected) {
        // The rewrite that should not exist is streamed out, so a failure shows what was produced.
        EXPECT_FALSE(out.has_value()) << out.value_or(QStringList()).join(QLatin1Char('\n')).toStdString();
        return;
    }
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->join(QLatin1Char('\n')), QString::fromUtf8(GetParam().expected));
}

Options lambdaCode()
{
    Options o;
    o.dialect = MooDialect::LambdaMoo;
    return o;
}

// Kept runs become quoted arguments of a single chr() call, and each lost byte becomes its number.
// Existing backslash escapes are copied as written, and a backslash before a lost character is
// dropped with it. Text with no loss comes back unchanged. A single loss that chr() cannot express
// gives no rewrite, even when other literals could be rewritten. Such losses include one outside a
// string, one in a comment, one beyond Latin-1, ESC for a non-wizard, and any loss on LambdaMOO or
// an unknown server.
INSTANTIATE_TEST_SUITE_P(
    Literals, WithEscapesTest,
    ::testing::Values(
        EscapeCase{"runs and bytes", "return \"na\xc3\xafve caf\xc3\xa9\";", toastCode(),
                   "return chr(\"na\", 239, \"ve caf\", 233);"},
        EscapeCase{"a lone byte", "x = \"\xc3\xa9\";", toastCode(), "x = chr(233);"},
        EscapeCase{"escapes kept as written", R"(x = "a\"b\\)" "\xc3\xa9" R"(\n";)", toastCode(),
                   R"(x = chr("a\"b\\", 233, "\n");)"},
        EscapeCase{"a quoted lost character", "x = \"\\\xc3\xa9\";", toastCode(), "x = chr(233);"},
        EscapeCase{"two literals on a line, one untouched", "x = {\"\xc3\xa9t\xc3\xa9\", \"plain\", \"\xc3\xa0\"};",
                   toastCode(), "x = {chr(233, \"t\", 233), \"plain\", chr(224)};"},
        EscapeCase{"several lines", "a = \"\xc3\xa9\";\nb = 1;\nc = \"x\xc3\xb1\";", toastCode(),
                   "a = chr(233);\nb = 1;\nc = chr(\"x\", 241);"},
        EscapeCase{"nothing lost", "x = \"plain\";", toastCode(), "x = \"plain\";"},
        EscapeCase{"a wizard's escape", "x = \"\x1b[1mbold\";", toastCode(true), "x = chr(27, \"[1mbold\");"},
        EscapeCase{"not for others", "x = \"\x1b[1mbold\";", toastCode(), nullptr},
        EscapeCase{"LambdaMOO has none", "x = \"caf\xc3\xa9\";", lambdaCode(), nullptr},
        EscapeCase{"an unknown server has none", "x = \"caf\xc3\xa9\";", Options{}, nullptr},
        EscapeCase{"beyond ISO 8859-1", "x = \"\xe2\x80\x94\";", toastCode(), nullptr},
        EscapeCase{"outside a string", "x = \"\xc3\xa9\"; caf\xc3\xa9 = 1;", toastCode(), nullptr},
        EscapeCase{"in a comment", "/* caf\xc3\xa9 */ x = \"\xc3\xa9\";", toastCode(), nullptr}));

// ---------------------------------------------------------------- what arrives

struct ReceivedCase {
    // sent lists the lines as given to AsReceived. received lists the complete lines the server's
    // read() would return.
    const char* name;
    QStringList sent;
    MooDialect dialect;
    QStringList received;
    // pending is the text of a line the server has not yet seen end. For example, "a\xff" on
    // ToastStunt: the IAC takes the line end, so no line completes and "a" waits.
    QString pending;
};

std::ostream& operator<<(std::ostream& os, const ReceivedCase& c)
{
    return os << c.name;
}

class AsReceivedTest : public ::testing::TestWithParam<ReceivedCase> {};

TEST_P(AsReceivedTest, ReadsAsTheServerReads)
{
    // Seeding pending with "unset" proves that AsReceived writes it, including the empty value
    // most cases expect.
    QString pending = QStringLiteral("unset");
    EXPECT_EQ(ServerInput::AsReceived(GetParam().sent, GetParam().dialect, &pending), GetParam().received);
    EXPECT_EQ(pending, GetParam().pending);
}

// Each byte becomes the character with the same code, so "\xc3\xa9" here is two characters above
// 126, not one 'é'.
QString latin1(const char* bytes)
{
    return QString::fromLatin1(bytes);
}

// The lines the servers' read() gave for the bytes the codec makes of these
// (s_server_input); bytes above 127 are written as the characters of the same code.
INSTANTIATE_TEST_SUITE_P(
    Lines, AsReceivedTest,
    ::testing::Values(
        ReceivedCase{"bytes above 126 dropped", {latin1("caf\xc3\xa9 na\xefve")}, MooDialect::LambdaMoo,
                     {"caf nave"}, {}},
        ReceivedCase{"beyond ISO 8859-1 is ?", {QString::fromUtf8("a \xe2\x80\x94 b")}, MooDialect::LambdaMoo,
                     {"a ? b"}, {}},
        ReceivedCase{"backspace and DEL erase", {latin1("ab\x08" "c\x7f" "d")}, MooDialect::ToastStunt, {"ad"}, {}},
        ReceivedCase{"nothing to erase", {latin1("\x7f" "abc")}, MooDialect::LambdaMoo, {"abc"}, {}},
        ReceivedCase{"CR ends a line, tab kept", {latin1("x\ry\ttab")}, MooDialect::LambdaMoo, {"x", "y\ttab"}, {}},
        ReceivedCase{"CR LF is one line end", {latin1("x\r")}, MooDialect::ToastStunt, {"x"}, {}},
        ReceivedCase{"control characters dropped", {QStringLiteral("n") + QChar(0) + latin1("u\x01l\x1fl")},
                     MooDialect::ToastStunt, {"null"}, {}},
        ReceivedCase{"255 on LambdaMOO", {latin1("last\xff"), latin1("next")}, MooDialect::LambdaMoo,
                     {"last", "next"}, {}},
        ReceivedCase{"255 swallows the line feed on ToastStunt", {latin1("last\xff"), latin1("next")},
                     MooDialect::ToastStunt, {"lastnext"}, {}},
        ReceivedCase{"255 and the byte after it", {latin1("a\xff" "bc d")}, MooDialect::ToastStunt, {"ac d"}, {}},
        ReceivedCase{"255 255", {latin1("a\xff\xff" "b")}, MooDialect::ToastStunt, {"ab"}, {}},
        ReceivedCase{"an option command takes three bytes", {latin1("a\xff\xfb\x01" "bc")}, MooDialect::ToastStunt,
                     {"abc"}, {}},
        ReceivedCase{"a subnegotiation runs to IAC SE", {latin1("p\xff\xfaQRS"), latin1("T\xff\xf0U")},
                     MooDialect::ToastStunt, {"pU"}, {}},
        ReceivedCase{"a line left open", {latin1("a\xff")}, MooDialect::ToastStunt, {}, "a"}));

// s_server_input: an evaluation reads lines with read() and tells each back with
// toliteral(); the lines sent are read from .sent, what read() got from .raw.
class RecordedInputTest : public ::testing::TestWithParam<MooDialect> {};

TEST_P(RecordedInputTest, ReadGotWhatAsReceivedSays)
{
    // TARNWICK_FIXTURES is the fixture root. ToastStunt's recordings sit in its toast subfolder,
    // and LambdaMOO's sit at the root.
    const QString dir = QStringLiteral(TARNWICK_FIXTURES) + (GetParam() == MooDialect::ToastStunt ? "/toast" : "");
    QFile sentFile(dir + "/s_server_input.sent");
    QFile rawFile(dir + "/s_server_input.raw");
    ASSERT_TRUE(sentFile.open(QIODevice::ReadOnly) && rawFile.open(QIODevice::ReadOnly));
    // Latin-1 maps each recorded byte to exactly one character, matching how latin1() builds the
    // cases above.
    const QString sent = QString::fromLatin1(sentFile.readAll());
    const QString raw = QString::fromLatin1(rawFile.readAll());

    // The lines sent to read() are those after this loop line in the .sent file, up to the lone
    // "." that ends the evaluation.
    const QString loop = QStringLiteral("player:tell(toliteral(l)); endwhile\n");
    const qsizetype from = sent.indexOf(loop);
    const qsizetype to = sent.indexOf(QStringLiteral("\n.\n"), from);
    // A from of 0 or less would mean the loop line is missing, and the slice below would then be
    // meaningless.
    ASSERT_TRUE(from > 0 && to > from);
    const QStringList lines = sent.mid(from + loop.size(), to - from - loop.size()).split(QLatin1Char('\n'));
    // At least ten lines must be found, so an empty or cut recording cannot pass by comparing two
    // empty lists.
    ASSERT_GE(lines.size(), 10);

    QStringList told;
    // The server's output in the .raw file ends its lines with CR LF.
    const QStringList rawLines = raw.split(QStringLiteral("\r\n"));
    qsizetype i = rawLines.indexOf(QStringLiteral("*** Connected ***"));
    ASSERT_GE(i, 0);
    // Skips the lines after the connect banner until the first one that opens with a quote, which
    // is the first toliteral() output.
    while (++i < rawLines.size() && !rawLines.at(i).startsWith(QLatin1Char('"'))) {
    }
    // Collects told-back strings until "=> 0", the evaluation's result line.
    for (; i < rawLines.size() && rawLines.at(i) != QLatin1String("=> 0"); ++i) {
        // ReadMooValue parses the MOO string literal back into the exact text read() got, undoing
        // toliteral()'s quoting.
        const std::optional<MooValue> v = ReadMooValue(rawLines.at(i));
        ASSERT_TRUE(v && v->IsStr()) << rawLines.at(i).toStdString();
        told << v->AsStr();
    }
    QString pending;
    EXPECT_EQ(ServerInput::AsReceived(lines, GetParam(), &pending), told);
    // Every recorded line was read to its end, so nothing may be left pending.
    EXPECT_TRUE(pending.isEmpty());
}

// The name generator gives the instances readable suffixes instead of indexes.
INSTANTIATE_TEST_SUITE_P(Servers, RecordedInputTest,
                         ::testing::Values(MooDialect::LambdaMoo, MooDialect::ToastStunt),
                         [](const auto& server) { return server.param == MooDialect::ToastStunt ? "ToastStunt" : "LambdaMoo"; });

// Losses finds nothing exactly when the server receives the lines unchanged.
TEST(ServerInputTest, NoLossMeansReceivedUnchanged)
{
    // Each text carries one kind of loss, except the first two, which carry none: printable ASCII
    // and a tab.
    const QStringList texts{
        QStringLiteral("plain ascii ~!@#$%^&*()_+{}|:\"<>?`-=[]\\;',./"),
        QStringLiteral("\ttabbed"),
        latin1("caf\xe9"),
        QString::fromUtf8("\xe2\x80\x94"),
        latin1("a\x7f"),
        latin1("\x08"),
        latin1("a\rb"),
        latin1("x\xff"),
        QStringLiteral("x") + QChar(0),
        latin1("\x1b[31m"),
        latin1("\xa0"),
    };
    for (const MooDialect d : {MooDialect::LambdaMoo, MooDialect::ToastStunt}) {
        for (const QString& t : texts) {
            SCOPED_TRACE(t.toStdString());
            Options o;
            o.dialect = d;
            // On both dialects, having no findings must coincide exactly with AsReceived returning
            // the single line unchanged. The loss checker and the server model must therefore
            // agree case by case.
            EXPECT_EQ(ServerInput::Losses({t}, o).isEmpty(), ServerInput::AsReceived({t}, d) == QStringList{t});
        }
    }
}

} // namespace
