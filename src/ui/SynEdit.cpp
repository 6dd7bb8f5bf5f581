/*
 * A plain-text editor with a line-number gutter, a marked line, text read and written with '\n'
 * line breaks, 1-based caret and selection access, word moves driven by a settable break test, and
 * plain search. TSynGutter is a child widget whose painting is done by the editor's paintGutter,
 * which also records each number it draws. Every contents change is checked against m_shadow, a
 * copy holding one character per document position, so only a real change in the characters sets
 * m_modified, clears the mark and emits Changed. The replaceAll path suspends that check with
 * m_replacing, then rebuilds the shadow itself.
 */
#include "SynEdit.h"

#include "TextReplace.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// The background of a marked line: a pale red that any text colour reads on.
QColor MarkColour()
{
    return QColor(255, 221, 221);
}

} // namespace

namespace {

// Pixels of space around the gutter's numbers: both sides count in its width, the right side alone
// when the numbers are drawn.
constexpr int kGutterPadding = 4;

} // namespace

TSynGutter::TSynGutter(TSynEdit* editor)
    : QWidget(editor)
    , m_editor(editor)
{
    setObjectName(QStringLiteral("gutter"));
}

QSize TSynGutter::sizeHint() const
{
    // Only the width matters: updateGutterWidth and resizeEvent set the gutter's height to the
    // editor's contents height.
    return QSize(m_editor->GutterWidth(), 0);
}

void TSynGutter::paintEvent(QPaintEvent* event)
{
    // The record is rebuilt on each paint, so it holds just the numbers drawn in this pass.
    m_painted.clear();
    m_editor->paintGutter(event, m_painted);
}

TSynEdit::TSynEdit(QWidget* parent)
    : QPlainTextEdit(parent)
    , m_gutter(new TSynGutter(this))
{
    QFont f(QStringLiteral("Courier New"));
    f.setStyleHint(QFont::TypeWriter);
    f.setPointSize(12);
    setFont(f);

    QPalette pal = palette();
    // White on black in every colour group, so a disabled or unfocused editor looks the same.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Base, QColor(0, 0, 0));
        pal.setColor(group, QPalette::Text, QColor(255, 255, 255));
    }
    // The selection is drawn with the inactive colours while the editor has no focus.
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 pal.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(pal);

    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setUndoRedoEnabled(true);
    // A tab stop is eight spaces of the fixed-pitch font wide.
    setTabStopDistance(fontMetrics().horizontalAdvance(u' ') * 8);

    // The shadow must match the document before the first contentsChange, whose offsets are
    // applied to it.
    m_shadow = rawAll();
    connect(document(), &QTextDocument::contentsChange, this, &TSynEdit::onContentsChange);
    connect(this, &QPlainTextEdit::blockCountChanged, this, &TSynEdit::updateGutterWidth);
    connect(this, &QPlainTextEdit::updateRequest, this, &TSynEdit::updateGutter);
    updateGutterWidth();
}

QString TSynEdit::GutterText(int blockNumber) const
{
    // Block numbers are 0-based: with a first number of 1, block 0 shows "1".
    return QString::number(blockNumber + GutterFirstNumber());
}

int TSynEdit::GutterWidth() const
{
    // The widest number decides the width: first number 1 and 120 blocks give 120, three digits,
    // so twice the padding plus three widths of '9'.
    const int largest = qMax(0, GutterFirstNumber() + document()->blockCount() - 1);
    const int digits = QString::number(largest).size();
    return 2 * kGutterPadding + fontMetrics().horizontalAdvance(u'9') * digits;
}

void TSynEdit::updateGutterWidth()
{
    // The viewport margin keeps text clear of the gutter, which is laid over that margin.
    setViewportMargins(GutterWidth(), 0, 0, 0);
    const QRect cr = contentsRect();
    m_gutter->setGeometry(QRect(cr.left(), cr.top(), GutterWidth(), cr.height()));
}

void TSynEdit::updateGutter(const QRect& rect, int dy)
{
    // A scroll moves the gutter's pixels by the same amount; any other update repaints just the
    // strip beside the dirty rectangle.
    if (dy)
        m_gutter->scroll(0, dy);
    else
        m_gutter->update(0, rect.y(), m_gutter->width(), rect.height());
    // A whole-viewport update can follow a relayout, so the width is worked out again.
    if (rect.contains(viewport()->rect()))
        updateGutterWidth();
}

void TSynEdit::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect cr = contentsRect();
    // The gutter follows the new height at its current width.
    m_gutter->setGeometry(QRect(cr.left(), cr.top(), GutterWidth(), cr.height()));
}

void TSynEdit::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    // Numbers are drawn in the editor's font, so a font change alters the gutter's width too.
    if (event->type() == QEvent::FontChange) {
        m_gutter->setFont(font());
        updateGutterWidth();
        m_gutter->update();
    }
}

void TSynEdit::paintGutter(QPaintEvent* event, QVector<TSynGutter::Painted>& painted)
{
    QPainter painter(m_gutter);
    const QPalette& pal = m_gutter->palette();
    painter.fillRect(event->rect(), pal.color(QPalette::Button));
    painter.setPen(pal.color(QPalette::ButtonText));
    painter.setFont(font());

    QTextBlock block = firstVisibleBlock();
    // The first visible block's top in viewport coordinates; each next block starts where the
    // previous ended.
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + qRound(blockBoundingRect(block).height());
    const int lineHeight = fontMetrics().height();
    const int textWidth = m_gutter->width() - kGutterPadding;
    // Blocks below the dirty rectangle end the walk; blocks above it are stepped over without
    // drawing.
    while (block.isValid() && top <= event->rect().bottom()) {
        if (block.isVisible() && bottom >= event->rect().top()) {
            // The marked line's band runs the full gutter width, matching the band drawn across
            // the text.
            if (block.blockNumber() == m_marked)
                painter.fillRect(0, top, m_gutter->width(), bottom - top, MarkColour());
            const QString number = GutterText(block.blockNumber());
            painter.drawText(0, top, textWidth, lineHeight, Qt::AlignRight | Qt::AlignVCenter, number);
            painted.append({block.blockNumber(), number});
        }
        block = block.next();
        top = bottom;
        bottom = top + qRound(blockBoundingRect(block).height());
    }
}

// ---- text ----

QString TSynEdit::rawAll() const
{
    // Every position of the document, the final block separator included.
    QString s = document()->toRawText();
    // Trimmed or padded with paragraph separators so its length is exactly characterCount, which
    // onContentsChange relies on.
    const int count = document()->characterCount();
    if (s.size() > count)
        s.truncate(count);
    while (s.size() < count)
        s += QChar::ParagraphSeparator;
    return s;
}

// Builds the characters at positions from to from+len block by block, adding a separator for each
// block end crossed, in rawAll's layout: for blocks "ab" and "cd", regionText(1, 3) gives "b", a
// separator, then "c".
QString TSynEdit::regionText(int from, int len) const
{
    QString out;
    if (len <= 0)
        return out;
    out.reserve(len);
    const int end = from + len;
    int pos = from;
    for (QTextBlock b = document()->findBlock(from); b.isValid() && pos < end; b = b.next()) {
        const QString t = b.text();
        const int start = b.position();
        const int take = qMin(int(t.size()) - (pos - start), end - pos);
        if (take > 0) {
            out += QStringView(t).mid(pos - start, take);
            pos += take;
        }
        if (pos < end && pos == start + t.size()) {
            out += QChar::ParagraphSeparator;
            ++pos;
        }
    }
    return out;
}

void TSynEdit::onContentsChange(int from, int removed, int added)
{
    // replaceAll rebuilds the shadow and reports the change itself.
    if (m_replacing)
        return;
    // A highlighter pass reports its blocks as removed and re-added; only a
    // difference in the characters themselves counts as a change.
    const int newSize = document()->characterCount();
    // The reported edit is used only when it fits the shadow: its length minus removed plus added
    // must equal the new character count; otherwise the whole text is compared.
    const bool consistent = from >= 0 && removed >= 0 && added >= 0 && from + removed <= m_shadow.size()
                            && m_shadow.size() - removed + added == newSize;
    bool changed;
    if (consistent) {
        const QString now = regionText(from, added);
        // Same length and same characters is a re-formatting pass, not an edit.
        changed = removed != added || QStringView(m_shadow).mid(from, removed) != now;
        if (changed)
            m_shadow.replace(from, removed, now);
    } else {
        const QString now = rawAll();
        changed = now != m_shadow;
        m_shadow = now;
    }
    if (changed) {
        m_modified = true;
        // Any edit drops the mark, since its line number may no longer fit.
        if (m_marked >= 0)
            MarkLine(-1);
        emit Changed();
    }
}

bool TSynEdit::EqualsBase() const
{
    // The shadow holds every character and one more block separator: lengths
    // first, so a keystroke costs no copy of the whole text.
    if (m_shadow.size() - 1 != m_base.size())
        return false;
    return Text() == m_base;
}

void TSynEdit::MarkLine(int lno)
{
    // A line outside the document clears the mark.
    m_marked = lno >= 0 && lno < LineCount() ? lno : -1;
    QList<QTextEdit::ExtraSelection> marks;
    if (m_marked >= 0) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(document()->findBlockByNumber(m_marked));
        mark.format.setBackground(MarkColour());
        mark.format.setProperty(QTextFormat::FullWidthSelection, true);
        marks << mark;
        QTextCursor c(document()->findBlockByNumber(m_marked));
        // The caret goes to the start of the marked line, and the view centres it.
        setTextCursor(c);
        centerCursor();
    }
    setExtraSelections(marks);
    // The gutter repaints so its band follows the new mark.
    m_gutter->update();
}

void TSynEdit::replaceAll(const QString& normalised)
{
    // setPlainText fires contentsChange for the whole text; the flag skips that, and the shadow is
    // rebuilt after. The document counts as modified and Changed is emitted even when the text was
    // the same.
    m_replacing = true;
    setPlainText(normalised);
    m_replacing = false;
    m_shadow = rawAll();
    m_modified = true;
    emit Changed();
}

void TSynEdit::SetLinesText(const QString& text)
{
    // A trailing line break is dropped, so "a\nb\n" gives two lines, not a third empty one;
    // SetTextWhole keeps it.
    QString s = TextReplace::NormaliseBreaks(text);
    if (s.endsWith(u'\n'))
        s.chop(1);
    replaceAll(s);
}

void TSynEdit::SetTextWhole(const QString& text)
{
    replaceAll(TextReplace::NormaliseBreaks(text));
}

// Replaces only what differs between the common head and tail, in one edit block, so it is one
// undo step: "abcd" to "abXd" finds head 2 and tail 1 and puts "X" over position 2. Returns false
// when nothing differs.
bool TSynEdit::SetTextUndoable(const QString& text)
{
    const QString old = Text();
    const qsizetype shorter = qMin(old.size(), text.size());
    qsizetype head = 0;
    while (head < shorter && old.at(head) == text.at(head))
        ++head;
    qsizetype tail = 0;
    // The tail may not reach into the head: "aa" to "aaa" gives head 2, tail 0, and inserts "a" at
    // 2.
    while (tail < shorter - head && old.at(old.size() - 1 - tail) == text.at(text.size() - 1 - tail))
        ++tail;
    if (head == old.size() && head == text.size())
        return false;
    // Text() has one character per document position, so its offsets are the cursor's.
    QTextCursor c(document());
    c.beginEditBlock();
    c.setPosition(int(head));
    c.setPosition(int(old.size() - tail), QTextCursor::KeepAnchor);
    const QString middle = text.mid(head, text.size() - head - tail);
    if (middle.isEmpty())
        c.removeSelectedText();
    else
        c.insertText(middle);
    c.endEditBlock();
    return true;
}

QString TSynEdit::Text() const
{
    QString s = document()->toRawText();
    // Each block separator becomes '\n'.
    s.replace(QChar::ParagraphSeparator, u'\n');
    return s;
}

QStringList TSynEdit::Lines() const
{
    return Text().split(u'\n');
}

int TSynEdit::LineCount() const
{
    return document()->blockCount();
}

QString TSynEdit::Line(int index) const
{
    // A line outside the document reads as an empty string.
    if (index < 0 || index >= document()->blockCount())
        return QString();
    return document()->findBlockByNumber(index).text();
}

// ---- caret and selection ----

int TSynEdit::CaretY() const
{
    // 1-based, like CaretX.
    return textCursor().blockNumber() + 1;
}

int TSynEdit::CaretX() const
{
    return textCursor().positionInBlock() + 1;
}

void TSynEdit::SetCaretXY(int x, int y)
{
    // Both are clamped: y to an existing line, x to at most the position just past the line's last
    // character, so x = 100 on "abc" lands after "c".
    const int y0 = qBound(0, y - 1, document()->blockCount() - 1);
    const QTextBlock block = document()->findBlockByNumber(y0);
    const int x0 = qBound(0, x - 1, block.length() - 1);
    QTextCursor c(document());
    c.setPosition(block.position() + x0);
    setTextCursor(c);
    ensureCursorVisible();
}

int TSynEdit::SelStart() const
{
    return textCursor().selectionStart();
}

void TSynEdit::SetSelStart(int offset)
{
    QTextCursor c(document());
    // Clamped to the last document position.
    c.setPosition(qBound(0, offset, document()->characterCount() - 1));
    setTextCursor(c);
    ensureCursorVisible();
}

int TSynEdit::SelLength() const
{
    const QTextCursor c = textCursor();
    return c.selectionEnd() - c.selectionStart();
}

void TSynEdit::SetSelLength(int n)
{
    const int start = textCursor().selectionStart();
    // The end is clamped to the document; a negative n selects backwards from the start.
    const int end = qBound(0, start + n, document()->characterCount() - 1);
    QTextCursor c(document());
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(c);
    ensureCursorVisible();
    // A selection from the start of a line (an error line, a traceback's line)
    // is read from its start: a line wider than the view is not shown by its end.
    if (c.block().position() == start && c.block().contains(end))
        horizontalScrollBar()->setValue(0);
}

QString TSynEdit::SelText() const
{
    // Offsets are document positions, so each block end inside the selection comes out as '\n'.
    QString s = regionText(SelStart(), SelLength());
    s.replace(QChar::ParagraphSeparator, u'\n');
    return s;
}

// ---- words ----

void TSynEdit::SetWordBreakFunction(std::function<bool(QChar)> isBreak)
{
    // With no test set, word moves and double-clicks keep QPlainTextEdit's own behaviour.
    m_isBreak = std::move(isBreak);
}

int TSynEdit::nextWordPos(int pos) const
{
    // Skips the rest of the word, then the breaks after it: "foo bar" from 0 goes to 4. At a
    // line's end it goes to the next line's start.
    const QTextBlock block = document()->findBlock(pos);
    const QString t = block.text();
    int i = pos - block.position();
    if (i >= t.size()) {
        const QTextBlock next = block.next();
        return next.isValid() ? next.position() : pos;
    }
    while (i < t.size() && !m_isBreak(t.at(i)))
        ++i;
    while (i < t.size() && m_isBreak(t.at(i)))
        ++i;
    return block.position() + i;
}

int TSynEdit::prevWordPos(int pos) const
{
    const QTextBlock block = document()->findBlock(pos);
    const QString t = block.text();
    int i = pos - block.position();
    // At a line's start it goes to the end of the line before, just ahead of its separator.
    if (i <= 0) {
        const QTextBlock prev = block.previous();
        return prev.isValid() ? prev.position() + prev.length() - 1 : pos;
    }
    while (i > 0 && m_isBreak(t.at(i - 1)))
        --i;
    while (i > 0 && !m_isBreak(t.at(i - 1)))
        --i;
    return block.position() + i;
}

void TSynEdit::keyPressEvent(QKeyEvent* event)
{
    // Shift+Enter would insert a line separator, which the editor shows as a
    // line break and an upload turns into "?" inside one line: it is Enter.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && (event->modifiers() & Qt::ShiftModifier)) {
        // Sent on without Shift and with the text "\r", so the base class inserts an ordinary
        // block break.
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier, QStringLiteral("\r"),
                        event->isAutoRepeat(), ushort(event->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        event->accept();
        return;
    }
    if (m_isBreak) {
        int target = -1;
        bool select = false;
        const int pos = textCursor().position();
        if (event == QKeySequence::MoveToNextWord || event == QKeySequence::SelectNextWord) {
            target = nextWordPos(pos);
            select = event == QKeySequence::SelectNextWord;
        } else if (event == QKeySequence::MoveToPreviousWord || event == QKeySequence::SelectPreviousWord) {
            target = prevWordPos(pos);
            select = event == QKeySequence::SelectPreviousWord;
        }
        if (target >= 0) {
            QTextCursor c = textCursor();
            c.setPosition(target, select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
            setTextCursor(c);
            ensureCursorVisible();
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TSynEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!m_isBreak || event->button() != Qt::LeftButton) {
        QPlainTextEdit::mouseDoubleClickEvent(event);
        return;
    }
    const QPoint p = event->position().toPoint();
    QTextCursor c = cursorForPosition(p);
    const QTextBlock block = c.block();
    const QString t = block.text();
    const int i = c.positionInBlock();
    // The hit rounds to the nearest character boundary: a click left of it was on the character before.
    const int hit = (i > 0 && p.x() < cursorRect(c).x()) ? i - 1 : i;
    // A double-click on a break character or past the line's end only places the caret.
    if (hit < t.size() && !m_isBreak(t.at(hit))) {
        int start = hit;
        int end = hit;
        while (start > 0 && !m_isBreak(t.at(start - 1)))
            --start;
        while (end < t.size() && !m_isBreak(t.at(end)))
            ++end;
        c.setPosition(block.position() + start);
        c.setPosition(block.position() + end, QTextCursor::KeepAnchor);
    }
    setTextCursor(c);
    event->accept();
}

// ---- search ----

int TSynEdit::FindText(const QString& what, int from, bool caseSensitive, bool backwards) const
{
    // An empty pattern matches nowhere.
    if (what.isEmpty())
        return -1;
    const QString text = Text();
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (backwards) {
        // Backwards, a match must start before from: from 10 searches from offset 9 down.
        if (from <= 0)
            return -1;
        const int start = qMin(from, int(text.size())) - 1;
        return int(text.lastIndexOf(what, start, cs));
    }
    if (from < 0)
        from = 0;
    // Offsets are into Text(), one character per document position, so they serve as cursor
    // positions.
    if (from > text.size())
        return -1;
    return int(text.indexOf(what, from, cs));
}
