// The bytes of a compile.
#include "ReaderTestHelpers.h"
#include "TextCodec.h"
#include "UploadBuilder.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <string>

namespace {

using readertest::Q;

std::string Bytes(const QStringList& lines) { return UploadBuilder::Build(lines).toStdString(); }

TEST(UploadBuilder, EachLineFollowedByOneLf)
{
    EXPECT_EQ(Bytes(Q({"@program #12:foo", "return 1;", "."})), "@program #12:foo\nreturn 1;\n.\n");
    // an empty editor line after the "." is one more LF
    EXPECT_EQ(Bytes(Q({"@program #12:foo", "return 1;", ".", ""})), "@program #12:foo\nreturn 1;\n.\n\n");
    // the same from the editor's whole text
    EXPECT_EQ(UploadBuilder::BuildFromText(QStringLiteral("@program #12:foo\nreturn 1;\n.")).toStdString(),
              "@program #12:foo\nreturn 1;\n.\n");
    EXPECT_EQ(UploadBuilder::BuildFromText(QStringLiteral("@program #12:foo\nreturn 1;\n.\n")).toStdString(),
              "@program #12:foo\nreturn 1;\n.\n\n");
    EXPECT_EQ(UploadBuilder::BuildFromText(QString()).toStdString(), "\n");
}

// Line 0 as the server must read it to program the verb the tab names.
TEST(UploadBuilder, HeaderAsTheServerMustReadIt)
{
    struct Case {
        const char* header;
        const char* sent;
    } cases[] = {
        {"@program #12:foo", "@program #12:foo"},
        {"@program #97:pu*sh", "@program #97:pu*sh"},     // LambdaCore takes the star out itself
        {"@program #98:*", "@program #98:*"},
        {"@program #99:\"x\\\\y\"", "@program #99:\"x\\\\y\""},
        // only its place reaches the verb
        {"@program #98:\"q\\\"uote\" (2)", "@program# #98:2"},
        {"@program #98:a (3)", "@program# #98:3"},
        // the server's parser would take the quote or the backslash away
        {"@program #98:q\"uote", "@program #98:\"q\\\"uote\""},
        {"@program #99:x\\y", "@program #99:\"x\\\\y\""},
        // LambdaCore looks "*foo" up as it is, and no name matches that
        {"@program #97:*foo", "@program #97:foo"},
        {"@program #97:*foo this none this", "@program #97:foo this none this"},
        // the first name of a quoted list
        {"@program #98:\"a b c\"", "@program #98:a"},
        // anything else as written
        {"@program   #12:foo", "@program   #12:foo"},
        {"@program #98:a (0)", "@program #98:a (0)"},
        {"@PROGRAM #98:a (2)", "@PROGRAM #98:a (2)"},
        {"@program #98", "@program #98"},
        {"x = 1;", "x = 1;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UploadBuilder::ServerHeader(QString::fromUtf8(c.header)).toStdString(), c.sent) << c.header;
    EXPECT_EQ(Bytes(Q({"@program #98:\"q\\\"uote\" (2)", "\"quote\";", "."})), "@program# #98:2\n\"quote\";\n.\n");
    // only line 0 is a header
    EXPECT_EQ(Bytes(Q({"@program #12:foo", "@program #97:*foo", "."})), "@program #12:foo\n@program #97:*foo\n.\n");
}

TEST(UploadBuilder, Iso8859OneBytePerCharacter)
{
    const QStringList tab = {QStringLiteral("@program #1:a"), QStringLiteral("s = \"caf\u00e9 \u0080\u00ff\";"),
                             QStringLiteral("t = \"\u20ac \U0001F600\";"), QStringLiteral(".")};
    const QByteArray b = UploadBuilder::Build(tab);
    EXPECT_EQ(b, QByteArray("@program #1:a\ns = \"caf\xe9 \x80\xff\";\nt = \"? ?\";\n.\n"));
}

// The lines the server's line reader would not store as written get one
// more "." in front; the server strips it again.
TEST(UploadBuilder, SpecialCodeLinesGetADot)
{
    struct Case {
        const char* line;
        bool dot;
    } cases[] = {
        {".5;", true},          {"..", true},           {". ", true},           {".\t", true},
        {"?", true},            {"? ", true},           {"@abort", true},       {"@abort  ", true},
        {"@ABORT", true},       {"@Edit", true},        {"@edit", true},        {"", false},
        {"x = 1;", false},      {" .", false},          {" ?", false},          {"??", false},
        {"?\t", false},         {"@abort;", false},     {"@editor", false},     {"@program", false},
        {"return 1;", false},
        // as the server keeps the line: bytes it drops, DEL and backspace
        {"\x01.x", true},       {"@abortx\x7f", true}, {"x\x08.", true},      {"\u00e9?", true},
        {"@abor\x7ft", false},
        {"\u4e00", true}, // goes out as "?"
        {"\U0001F600", true},
        {"\x7f?", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("[") + c.line + "]");
        const QString line = QString::fromUtf8(c.line);
        EXPECT_EQ(UploadBuilder::NeedsDot(line), c.dot);
        const QByteArray expected =
            "@program #1:a\n" + QByteArray(c.dot ? "." : "") + TextCodec::ToSingleByte(line) + "\n.\n";
        EXPECT_EQ(UploadBuilder::Build({QStringLiteral("@program #1:a"), line, QStringLiteral(".")}), expected);
    }
}

TEST(UploadBuilder, TheTerminatorAndTheLinesAroundIt)
{
    struct Case {
        const char* what;
        QStringList tab;
        const char* bytes;
    } cases[] = {
        {"the last line ends the upload", Q({"@program #1:a", ".", "x;", "."}), "@program #1:a\n..\nx;\n.\n"},
        {"blank lines after it", Q({"@program #1:a", "x;", ".", "", ""}), "@program #1:a\nx;\n.\n\n\n"},
        {"a dot with blanks ends it as well", Q({"@program #1:a", "x;", ".  "}), "@program #1:a\nx;\n.  \n"},
        {"lines after the end are commands, as written",
         Q({"@program #1:a", "?", ".", "@edit", ".x"}), "@program #1:a\n.?\n.\n@edit\n.x\n"},
        {"without an end every line after the header is code",
         Q({"@program #1:a", "@abort", "x;"}), "@program #1:a\n.@abort\nx;\n"},
        {"the header line is a command, as written", Q({".program #1:a", "?", "."}), ".program #1:a\n.?\n.\n"},
        {"a tab of one line", Q({"."}), ".\n"},
        {"the e4 verb", Q({"@program #97:specials", "x = {1,", "@edit", "};", "y = 1", "?", "2 | 3;", "z = {",
                           "@abort", "};", ".5;", "return 1;", "."}),
         "@program #97:specials\nx = {1,\n.@edit\n};\ny = 1\n.?\n2 | 3;\nz = {\n.@abort\n};\n..5;\nreturn 1;\n.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Bytes(c.tab), c.bytes);
    }
    EXPECT_EQ(UploadBuilder::TerminatorIndex(Q({"@program #1:a", "x;"})), -1);
    EXPECT_EQ(UploadBuilder::TerminatorIndex(Q({"@program #1:a", ".", "x", ".", ""})), 3);
    EXPECT_EQ(UploadBuilder::TerminatorIndex(Q({"\x7f.", "x"})), 0);
}

// A CR inside a line stays in it (the server then ends that line there, as
// it would for the original); the joining never doubles or drops a CR.
TEST(UploadBuilder, CarriageReturnsInsideLines)
{
    EXPECT_EQ(Bytes(Q({"@program #1:a", "x\r", "\ry", "."})), "@program #1:a\nx\r\n\ry\n.\n");
}

} // namespace
