#pragma once
// A list view in report style: rows of columns, whole-row selection, sorted by
// a comparison the owner supplies, and a double-click event for the whole
// control (not only for the cell under the mouse).
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <functional>

class TListView : public QTreeWidget {
    Q_OBJECT
public:
    // Negative when the first row goes first, 0 when they are equal.
    using CompareFunction = std::function<int(QTreeWidgetItem* item1, QTreeWidgetItem* item2)>;

    explicit TListView(QWidget* parent = nullptr);

    void SetCompare(CompareFunction compare) { m_compare = std::move(compare); }
    int Compare(QTreeWidgetItem* item1, QTreeWidgetItem* item2) const;

signals:
    // A click on a column header.
    void ColumnClick(int column);
    // A double click anywhere in the rows' area, after the click has selected.
    void DblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    CompareFunction m_compare;
};

// A row of a TListView: rows order themselves by their list view's comparison.
class TListItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override;
};
