/*
 * Checks that SGR escapes ("ESC[...m") reaching an OutputStyle set the foreground colour and the
 * font-style flags and never the background. Most cases go through a StreamDecoder into
 * StyledPane. StyledPane hands each escape to its OutputStyle, and on each flush it records the
 * text with the colour and style then in force, so a test compares whole lists of runs. The other
 * tests call OutputStyle directly: they check its starting and reset values, the eight-entry
 * colour table for codes 30 to 37, and parameters that are not plain decimal digits.
 */
#include "OutputStyle.h"
#include "StreamDecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Colours are 0xRRGGBB values compared with myfontcolor and mycolor; white on black is both the
// starting style and the reset style.
constexpr quint32 kBlack = 0x000000;
constexpr quint32 kWhite = 0xFFFFFF;
constexpr quint32 kRed = 0xFF0000;
constexpr quint32 kGreen = 0x00FF00;
constexpr quint32 kBlue = 0x0000FF;

// One appended run of text and the style it was appended in.
struct StyledRun {
    std::string text;
    quint32 color;
    int style;
    // The defaulted equality compares all three fields, so EXPECT_EQ on two run vectors fails on
    // any difference in text, colour or style, or in the number of runs.
    bool operator==(const StyledRun&) const = default;
};

// gtest finds this overload by argument-dependent lookup and uses it in failure messages, so a red
// run "B" prints as {"B" FF0000 style n}.
void PrintTo(const StyledRun& r, std::ostream* os)
{
    // "%06X" zero-pads to six hex digits, so blue prints as 0000FF rather than FF.
    char color[16];
    std::snprintf(color, sizeof color, "%06X", unsigned(r.color));
    *os << "{\"" << r.text << "\" " << color << " style " << r.style << "}";
}

// The terminal pane as far as style goes: the decoder's escapes drive an
// OutputStyle, and every flush records the style in force.
class StyledPane : public DecoderSink {
public:
    OutputStyle style;
    std::vector<StyledRun> runs;
    // This flag is set by any flush that sees a non-black background; every case expects it false,
    // so codes such as 42 must not touch mycolor.
    bool backgroundChanged = false;

    void SendTelnet(const QByteArray&) override {}
    void AddDebug(const QString&) override {}
    void FlushText(const QString& pending) override
    {
        // The run takes the style at flush time, so the first case's three runs show that text
        // before an escape is flushed before that escape's style applies.
        runs.push_back({pending.toStdString(), style.myfontcolor, style.myfontStyle});
        if (style.mycolor != kBlack)
            backgroundChanged = true;
    }
    void ProcessEscape(QChar cmd, const QStringList& escparams) override { style.ProcessEscape(cmd, escparams); }
    void ExamineLine(const QString&) override {}
    void ProcessDump() override {}
};

struct SgrCase {
    const char* name;
    QByteArray input;
    std::vector<StyledRun> runs;
};

// Parameters apply left to right, so "31;0" ends white and "0;31" ends red. An empty parameter and
// "ESC[m" both reset, and 2 clears bold only. Commands other than m leave the style alone. Values
// above 2147483647 are skipped rather than wrapped, because 2^32+31 taken modulo 2^32 would give
// 31 and turn the text red.
TEST(OutputStyleSgr, ThroughTheDecoder)
{
    const int allThree = fsItalic | fsUnderline | fsStrikeOut;
    const std::vector<SgrCase> cases = {
        {"A ESC[1;31m B ESC[0m C", QByteArray("A\x1b[1;31mB\x1b[0mC"),
         {{"A", kWhite, 0}, {"B", kRed, fsBold}, {"C", kWhite, 0}}},
        {"ESC[31;0m: 31 then 0 resets", QByteArray("\x1b[31;0mx"), {{"x", kWhite, 0}}},
        {"ESC[0;31m: 0 then 31 is red", QByteArray("\x1b[0;31mx"), {{"x", kRed, 0}}},
        {"ESC[34m ESC[1m: bold keeps blue", QByteArray("\x1b[34m\x1b[1mx"), {{"x", kBlue, fsBold}}},
        {"ESC[42m: background code does nothing", QByteArray("\x1b[31m\x1b[42mx"), {{"x", kRed, 0}}},
        {"ESC[91m: bright colour does nothing", QByteArray("\x1b[31m\x1b[91mx"), {{"x", kRed, 0}}},
        {"ESC[m resets like ESC[0m", QByteArray("\x1b[1;3;32m\x1b[mx"), {{"x", kWhite, 0}}},
        {"ESC[3;4;9m then ESC[2m keeps them", QByteArray("\x1b[3;4;9mx\x1b[2my"),
         {{"x", kWhite, allThree}, {"y", kWhite, allThree}}},
        {"ESC[1;3m then ESC[2m removes bold only", QByteArray("\x1b[1;3mx\x1b[2my"),
         {{"x", kWhite, fsBold | fsItalic}, {"y", kWhite, fsItalic}}},
        {"ESC[2J and ESC[1A are ignored", QByteArray("\x1b[31ma\x1b[2Jb\x1b[1Ac"),
         {{"a", kRed, 0}, {"b", kRed, 0}, {"c", kRed, 0}}},
        {"ESC[0J does not reset", QByteArray("\x1b[1;31m\x1b[0Jx"), {{"x", kRed, fsBold}}},
        {"ESC[1;;31m: empty middle parameter resets", QByteArray("\x1b[1;;31mx"), {{"x", kRed, 0}}},
        {"ESC[1m ESC[;32m: leading empty parameter resets", QByteArray("\x1b[1m\x1b[;32mx"), {{"x", kGreen, 0}}},
        {"ESC[30m black", QByteArray("\x1b[30mx"), {{"x", kBlack, 0}}},
        {"ESC[37m white after red", QByteArray("\x1b[31m\x1b[37mx"), {{"x", kWhite, 0}}},
        {"ESC[29m, 38, 39, 5, 7, 22: nothing", QByteArray("\x1b[1;31m\x1b[29;38;39;5;7;22mx"), {{"x", kRed, fsBold}}},
        {"ESC[99999999999;32m: huge parameter skipped", QByteArray("\x1b[99999999999;32mx"), {{"x", kGreen, 0}}},
        {"ESC[4294967327m: 2^32+31 does not wrap to red", QByteArray("\x1b[4294967327mx"), {{"x", kWhite, 0}}},
        {"ESC[18446744073709551647m: 2^64+31 does not wrap", QByteArray("\x1b[18446744073709551647mx"),
         {{"x", kWhite, 0}}},
        {"ESC[1;2147483648m: just too large, bold stays", QByteArray("\x1b[1;2147483648mx"), {{"x", kWhite, fsBold}}},
        {"ESC[2147483647m: largest value, no meaning", QByteArray("\x1b[31m\x1b[2147483647mx"), {{"x", kRed, 0}}},
        {"ESC[0000000000034m: leading zeros fit", QByteArray("\x1b[0000000000034mx"), {{"x", kBlue, 0}}},
        {"huge parameter then text goes on", QByteArray("\x1b[1;31m\x1b[123456789012345678901234567890;4mx\ny"),
         {{"x\ny", kRed, fsBold | fsUnderline}}},
    };
    // A fresh pane and decoder for each row keep one row's style from leaking into the next.
    for (const SgrCase& row : cases) {
        SCOPED_TRACE(row.name);
        StyledPane pane;
        StreamDecoder dec(pane);
        dec.Feed(row.input, 1);
        dec.Flush();
        EXPECT_EQ(pane.runs, row.runs);
        EXPECT_FALSE(pane.backgroundChanged);
    }
}

// The escape "ESC[1;34m" is split after "3", so the decoder must hold the partial parameters. Read
// whole they give bold blue; cut at the split they would give italic (3) and no colour.
TEST(OutputStyleSgr, StylePersistsAcrossPieces)
{
    StyledPane pane;
    StreamDecoder dec(pane);
    dec.Feed(QByteArray("\x1b[1;3"), 1);
    // No run is expected from this flush, because nothing printable has arrived yet.
    dec.Flush();
    dec.Feed(QByteArray("4mblue"), 2);
    dec.Flush();
    // There is no escape in this piece, so " still" must keep the bold blue set by the previous
    // piece.
    dec.Feed(QByteArray(" still"), 3);
    dec.Flush();
    const std::vector<StyledRun> expected = {{"blue", kBlue, fsBold}, {" still", kBlue, fsBold}};
    EXPECT_EQ(pane.runs, expected);
}

TEST(OutputStyle, StartsAndResetsToWhiteOnBlackPlain)
{
    OutputStyle s;
    EXPECT_EQ(s.myfontcolor, kWhite);
    EXPECT_EQ(s.mycolor, kBlack);
    EXPECT_EQ(s.myfontStyle, 0);
    s.myfontcolor = kRed;
    s.mycolor = kBlue;
    s.myfontStyle = fsBold | fsStrikeOut;
    s.ResetStyle();
    EXPECT_EQ(s.myfontcolor, kWhite);
    EXPECT_EQ(s.mycolor, kBlack);
    EXPECT_EQ(s.myfontStyle, 0);
}

TEST(OutputStyle, ColorTable)
{
    // The order is black, red, green, yellow, blue, magenta, cyan and white, at index code minus
    // 30.
    const quint32 expected[8] = {0x000000, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE("code " + std::to_string(30 + i));
        EXPECT_EQ(OutputStyle::ColorTableEntry(i), expected[i]);
        OutputStyle s;
        s.ProcessEscape(u'm', {QString::number(30 + i)});
        EXPECT_EQ(s.myfontcolor, expected[i]);
    }
    // Indices outside 0 to 7 give white, the default foreground.
    EXPECT_EQ(OutputStyle::ColorTableEntry(-1), kWhite);
    EXPECT_EQ(OutputStyle::ColorTableEntry(8), kWhite);
}

// Parameters the decoder never produces, from other callers: skipped.
TEST(OutputStyle, NonDecimalParametersAreSkipped)
{
    // If these were read leniently, "+31" would turn the colour red and "-0" would clear bold, so
    // white with bold kept shows that each one was skipped.
    const std::vector<std::pair<const char*, QString>> cases = {
        {"sign", QStringLiteral("+31")}, {"minus", QStringLiteral("-0")}, {"blank", QStringLiteral(" 31")},
        {"hex", QStringLiteral("0x1F")}, {"arabic-indic digits", QString::fromUtf8("\xD9\xA3\xD9\xA1")},
    };
    for (const auto& [name, param] : cases) {
        SCOPED_TRACE(name);
        OutputStyle s;
        s.myfontStyle = fsBold;
        s.ProcessEscape(u'm', {param});
        EXPECT_EQ(s.myfontcolor, kWhite);
        EXPECT_EQ(s.myfontStyle, fsBold);
    }
}

} // namespace
