// The dump splitter and the watch on a growing recording.
#include "DumpSplitter.h"
#include "ReaderTestHelpers.h"
#include "Transcript.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using readertest::V;
using readertest::Std;
using readertest::OpenAtEnd;

// Each of CR, LF and CRLF ends a line. A CR directly followed by LF counts as one end, but LF
// followed by CR counts as two, which gives the empty middle line in "a\n\rb". A final line end
// adds no empty line, so "a\r" gives just "a", while "\r\n\r\n" gives two empty lines and an empty
// text gives none.
TEST(DumpSplitter, LineEnds)
{
    // text is read as Latin-1; lines is the split expected from it, in order.
    struct Case {
        const char* text;
        V lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"a\n\rb", {"a", "", "b"}}, // LF then CR: two line ends
        {"a\r\r\nb", {"a", "", "b"}},
        {"\r\n\r\n", {"", ""}},
        {"a\r", {"a"}},
        {" x \t\r\n", {" x \t"}}, // lines keep their blanks
    };
    // SCOPED_TRACE tags every failure with the input, so one failing case among many can be told
    // apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Std(SplitRecordingLines(QString::fromLatin1(c.text))), c.lines);
    }
}

// The object is the text before the first colon with blanks trimmed. The verb is the first word
// after that colon, so "#12:foo:bar" keeps "foo:bar" whole. The caption is everything after the
// colon with trailing blanks cut and leading ones kept, as in "  foo  bar". The keyword is matched
// in any case, and even "@programmer #1:x" yields object "#1" and verb "x". Without a colon, verb
// and caption are empty.
TEST(DumpSplitter, HeaderLines)
{
    struct Case {
        const char* header;
        const char* caption;
        const char* object;
        const char* verb;
    } cases[] = {
        {"@program #12:foo", "foo", "#12", "foo"},
        {"@program #12:foo this none this", "foo this none this", "#12", "foo"},
        {"@PROGRAM #5:get", "get", "#5", "get"},
        {"@program  #12 :  foo  bar ", "  foo  bar", "#12", "foo"},
        {"@program #12:foo:bar", "foo", "#12", "foo:bar"},
        {"@program", "", "", ""},
        {"@program #12", "", "#12", ""},
        {"@programmer #1:x", "x", "#1", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // All three fields are checked on every case, so each row pins down the object, the verb
        // and the caption together.
        const DumpHeader h = ReadDumpHeader(QString::fromLatin1(c.header));
        EXPECT_EQ(h.caption.toStdString(), c.caption);
        EXPECT_EQ(h.object.toStdString(), c.object);
        EXPECT_EQ(h.verb.toStdString(), c.verb);
    }
}

// Holds a DumpBlock in standard strings: its header caption, its Entry() and its lines. A whole
// split result then compares with one EXPECT_EQ and prints readably when it fails. The defaulted
// == compares all three fields.
struct Block {
    std::string caption;
    std::string entry;
    V lines;
    bool operator==(const Block&) const = default;
};

// Runs SplitDump once and converts each block in the order the splitter returns them.
std::vector<Block> Blocks(const QString& recording)
{
    std::vector<Block> out;
    for (const DumpBlock& b : SplitDump(recording))
        out.push_back({b.header.caption.toStdString(), b.Entry().toStdString(), Std(b.lines)});
    return out;
}

// A block opens only on a header line that starts at column zero, in any letter case, and closes
// on a line that is exactly "."; every line in between belongs to it, even another "@program"
// line, " ." or ". ". Property lines, "@args" lines and stray dots outside a block are dropped. A
// block still open when the recording ends is discarded whole, and its header never reaches the
// result.
TEST(DumpSplitter, Blocks)
{
    struct Case {
        const char* what;
        const char* recording;
        std::vector<Block> blocks;
    } cases[] = {
        {"two blocks and property lines",
         ";;#12.(\"color\") = \"blue\"\r\n\r\n@program #12:foo\r\nx;\r\n.\r\n\r\n@args #12:\"bar\" this none this\r\n"
         "@program #12:bar this none this\r\ny;\r\n.\r\n\r\n\"***finished***",
         {{"foo", "#12:foo", {"@program #12:foo", "x;", "."}},
          {"bar this none this", "#12:bar", {"@program #12:bar this none this", "y;", "."}}}},
        {"a header in capitals opens a block", "@PROGRAM #1:a\n.\n", {{"a", "#1:a", {"@PROGRAM #1:a", "."}}}},
        {"inside a block an @program line is code, a blank dot is not an end",
         "@program #1:a\n@program #2:b\n .\n. \n.\n",
         {{"a", "#1:a", {"@program #1:a", "@program #2:b", " .", ". ", "."}}}},
        {"a block without its dot is dropped", "@program #1:a\nx;\n.\n@program #1:b\ny;\n", {{"a", "#1:a", {"@program #1:a", "x;", "."}}}},
        {"a dot outside a block is ignored", ".\nx\n@program #1:a\n.", {{"a", "#1:a", {"@program #1:a", "."}}}},
        {"the last line without a line end counts", "@program #1:a\r\nx;\r\n.", {{"a", "#1:a", {"@program #1:a", "x;", "."}}}},
        {"an indented header opens nothing", "  @program #1:a\n.\n", {}},
        {"nothing at all", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Blocks(QString::fromLatin1(c.recording)), c.blocks);
    }
    // Text() hands back the block exactly as recorded here, CRLF after each line including the
    // closing dot.
    const QList<DumpBlock> b = SplitDump(QStringLiteral("@program #12:foo bar\r\nx;\r\n.\r\n"));
    ASSERT_EQ(b.size(), 1);
    EXPECT_EQ(b[0].Text().toStdString(), "@program #12:foo bar\r\nx;\r\n.\r\n");
    // A plain "#12" object reference passes SafeToSend; an object written with a ";" in it, or as
    // a "$" name, fails.
    EXPECT_TRUE(b[0].SafeToSend());
    EXPECT_FALSE(SplitDump(QStringLiteral("@program #1;x:foo\n.\n")).at(0).SafeToSend());
    EXPECT_FALSE(SplitDump(QStringLiteral("@program $thing:foo\n.\n")).at(0).SafeToSend());
}

// LambdaCore's dump names each verb before its block; a block knows all the
// names of its verb from that line, and its header names the verb as a
// fetched tab's does.
TEST(DumpSplitter, NamesLineBeforeTheBlock)
{
    // names is the names field expected on the first block; it is "" where the names line must not
    // apply.
    struct Case {
        const char* what;
        const char* recording;
        std::vector<Block> blocks;
        const char* names; // of the first block
    } cases[] = {
        {"the stars come back", "@args #97:\"pu*sh\" this none this\r\n@program #97:push\r\nx;\r\n.\r\n",
         {{"pu*sh", "#97:pu*sh", {"@program #97:pu*sh", "x;", "."}}}, "pu*sh"},
        {"all the names in the entry", "@args #97:\"r s\" this none this\r\n@chmod #97:r rx\r\n@program #97:r\r\n.\r\n",
         {{"r", "#97:r s", {"@program #97:r", "."}}}, "r s"},
        {"a quote in a name: a quoted word", "@args #98:\"q\"uote\" this none this\n@program #98:q\"uote\n.\n",
         {{"\"q\\\"uote\"", "#98:q\"uote", {"@program #98:\"q\\\"uote\"", "."}}}, "q\"uote"},
        {"a name that begins with a star stays", "@args #97:\"*foo\" this none this\n@program #97:*foo\n.\n",
         {{"*foo", "#97:*foo", {"@program #97:*foo", "."}}}, "*foo"},
        {"the create form, perms and owner after the arguments",
         "@verb #98:\"x y\" this none this \"\" #2\n@program #98:x\n.\n", {{"x", "#98:x y", {"@program #98:x", "."}}},
         "x y"},
        {"a names line of another object", "@args #5:\"pu*sh\" this none this\n@program #97:push\n.\n",
         {{"push", "#97:push", {"@program #97:push", "."}}}, ""},
        {"a names line of another verb", "@args #97:\"foo\" this none this\n@program #97:bar\n.\n",
         {{"bar", "#97:bar", {"@program #97:bar", "."}}}, ""},
        {"a verb without code between", "@args #97:\"a*b\" this none this\n@args #97:\"c*d\" this none this\n"
                                        "@program #97:ab\n.\n",
         {{"ab", "#97:ab", {"@program #97:ab", "."}}}, ""},
        {"used once", "@args #97:\"a*b\" this none this\n@program #97:ab\n.\n@program #97:ab\n.\n",
         {{"a*b", "#97:a*b", {"@program #97:a*b", "."}}, {"ab", "#97:ab", {"@program #97:ab", "."}}}, "a*b"},
        {"arguments after the header stay", "@args #12:\"b*ar\" this none this\n@program #12:bar this none this\n.\n",
         {{"b*ar this none this", "#12:b*ar", {"@program #12:b*ar this none this", "."}}}, "b*ar"},
    };
    // Each case also checks the first block's names and requires it to be SafeToSend. This
    // includes names with stars, a quote, or arguments kept after the header.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Blocks(QString::fromLatin1(c.recording)), c.blocks);
        const QList<DumpBlock> b = SplitDump(QString::fromLatin1(c.recording));
        ASSERT_FALSE(b.isEmpty());
        EXPECT_EQ(b.first().names.toStdString(), c.names);
        EXPECT_TRUE(b.first().SafeToSend());
    }
    // a control character in another name keeps the block out of every command
    const QList<DumpBlock> control = SplitDump(QStringLiteral("@args #97:\"ab c\x01\" this none this\n@program #97:ab\n.\n"));
    EXPECT_EQ(control.first().names.toStdString(), "ab c\x01");
    EXPECT_FALSE(control.first().SafeToSend());
}

// The dumps of the real servers: every verb of #97 by all its names, and its
// header read back as the verb.
TEST(DumpSplitter, RealDumpsOfUnusualNames)
{
    // The same checks run against both recorded transcript directories, "" and "toast/".
    for (const char* dir : {"", "toast/"}) {
        SCOPED_TRACE(dir);
        const QStringList lines = transcript::Lines(QString::fromLatin1(dir) + QStringLiteral("v2_verbnames_match"));
        // Only the slice from #97's aliases property line through the finished marker is split,
        // rejoined with CRLF, so other objects' verbs stay out of the result.
        const qsizetype from = lines.indexOf(QStringLiteral(";;#97.(\"aliases\") = {\"Pusher\"}"));
        ASSERT_GE(from, 0);
        const qsizetype to = lines.indexOf(QStringLiteral("\"***finished***"), from);
        ASSERT_GT(to, from);
        std::vector<std::string> entries, headers;
        for (const DumpBlock& b : SplitDump(lines.mid(from, to - from + 1).join(QStringLiteral("\r\n")))) {
            entries.push_back(b.Entry().toStdString());
            headers.push_back(b.lines.first().toStdString());
        }
        // Entries carry every name of the verb, while headers keep only the first name: "r s"
        // becomes "@program #97:r".
        EXPECT_EQ(entries, (V{"#97:pu*sh", "#97:p*ut", "#97:*foo", "#97:r s"}));
        EXPECT_EQ(headers, (V{"@program #97:pu*sh", "@program #97:p*ut", "@program #97:*foo", "@program #97:r"}));
    }
}

// The watch, fed a growing recording in pieces of every size, says what a
// fresh split of the recording so far would find.
TEST(DumpBlockWatch, AgreesWithTheSplitterAtEveryLength)
{
    // The recording mixes CR, LF and CRLF line ends. It also has a dot outside any block, a
    // mixed-case header and a ".x" line that does not close. At its end "." has no line end.
    // Prefixes that stop mid-line test a closing dot that could still grow into ".x" and a header
    // still arriving.
    const QString recording = QStringLiteral(
        ";;#1.(\"x\") = 1\r\n@program #1:a\r\nx;\r\n.\r\n\r\n.\r\n@Program #1:b\rline\r\r\n.\n\n@program #1:c\n"
        "@program #1:d\n .\n.x\n.");
    // one character at a time, and at every split into two pieces
    DumpBlockWatch watch;
    // One watch is fed the same recording one character longer each time. Every answer must equal
    // the expected state for that prefix.
    for (qsizetype n = 0; n <= recording.size(); ++n) {
        const QStringView prefix = QStringView(recording).left(n);
        ASSERT_EQ(watch.Update(prefix), OpenAtEnd(prefix)) << n;
    }
    // A fresh watch sees a prefix of each length and then the whole recording in one jump. That
    // jump can cross several blocks at once.
    for (qsizetype cut = 0; cut <= recording.size(); ++cut) {
        DumpBlockWatch w;
        w.Update(QStringView(recording).left(cut));
        ASSERT_EQ(w.Update(recording), OpenAtEnd(recording)) << cut;
    }
    // The fixed seed 3 keeps the random steps repeatable. A step of 0 to 8 characters means some
    // calls repeat the same prefix unchanged, and std::min stops the last step at the recording's
    // end.
    std::mt19937 rng(3);
    for (int round = 0; round < 50; ++round) {
        DumpBlockWatch w;
        qsizetype n = 0;
        while (n < recording.size()) {
            n = std::min(recording.size(), n + qsizetype(rng() % 9));
            const QStringView prefix = QStringView(recording).left(n);
            ASSERT_EQ(w.Update(prefix), OpenAtEnd(prefix)) << n;
        }
    }
}

TEST(DumpBlockWatch, OpenWhileAVerbIsBeingListed)
{
    // A property line alone leaves no block open.
    QString rec = QStringLiteral(";;#97.(\"size\") = 3\r\n");
    DumpBlockWatch w;
    EXPECT_FALSE(w.Update(rec));
    rec += QStringLiteral("@program #97:a"); // a header still arriving already counts
    EXPECT_TRUE(w.Update(rec));
    rec += QStringLiteral("\r\nx;\r\n");
    EXPECT_TRUE(w.Update(rec));
    rec += QStringLiteral(".x"); // not the "." line after all
    EXPECT_TRUE(w.Update(rec));
    // BlockOpen reports the same state the last Update returned.
    EXPECT_TRUE(w.BlockOpen());
    // The dot on its own line closes the block before its line end arrives. A lone CR after it
    // changes nothing.
    rec += QStringLiteral("\r\n.");
    EXPECT_FALSE(w.Update(rec));
    rec += QStringLiteral("\r");
    EXPECT_FALSE(w.Update(rec));
    // The LF completes the dot's line. A capitalized header, with only its CR so far, then opens a
    // new block.
    rec += QStringLiteral("\n@PROGRAM #97:b\r");
    EXPECT_TRUE(w.Update(rec));

    // a new, shorter recording starts over by itself; Reset starts over too
    EXPECT_FALSE(w.Update(u"x\r\n"));
    w.Reset();
    EXPECT_FALSE(w.BlockOpen());
    // After Reset, a header followed by a lone CR already counts as open, and the LF that
    // completes it keeps it open.
    EXPECT_TRUE(w.Update(u"@program #1:a\r"));
    EXPECT_TRUE(w.Update(u"@program #1:a\r\n"));
}

} // namespace
