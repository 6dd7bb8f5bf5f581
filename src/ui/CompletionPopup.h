#pragma once
// The list of completions at the caret of a code editor. It never takes the
// keyboard: the editor keeps typing, and the keys that work the list (Up,
// Down, Page Up, Page Down, Enter, Tab, Escape) reach it through the
// editor's event filter. Each typed character narrows the list to what
// begins with the word at the caret.
#include <QListWidget>
#include <QPointer>

#include "MooCompletion.h"

class TSynEdit;

class TCompletionPopup : public QListWidget {
    Q_OBJECT
public:
    explicit TCompletionPopup(QWidget* parent);

    // Shows completions in ed at its caret; false (nothing shown) when none fits.
    bool Open(TSynEdit* ed, const MooCompletions& completions, int editorLine);
    void Close();
    bool IsOpenFor(const TSynEdit* ed) const { return isVisible() && m_editor == ed; }
    // The texts listed now, in order.
    QStringList Texts() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The word typed since the list opened; false when the caret left it.
    bool narrow();
    void fit();
    void accept();

    QPointer<TSynEdit> m_editor;
    QList<MooCompletionItem> m_items;
    int m_line = 0;   // the editor line and column where the word starts
    int m_column = 0;
    QMetaObject::Connection m_follow; // the caret of m_editor narrows the list
};
