/*
 * A floating list of completions that follows typing in an editor without taking its focus. Open
 * filters the given items against the word between the stored start column and the caret, places
 * the list under the caret and installs the popup as the editor's event filter. After that, each
 * caret move runs narrow again, which refills the rows or closes the list. While the list shows,
 * the filter takes Escape, Enter, Tab and the arrow and page keys, and accept replaces the typed
 * word with the chosen row's text. Close removes both the filter and the caret connection, and
 * Open sets them up again.
 */
#include "CompletionPopup.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>

#include "SynEdit.h"

namespace {

// This is display text only; the text that gets inserted is kept separately in each row's
// Qt::UserRole data. A builtin shows just its detail, while another item with text "foo" and
// detail "(x)" shows "foo    (x)", or just "foo" when it has no detail.
QString label(const MooCompletionItem& item)
{
    using Kind = MooCompletionItem::Kind;
    if (item.kind == Kind::Builtin)
        return item.detail; // its signature begins with its name
    return item.detail.isEmpty() ? item.text : item.text + QStringLiteral("    ") + item.detail;
}

} // namespace

TCompletionPopup::TCompletionPopup(QWidget* parent)
    : QListWidget(parent)
{
    setObjectName(QStringLiteral("completionList"));
    // A tool-tip window floats above the editor as a top-level window of its own. Together with
    // the next two lines, this lets the editor keep the keyboard focus while the list is shown.
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QListWidget::itemClicked, this, [this] { accept(); });
}

bool TCompletionPopup::Open(TSynEdit* ed, const MooCompletions& completions, int editorLine)
{
    // When switching to another editor, the popup first stops filtering the old one, whose keys
    // would otherwise still be taken.
    if (m_editor && m_editor != ed)
        m_editor->removeEventFilter(this);
    m_editor = ed;
    m_items = completions.items;
    m_line = editorLine;
    m_column = completions.column;
    if (!ed || m_items.isEmpty() || !narrow()) {
        Close();
        return false;
    }
    ed->installEventFilter(this);
    // Every caret move, including each typed character, filters and resizes the list again, or
    // closes it once the caret has left the word.
    m_follow = connect(ed, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (!isVisible())
            return;
        if (narrow())
            fit();
        else
            Close();
    });
    setFont(ed->font());
    // The position is mapped to global coordinates because the popup is a top-level window; its
    // top-left corner sits at the bottom-left of the caret rectangle.
    move(ed->viewport()->mapToGlobal(ed->cursorRect().bottomLeft()));
    fit();
    show();
    raise();
    return true;
}

void TCompletionPopup::Close()
{
    if (m_editor)
        m_editor->removeEventFilter(this);
    disconnect(m_follow);
    hide();
}

void TCompletionPopup::fit()
{
    // As many rows as there are entries, up to ten.
    const int rows = qMin(count(), 10);
    // With 14 matches, 18-pixel rows and a 1-pixel frame, the height is 10 * 18 + 2 = 182. The
    // width is never below 360.
    resize(qMax(360, sizeHintForColumn(0) + verticalScrollBar()->sizeHint().width() + 8),
           rows * sizeHintForRow(0) + 2 * frameWidth());
}

QStringList TCompletionPopup::Texts() const
{
    QStringList out;
    for (int i = 0; i < count(); ++i)
        out << item(i)->data(Qt::UserRole).toString();
    return out;
}

bool TCompletionPopup::narrow()
{
    const QTextCursor caret = m_editor->textCursor();
    // The list applies only while the caret is on the opening line, at or right of the start
    // column, with nothing selected.
    if (caret.blockNumber() != m_line || caret.positionInBlock() < m_column || caret.hasSelection())
        return false;
    // For example, with start column 4 and the caret at 7, the word is the three characters from
    // column 4. With the caret at 4 the word is empty and every item matches.
    const QString word = caret.block().text().mid(m_column, caret.positionInBlock() - m_column);
    for (const QChar c : word)
        if (!c.isLetterOrNumber() && c != u'_')
            return false;
    // The highlighted text is remembered across the rebuild, so the same entry stays chosen if it
    // still matches; otherwise the first row is chosen.
    const QString current = currentItem() ? currentItem()->data(Qt::UserRole).toString() : QString();
    clear();
    for (const MooCompletionItem& item : m_items) {
        if (!item.text.startsWith(word, Qt::CaseInsensitive))
            continue;
        auto* row = new QListWidgetItem(label(item), this);
        row->setData(Qt::UserRole, item.text);
    }
    if (count() == 0)
        return false;
    setCurrentRow(0);
    for (int i = 0; i < count(); ++i)
        if (item(i)->data(Qt::UserRole).toString() == current)
            setCurrentRow(i);
    return true;
}

void TCompletionPopup::accept()
{
    if (!m_editor || !currentItem())
        return Close();
    const QString text = currentItem()->data(Qt::UserRole).toString();
    // Closing first disconnects the caret handler, so the insertion below does not filter the list
    // again.
    Close();
    QTextCursor c = m_editor->textCursor();
    const int caret = c.position();
    // This selects from the word's start to the caret and replaces the selection. With start
    // column 2 and the caret at 5 in "  tel", the "tel" becomes the chosen text.
    c.setPosition(c.block().position() + m_column);
    c.setPosition(caret, QTextCursor::KeepAnchor);
    c.insertText(text);
    m_editor->setTextCursor(c);
}

bool TCompletionPopup::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_editor || !isVisible())
        return QListWidget::eventFilter(watched, event);
    // Losing focus closes the list, because it can only be worked through the editor's keys.
    if (event->type() == QEvent::FocusOut) {
        Close();
    } else if (event->type() == QEvent::ShortcutOverride) {
        // Escape, Enter and Tab are the list's while it is open, whatever the window binds.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab) {
            // Accepting the override keeps a window shortcut from taking the key, so the key
            // arrives as the key press handled below.
            event->accept();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Escape:
            Close();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
            accept();
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            // Up and Down move one row, and Page Up and Page Down move nine, clamped to the list.
            // From row 3, Page Up gives -6, which is bounded to 0.
            const int step = key->key() == Qt::Key_Up ? -1 : key->key() == Qt::Key_Down ? 1
                : key->key() == Qt::Key_PageUp ? -9 : 9;
            setCurrentRow(qBound(0, currentRow() + step, count() - 1));
            return true;
        }
        default:
            break;
        }
    } else if (event->type() == QEvent::KeyRelease) {
        // Key releases go straight to the editor and skip the list's own filter.
        return false;
    }
    // Any other key press, such as typing, Left or Right, is left to the editor, whose caret move
    // then narrows the list.
    return QListWidget::eventFilter(watched, event);
}
