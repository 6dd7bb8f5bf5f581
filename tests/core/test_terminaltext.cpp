// The terminal pane's store: line breaks, styles, characters beyond ISO 8859-1,
// wrapping into rows, and a row index that stays right while text arrives.
#include "TerminalText.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Only the font colour and font style are set. The other fields keep OutputStyle's defaults:
// background 0x000000 and font colour 0xFFFFFF, as the checks below expect.
OutputStyle styleOf(quint32 color, int flags = 0)
{
    OutputStyle s;
    s.myfontcolor = color;
    s.myfontStyle = flags;
    return s;
}

struct BreakCase {
    const char* name;
    std::vector<QString> pieces;
    QString expected;
};

class LineBreaks : public ::testing::TestWithParam<BreakCase> {};

TEST_P(LineBreaks, BecomeLinesOfTheStore)
{
    TerminalText t;
    for (const QString& piece : GetParam().pieces)
        t.Append(piece, OutputStyle());
    EXPECT_EQ(t.PlainText(), GetParam().expected);
    // A trailing break starts an empty last line, so there is one more line than '\n' characters.
    // Size counts each break as one character.
    EXPECT_EQ(t.LineCount(), GetParam().expected.count(QLatin1Char('\n')) + 1);
    EXPECT_EQ(t.Size(), GetParam().expected.size());
}

// CR LF makes one break even when split across pieces, and even with an empty piece in between. A
// CR followed by anything else is a break by itself. For example, in {"a\r", "\n", "\nb"} the
// first LF pairs with the pending CR and the second LF is a new break, giving "a\n\nb".
INSTANTIATE_TEST_SUITE_P(
    Table, LineBreaks,
    ::testing::Values(BreakCase{"CR_LF", {"a\r\nb"}, "a\nb"}, BreakCase{"lone_CR", {"a\rb"}, "a\nb"},
                      BreakCase{"lone_LF", {"a\nb"}, "a\nb"}, BreakCase{"LF_CR_is_two", {"a\n\rb"}, "a\n\nb"},
                      BreakCase{"CR_CR_LF", {"\r\r\n"}, "\n\n"},
                      BreakCase{"CR_then_LF_in_the_next_piece", {"a\r", "\nb"}, "a\nb"},
                      BreakCase{"an_empty_piece_between_CR_and_LF", {"a\r", "", "\nb"}, "a\nb"},
                      BreakCase{"CR_then_LF_then_LF_alone", {"a\r", "\n", "\nb"}, "a\n\nb"},
                      BreakCase{"CR_then_text", {"a\r", "x\n"}, "a\nx\n"},
                      BreakCase{"trailing_break_starts_an_empty_line", {"a\r\n"}, "a\n"}),
    [](const auto& row) { return std::string(row.param.name); });

// A local notice between pieces of the stream: on a line of its own, in its
// own style, and the stream's line breaks around it unchanged.
struct NoticeCase {
    const char* name;
    std::vector<QString> before, after;
    QString expected;
};

class NoticeLines : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(NoticeLines, StandOnALineOfTheirOwn)
{
    TerminalText t;
    for (const QString& piece : GetParam().before)
        t.Append(piece, OutputStyle());
    // The CR LF inside the notice does not end its line. In the expected text it shows as two
    // blanks, "Not sent  x".
    t.AppendLine(QStringLiteral("Not sent\r\nx"), styleOf(0x808080, fsItalic));
    for (const QString& piece : GetParam().after)
        t.Append(piece, OutputStyle());
    EXPECT_EQ(t.PlainText(), GetParam().expected);
    // The notice's line number is the count of '\n' before it in the plain text. In "a\nNot sent
    // x\nb" there is one, so the line is 1.
    const qint64 line = t.PlainText().left(t.PlainText().indexOf(QStringLiteral("Not sent"))).count(QLatin1Char('\n'));
    EXPECT_EQ(t.Line(line), QStringLiteral("Not sent  x"));
    EXPECT_EQ(t.StyleAt({line, 0}).myfontcolor, 0x808080u);
    // Column 10 is the final 'x', after the two blanks, and it still carries the notice style.
    EXPECT_EQ(t.StyleAt({line, 10}).myfontStyle, fsItalic);
    // The style is checked only when a non-empty line follows. That line must be back in the
    // default font colour, which shows the notice style does not carry over.
    if (line + 1 < t.LineCount() && t.LineLength(line + 1) > 0) {
        EXPECT_EQ(t.StyleAt({line + 1, 0}).myfontcolor, 0xFFFFFFu);
    }
}

// A prompt with no break still gets the notice on the next line. A CR left pending before the
// notice pairs with an LF after it, so no extra empty line appears. A completed LF before the
// notice leaves the following LF as a real break.
INSTANTIATE_TEST_SUITE_P(
    Table, NoticeLines,
    ::testing::Values(NoticeCase{"into_an_empty_store", {}, {"a"}, "Not sent  x\na"},
                      NoticeCase{"after_a_line_break", {"a\r\n"}, {"b"}, "a\nNot sent  x\nb"},
                      NoticeCase{"after_a_prompt_without_break", {"> "}, {"more\r\n"}, "> \nNot sent  x\nmore\n"},
                      NoticeCase{"inside_a_CR_LF_cut_in_two", {"a\r"}, {"\nb"}, "a\nNot sent  x\nb"},
                      NoticeCase{"a_LF_after_it_is_still_a_break", {"a\n"}, {"\nb"}, "a\nNot sent  x\n\nb"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(TerminalTextStyles, EachCharacterKeepsTheStyleItWasAppendedIn)
{
    TerminalText t;
    const OutputStyle red = styleOf(0xFF0000, fsBold), blue = styleOf(0x0000FF, fsItalic | fsUnderline);
    t.Append(QStringLiteral("ab"), red);
    t.Append(QStringLiteral("c\r\nd"), red); // same style: one run
    // This piece holds only a break, so no character takes blue. The 'd' at (1,0) stays red.
    t.Append(QStringLiteral("\r\n"), blue);  // no character: no run
    t.Append(QStringLiteral("ef"), blue);
    t.Append(QStringLiteral("g"), OutputStyle());
    EXPECT_EQ(t.PlainText(), QStringLiteral("abc\nd\nefg"));
    // 'g' at (2,2) was appended in the default style, so its font colour is 0xFFFFFF.
    const std::vector<std::pair<TermPos, quint32>> expect{{{0, 0}, 0xFF0000}, {{0, 2}, 0xFF0000}, {{1, 0}, 0xFF0000},
                                                          {{2, 0}, 0x0000FF}, {{2, 1}, 0x0000FF}, {{2, 2}, 0xFFFFFF}};
    for (const auto& [pos, color] : expect) {
        SCOPED_TRACE(std::to_string(pos.line) + ":" + std::to_string(pos.col));
        EXPECT_EQ(t.StyleAt(pos).myfontcolor, color);
        EXPECT_EQ(t.StyleAt(pos).mycolor, 0x000000u);
    }
    EXPECT_EQ(t.StyleAt({0, 1}).myfontStyle, fsBold);
    EXPECT_EQ(t.StyleAt({2, 0}).myfontStyle, fsItalic | fsUnderline);

    std::vector<std::tuple<qint64, qint64, quint32>> runs;
    t.ForEachRun(2, 0, 3, [&](qint64 a, qint64 b, const OutputStyle& s) { runs.emplace_back(a, b, s.myfontcolor); });
    EXPECT_EQ(runs, (std::vector<std::tuple<qint64, qint64, quint32>>{{0, 2, 0x0000FF}, {2, 3, 0xFFFFFF}}));
    runs.clear();
    // Starting at column 1 clips the run. "ab" and "c" were two appends in the same style, so they
    // come back as one run, [1,3).
    t.ForEachRun(0, 1, 3, [&](qint64 a, qint64 b, const OutputStyle& s) { runs.emplace_back(a, b, s.myfontcolor); });
    EXPECT_EQ(runs, (std::vector<std::tuple<qint64, qint64, quint32>>{{1, 3, 0xFF0000}}));
}

TEST(TerminalTextStyles, EveryReceivedByteAndEveryLocalCharacterComesBack)
{
    TerminalText t;
    QString received;
    for (int b = 0; b < 256; ++b) {
        if (b != '\r' && b != '\n')
            received += QChar(b);
    }
    const QString notice = QStringLiteral("caf\u00e9 \u2192 \u20ac \U0001F600 done");
    t.Append(received, OutputStyle());
    t.Append(QStringLiteral("\n") + notice + QStringLiteral("\nlast"), styleOf(0x00FF00));
    EXPECT_EQ(t.Line(0), received);
    EXPECT_EQ(t.Line(1), notice);
    // Columns count UTF-16 units. "café " takes 5, so [5,8) holds the arrow, the blank and the
    // euro sign.
    EXPECT_EQ(t.Mid(1, 5, 8), QStringLiteral("\u2192 \u20ac"));
    EXPECT_EQ(t.Line(2), QStringLiteral("last"));
    EXPECT_EQ(t.PlainText(), received + QLatin1Char('\n') + notice + QStringLiteral("\nlast"));
    // The end position is exclusive. received has 254 characters, so this gives columns 250 to
    // 253, then '\n', then "caf".
    EXPECT_EQ(t.Text({0, 250}, {1, 3}), received.mid(250) + QStringLiteral("\ncaf"));
    EXPECT_EQ(t.PosAtOffset(received.size() + 1 + 5), (TermPos{1, 5}));
}

// Row starts of line 0 for a text and a width.
struct WrapCase {
    const char* name;
    QString text;
    int cols;
    std::vector<qint64> starts;
};

class Wrapping : public ::testing::TestWithParam<WrapCase> {};

TEST_P(Wrapping, BreaksAfterBlanksOrInsideLongWords)
{
    TerminalText t;
    t.SetColumns(GetParam().cols);
    t.Append(GetParam().text, OutputStyle());
    std::vector<qint64> starts;
    // NextRow steps through rows across line boundaries, and the loop stops once the row number
    // reaches RowCount.
    for (TerminalText::RowRef r = t.Row(0); r.row < t.RowCount(); r = t.NextRow(r))
        starts.push_back(r.start);
    EXPECT_EQ(starts, GetParam().starts);
    EXPECT_EQ(t.RowCount(), qint64(GetParam().starts.size()));
}

// Blanks that reach past the edge stay on the earlier row. For "hello world foo" at width 11,
// "hello world" fills 11 cells, the blank hangs, and the next row starts at 12. A word longer than
// a row is cut at the width. Tabs advance to multiples of 8. In "\t\t\tx" at width 10 all three
// tabs hang, so 'x' starts row 2 at column 3.
INSTANTIATE_TEST_SUITE_P(
    Table, Wrapping,
    ::testing::Values(WrapCase{"fits", "hello", 5, {0}}, WrapCase{"empty", "", 5, {0}},
                      WrapCase{"blank_at_the_edge_hangs", "hello world foo", 11, {0, 12}},
                      WrapCase{"after_the_last_blank_that_fits", "hello world foo", 8, {0, 6, 12}},
                      WrapCase{"a_word_longer_than_a_row", "abcdefghij", 4, {0, 4, 8}},
                      WrapCase{"long_word_after_a_short_one", "ab cdefghijk", 4, {0, 3, 7, 11}},
                      WrapCase{"trailing_blanks_hang_in_the_last_row", "ab    ", 3, {0}},
                      WrapCase{"a_run_of_blanks_at_the_break", "abc     def", 4, {0, 8}},
                      WrapCase{"tab_to_the_next_stop", "a\tb", 10, {0}},
                      WrapCase{"tab_filling_the_row_is_a_blank", "abcdefg\tx", 8, {0, 8}},
                      WrapCase{"tabs_wider_than_the_row_hang", "\t\t\tx", 10, {0, 3}},
                      WrapCase{"one_column", "abc", 1, {0, 1, 2}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(TerminalTextWrapping, CellsOfTabsAndBack)
{
    TerminalText t;
    t.SetColumns(40);
    t.Append(QStringLiteral("ab\tc\t\td"), OutputStyle());
    const TerminalText::RowRef r = t.Row(0);
    // In "ab\tc\t\td" the tab at column 2 takes cells 2 to 7, so 'c' sits at cell 8. The next tabs
    // end at 16 and 24, 'd' sits at 24, and the end of the line is at 25.
    const std::vector<std::pair<qint64, qint64>> colCell{{0, 0}, {1, 1}, {2, 2}, {3, 8}, {4, 9}, {5, 16}, {6, 24}, {7, 25}};
    for (const auto& [col, cell] : colCell) {
        SCOPED_TRACE(col);
        EXPECT_EQ(t.CellOf(r, col), cell);
        if (col < 7) {
            // A cell position with a fraction of 0.2 still falls on the character that starts at
            // that cell.
            EXPECT_EQ(t.ColAtCell(r, qreal(cell) + 0.2), col);
        }
    }
    // Cell 5.5 lies inside the tab spanning cells 2 to 8, which is column 2.
    EXPECT_EQ(t.ColAtCell(r, 5.5), 2); // inside the first tab
    // Any cell past the text gives the line length, 7.
    EXPECT_EQ(t.ColAtCell(r, 39), 7);  // past the end of the row
}

// Rows of every line, read through the row index.
std::vector<std::pair<qint64, qint64>> allRows(const TerminalText& t)
{
    std::vector<std::pair<qint64, qint64>> out;
    for (TerminalText::RowRef r = t.Row(0); r.row < t.RowCount(); r = t.NextRow(r))
        out.emplace_back(r.line, r.start);
    return out;
}

// Text arriving in random pieces, also in the middle of very long lines, and
// widths changing in between: the index always matches a store filled at once.
TEST(TerminalTextWrapping, GrowingTextIndexesLikeTextGivenAtOnce)
{
    // The fixed seed makes every run build the same pieces.
    QRandomGenerator rng(7);
    TerminalText grown;
    QString all;
    const int widths[] = {7, 23, 80, 1, 131};
    int width = 23;
    grown.SetColumns(width);
    for (int step = 0; step < 600; ++step) {
        QString piece;
        // Every 50th piece may be up to 3000 characters, so it can extend a line far past any row
        // width.
        const int len = rng.bounded(step % 50 == 0 ? 3000 : 120);
        for (int i = 0; i < len; ++i) {
            // Roughly 12% of characters are blanks, 2% are tabs, 3% are line feeds and the rest
            // are letters.
            const int k = rng.bounded(100);
            piece += k < 12 ? QLatin1Char(' ') : k < 14 ? QLatin1Char('\t') : k < 17 ? QLatin1Char('\n') : QChar(u'a' + k % 26);
        }
        // Random colours are used here while the fresh copy uses the default style. Only layout is
        // compared, so style must not affect wrapping.
        grown.Append(piece, styleOf(quint32(rng.bounded(8))));
        all += piece;
        // Every 37 steps the width changes, so text already stored must be wrapped again.
        if (step % 37 == 0) {
            width = widths[rng.bounded(int(std::size(widths)))];
            grown.SetColumns(width);
        }
        if (step % 9 != 0)
            continue;
        SCOPED_TRACE(step);
        TerminalText fresh;
        fresh.SetColumns(width);
        fresh.Append(all, OutputStyle());
        ASSERT_EQ(grown.LineCount(), fresh.LineCount());
        ASSERT_EQ(grown.RowCount(), fresh.RowCount());
        const auto rows = allRows(grown);
        ASSERT_EQ(rows, allRows(fresh));
        // Row, RowOf and FirstRowOf agree with each other.
        for (qint64 i = 0; i < qint64(rows.size()); i += 1 + rng.bounded(40)) {
            const TerminalText::RowRef r = grown.Row(i);
            ASSERT_EQ(r.line, rows[size_t(i)].first);
            ASSERT_EQ(r.start, rows[size_t(i)].second);
            ASSERT_EQ(grown.RowOf({r.line, r.start}).row, i);
            ASSERT_EQ(grown.FirstRowOf(r.line), i - r.sub);
        }
    }
    EXPECT_GT(grown.LineCount(), 1024); // more than one block of the index
    EXPECT_EQ(grown.PlainText(), all);
}

TEST(TerminalTextLongLine, EightMebibytesInOneLine)
{
    constexpr qint64 kLen = 8 * 1024 * 1024;
    TerminalText t;
    t.SetColumns(100);
    t.Append(QStringLiteral("before\r\n"), OutputStyle());
    QString chunk(4096, QLatin1Char('x'));
    for (int i = 0; i < 4096; i += 64)
        chunk[i] = QChar(0x30 + (i / 64) % 10);
    for (qint64 done = 0; done < kLen; done += chunk.size())
        t.Append(chunk, done % (1 << 20) ? OutputStyle() : styleOf(0xFF0000));
    t.Append(QStringLiteral("\r\nafter"), OutputStyle());

    ASSERT_EQ(t.LineCount(), 3);
    EXPECT_EQ(t.LineLength(1), kLen);
    const QString line = t.Line(1);
    ASSERT_EQ(line.size(), kLen);
    EXPECT_EQ(line.left(4096), chunk);
    EXPECT_EQ(line.right(4096), chunk);
    EXPECT_EQ(t.Mid(1, kLen - 3, kLen), chunk.right(3));
    EXPECT_EQ(t.StyleAt({1, 1 << 20}).myfontcolor, 0xFF0000u);
    EXPECT_EQ(t.StyleAt({1, (1 << 20) + 4096}).myfontcolor, 0xFFFFFFu);
    // No blank anywhere: rows of exactly 100 cells.
    EXPECT_EQ(t.RowsOf(1), kLen / 100 + 1);
    EXPECT_EQ(t.RowCount(), 1 + kLen / 100 + 1 + 1);
    const TerminalText::RowRef r = t.Row(1 + 50000);
    EXPECT_EQ(r.line, 1);
    EXPECT_EQ(r.start, 50000 * 100);
    EXPECT_EQ(r.end, 50001 * 100);
    // Column 4999999 is in the row covering 4999900 to 4999999, which is sub-row 49999.
    EXPECT_EQ(t.RowOf({1, 4999999}).row, 1 + 49999);
    EXPECT_EQ(t.Row(t.RowCount() - 1).line, 2);
    EXPECT_EQ(t.Text({0, 3}, {1, 2}), QStringLiteral("ore\n") + chunk.left(2));
}

} // namespace
