// The terminal pane on its own, holding a long line: colours read back and
// painted, selection and copy, the line under the caret, new text dropping the
// selection and scrolling to the bottom, rewrapping on resize, keys.
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

#include "TerminalPane.h"

namespace {

constexpr qint64 kLongLine = 1024 * 1024;

OutputStyle styleOf(quint32 color, int flags = 0)
{
    OutputStyle s;
    s.myfontcolor = color;
    s.myfontStyle = flags;
    return s;
}

// Keys the pane lets through reach its parent.
class Holder : public QWidget {
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent* e) override { keys << e->key(); }
};

class TerminalPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        holder = std::make_unique<Holder>();
        auto* layout = new QVBoxLayout(holder.get());
        pane = new TerminalPane(holder.get());
        // As the window sets it up.
        QFont f(QStringLiteral("Courier"));
        f.setStyleHint(QFont::TypeWriter);
        f.setPixelSize(16);
        pane->setFont(f);
        QPalette p = pane->palette();
        p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
        p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
        pane->setPalette(p);
        edit = new QLineEdit(holder.get());
        layout->addWidget(pane);
        layout->addWidget(edit);
        holder->resize(640, 420);
        holder->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(holder.get()));
    }

    // "first line", a long line of numbered words with a red bold and a green
    // underlined stretch, "last line": as the decoder would hand them over.
    void FillWithLongLine()
    {
        pane->Append(QStringLiteral("first line\r\n"), OutputStyle());
        QString words;
        for (int i = 0; words.size() < kLongLine; ++i)
            words += QStringLiteral("word%1 ").arg(i);
        words.truncate(kLongLine);
        longLine = words;
        pane->Append(words.left(500000), OutputStyle());
        pane->Append(words.mid(500000, 1000), styleOf(0xFF0000, fsBold));
        pane->Append(words.mid(501000, 1000), styleOf(0x00FF00, fsUnderline));
        pane->Append(words.mid(502000), OutputStyle());
        pane->Append(QStringLiteral("\r"), OutputStyle());
        pane->Append(QStringLiteral("\nlast line"), OutputStyle());
        pane->WriteNow();
    }

    // A point inside the cell of a place, nearer its left edge.
    QPoint At(TermPos p) const
    {
        const QRect r = pane->CellRect(p);
        return {r.left() + 1, r.center().y()};
    }

    void Mouse(QEvent::Type type, QPoint pt, ulong time, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const bool release = type == QEvent::MouseButtonRelease;
        QMouseEvent e(type, pt, pane->viewport()->mapToGlobal(pt), Qt::LeftButton,
                      release ? Qt::NoButton : Qt::LeftButton, mods);
        e.setTimestamp(time);
        QApplication::sendEvent(pane->viewport(), &e);
    }

    QImage Shot() const { return pane->viewport()->grab().toImage(); }

    // Whether some pixel of a rectangle of the image has the colour (text is antialiased).
    static bool HasPixel(const QImage& img, QRect r, QColor c)
    {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (img.pixelColor(x, y) == c)
                    return true;
        return false;
    }

    std::unique_ptr<Holder> holder;
    TerminalPane* pane = nullptr;
    QLineEdit* edit = nullptr;
    QString longLine;
};

TEST_F(TerminalPaneTest, ColoursOfALongLineReadBackAndPaint)
{
    FillWithLongLine();
    ASSERT_EQ(pane->Text().LineCount(), 3);
    EXPECT_EQ(pane->Text().Line(1), longLine);
    const struct {
        qint64 col;
        quint32 color;
        int flags;
    } expect[] = {{0, 0xFFFFFF, 0},          {499999, 0xFFFFFF, 0},         {500000, 0xFF0000, fsBold},
                  {500999, 0xFF0000, fsBold}, {501000, 0x00FF00, fsUnderline}, {502000, 0xFFFFFF, 0},
                  {kLongLine - 1, 0xFFFFFF, 0}};
    for (const auto& e : expect) {
        SCOPED_TRACE(e.col);
        const OutputStyle s = pane->Text().StyleAt({1, e.col});
        EXPECT_EQ(s.myfontcolor, e.color);
        EXPECT_EQ(s.myfontStyle, e.flags);
        EXPECT_EQ(s.mycolor, 0x000000u);
    }

    // Painted: a red letter in view shows red on black, a white one white, a blank nothing.
    auto letterAt = [&](qint64 col) {
        while (longLine.at(col) == QLatin1Char(' '))
            ++col;
        return TermPos{1, col};
    };
    const TermPos red = letterAt(500000), white = letterAt(499990);
    const TermPos blank{1, longLine.indexOf(QLatin1Char(' '), 500000)};
    ASSERT_LT(blank.col, 501000);
    pane->EnsureVisible(red);
    QImage img = Shot();
    ASSERT_TRUE(pane->viewport()->rect().contains(pane->CellRect(red)));
    EXPECT_TRUE(HasPixel(img, pane->CellRect(red), QColor(255, 0, 0)));
    EXPECT_FALSE(HasPixel(img, pane->CellRect(red), QColor(255, 255, 255)));
    const QRect blankCell = pane->CellRect(blank).adjusted(1, 0, -1, 0);
    EXPECT_FALSE(HasPixel(img, blankCell, QColor(255, 0, 0)));
    EXPECT_EQ(img.pixelColor(blankCell.center()), QColor(Qt::black));
    pane->EnsureVisible(white);
    img = Shot();
    EXPECT_TRUE(HasPixel(img, pane->CellRect(white), QColor(255, 255, 255)));
    EXPECT_FALSE(HasPixel(img, pane->CellRect(white), QColor(255, 0, 0)));

    // A selected stretch is painted in the selection colours.
    pane->SetSelection({1, 499990}, {1, 499994});
    img = Shot();
    const QColor highlight = pane->palette().color(QPalette::Highlight);
    EXPECT_EQ(img.pixelColor(pane->CellRect({1, 499991}).topLeft() + QPoint(1, 1)), highlight);
    EXPECT_NE(img.pixelColor(pane->CellRect({1, 499995}).topLeft() + QPoint(1, 1)), highlight);
    // A selected line break shows as one selected cell after the line.
    pane->ScrollToRow(0);
    pane->SetSelection({0, 2}, {1, 3});
    img = Shot();
    EXPECT_EQ(img.pixelColor(pane->CellRect({0, 10}).center()), highlight);
    EXPECT_NE(img.pixelColor(pane->CellRect({0, 10}).center() + QPoint(int(pane->CellSize().width()), 0)), highlight);
}

TEST_F(TerminalPaneTest, SelectionAndCopyGiveExactlyTheReceivedText)
{
    FillWithLongLine();
    pane->setFocus();
    const int cols = pane->Columns();
    ASSERT_GT(cols, 20);

    // A drag across three rows of the long line.
    pane->EnsureVisible({1, 300000});
    const TermPos from{1, 300000 - 5}, to{1, 300000 + 2 * cols};
    pane->EnsureVisible(to);
    Mouse(QEvent::MouseButtonPress, At(from), 1000);
    QMouseEvent move(QEvent::MouseMove, At(to), pane->viewport()->mapToGlobal(At(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(pane->viewport(), &move);
    Mouse(QEvent::MouseButtonRelease, At(to), 1010);
    EXPECT_EQ(pane->SelectionStart(), from);
    EXPECT_EQ(pane->SelectionEnd(), to);
    EXPECT_EQ(pane->SelectedText(), longLine.mid(from.col, to.col - from.col));
    if (QGuiApplication::clipboard()->supportsSelection()) {
        EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), pane->SelectedText());
    }

    // Shift-click moves the caret and keeps the anchor.
    const TermPos further{1, to.col + 7};
    Mouse(QEvent::MouseButtonPress, At(further), 5000, Qt::ShiftModifier);
    Mouse(QEvent::MouseButtonRelease, At(further), 5010, Qt::ShiftModifier);
    EXPECT_EQ(pane->Anchor(), from);
    EXPECT_EQ(pane->Caret(), further);

    // A double click selects the word, a third click the whole line; Ctrl+C copies it whole.
    const TermPos inWord{1, 400003};
    ASSERT_EQ(longLine.at(400000 - 1), QLatin1Char(' ')) << "the fixture's word boundaries moved";
    pane->EnsureVisible(inWord);
    Mouse(QEvent::MouseButtonPress, At(inWord), 9000);
    Mouse(QEvent::MouseButtonRelease, At(inWord), 9010);
    Mouse(QEvent::MouseButtonDblClick, At(inWord), 9100);
    Mouse(QEvent::MouseButtonRelease, At(inWord), 9110);
    const qint64 wordStart = longLine.lastIndexOf(QLatin1Char(' '), inWord.col) + 1;
    const qint64 wordEnd = longLine.indexOf(QLatin1Char(' '), inWord.col);
    EXPECT_EQ(pane->SelectedText(), longLine.mid(wordStart, wordEnd - wordStart));
    Mouse(QEvent::MouseButtonPress, At(inWord), 9200);
    Mouse(QEvent::MouseButtonRelease, At(inWord), 9210);
    EXPECT_EQ(pane->SelectionStart(), (TermPos{1, 0}));
    EXPECT_EQ(pane->SelectionEnd(), (TermPos{1, kLongLine}));
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(pane, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), longLine);

    // Across lines: line breaks as "\n"; Ctrl+A takes everything.
    pane->SetSelection({0, 6}, {2, 4});
    pane->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("line\n") + longLine + QStringLiteral("\nlast"));
    QTest::keyClick(pane, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(pane->SelectedText(), pane->toPlainText());
    EXPECT_EQ(pane->toPlainText(), QStringLiteral("first line\n") + longLine + QStringLiteral("\nlast line"));
}

TEST_F(TerminalPaneTest, TheLineUnderTheCaretIsTheWholeReceivedLine)
{
    FillWithLongLine();
    for (qint64 col : {qint64(0), qint64(123457), kLongLine - 3}) {
        SCOPED_TRACE(col);
        pane->EnsureVisible({1, col});
        QTest::mouseClick(pane->viewport(), Qt::LeftButton, Qt::NoModifier, At({1, col}));
        EXPECT_EQ(pane->Caret(), (TermPos{1, col}));
        EXPECT_EQ(pane->CaretLine(), longLine);
    }
    pane->ScrollToBottom();
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, Qt::NoModifier, At({2, 2}));
    EXPECT_EQ(pane->CaretLine(), QStringLiteral("last line"));
    // With a selection, the line of its start, wherever the caret is.
    pane->SetSelection({2, 3}, {1, 77});
    EXPECT_EQ(pane->CaretLine(), longLine);
    pane->SetSelection({0, 3}, {1, 77});
    EXPECT_EQ(pane->CaretLine(), QStringLiteral("first line"));
}

// Only at the bottom: a reader scrolled further up keeps the place (see the keyboard tests).
TEST_F(TerminalPaneTest, NewTextAtTheBottomDropsTheSelectionAndFollowsWithinAFrame)
{
    FillWithLongLine();
    pane->SetSelection({1, 10}, {1, 5000});
    pane->ScrollToBottom();
    ASSERT_TRUE(pane->IsAtBottom());
    QSignalSpy text(pane, &TerminalPane::textChanged);
    QSignalSpy selection(pane, &TerminalPane::selectionChanged);
    QSignalSpy caret(pane, &TerminalPane::cursorPositionChanged);
    // Pieces of one frame are shown together.
    pane->Append(QStringLiteral("new"), styleOf(0x0000FF));
    pane->Append(QStringLiteral("est\r\n"), styleOf(0x0000FF));
    EXPECT_TRUE(pane->HasPending());
    EXPECT_EQ(text.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->HasSelection(); }, 2000));
    EXPECT_FALSE(pane->HasPending());
    EXPECT_EQ(text.count(), 1);
    EXPECT_EQ(selection.count(), 1);
    EXPECT_EQ(caret.count(), 1);
    EXPECT_TRUE(pane->toPlainText().endsWith(QStringLiteral("last linenewest\n")));
    EXPECT_EQ(pane->Caret(), pane->Text().End());
    EXPECT_TRUE(pane->IsAtBottom());
    EXPECT_EQ(pane->verticalScrollBar()->value(), pane->verticalScrollBar()->maximum());
    EXPECT_GT(pane->verticalScrollBar()->maximum(), 1000);
    EXPECT_EQ(pane->Text().StyleAt({2, 9}).myfontcolor, 0x0000FFu);

    // At rest: nothing pending and nothing repainted.
    int paints = 0;
    struct Counter : QObject {
        int* n;
        bool eventFilter(QObject*, QEvent* e) override
        {
            *n += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    counter.n = &paints;
    QCoreApplication::processEvents();
    pane->viewport()->installEventFilter(&counter);
    QTest::qWait(150);
    EXPECT_EQ(paints, 0);
    EXPECT_FALSE(pane->HasPending());
}

TEST_F(TerminalPaneTest, AResizeRewrapsAndKeepsTheLineInView)
{
    // Long lines without blanks around one short marker line.
    const QString longRun(20000, QLatin1Char('x'));
    for (int i = 0; i < 5; ++i)
        pane->Append(longRun + QStringLiteral("\r\n"), OutputStyle());
    pane->Append(QStringLiteral("marker\r\n"), OutputStyle());
    for (int i = 0; i < 5; ++i)
        pane->Append(longRun + QStringLiteral("\r\n"), OutputStyle());
    pane->WriteNow();

    auto rowsFor = [&](qint64 cols) { return 10 * ((20000 + cols - 1) / cols) + 1 + 1; };
    const int wide = pane->Columns();
    EXPECT_EQ(pane->Text().RowCount(), rowsFor(wide));
    const int wideMax = pane->verticalScrollBar()->maximum();

    // Scrolled up to the marker: it stays the top line.
    const qint64 markerRow = pane->Text().FirstRowOf(5);
    pane->ScrollToRow(markerRow);
    holder->resize(400, 420);
    QCoreApplication::processEvents();
    const int narrow = pane->Columns();
    ASSERT_LT(narrow, wide);
    EXPECT_EQ(pane->Text().RowCount(), rowsFor(narrow));
    EXPECT_GT(pane->verticalScrollBar()->maximum(), wideMax);
    EXPECT_EQ(pane->Text().Row(pane->TopRow()).line, 5);
    EXPECT_EQ(pane->Text().Row(pane->TopRow() + 1).line, 6);
    EXPECT_EQ(pane->Text().Row(pane->TopRow() + 1).end, narrow);

    // At the bottom: stays at the bottom.
    pane->ScrollToBottom();
    holder->resize(700, 420);
    QCoreApplication::processEvents();
    EXPECT_GT(pane->Columns(), narrow);
    EXPECT_EQ(pane->Text().RowCount(), rowsFor(pane->Columns()));
    EXPECT_TRUE(pane->IsAtBottom());
}

TEST_F(TerminalPaneTest, KeysScrollCopyOrGoElsewhere)
{
    FillWithLongLine();
    holder->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(holder.get()));
    pane->setFocus();
    ASSERT_TRUE(pane->hasFocus());
    const qint64 bottom = pane->verticalScrollBar()->maximum();
    const int page = pane->VisibleRows();
    struct KeyCase {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        qint64 top;
    } cases[] = {{Qt::Key_PageUp, Qt::NoModifier, bottom - page},       {Qt::Key_PageUp, Qt::NoModifier, bottom - 2 * page},
                 {Qt::Key_PageDown, Qt::NoModifier, bottom - page},     {Qt::Key_Up, Qt::NoModifier, bottom - page - 1},
                 {Qt::Key_Down, Qt::NoModifier, bottom - page},         {Qt::Key_Home, Qt::ControlModifier, 0},
                 {Qt::Key_Up, Qt::NoModifier, 0},                        {Qt::Key_End, Qt::ControlModifier, bottom}};
    for (const KeyCase& k : cases) {
        SCOPED_TRACE(QKeySequence(k.key | k.mods).toString().toStdString());
        QTest::keyClick(pane, k.key, k.mods);
        EXPECT_EQ(pane->TopRow(), k.top);
    }

    // Typed text is not the pane's: it is offered, then goes on to the parent.
    const QString before = pane->toPlainText();
    holder->keys.clear(); // the Ctrl presses above went there too
    QSignalSpy offered(pane, &TerminalPane::KeyNotHandled);
    QTest::keyClick(pane, Qt::Key_A);
    QTest::keyClick(pane, Qt::Key_Return);
    EXPECT_EQ(offered.count(), 2);
    EXPECT_EQ(holder->keys, (QList<int>{Qt::Key_A, Qt::Key_Return}));
    EXPECT_EQ(pane->toPlainText(), before);
    // A receiver that takes the key keeps it from the parent.
    QObject::connect(pane, &TerminalPane::KeyNotHandled, pane, [](QKeyEvent* e) { e->accept(); });
    QTest::keyClick(pane, Qt::Key_B);
    EXPECT_EQ(holder->keys.size(), 2);

    // Tab leaves the pane.
    QTest::keyClick(pane, Qt::Key_Tab);
    EXPECT_TRUE(edit->hasFocus());
}

// The caret moves and selects from the keyboard, across rows of a long line
// and across line breaks, and is drawn while the pane has the focus.
TEST_F(TerminalPaneTest, KeysMoveTheCaretAndSelect)
{
    FillWithLongLine();
    holder->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(holder.get()));
    pane->setFocus();
    const qint64 cols = pane->Columns();
    const qint64 row1 = pane->Text().RowOf({1, 200000}).start; // two row starts inside the long line
    const qint64 row2 = pane->Text().NextRow(pane->Text().RowOf({1, row1})).start;
    ASSERT_GT(row2, row1 + 2);
    struct KeyCase {
        const char* name;
        TermPos anchor, caret; // before
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        TermPos wantAnchor, wantCaret;
    } cases[] = {
        {"right", {0, 3}, {0, 3}, Qt::Key_Right, Qt::NoModifier, {0, 4}, {0, 4}},
        {"right_over_a_line_break", {0, 10}, {0, 10}, Qt::Key_Right, Qt::NoModifier, {1, 0}, {1, 0}},
        {"left_over_a_line_break", {1, 0}, {1, 0}, Qt::Key_Left, Qt::NoModifier, {0, 10}, {0, 10}},
        {"left_at_the_start_stays", {0, 0}, {0, 0}, Qt::Key_Left, Qt::NoModifier, {0, 0}, {0, 0}},
        {"shift_right_selects", {0, 3}, {0, 3}, Qt::Key_Right, Qt::ShiftModifier, {0, 3}, {0, 4}},
        {"left_ends_a_selection_at_its_start", {0, 2}, {0, 6}, Qt::Key_Left, Qt::NoModifier, {0, 2}, {0, 2}},
        {"right_ends_a_selection_at_its_end", {0, 6}, {0, 2}, Qt::Key_Right, Qt::NoModifier, {0, 6}, {0, 6}},
        {"shift_end_goes_to_the_end_of_the_line", {1, 500}, {1, 500}, Qt::Key_End, Qt::ShiftModifier, {1, 500}, {1, kLongLine}},
        {"home", {1, 777777}, {1, 777777}, Qt::Key_Home, Qt::NoModifier, {1, 0}, {1, 0}},
        {"shift_down_a_row_of_the_long_line", {1, row1 + 2}, {1, row1 + 2}, Qt::Key_Down, Qt::ShiftModifier,
         {1, row1 + 2}, {1, row2 + 2}},
        {"shift_up_from_the_first_row", {0, 4}, {0, 4}, Qt::Key_Up, Qt::ShiftModifier, {0, 4}, {0, 0}},
        {"shift_up_into_a_short_line", {1, 2}, {1, 2}, Qt::Key_Up, Qt::ShiftModifier, {1, 2}, {0, 2}},
        {"ctrl_end", {0, 1}, {0, 1}, Qt::Key_End, Qt::ControlModifier, pane->Text().End(), pane->Text().End()},
        {"shift_ctrl_home", {2, 4}, {2, 4}, Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier, {2, 4}, {0, 0}},
    };
    for (const KeyCase& k : cases) {
        SCOPED_TRACE(k.name);
        pane->SetSelection(k.anchor, k.caret);
        QTest::keyClick(pane, k.key, k.mods);
        EXPECT_EQ(pane->Anchor(), k.wantAnchor);
        EXPECT_EQ(pane->Caret(), k.wantCaret);
        // The caret is brought into view.
        const qint64 row = pane->Text().RowOf(pane->Caret()).row;
        EXPECT_GE(row, pane->TopRow());
        EXPECT_LT(row, pane->TopRow() + pane->VisibleRows());
    }
    ASSERT_GT(cols, 10);

    // The caret is drawn in the text colour while the pane has the focus, and not
    // without it; here it stands before a blank, so nothing else is drawn there.
    const QRect inside = pane->viewport()->rect().adjusted(0, 0, -2 * int(pane->CellSize().width()), 0);
    qint64 col = 300000;
    do {
        col = longLine.indexOf(QLatin1Char(' '), col + 1); // a blank that does not hang past the edge
        pane->SetCaret({1, col});
        pane->EnsureVisible(pane->Caret());
    } while (!inside.contains(pane->CellRect(pane->Caret())));
    QCoreApplication::processEvents();
    const QRect cell = pane->CellRect(pane->Caret());
    const QPoint caretPixel(cell.left(), cell.center().y());
    ASSERT_TRUE(pane->hasFocus());
    EXPECT_EQ(Shot().pixelColor(caretPixel), QColor(Qt::white));
    edit->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(Shot().pixelColor(caretPixel), QColor(Qt::black));
    pane->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(Shot().pixelColor(caretPixel), QColor(Qt::white));
}

TEST_F(TerminalPaneTest, PlainTextReplacesEverything)
{
    FillWithLongLine();
    pane->setPlainText(QStringLiteral("terminal"));
    EXPECT_EQ(pane->toPlainText(), QStringLiteral("terminal"));
    EXPECT_EQ(pane->Text().StyleAt({0, 0}).myfontcolor, 0xFFFFFFu);
    EXPECT_EQ(pane->Caret(), (TermPos{0, 0}));
    EXPECT_EQ(pane->verticalScrollBar()->maximum(), 0);
    // A CR before the clear does not swallow a LF after it.
    pane->Append(QStringLiteral("a\r"), OutputStyle());
    pane->clear();
    pane->Append(QStringLiteral("\nb"), OutputStyle());
    pane->WriteNow();
    EXPECT_EQ(pane->toPlainText(), QStringLiteral("\nb"));
}

} // namespace
