#pragma once
// The versions of one verb kept in the local history, newest first; the one
// selected is shown as a diff against the tab, and Restore puts its text into
// the tab (one undoable edit, nothing uploaded).
#include <QDialog>
#include <QList>
#include <QStringList>
#include <functional>

#include "VerbHistory.h"

class QPushButton;
class QTreeWidget;
class TDiffView;

class THistoryView : public QDialog {
    Q_OBJECT
public:
    // tabCode: the tab's code now, asked again at each selection.
    THistoryView(QWidget* parent, const QString& reference, const QList<HistoryVersion>& versions,
                 std::function<QStringList()> tabCode);

    QTreeWidget* List() const { return m_list; }
    TDiffView* Diff() const { return m_diff; }
    QPushButton* RestoreButton() const { return m_restore; }
    static QString KindName(HistoryKind kind);

signals:
    void Restore(const QStringList& code);

private:
    void ShowSelected();

    QList<HistoryVersion> m_versions;
    std::function<QStringList()> m_tabCode;
    QTreeWidget* m_list;
    TDiffView* m_diff;
    QPushButton* m_restore;
};
