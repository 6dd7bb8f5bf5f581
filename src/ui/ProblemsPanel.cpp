/*
 * Lists compiler problems as rows of kind, line and message, and turns a double-click or Enter on
 * a row into a Jump signal. SetProblems stores the list and the line offset. Each row keeps its
 * problem's index, so jumpTo reads the problem from the stored list rather than from the row's
 * text.
 */
#include "ProblemsPanel.h"

#include <QHeaderView>
#include <QKeyEvent>

namespace {

// Compares in order on severity, range and message, so the same problems in another order count as
// different and the rows are rebuilt.
bool sameProblems(const QList<MooProblem>& a, const QList<MooProblem>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].severity != b[i].severity || a[i].range != b[i].range || a[i].message != b[i].message)
            return false;
    return true;
}

} // namespace

TProblemsPanel::TProblemsPanel(QWidget* parent)
    : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("problemsList"));
    setColumnCount(3);
    setHeaderLabels({QStringLiteral("Problem"), QStringLiteral("Line"), QStringLiteral("Message")});
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    header()->setStretchLastSection(true);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { jumpTo(item); });
}

void TProblemsPanel::SetProblems(const QList<MooProblem>& problems, int lineOffset)
{
    // Unchanged problems keep the row the user stands on.
    if (sameProblems(problems, m_problems) && lineOffset == m_offset)
        return;
    // The current row is read before clear() deletes the items, so the same position can be
    // selected again; -1 means nothing was current.
    const int row = currentItem() ? indexOfTopLevelItem(currentItem()) : -1;
    m_problems = problems;
    m_offset = lineOffset;
    clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(problems.size());
    for (int i = 0; i < problems.size(); ++i) {
        const MooProblem& p = problems.at(i);
        const bool error = p.severity == MooSeverity::Error;
        auto* item = new QTreeWidgetItem({error ? QStringLiteral("Error") : QStringLiteral("Warning"),
                                          QString::number(p.range.line + lineOffset), p.message});
        item->setData(0, Qt::UserRole, i);
        item->setForeground(0, error ? QColor(200, 0, 0) : QColor(170, 110, 0));
        item->setToolTip(2, p.message);
        items << item;
    }
    addTopLevelItems(items);
    // With 5 rows before and 3 after, a saved row 4 no longer exists and nothing is selected.
    if (row >= 0 && row < topLevelItemCount())
        setCurrentItem(topLevelItem(row));
}

int TProblemsPanel::ErrorCount() const
{
    int n = 0;
    for (const MooProblem& p : m_problems)
        n += p.severity == MooSeverity::Error ? 1 : 0;
    return n;
}

void TProblemsPanel::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
        jumpTo(currentItem());
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void TProblemsPanel::jumpTo(QTreeWidgetItem* item)
{
    const int i = item ? item->data(0, Qt::UserRole).toInt() : -1;
    if (i < 0 || i >= m_problems.size())
        return;
    emit Jump(m_problems.at(i).range.line + m_offset, m_problems.at(i).range.column);
}
