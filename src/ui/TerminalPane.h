#pragma once
// The terminal pane: server text in its colours, wrapped at the pane's width,
// read-only for the user, who can select and copy. The text lives in a
// TerminalText; only the rows in view are laid out and painted, so neither a
// very long line nor a very long session costs anything while nothing arrives.
#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QFont>
#include <QTimer>
#include <algorithm>

#include "OutputStyle.h"
#include "TerminalText.h"

class QKeyEvent;
class QToolButton;

class TerminalPane : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TerminalPane(QWidget* parent = nullptr);

    // Appends received text in a style; CR, LF and CR LF become line breaks (a
    // CR LF cut between two calls is one). The pane shows it within a frame:
    // laying out and painting per received piece would cost more than the text.
    void Append(const QString& text, const OutputStyle& style);
    // Appends a note of the program's own on a line of its own, in grey italic:
    // a look no server text can have (the server's colours are the eight of the
    // colour table). Its CR and LF become blanks; a CR LF of the server's text
    // cut around it stays one line break. Shown like received text, within a frame.
    void AppendNotice(const QString& text);
    static OutputStyle NoticeStyle();
    // Shows what was appended now. At the bottom the view follows: the
    // selection goes, the caret goes to the end. Scrolled up, the reader's place
    // stays (view, caret and selection) and a mark says there is new text
    // below; End, a click on the mark or scrolling down returns. Runs by itself
    // a frame after an Append.
    void WriteNow();
    bool HasNewTextBelow() const;
    bool HasPending() const { return pending; }

    // Replaces everything with text in the plain style (white on black).
    void setPlainText(const QString& text);
    void clear();
    QString toPlainText() const { return store.PlainText(); }
    const TerminalText& Text() const { return store; }

    // Caret and selection: the anchor stays where a selection began, the caret
    // moves. Places are clamped to the text. The caret is drawn, steady, while
    // the pane has the focus; the arrow keys, Home and End move it and select
    // with Shift (Up and Down without Shift scroll, as PageUp and PageDown do).
    TermPos Caret() const { return caret; }
    TermPos Anchor() const { return anchor; }
    TermPos SelectionStart() const { return std::min(anchor, caret); }
    TermPos SelectionEnd() const { return std::max(anchor, caret); }
    bool HasSelection() const { return anchor != caret; }
    void SetSelection(TermPos anchorPos, TermPos caretPos);
    void SetCaret(TermPos pos) { SetSelection(pos, pos); }
    QString SelectedText() const { return store.Text(SelectionStart(), SelectionEnd()); }
    void selectAll();
    // Puts the selected text on the clipboard (Ctrl+C); a mouse selection also
    // goes to the selection clipboard where the system has one.
    void copy();
    // The received line that holds the start of the selection (the caret when
    // nothing is selected): the whole line, however it wraps.
    QString CaretLine() const { return store.Line(SelectionStart().line); }

    // View. Rows are the wrapped lines; the scroll bar counts rows.
    int Columns() const { return store.Columns(); }
    int VisibleRows() const;
    qint64 TopRow() const;
    bool IsAtBottom() const;
    void ScrollToRow(qint64 row);
    void ScrollToBottom();
    void EnsureVisible(TermPos pos);
    // The place nearest a point of the viewport, and the cell of a place.
    TermPos PosAt(QPoint viewportPoint) const;
    QRect CellRect(TermPos pos) const;
    QSizeF CellSize() const { return {cellWidth, qreal(rowHeight)}; }
    static constexpr int kMargin = 4;

signals:
    void textChanged();
    void selectionChanged();
    void cursorPositionChanged();
    // A key the pane has no use for (printable keys, Enter, ...). A receiver that
    // takes it accepts the event; otherwise it goes on to the parent as usual.
    void KeyNotHandled(QKeyEvent* event);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void UpdateMetrics();
    void UpdateGeometry(bool keepBottom);
    void SelectionChanged(TermPos oldAnchor, TermPos oldCaret);
    void SelectWordAt(TermPos pos);
    void PlaceNewTextMark();
    bool MoveCaret(const QKeyEvent* e);
    TermPos RowAbove(TermPos pos, int step) const;
    QRect CaretRect() const;
    void ExtendTo(QPoint viewportPoint);
    const QFont& FontFor(int flags) const;
    void PaintRow(QPainter& p, const TerminalText::RowRef& r, int y) const;

    TerminalText store;
    QTimer frame;
    QToolButton* newTextMark = nullptr; // "new text below", while scrolled up
    bool pending = false;       // appended text not yet shown
    TermPos anchor, caret;
    QFont fonts[16];            // the pane's font with each combination of style flags
    bool wholeRuns[16] = {};    // the face's advance is the cell width: draw runs whole
    qreal cellWidth = 8;
    int rowHeight = 16;
    int ascent = 12;
    qint64 top = 0;             // first row in view
    bool dragging = false;
    QBasicTimer dragScroll;     // runs only while a drag is held outside the view
    QPoint dragPoint;
    ulong tripleClickUntil = 0; // a press before this time (and near the double-click) selects the line
    QPoint tripleClickPoint;
};
