// The list view stand-in: rows ordered by the owner's comparison, header
// clicks, and a double click anywhere in the rows' area.
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "ListView.h"

namespace {

class ListViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.setHeaderLabels({QStringLiteral("Obj"), QStringLiteral("Verb")});
        for (const char* obj : {"#10", "#9", "#100"}) {
            auto* item = new TListItem(&view);
            item->setText(0, QString::fromLatin1(obj));
        }
        view.resize(300, 300);
    }
    QStringList Column0() const
    {
        QStringList out;
        for (int i = 0; i < view.topLevelItemCount(); ++i)
            out << view.topLevelItem(i)->text(0);
        return out;
    }
    TListView view;
};

TEST_F(ListViewTest, RowsSortByTheOwnersComparison)
{
    // Numerically by the digits after "#": not the text order the toolkit would use.
    int calls = 0;
    view.SetCompare([&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        ++calls;
        return a->text(0).mid(1).toInt() - b->text(0).mid(1).toInt();
    });
    view.sortItems(0, Qt::AscendingOrder);
    EXPECT_GT(calls, 0);
    EXPECT_EQ(Column0(), (QStringList{"#9", "#10", "#100"}));
    // The column passed to the sort does not matter: the comparison decides.
    view.sortItems(1, Qt::AscendingOrder);
    EXPECT_EQ(Column0(), (QStringList{"#9", "#10", "#100"}));
    // Without a comparison every row is equal: the order stays.
    view.SetCompare({});
    view.sortItems(0, Qt::AscendingOrder);
    EXPECT_EQ(Column0(), (QStringList{"#9", "#10", "#100"}));
}

TEST_F(ListViewTest, HeaderClickAndDoubleClickAnywhere)
{
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QSignalSpy columns(&view, &TListView::ColumnClick);
    QTest::mouseClick(view.header()->viewport(), Qt::LeftButton, {},
                      QPoint(view.header()->sectionViewportPosition(1) + 5, 5));
    ASSERT_EQ(columns.count(), 1);
    EXPECT_EQ(columns.first().at(0).toInt(), 1);

    QSignalSpy dbl(&view, &TListView::DblClick);
    // On a row: the row is selected when the double click is reported.
    QTreeWidgetItem* second = view.topLevelItem(1);
    const QPoint onRow = view.visualItemRect(second).center();
    QString selectedAtDbl;
    QObject::connect(&view, &TListView::DblClick, &view, [&] {
        selectedAtDbl = view.selectedItems().isEmpty() ? QString() : view.selectedItems().first()->text(0);
    });
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, onRow);
    EXPECT_EQ(dbl.count(), 1);
    EXPECT_EQ(selectedAtDbl, second->text(0));
    // In the empty part of a cell far right, and below the last row.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, QPoint(view.viewport()->width() - 3, onRow.y()));
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, QPoint(10, view.viewport()->height() - 5));
    EXPECT_EQ(dbl.count(), 3);
}

} // namespace
