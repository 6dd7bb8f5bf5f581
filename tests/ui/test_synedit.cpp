// The code editor of the editor tabs: text in and out, change notification,
// caret and selection, gutter, look, words and search.
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSyntaxHighlighter>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

#include "SynEdit.h"

namespace {

// Colours every character, as the MOO highlighter does on every pass.
class PaintEverything : public QSyntaxHighlighter
{
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;
    // Counts every highlightBlock call, so a test can compare the count before and after and show
    // that a pass really ran.
    int passes = 0;

protected:
    void highlightBlock(const QString& text) override
    {
        ++passes;
        // A different colour on every pass, so every pass changes the formats.
        QTextCharFormat f;
        // Odd passes paint yellow and even passes paint cyan, so each rehighlight writes formats
        // that differ from the last ones. A format-only change therefore reaches the document on
        // every pass.
        f.setForeground(passes % 2 ? QColor(255, 255, 0) : QColor(0, 255, 255));
        f.setFontWeight(QFont::Bold);
        // The format runs from 0 over the whole block text. The int cast narrows QString's size
        // type to what setFormat takes.
        setFormat(0, int(text.size()), f);
    }
};

// ---- text in and out ----

TEST(SynEditText, EveryLatin1CharacterSurvivesTheRoundTrip)
{
    // Each character alone on a line, between two letters, and all of them on one line.
    QStringList expected;
    QString oneLine;
    // Covers U+0001 to U+00FF, so U+0000 is not tried. CR and LF are skipped because they would
    // split a line. That leaves 253 lines of the form "a?b" and then one line holding all 253
    // characters, 254 lines in all.
    for (char16_t c = 1; c <= 0xFF; ++c) {
        if (c == u'\r' || c == u'\n')
            continue;
        expected << QStringLiteral("a") + QChar(c) + QStringLiteral("b");
        oneLine += QChar(c);
    }
    expected << oneLine;
    // Every line gets CRLF, the last one too, as text from the server arrives.
    QString wire;
    for (const QString& line : expected)
        wire += line + QStringLiteral("\r\n");

    TSynEdit ed;
    ed.SetLinesText(wire);
    const QStringList got = ed.Lines();
    ASSERT_EQ(got.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        // For line i the failure names the code of oneLine[i], the character that line was built
        // from. The final all-in-one line (i = 253) falls outside oneLine and reports 0.
        ASSERT_EQ(got[i], expected[i]) << "line " << i << " code U+" << std::hex
                                       << (i < int(oneLine.size()) ? int(oneLine[i].unicode()) : 0);
        ASSERT_EQ(ed.Line(i), expected[i]) << "line " << i;
    }
    // Text joins the lines with a single LF and adds nothing after the last one when the input was
    // read with SetLinesText.
    EXPECT_EQ(ed.Text(), expected.join(u'\n'));
    EXPECT_EQ(ed.LineCount(), expected.size());

    // The whole-text write keeps them too (and leaves the empty last line).
    ed.SetTextWhole(wire);
    // After SetTextWhole the trailing CRLF leaves an empty last line, so Text ends in one LF.
    EXPECT_EQ(ed.Text(), expected.join(u'\n') + u'\n');
}

TEST(SynEditText, ReadingKeepsNoBreakSpaceTabsAndLineSeparator)
{
    TSynEdit ed;
    // QTextDocument::toPlainText turns a no-break space into a plain space. This line mixes a
    // no-break space, a tab and U+2028 to check that Text, Line and SelText keep all three as
    // typed. It also checks that U+2028 never starts a new line.
    const QString line = QStringLiteral("a") + QChar(0x00A0) + QStringLiteral("b\tc") + QChar(0x2028) + u'd';
    ed.SetLinesText(line + QStringLiteral("\r\nx\r\n"));
    EXPECT_EQ(ed.Text(), line + QStringLiteral("\nx"));
    EXPECT_EQ(ed.Line(0), line);
    ed.SetSelStart(0);
    // The line, its break counted as one character, and "x" add up to line.size() + 2.
    ed.SetSelLength(int(line.size()) + 2);
    EXPECT_EQ(ed.SelText(), line + QStringLiteral("\nx"));
}

// One case for the table below: a trace name, the input, and the lines expected from each of the
// two ways of setting text.
struct LinesRow
{
    const char* name;
    QString input;
    QStringList linesText; // after SetLinesText
    QStringList whole;     // after SetTextWhole
};

TEST(SynEditText, FinalLineBreakStartsALineOnlyInTheWholeTextWrite)
{
    // For example, "a\r\nb\r\n" reads as {"a", "b"} under SetLinesText but as {"a", "b", ""} under
    // SetTextWhole. A lone CR also breaks a line, and CR followed by CRLF leaves an empty line
    // between. Empty input still gives one empty line under both.
    const QList<LinesRow> rows = {
        {"a CRLF b CRLF", "a\r\nb\r\n", {"a", "b"}, {"a", "b", ""}},
        {"a CRLF b", "a\r\nb", {"a", "b"}, {"a", "b"}},
        {"a LF b LF", "a\nb\n", {"a", "b"}, {"a", "b", ""}},
        {"a CR b (lone CR)", "a\rb", {"a", "b"}, {"a", "b"}},
        {"a CR CRLF b", "a\r\r\nb", {"a", "", "b"}, {"a", "", "b"}},
        {"a CRLF CRLF", "a\r\n\r\n", {"a", ""}, {"a", "", ""}},
        {"CRLF only", "\r\n", {""}, {"", ""}},
        {"empty", "", {""}, {""}},
        {"fetched verb", "@program #12:foo\r\nreturn 1;\r\n.\r\n",
         {"@program #12:foo", "return 1;", "."}, {"@program #12:foo", "return 1;", ".", ""}},
    };
    for (const LinesRow& row : rows) {
        SCOPED_TRACE(row.name);
        TSynEdit ed;
        ed.SetLinesText(row.input);
        EXPECT_EQ(ed.Lines(), row.linesText);
        EXPECT_EQ(ed.LineCount(), row.linesText.size());
        ed.SetTextWhole(row.input);
        EXPECT_EQ(ed.Lines(), row.whole);
        EXPECT_EQ(ed.LineCount(), row.whole.size());
        // Text is checked against the SetTextWhole lines joined by LF, so the extra empty line
        // shows up as a trailing LF.
        EXPECT_EQ(ed.Text(), row.whole.join(u'\n'));
    }
}

TEST(SynEditText, LineOutOfRangeIsEmpty)
{
    TSynEdit ed;
    ed.SetLinesText(QStringLiteral("zero\r\none\r\n"));
    EXPECT_EQ(ed.Line(1), QStringLiteral("one"));
    // Past the last line (index 2 of two lines) and before the first (-1), Line returns an empty
    // string rather than failing.
    EXPECT_EQ(ed.Line(2), QString());
    EXPECT_EQ(ed.Line(-1), QString());
}

TEST(SynEditText, SettingTextClearsUndo)
{
    TSynEdit ed;
    ed.SetLinesText(QStringLiteral("a\r\n"));
    // This edit puts an entry on the undo stack. The SetTextWhole call must clear it, so the
    // undo() after it changes nothing.
    ed.textCursor().insertText(QStringLiteral("x"));
    ed.SetTextWhole(QStringLiteral("b\n"));
    EXPECT_FALSE(ed.document()->isUndoAvailable());
    ed.undo();
    EXPECT_EQ(ed.Text(), QStringLiteral("b\n"));
}

// ---- change notification ----

class SynEditChanges : public ::testing::Test
{
protected:
    // The editor is shown and exposed first, so key clicks, focus and the highlighter's passes
    // work on a real window.
    void SetUp() override
    {
        ed.resize(400, 300);
        ed.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&ed));
        // The text is set before the spy exists, so setting it is never counted as a Changed.
        ed.SetLinesText(QStringLiteral("@program #1:foo\r\nreturn 1;\r\n.\r\n"));
        // Callers attach after the text is set, the highlighter too.
        spy = std::make_unique<QSignalSpy>(&ed, &TSynEdit::Changed);
        // The document becomes the highlighter's parent and frees it, which is why hl is a plain
        // pointer. Its first pass may run from the event loop, which the processEvents calls let
        // happen.
        hl = new PaintEverything(ed.document());
        // Each test starts unmodified, so a later Modified() reading comes from that test's own
        // actions.
        ed.SetModified(false);
        ed.setFocus();
        QCoreApplication::processEvents();
    }

    TSynEdit ed;
    std::unique_ptr<QSignalSpy> spy;
    PaintEverything* hl = nullptr;
};

TEST_F(SynEditChanges, NothingArrivesAfterSettingTextAndAttachingAHighlighter)
{
    // Lets any queued highlighting run before the count is read, so a late Changed from it would
    // be caught.
    QCoreApplication::processEvents();
    EXPECT_GT(hl->passes, 0) << "the highlighter's first pass did run";
    EXPECT_EQ(spy->count(), 0);
}

TEST_F(SynEditChanges, HighlighterPassesAndFormatChangesAreNoChange)
{
    const int before = hl->passes;
    hl->rehighlight();
    EXPECT_GT(hl->passes, before);

    // A format change reaches the document's contentsChange with equal counts.
    QSignalSpy contents(ed.document(), &QTextDocument::contentsChange);
    // Italicising the whole document changes formats but no characters.
    QTextCursor c(ed.document());
    c.select(QTextCursor::Document);
    QTextCharFormat f;
    f.setFontItalic(true);
    c.mergeCharFormat(f);
    ASSERT_GT(contents.count(), 0);
    // contentsChange carries (position, charsRemoved, charsAdded). Removed equal to added here is
    // what a format-only change looks like, and it must not count as an edit.
    EXPECT_EQ(contents.first().at(1), contents.first().at(2));
    EXPECT_EQ(ed.Text(), QStringLiteral("@program #1:foo\nreturn 1;\n."));
    EXPECT_EQ(spy->count(), 0);
    EXPECT_FALSE(ed.Modified());
}

TEST_F(SynEditChanges, EveryRealEditIsReported)
{
    // SetCaretXY is 1-based, so (1, 2) is the start of "return 1;". Each of the two typed keys is
    // one Changed.
    ed.SetCaretXY(1, 2);
    QTest::keyClicks(&ed, QStringLiteral("xy"));
    EXPECT_EQ(spy->count(), 2) << "typing";
    EXPECT_EQ(ed.Line(1), QStringLiteral("xyreturn 1;"));
    EXPECT_TRUE(ed.Modified());

    // The flag is cleared here so the paste alone has to set Modified again.
    ed.SetModified(false);
    QApplication::clipboard()->setText(QStringLiteral("zz"));
    ed.paste();
    EXPECT_EQ(spy->count(), 3) << "paste";
    EXPECT_TRUE(ed.Modified());

    // Undo takes out the pasted "zz" and redo puts it back. Each counts as a change even though
    // the text only returns to an earlier state.
    ed.undo();
    EXPECT_EQ(spy->count(), 4) << "undo";
    EXPECT_EQ(ed.Line(1), QStringLiteral("xyreturn 1;"));
    ed.redo();
    EXPECT_EQ(spy->count(), 5) << "redo";
    EXPECT_EQ(ed.Line(1), QStringLiteral("xyzzreturn 1;"));

    ed.textCursor().insertText(QStringLiteral("q"));
    EXPECT_EQ(spy->count(), 6) << "insert through a cursor";

    // Backspace removes the "q" just inserted, one more change.
    QTest::keyClick(&ed, Qt::Key_Backspace);
    EXPECT_EQ(spy->count(), 7) << "backspace";

    // Typing over a selection of the same length keeps the counts equal; it is still a change.
    ed.SetSelStart(0);
    // This selects the "@" at offset 0. Typing "#" over it removes one character and adds one, the
    // same equal counts as a format change, yet it must be reported.
    ed.SetSelLength(1);
    QTest::keyClicks(&ed, QStringLiteral("#"));
    EXPECT_EQ(ed.Line(0), QStringLiteral("#program #1:foo"));
    EXPECT_EQ(spy->count(), 8) << "same-length overwrite";

    // The highlighter re-paints the edited block here. Those format-only passes must leave the
    // count at 8.
    QCoreApplication::processEvents();
    EXPECT_EQ(spy->count(), 8) << "the highlighter's re-pass adds nothing";
}

TEST_F(SynEditChanges, WholeTextWriteIsOneChange)
{
    // One whole-text write gives exactly one Changed and marks the editor modified.
    ed.SetTextWhole(QStringLiteral("a\nb\n"));
    QCoreApplication::processEvents();
    EXPECT_EQ(spy->count(), 1);
    EXPECT_TRUE(ed.Modified());
}

// ---- caret and selection ----

struct CaretRow
{
    // The requested caret (x, y) and the clamped one it should become, all 1-based columns and
    // lines.
    const char* name;
    int x, y;
    int wantX, wantY;
};

TEST(SynEditCaret, SetCaretXYClampsIntoTheText)
{
    TSynEdit ed;
    ed.SetLinesText(QStringLiteral("line0\r\nline1 longer\r\nl2\r\n"));
    const QList<CaretRow> rows = {
        {"start", 1, 1, 1, 1},
        {"inside line 2", 3, 2, 3, 2},
        {"after the end of line 2", 100, 2, 13, 2},
        {"end of line 2", 13, 2, 13, 2},
        {"line beyond the last", 1, 100, 1, 3},
        {"column and line beyond", 5, 100, 3, 3},
        {"zero", 0, 0, 1, 1},
        {"negative", -5, -5, 1, 1},
    };
    for (const CaretRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a 3-character selection, so every SetCaretXY is also checked for
        // dropping it.
        ed.SetSelStart(0);
        ed.SetSelLength(3);
        ed.SetCaretXY(row.x, row.y);
        EXPECT_EQ(ed.CaretX(), row.wantX);
        EXPECT_EQ(ed.CaretY(), row.wantY);
        EXPECT_EQ(ed.SelLength(), 0) << "placing the caret removes the selection";
    }
}

TEST(SynEditCaret, SelectionByOffsets)
{
    TSynEdit ed;
    ed.SetLinesText(QStringLiteral("line0\r\nline1 longer\r\nl2\r\n"));

    ed.SetSelStart(6);
    EXPECT_EQ(ed.CaretY(), 2);
    EXPECT_EQ(ed.CaretX(), 1);
    EXPECT_EQ(ed.SelStart(), 6);

    ed.SetSelLength(5);
    EXPECT_EQ(ed.SelText(), QStringLiteral("line1"));
    EXPECT_EQ(ed.SelLength(), 5);
    EXPECT_EQ(ed.SelStart(), 6);

    ed.SetSelLength(0);
    EXPECT_EQ(ed.SelLength(), 0);
    EXPECT_EQ(ed.SelStart(), 6);

    // From offset 3, five characters are "e0", the break and "li".
    ed.SetSelStart(3);
    ed.SetSelLength(5);
    EXPECT_EQ(ed.SelText(), QStringLiteral("e0\nli")) << "a line break counts one character";

    ed.SetSelStart(18);
    ed.SetSelLength(1000);
    EXPECT_EQ(ed.SelText(), QStringLiteral("\nl2"));
    EXPECT_EQ(ed.SelLength(), 3);

    ed.SetSelStart(-3);
    EXPECT_EQ(ed.SelStart(), 0);
    ed.SetSelStart(10000);
    EXPECT_EQ(ed.SelStart(), int(ed.Text().size()));
    EXPECT_EQ(ed.CaretY(), 3);
    EXPECT_EQ(ed.CaretX(), 3);

    // A selection made from right to left starts at its left end.
    QTextCursor c = ed.textCursor();
    // The anchor is at 10 and the position at 7. The selection covers offsets 7 to 9, the "ine" of
    // "line1", and SelStart reports the smaller end.
    c.setPosition(10);
    c.setPosition(7, QTextCursor::KeepAnchor);
    ed.setTextCursor(c);
    EXPECT_EQ(ed.SelStart(), 7);
    EXPECT_EQ(ed.SelLength(), 3);
    EXPECT_EQ(ed.SelText(), QStringLiteral("ine"));
}

TEST(SynEditCaret, SelectingALineAfterSettingTheCaret)
{
    // The jump to a compile error: caret at the start of a line, then that line's length.
    TSynEdit ed;
    ed.SetLinesText(QStringLiteral("@program #1:foo\r\nreturn 1;\r\n.\r\n"));
    ed.SetCaretXY(1, 2);
    ed.SetSelLength(int(ed.Line(1).size()));
    EXPECT_EQ(ed.SelText(), QStringLiteral("return 1;"));
    EXPECT_EQ(ed.CaretY(), 2);
}

// A line selected from its start (an error line) shows from its start even
// when it is wider than the view; a selection inside a line keeps its end in view.
TEST(SynEditCaret, ALineSelectedFromItsStartShowsFromItsStart)
{
    TSynEdit ed;
    // About 250 characters, far wider than the 300-pixel view.
    const QString wide = QStringLiteral("    return $code_utils:eval_d(program);") + QString(200, QLatin1Char(' ')) +
                         QStringLiteral("\"end\";");
    ed.SetLinesText(QStringLiteral("@program #1:foo\r\n") + wide + QStringLiteral("\r\n.\r\n"));
    ed.resize(300, 200);
    ed.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ed));

    ed.SetCaretXY(1, 2);
    ed.SetSelLength(int(ed.Line(1).size()));
    EXPECT_EQ(ed.SelText(), wide);
    // The view must not scroll to the selection's far end, so the start of the line stays visible.
    EXPECT_EQ(ed.horizontalScrollBar()->value(), 0);

    // The caret goes near the end of the wide line with 3 characters selected. Here the view has
    // to scroll right until the caret rectangle lies inside the viewport.
    ed.SetCaretXY(int(wide.size()) - 5, 2);
    ed.SetSelLength(3);
    EXPECT_GT(ed.horizontalScrollBar()->value(), 0);
    EXPECT_TRUE(ed.viewport()->rect().contains(ed.cursorRect()));
}

// ---- gutter ----

TEST(SynEditGutter, NumbersStartAtZero)
{
    TSynEdit ed;
    ed.resize(400, 300);
    ed.SetLinesText(QStringLiteral("@program #1:foo\r\nreturn 1;\r\n.\r\n"));
    // grab() forces a paint, which fills LastPainted with the rows the gutter drew.
    ed.Gutter()->grab();
    const auto& painted = ed.Gutter()->LastPainted();
    // SetLinesText makes no line from the trailing break, so three rows are painted, numbered from
    // 0.
    ASSERT_EQ(painted.size(), 3);
    EXPECT_EQ(painted[0].block, 0);
    EXPECT_EQ(painted[0].text, QStringLiteral("0"));
    EXPECT_EQ(painted[2].text, QStringLiteral("2"));

    // Something is drawn in the first line's row, left of the text.
    const QImage img = ed.Gutter()->grab().toImage();
    // The scan takes the gutter palette's Button colour as its background. Any pixel in the first
    // row (plus 6 pixels of slack) that differs from it counts as ink.
    const QColor bg = ed.Gutter()->palette().color(QPalette::Button);
    bool inked = false;
    const int rowHeight = ed.fontMetrics().height();
    for (int y = 0; y < rowHeight + 6 && y < img.height() && !inked; ++y)
        for (int x = 0; x < img.width() && !inked; ++x)
            inked = img.pixelColor(x, y) != bg;
    EXPECT_TRUE(inked);
}

TEST(SynEditGutter, FollowsScrollingAndEditing)
{
    TSynEdit ed;
    ed.resize(400, 200);
    QStringList lines;
    // This gives 200 lines joined without a trailing break, so exactly blocks 0 to 199.
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("line %1").arg(i);
    ed.SetLinesText(lines.join(QStringLiteral("\r\n")));
    ed.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ed));

    ed.SetCaretXY(1, 150);
    QCoreApplication::processEvents();
    ed.Gutter()->grab();
    const auto& painted = ed.Gutter()->LastPainted();
    ASSERT_FALSE(painted.isEmpty());
    const int first = ed.verticalScrollBar()->value();
    EXPECT_GT(first, 0);
    EXPECT_EQ(painted.first().block, first);
    EXPECT_EQ(painted.first().text, QString::number(first));

    // A new last line appears in the gutter without any explicit repaint.
    ed.SetCaretXY(1000, 200);
    QTest::keyClick(&ed, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(ed.Gutter()->LastPainted().last().text, QStringLiteral("200"));
}

TEST(SynEditGutter, WidthFitsTheLargestNumber)
{
    TSynEdit ed;
    ed.resize(400, 300);
    // Ten CRLF-terminated lines are numbered 0 to 9. Eleven lines reach 10, which needs a second
    // digit and a wider gutter.
    ed.SetLinesText(QString(QStringLiteral("x\r\n")).repeated(10)); // 0..9
    const int oneDigit = ed.GutterWidth();
    ed.SetLinesText(QString(QStringLiteral("x\r\n")).repeated(11)); // 0..10
    const int twoDigits = ed.GutterWidth();
    EXPECT_GT(twoDigits, oneDigit);
    EXPECT_GE(twoDigits, ed.fontMetrics().horizontalAdvance(QStringLiteral("10")));
    EXPECT_EQ(ed.Gutter()->width(), twoDigits);
    // The viewport's left edge is pushed right by at least the gutter width, so the numbers never
    // sit under the text.
    EXPECT_GE(ed.viewport()->geometry().left(), twoDigits) << "the text starts right of the gutter";
}

// ---- look ----

TEST(SynEditLook, Defaults)
{
    TSynEdit ed;
    // The default font is a fixed-width 12-point face, neither bold nor italic.
    EXPECT_EQ(ed.font().family(), QStringLiteral("Courier New"));
    EXPECT_EQ(ed.font().pointSize(), 12);
    EXPECT_EQ(ed.font().styleHint(), QFont::TypeWriter);
    EXPECT_FALSE(ed.font().bold());
    EXPECT_FALSE(ed.font().italic());

    const QPalette pal = ed.palette();
    // Black base and white text are set for both focus states, so the colours don't change when
    // the editor loses focus.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        EXPECT_EQ(pal.color(group, QPalette::Base), QColor(0, 0, 0));
        EXPECT_EQ(pal.color(group, QPalette::Text), QColor(255, 255, 255));
    }
    // The selection colours are the same with and without focus. The test below checks this on
    // screen.
    EXPECT_EQ(pal.color(QPalette::Inactive, QPalette::Highlight), pal.color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(pal.color(QPalette::Inactive, QPalette::HighlightedText),
              pal.color(QPalette::Active, QPalette::HighlightedText));
    // The viewport paints the text background, so its own palette must be black as well.
    EXPECT_EQ(ed.viewport()->palette().color(QPalette::Base), QColor(0, 0, 0));

    // With no wrapping, wide lines scroll sideways, which the wide-line caret test relies on.
    EXPECT_EQ(ed.lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(ed.horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(ed.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_TRUE(ed.isUndoRedoEnabled());
    // The lookups of the window find editors by this class name.
    EXPECT_STREQ(ed.metaObject()->className(), "TSynEdit");
}

TEST(SynEditLook, SelectionKeepsItsColourWithoutFocus)
{
    QWidget top;
    auto* ed = new TSynEdit(&top);
    // A second editor in the same window takes the focus away from the first one.
    auto* other = new TSynEdit(&top);
    ed->setGeometry(0, 0, 300, 100);
    other->setGeometry(0, 100, 300, 100);
    ed->SetLinesText(QStringLiteral("WWWWWWWWWW\r\n"));
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    ed->SetSelStart(0);
    ed->SetSelLength(10);
    other->setFocus();
    QCoreApplication::processEvents();
    ASSERT_FALSE(ed->hasFocus());

    const QColor highlight = ed->palette().color(QPalette::Active, QPalette::Highlight);
    const QImage img = ed->viewport()->grab().toImage();
    // The caret sits at the end of the 10 selected characters. Every x left of it, sampled along
    // the caret's middle row, lies over the selection.
    const QRect r = ed->cursorRect();
    int found = 0;
    for (int x = 0; x < r.x(); ++x)
        found += img.pixelColor(x, r.center().y()) == highlight;
    EXPECT_GT(found, 0);
}

// ---- words ----

bool mooBreak(QChar c)
{
    // Whitespace, ':' and '.' end a word. '#' and '@' do not, so "#12" and "@program" each count
    // as one word.
    return c.isSpace() || c == u':' || c == u'.';
}

// The point inside character `index` of line `line`, `fraction` of the way across it.
QPoint charPoint(TSynEdit& ed, int line, int index, double fraction)
{
    // This takes the caret x before character index and before index + 1, then goes fraction of
    // the way between them. So 0.8 of the dot lands on the dot but close to the next character.
    const QTextBlock block = ed.document()->findBlockByNumber(line);
    QTextCursor c(block);
    c.setPosition(block.position() + index);
    const QRect left = ed.cursorRect(c);
    c.setPosition(block.position() + index + 1);
    const QRect right = ed.cursorRect(c);
    return QPoint(left.x() + int((right.x() - left.x()) * fraction), left.center().y());
}

struct DClickRow
{
    const char* name;
    int index;
    double fraction;
    QString selected;
};

TEST(SynEditWords, DoubleClickSelectsTheRunBetweenBreaks)
{
    TSynEdit ed;
    ed.resize(600, 200);
    ed.SetLinesText(QStringLiteral("@program #12:foo.bar baz\r\n"));
    ed.SetWordBreakFunction(mooBreak);
    ed.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ed));
    //                 0         1         2
    //                 012345678901234567890123
    //                 @program #12:foo.bar baz
    const QList<DClickRow> rows = {
        {"middle of foo", 14, 0.5, "foo"},
        {"first half of the b after the dot", 17, 0.2, "bar"},
        {"second half of the dot", 16, 0.8, ""},
        {"last half of foo's last o", 15, 0.8, "foo"},
        {"#12", 10, 0.5, "#12"},
        {"@program", 3, 0.5, "@program"},
        {"baz", 22, 0.5, "baz"},
        {"the blank", 8, 0.5, ""},
    };
    for (const DClickRow& row : rows) {
        SCOPED_TRACE(row.name);
        ed.SetSelStart(0);
        // Each row double-clicks a point inside one character. Clicking on a break character
        // selects nothing, even when the point is near a word.
        QTest::mouseDClick(ed.viewport(), Qt::LeftButton, {}, charPoint(ed, 0, row.index, row.fraction));
        EXPECT_EQ(ed.SelText(), row.selected);
    }
}

struct WordMoveRow
{
    const char* name;
    int from;
    int right;
    int left;
};

TEST(SynEditWords, CtrlArrowsMoveByTheBreakFunction)
{
    TSynEdit ed;
    // Ctrl+Right skips to the start of the next word, or to the end of the line when no word is
    // left on it (12 goes to 15). At the end of a line it crosses one break (15 goes to 16).
    // Ctrl+Left goes to the start of the current or previous word, so 7 (the dot) goes to 4.
    ed.SetLinesText(QStringLiteral("#12:foo.bar baz\r\nx\r\n"));
    ed.SetWordBreakFunction(mooBreak);
    // #12:foo.bar baz | x
    // 0   4   8   12  15 16
    const QList<WordMoveRow> rows = {
        {"start of the text", 0, 4, 0},
        {"f of foo", 4, 8, 0},
        {"middle of foo", 5, 8, 4},
        {"the dot", 7, 8, 4},
        {"b of bar", 8, 12, 4},
        {"b of baz", 12, 15, 8},
        {"end of the line", 15, 16, 12},
        {"start of the next line", 16, 17, 15},
    };
    for (const WordMoveRow& row : rows) {
        SCOPED_TRACE(row.name);
        ed.SetSelStart(row.from);
        QTest::keyClick(&ed, Qt::Key_Right, Qt::ControlModifier);
        EXPECT_EQ(ed.SelStart(), row.right);
        ed.SetSelStart(row.from);
        QTest::keyClick(&ed, Qt::Key_Left, Qt::ControlModifier);
        EXPECT_EQ(ed.SelStart(), row.left);
    }

    ed.SetSelStart(0);
    // From 0 the two steps go to 4 and then to 8, selecting "#12:foo.". The step left then moves
    // the selection's end back to 4.
    QTest::keyClick(&ed, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&ed, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ed.SelText(), QStringLiteral("#12:foo."));
    QTest::keyClick(&ed, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ed.SelText(), QStringLiteral("#12:"));
}

// ---- search ----

struct FindRow
{
    const char* name;
    QString what;
    int from;
    bool caseSensitive;
    bool backwards;
    // This is the offset where the match starts, or -1 when there is none.
    int want;
};

TEST(SynEditSearch, FindTextFromAPosition)
{
    TSynEdit ed;
    // "Foo bar\nfoo FOO\nx" + NBSP + "y z"
    ed.SetLinesText(QStringLiteral("Foo bar\r\nfoo FOO\r\nx") + QChar(0x00A0) + QStringLiteral("y z\r\n"));
    const QList<FindRow> rows = {
        {"foo from 0, case ignored", "foo", 0, false, false, 0},
        {"foo from 1, case ignored", "foo", 1, false, false, 8},
        {"foo from 9, case ignored", "foo", 9, false, false, 12},
        {"foo from 1, exact case", "foo", 1, true, false, 8},
        {"FOO exact case", "FOO", 0, true, false, 12},
        {"Foo from 1, exact case", "Foo", 1, true, false, -1},
        {"at the position itself", "bar", 4, false, false, 4},
        {"across a line break", "bar\nfoo", 0, false, false, 4},
        {"not there", "zzz", 0, false, false, -1},
        {"empty text", "", 0, false, false, -1},
        {"from before the start", "foo", -5, false, false, 0},
        {"from beyond the end", "foo", 1000, false, false, -1},
        {"a blank is not a no-break space", " ", 16, false, false, 19},
        {"backwards from 12", "foo", 12, false, true, 8},
        {"backwards from 8", "foo", 8, false, true, 0},
        {"backwards from 0", "foo", 0, false, true, -1},
        {"backwards from beyond the end", "foo", 1000, false, true, 12},
        {"backwards, exact case", "Foo", 1000, true, true, 0},
    };
    for (const FindRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row runs on the same unchanged text, so the order of the rows does not matter.
        EXPECT_EQ(ed.FindText(row.what, row.from, row.caseSensitive, row.backwards), row.want);
    }
}

} // namespace
