/*
 * Implements a read-only terminal view over a TerminalText store. Append and AppendNotice add to
 * the store and arm a single-shot 33 ms timer; its WriteNow re-lays out the rows and either
 * follows the bottom or keeps the reader's place and shows the "new text below" button. Caret and
 * selection are an anchor/caret pair of TermPos, and every change goes through SetSelection, which
 * clamps them and calls SelectionChanged to repaint and signal. The vertical scroll bar counts
 * wrapped rows and `top` mirrors its value. Painting draws the rows from `top` through PaintRow,
 * using the cell size and per-style fonts that UpdateMetrics computes; mouse and key handlers turn
 * points into places with PosAt and feed SetSelection.
 */
#include "TerminalPane.h"

#include <QToolButton>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// How a received character is drawn in its cell: control characters as blanks
// (they have no glyph of the cell's width), the soft hyphen as a hyphen.
char16_t shown(char16_t c)
{
    // 0x7F through 0x9F is DEL and the C1 control range.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return u' ';
    if (c == 0xAD)
        return u'-';
    return c;
}

enum CharClass { kWordChar, kBlankChar, kOtherChar };

// Used by SelectWordAt: letters, digits and '_' form words, spaces and tabs form blank runs, and
// anything else is selected one character at a time.
CharClass classOf(QChar c)
{
    if (c.isLetterOrNumber() || c == QLatin1Char('_'))
        return kWordChar;
    if (c == QLatin1Char(' ') || c == QLatin1Char('\t'))
        return kBlankChar;
    return kOtherChar;
}

} // namespace

TerminalPane::TerminalPane(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // The pane takes no typed text; keys it has no use for are passed on through KeyNotHandled.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::black);
    p.setColor(QPalette::Text, Qt::white);
    setPalette(p);
    // One step of the bar is one wrapped row.
    verticalScrollBar()->setSingleStep(1);

    // Single-shot, and restarted only when idle, so a steady stream is shown at most 33 ms after
    // the first unshown piece instead of being pushed back by each new one.
    frame.setSingleShot(true);
    frame.setInterval(33);
    connect(&frame, &QTimer::timeout, this, &TerminalPane::WriteNow);

    newTextMark = new QToolButton(viewport());
    newTextMark->setObjectName(QStringLiteral("newTextBelow"));
    newTextMark->setText(QStringLiteral("\u25BC New text below"));
    newTextMark->setCursor(Qt::ArrowCursor);
    newTextMark->setFocusPolicy(Qt::NoFocus);
    newTextMark->hide();
    connect(newTextMark, &QToolButton::clicked, this, [this] {
        SetCaret(store.End());
        ScrollToBottom();
    });
    // Must run before any layout: cellWidth, rowHeight and the fonts all come from it.
    UpdateMetrics();
}

// --- Text ------------------------------------------------------------------

void TerminalPane::Append(const QString& text, const OutputStyle& style)
{
    store.Append(text, style);
    pending = true;
    if (!frame.isActive())
        frame.start();
}

OutputStyle TerminalPane::NoticeStyle()
{
    OutputStyle s;
    s.myfontcolor = 0x808080;
    s.myfontStyle = fsItalic;
    return s;
}

void TerminalPane::AppendNotice(const QString& text)
{
    store.AppendLine(text, NoticeStyle());
    pending = true;
    if (!frame.isActive())
        frame.start();
}

void TerminalPane::WriteNow()
{
    // WriteNow can also be called with nothing pending; then it still lays out but neither emits
    // textChanged nor shows the mark.
    const bool wrote = pending;
    pending = false;
    frame.stop();
    // Checked before UpdateGeometry, while the bar still has the range of the text shown so far,
    // so "at the bottom" means the reader was at the old end.
    if (!IsAtBottom()) {
        // The user is reading further up: the place stays.
        UpdateGeometry(false);
        if (wrote) {
            newTextMark->show();
            PlaceNewTextMark();
            emit textChanged();
        }
        return;
    }
    // The newest text in view.
    newTextMark->hide();
    // Collapsing both to the end drops any selection; the old pair lets SelectionChanged signal
    // only what really moved.
    const TermPos oldAnchor = anchor, oldCaret = caret;
    anchor = caret = store.End();
    UpdateGeometry(true);
    if (wrote)
        emit textChanged();
    SelectionChanged(oldAnchor, oldCaret);
}

bool TerminalPane::HasNewTextBelow() const
{
    return !newTextMark->isHidden();
}

void TerminalPane::PlaceNewTextMark()
{
    newTextMark->adjustSize();
    const QRect v = viewport()->rect();
    // Bottom-right corner of the viewport, inset by kMargin on both sides.
    newTextMark->move(v.right() - newTextMark->width() - kMargin, v.bottom() - newTextMark->height() - kMargin);
    newTextMark->raise();
}

void TerminalPane::setPlainText(const QString& text)
{
    // Stopping the frame keeps a pending write from later following the bottom of the replaced
    // text.
    frame.stop();
    pending = false;
    const TermPos oldAnchor = anchor, oldCaret = caret;
    store.Clear();
    store.Append(text, OutputStyle());
    anchor = caret = TermPos{};
    UpdateGeometry(false);
    ScrollToRow(0);
    emit textChanged();
    SelectionChanged(oldAnchor, oldCaret);
}

void TerminalPane::clear()
{
    setPlainText(QString());
}

// --- Selection -------------------------------------------------------------

void TerminalPane::SetSelection(TermPos a, TermPos c)
{
    auto clamp = [this](TermPos p) {
        // A column equal to the line's length is the place after its last character, before the
        // line break.
        p.line = std::clamp<qint64>(p.line, 0, store.LineCount() - 1);
        p.col = std::clamp<qint64>(p.col, 0, store.LineLength(p.line));
        return p;
    };
    const TermPos oldAnchor = anchor, oldCaret = caret;
    anchor = clamp(a);
    caret = clamp(c);
    SelectionChanged(oldAnchor, oldCaret);
}

void TerminalPane::SelectionChanged(TermPos oldAnchor, TermPos oldCaret)
{
    // The viewport repaints on any move; selectionChanged fires only if a selection existed before
    // or exists now, and cursorPositionChanged only if the caret itself moved.
    const bool hadSelection = oldAnchor != oldCaret;
    if (oldAnchor == anchor && oldCaret == caret)
        return;
    viewport()->update();
    if (hadSelection || HasSelection())
        emit selectionChanged();
    if (oldCaret != caret)
        emit cursorPositionChanged();
}

void TerminalPane::selectAll()
{
    SetSelection({}, store.End());
}

void TerminalPane::copy()
{
    if (HasSelection())
        QGuiApplication::clipboard()->setText(SelectedText());
}

void TerminalPane::SelectWordAt(TermPos pos)
{
    const qint64 len = store.LineLength(pos.line);
    // On an empty line there is no word: only the caret is placed.
    if (len == 0) {
        SetCaret({pos.line, 0});
        return;
    }
    // A place past the last character takes the last one: with a length of 5, column 5 reads
    // character 4, so a double click after a line's end selects its final word.
    const qint64 at = std::min(pos.col, len - 1);
    // Read the line in windows: a word may be as long as the line.
    constexpr qint64 kWindow = 4096;
    qint64 winStart = -1;
    QString win;
    auto charAt = [&](qint64 i) {
        if (winStart < 0 || i < winStart || i >= winStart + win.size()) {
            // The window is recentred on the index asked for: i = 10000 loads columns 7952 up to
            // 12048 (or the line's end), and the scans below reload only when they step out of it.
            winStart = std::max<qint64>(0, i - kWindow / 2);
            win = store.Mid(pos.line, winStart, std::min(len, winStart + kWindow));
        }
        return win.at(i - winStart);
    };
    const CharClass k = classOf(charAt(at));
    qint64 from = at, to = at + 1;
    // A character of another class selects just itself.
    if (k != kOtherChar) {
        while (from > 0 && classOf(charAt(from - 1)) == k)
            --from;
        while (to < len && classOf(charAt(to)) == k)
            ++to;
    }
    SetSelection({pos.line, from}, {pos.line, to});
}

TermPos TerminalPane::RowAbove(TermPos pos, int step) const
{
    const TerminalText::RowRef r = store.RowOf(pos);
    const qint64 target = r.row + step;
    if (target < 0)
        return {};
    if (target >= store.RowCount())
        return store.End();
    const TerminalText::RowRef t = store.Row(target);
    // The target row keeps the caret's cell, so movement is by screen column, tabs included.
    qint64 col = store.ColAtCell(t, qreal(store.CellOf(r, pos.col)));
    // The end of a row that wraps is where the next one starts: stay on this one.
    if (t.end < store.LineLength(t.line) && col >= t.end)
        col = std::max(t.start, t.end - 1);
    return {t.line, col};
}

bool TerminalPane::MoveCaret(const QKeyEvent* e)
{
    // The keypad flag is dropped so keypad arrows and Home/End act as the main ones.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const Qt::KeyboardModifiers rest = mods & ~Qt::ShiftModifier;
    TermPos to = caret;
    if (rest == Qt::ControlModifier) {
        if (e->key() == Qt::Key_Home)
            to = {};
        else if (e->key() == Qt::Key_End)
            to = store.End();
        else
            return false;
    } else if (rest == Qt::NoModifier) {
        switch (e->key()) {
        case Qt::Key_Left:
            // Without Shift, Left on a selection collapses to its start (Right to its end), as in
            // text editors.
            if (!shift && HasSelection())
                to = SelectionStart();
            else if (caret.col > 0)
                --to.col;
            else if (caret.line > 0)
                to = {caret.line - 1, store.LineLength(caret.line - 1)};
            break;
        case Qt::Key_Right:
            if (!shift && HasSelection())
                to = SelectionEnd();
            else if (caret.col < store.LineLength(caret.line))
                ++to.col;
            else if (caret.line + 1 < store.LineCount())
                to = {caret.line + 1, 0};
            break;
        case Qt::Key_Home:
            to.col = 0;
            break;
        case Qt::Key_End:
            to.col = store.LineLength(caret.line);
            break;
        case Qt::Key_Up:
        case Qt::Key_Down:
            // Returning false lets keyPressEvent scroll the view by a row instead.
            if (!shift)
                return false; // they scroll
            to = RowAbove(caret, e->key() == Qt::Key_Up ? -1 : 1);
            break;
        default:
            return false;
        }
    } else {
        return false;
    }
    // Shift keeps the anchor and moves only the caret; otherwise both go to the new place.
    if (shift)
        SetSelection(anchor, to);
    else
        SetCaret(to);
    EnsureVisible(caret);
    return true;
}

// --- View ------------------------------------------------------------------

void TerminalPane::UpdateMetrics()
{
    QFont base = font();
    // Kerning would change the advance of a pair and break the fixed cell grid.
    base.setKerning(false);
    const QFontMetricsF fm(base);
    cellWidth = std::max<qreal>(1, fm.horizontalAdvance(QLatin1Char('M')));
    const QFontMetrics fmi(base);
    // Both are kept at least 1 because row and cell arithmetic divides by them.
    rowHeight = std::max(1, fmi.lineSpacing());
    ascent = fmi.ascent();
    // Runs are drawn whole when every character the pane shows has the cell's
    // advance in that face; otherwise character by character, each in its cell.
    QString sample;
    // The sample is the printable Latin-1 range, leaving out what shown() redraws (DEL, C1
    // controls, soft hyphen).
    for (char16_t c = 0x20; c <= 0xFF; ++c) {
        if (shown(c) == c)
            sample += QChar(c);
    }
    // One face per combination of the four style bits; FontFor indexes this array with the flags
    // masked to 0xF.
    for (int f = 0; f < 16; ++f) {
        QFont v = base;
        v.setBold(f & fsBold);
        v.setItalic(f & fsItalic);
        v.setUnderline(f & fsUnderline);
        v.setStrikeOut(f & fsStrikeOut);
        fonts[f] = v;
        const QFontMetricsF m(v);
        // The whole sample must match its cells within half a pixel, and each character within
        // 0.01; any miss sends that face to per-character drawing.
        bool whole = std::abs(m.horizontalAdvance(sample) - cellWidth * sample.size()) < 0.5;
        for (QChar c : std::as_const(sample)) {
            if (!whole)
                break;
            whole = std::abs(m.horizontalAdvance(c) - cellWidth) < 0.01;
        }
        wholeRuns[f] = whole;
    }
}

const QFont& TerminalPane::FontFor(int flags) const
{
    return fonts[flags & 0xF];
}

int TerminalPane::VisibleRows() const
{
    // At least one row, even when the viewport is shorter than a row plus both margins.
    return std::max(1, (viewport()->height() - 2 * kMargin) / rowHeight);
}

qint64 TerminalPane::TopRow() const
{
    return top;
}

bool TerminalPane::IsAtBottom() const
{
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void TerminalPane::UpdateGeometry(bool keepBottom)
{
    const bool bottom = keepBottom || IsAtBottom();
    // Example: a 648-pixel viewport with 8-pixel cells gives (648 - 8) / 8 = 80 columns.
    const int cols = std::max(1, int((viewport()->width() - 2 * kMargin) / cellWidth));
    // The first line in view stays in view when the rows change.
    const TerminalText::RowRef first = store.Row(top);
    const TermPos keep{first.line, first.start};
    store.SetColumns(cols);
    const qint64 total = store.RowCount();
    const int vis = VisibleRows();
    // Rows are qint64 but the bar holds int, so the range is capped at INT_MAX; 1000 rows with 40
    // visible give a maximum of 960.
    const int maximum = int(std::min<qint64>(std::max<qint64>(0, total - vis), INT_MAX));
    QScrollBar* bar = verticalScrollBar();
    // With the bar's signals blocked scrollContentsBy does not run for these changes, so `top` is
    // read back from the bar here.
    const QSignalBlocker block(bar);
    bar->setRange(0, maximum);
    bar->setPageStep(vis);
    bar->setValue(bottom ? maximum : int(std::min<qint64>(store.RowOf(keep).row, maximum)));
    top = bar->value();
    viewport()->update();
}

void TerminalPane::ScrollToRow(qint64 row)
{
    // The value is clamped to the bar's range; the bar then scrolls the view through
    // scrollContentsBy, which sets `top`.
    verticalScrollBar()->setValue(int(std::clamp<qint64>(row, 0, verticalScrollBar()->maximum())));
}

void TerminalPane::ScrollToBottom()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TerminalPane::EnsureVisible(TermPos pos)
{
    const qint64 row = store.RowOf(pos).row;
    // Scrolls the least: a row above the view goes to the top, a row below it to the bottom row.
    if (row < top)
        ScrollToRow(row);
    else if (row >= top + VisibleRows())
        ScrollToRow(row - VisibleRows() + 1);
}

void TerminalPane::scrollContentsBy(int, int)
{
    top = verticalScrollBar()->value();
    // Reaching the bottom by any means (wheel, bar, keys) removes the new-text mark.
    if (IsAtBottom())
        newTextMark->hide();
    viewport()->update();
}

TermPos TerminalPane::PosAt(QPoint pt) const
{
    // floor keeps points above the first row negative, so they map to the start of the text.
    const qint64 row = top + qint64(std::floor(qreal(pt.y() - kMargin) / rowHeight));
    if (row < 0)
        return {};
    if (row >= store.RowCount())
        return store.End();
    const TerminalText::RowRef r = store.Row(row);
    // Half a cell is added before ColAtCell here, unlike the double-click, which passes the cell
    // under the point.
    return {r.line, store.ColAtCell(r, (pt.x() - kMargin) / cellWidth + 0.5)};
}

QRect TerminalPane::CellRect(TermPos pos) const
{
    const TerminalText::RowRef r = store.RowOf(pos);
    const qreal x = kMargin + store.CellOf(r, pos.col) * cellWidth;
    const int y = kMargin + int(r.row - top) * rowHeight;
    return QRect(int(std::floor(x)), y, int(std::ceil(cellWidth)), rowHeight);
}

// --- Painting --------------------------------------------------------------

QRect TerminalPane::CaretRect() const
{
    const TerminalText::RowRef r = store.RowOf(caret);
    // The bound allows one row past the last full one, which may show partly at the bottom.
    if (r.row < top || r.row > top + VisibleRows())
        return {};
    const qreal x = kMargin + qreal(store.CellOf(r, caret.col)) * cellWidth;
    return QRect(int(std::floor(x)), kMargin + int(r.row - top) * rowHeight, 2, rowHeight);
}

void TerminalPane::paintEvent(QPaintEvent* e)
{
    QPainter p(viewport());
    const QRect clip = e->rect();
    const qint64 total = store.RowCount();
    // Only rows meeting the clip rectangle are painted, starting from the one at its top edge.
    const qint64 first = top + std::max(0, (clip.top() - kMargin) / rowHeight);
    int y = kMargin + int(std::min(first, total) - top) * rowHeight;
    for (TerminalText::RowRef r = store.Row(first); first < total && r.row < total && y <= clip.bottom();
         r = store.NextRow(r)) {
        PaintRow(p, r, y);
        y += rowHeight;
    }
    // A steady caret: a blinking one would wake the program twice a second.
    if (hasFocus()) {
        const QRect c = CaretRect();
        if (c.intersects(clip))
            p.fillRect(c, palette().color(QPalette::Text));
    }
}

void TerminalPane::PaintRow(QPainter& p, const TerminalText::RowRef& r, int y) const
{
    // Blanks hanging past the edge are not drawn: each character takes a cell at least.
    const qint64 end = std::min(r.end, r.start + store.Columns() + 1);
    const TermPos selA = SelectionStart(), selB = SelectionEnd();
    // A selected line break shows as one selected cell after the line's last row,
    // so that selected empty lines can be seen.
    const qint64 len = store.LineLength(r.line);
    // Drawn only on the row that ends its line, and only when the selection continues past that
    // line.
    if (end == len && r.end == len && selA.line <= r.line && selB.line > r.line) {
        const qreal x = kMargin + qreal(store.CellOf(r, len)) * cellWidth;
        p.fillRect(QRectF(x, y, cellWidth, rowHeight), palette().color(QPalette::Highlight));
    }
    if (end <= r.start)
        return;
    const QString text = store.Mid(r.line, r.start, end);
    const bool tabs = store.LineHasTabs(r.line);
    bool wideChars = false;
    // Characters above 0xFF were not in the metrics sample, so their advance is unchecked and they
    // are drawn one by one.
    for (QChar c : text)
        wideChars |= c.unicode() > 0xFF;
    // Cell of each column of the row (and of its end).
    std::vector<qint64> cells;
    if (tabs) {
        // Example: if kTabCells were 8, in "ab\tc" the tab at cell 2 takes 6 cells, putting c at
        // cell 8 and the end at 9.
        cells.resize(size_t(end - r.start + 1));
        qint64 x = 0;
        for (qint64 i = 0; i < end - r.start; ++i) {
            cells[size_t(i)] = x;
            x += text.at(i) == QLatin1Char('\t') ? TerminalText::kTabCells - x % TerminalText::kTabCells : 1;
        }
        cells.back() = x;
    }
    auto xOf = [&](qint64 col) {
        return kMargin + qreal(tabs ? cells[size_t(col - r.start)] : col - r.start) * cellWidth;
    };

    // Both at `end` means no selected columns; rows inside a multi-line selection take the whole
    // row.
    qint64 selFrom = end, selTo = end; // the selected columns of this row
    if (selA != selB && selA.line <= r.line && selB.line >= r.line) {
        selFrom = std::clamp(selA.line < r.line ? r.start : selA.col, r.start, end);
        selTo = std::clamp(selB.line > r.line ? end : selB.col, r.start, end);
    }
    const QColor base = palette().color(QPalette::Base);
    const QColor highlight = palette().color(QPalette::Highlight);
    const QColor highlightedText = palette().color(QPalette::HighlightedText);

    auto paintPiece = [&](qint64 a, qint64 b, const OutputStyle& style, bool selected) {
        if (a >= b)
            return;
        const qreal x0 = xOf(a), x1 = xOf(b);
        const QColor bg = selected ? highlight : QColor::fromRgb(style.mycolor);
        // The pane's own background is left to the viewport's fill; only selected or differently
        // coloured pieces are filled.
        if (selected || bg != base)
            p.fillRect(QRectF(x0, y, x1 - x0, rowHeight), bg);
        p.setPen(selected ? highlightedText : QColor::fromRgb(style.myfontcolor));
        const int flags = style.myfontStyle & 0xF;
        p.setFont(FontFor(flags));
        QString piece = text.mid(a - r.start, b - a);
        for (QChar& c : piece)
            c = QChar(shown(c.unicode()));
        // One drawText for the run only when the face keeps the cell grid and the row has no tabs
        // or wide characters; otherwise each character goes at its own cell and tabs stay blank.
        if (wholeRuns[flags] && !tabs && !wideChars) {
            p.drawText(QPointF(x0, y + ascent), piece);
            return;
        }
        for (qint64 i = a; i < b; ++i) {
            if (text.at(i - r.start) == QLatin1Char('\t'))
                continue;
            p.drawText(QPointF(xOf(i), y + ascent), QString(piece.at(i - a)));
        }
    };
    // Each style run is split into the parts before, inside and after the selection; empty parts
    // return at once.
    store.ForEachRun(r.line, r.start, end, [&](qint64 a, qint64 b, const OutputStyle& style) {
        paintPiece(a, std::min(b, selFrom), style, false);
        paintPiece(std::max(a, selFrom), std::min(b, selTo), style, true);
        paintPiece(std::max(a, selTo), b, style, false);
    });
}

// --- Events ----------------------------------------------------------------

bool TerminalPane::event(QEvent* e)
{
    if (e->type() == QEvent::ShortcutOverride) {
        // Copy and select-all belong to the pane, as in any text pane.
        auto* ke = static_cast<QKeyEvent*>(e);
        // Accepting the override keeps a window shortcut on the same keys from taking them, so
        // they reach keyPressEvent.
        if (ke == QKeySequence::Copy || ke == QKeySequence::SelectAll) {
            e->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

void TerminalPane::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    // The new width changes the column count, so the text is rewrapped and the mark kept in its
    // corner.
    UpdateGeometry(false);
    PlaceNewTextMark();
}

void TerminalPane::changeEvent(QEvent* e)
{
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        // Metrics first: UpdateGeometry divides by the new cell width and row height.
        UpdateMetrics();
        UpdateGeometry(false);
    } else if (e->type() == QEvent::PaletteChange) {
        viewport()->update();
    }
}

void TerminalPane::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    // Repaint so the steady caret is drawn now that the pane has the focus.
    viewport()->update();
}

void TerminalPane::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

void TerminalPane::keyPressEvent(QKeyEvent* e)
{
    if (e == QKeySequence::Copy) {
        copy();
        return;
    }
    if (e == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    // With new text below, End goes to it.
    if (HasNewTextBelow() && e->key() == Qt::Key_End && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        SetCaret(store.End());
        ScrollToBottom();
        return;
    }
    if (MoveCaret(e))
        return;
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier) {
        switch (e->key()) {
        // Plain scroll keys move only the view; the caret and selection stay.
        case Qt::Key_PageUp:
            ScrollToRow(top - VisibleRows());
            return;
        case Qt::Key_PageDown:
            ScrollToRow(top + VisibleRows());
            return;
        case Qt::Key_Up:
            ScrollToRow(top - 1);
            return;
        case Qt::Key_Down:
            ScrollToRow(top + 1);
            return;
        default:
            break;
        }
    }
    // The pane is read-only: whatever else is typed is for someone else.
    e->ignore();
    emit KeyNotHandled(e);
}

void TerminalPane::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    const QPoint pt = e->position().toPoint();
    // A press within the double-click interval and near the double-click point is the third click;
    // the line taken is that of the word it just selected.
    if (tripleClickUntil && e->timestamp() < tripleClickUntil &&
        (pt - tripleClickPoint).manhattanLength() < QApplication::startDragDistance()) {
        // The third click of a triple click selects the whole line.
        tripleClickUntil = 0;
        const qint64 line = SelectionStart().line;
        SetSelection({line, 0}, {line, store.LineLength(line)});
        return;
    }
    // Any other press ends the triple-click window.
    tripleClickUntil = 0;
    const TermPos pos = PosAt(pt);
    if (e->modifiers() & Qt::ShiftModifier)
        SetSelection(anchor, pos);
    else
        SetCaret(pos);
    // Move events extend the selection only while this is set.
    dragging = true;
}

void TerminalPane::ExtendTo(QPoint pt)
{
    SetSelection(anchor, PosAt(pt));
}

void TerminalPane::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging || !(e->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(e);
        return;
    }
    dragPoint = e->position().toPoint();
    ExtendTo(dragPoint);
    // Held above or below the view, the drag scrolls on by itself.
    const bool outside = dragPoint.y() < 0 || dragPoint.y() >= viewport()->height();
    // While the point stays outside, the 50 ms timer scrolls a row per tick; moving back inside
    // stops it.
    if (outside && !dragScroll.isActive())
        dragScroll.start(50, this);
    else if (!outside)
        dragScroll.stop();
}

void TerminalPane::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(e);
        return;
    }
    dragging = false;
    dragScroll.stop();
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Where the system has a selection clipboard, a finished mouse selection goes there without
    // Ctrl+C.
    if (HasSelection() && clipboard->supportsSelection())
        clipboard->setText(SelectedText(), QClipboard::Selection);
}

void TerminalPane::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(e);
        return;
    }
    const QPoint pt = e->position().toPoint();
    const qint64 row = top + qint64(std::floor(qreal(pt.y() - kMargin) / rowHeight));
    // A double click below the last row or above the first does nothing.
    if (row < 0 || row >= store.RowCount())
        return;
    const TerminalText::RowRef r = store.Row(row);
    SelectWordAt({r.line, store.ColAtCell(r, (pt.x() - kMargin) / cellWidth)});
    // Cleared so moving after the double click does not replace the selected word.
    dragging = false;
    // The third click must come within one more double-click interval.
    tripleClickUntil = e->timestamp() + ulong(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    tripleClickPoint = pt;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (HasSelection() && clipboard->supportsSelection())
        clipboard->setText(SelectedText(), QClipboard::Selection);
}

void TerminalPane::timerEvent(QTimerEvent* e)
{
    if (e->timerId() != dragScroll.timerId()) {
        QAbstractScrollArea::timerEvent(e);
        return;
    }
    // Guards a tick after the drag has ended.
    if (!dragging) {
        dragScroll.stop();
        return;
    }
    // One row toward the side the point is on, then the selection follows the point into the newly
    // shown row.
    ScrollToRow(top + (dragPoint.y() < 0 ? -1 : 1));
    ExtendTo(dragPoint);
}
