/*
 * A QTreeWidget set up as a flat list of whole rows with single selection. TListItem rows sort
 * through the owner's comparison via Compare. The view emits ColumnClick for header clicks, and
 * DblClick after the base class has handled the double click.
 */
#include "ListView.h"

#include <QHeaderView>
#include <QMouseEvent>

TListView::TListView(QWidget* parent)
    : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    header()->setSectionsClickable(true);
    connect(header(), &QHeaderView::sectionClicked, this, &TListView::ColumnClick);
}

int TListView::Compare(QTreeWidgetItem* item1, QTreeWidgetItem* item2) const
{
    // With no comparison set, every pair compares equal.
    return m_compare ? m_compare(item1, item2) : 0;
}

void TListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeWidget::mouseDoubleClickEvent(event);
    emit DblClick();
}

bool TListItem::operator<(const QTreeWidgetItem& other) const
{
    // Outside a TListView, the base class ordering by text applies.
    if (auto* view = qobject_cast<TListView*>(treeWidget()))
        return view->Compare(const_cast<TListItem*>(this), const_cast<QTreeWidgetItem*>(&other)) < 0;
    return QTreeWidgetItem::operator<(other);
}
