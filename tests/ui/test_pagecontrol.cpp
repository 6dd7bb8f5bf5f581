// The page control: pages in order, the active page and its Change signal,
// tabs that wrap into rows, captions.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QScrollArea>
#include <gtest/gtest.h>

#include "PageControl.h"

namespace {

class PageControlTest : public ::testing::Test
{
protected:
    // Pages named by their captions; the control owns them.
    TTabSheet* add(const QString& caption)
    {
        auto* page = new TTabSheet;
        page->SetCaption(caption);
        pages.AddPage(page);
        return page;
    }
    QStringList captions() const
    {
        QStringList out;
        for (int i = 0; i < pages.PageCount(); ++i)
            out << pages.Page(i)->Caption();
        return out;
    }
    QStringList tabTexts() const
    {
        QStringList out;
        for (int i = 0; i < pages.PageCount(); ++i)
            out << pages.TabButton(i)->text();
        return out;
    }
    int checkedTabs() const
    {
        int n = 0;
        for (int i = 0; i < pages.PageCount(); ++i)
            n += pages.TabButton(i)->isChecked();
        return n;
    }
    void expectOnlyActiveChecked() const
    {
        for (int i = 0; i < pages.PageCount(); ++i)
            EXPECT_EQ(pages.TabButton(i)->isChecked(), pages.Page(i) == pages.ActivePage()) << "tab " << i;
    }

    TPageControl pages;
    QSignalSpy change{&pages, &TPageControl::Change};
};

// The first AddPage finds no active page and makes its page active, emitting one Change; the
// second leaves Main active and emits nothing, so the fixture's spy still reads 1.
TEST_F(PageControlTest, FirstPageBecomesActiveLaterOnesDoNot)
{
    TTabSheet* main = add(QStringLiteral("Main"));
    EXPECT_EQ(pages.ActivePage(), main);
    EXPECT_EQ(change.count(), 1);

    TTabSheet* verbs = add(QStringLiteral("Verbs"));
    EXPECT_EQ(pages.ActivePage(), main);
    EXPECT_EQ(change.count(), 1);
    EXPECT_EQ(verbs->PageControl(), &pages);
    EXPECT_EQ(verbs->PageIndex(), 1);
    EXPECT_EQ(pages.IndexOf(verbs), 1);
    // With two pages only indices 0 and 1 are valid; both an index past the end and a negative one
    // are expected to give nullptr rather than fail.
    EXPECT_EQ(pages.Page(2), nullptr);
    EXPECT_EQ(pages.Page(-1), nullptr);
    expectOnlyActiveChecked();
}

// Builds Main, Verbs, #1:a, #1:b, then inserts at both ends to show out-of-range positions are
// clamped instead of rejected.
TEST_F(PageControlTest, InsertAndMoveKeepTabsInPageOrder)
{
    add(QStringLiteral("Main"));
    add(QStringLiteral("Verbs"));
    TTabSheet* a = add(QStringLiteral("#1:a"));
    TTabSheet* b = add(QStringLiteral("#1:b"));
    auto* front = new TTabSheet;
    front->SetCaption(QStringLiteral("front"));
    pages.InsertPage(front, 0);
    auto* past = new TTabSheet;
    past->SetCaption(QStringLiteral("past the end"));
    // With five pages, index 99 lies past the end and the page is expected to land last, as the
    // caption list on the next line shows.
    pages.InsertPage(past, 99);
    EXPECT_EQ(captions(), QStringList({"front", "Main", "Verbs", "#1:a", "#1:b", "past the end"}));
    // tabTexts() and captions() read the same indices, so equality means each tab button sits at
    // its page's position.
    EXPECT_EQ(tabTexts(), captions());

    change.clear();
    // Before the move the order is front, Main, Verbs, #1:a, #1:b, past the end; b goes from index
    // 4 to 3 and a shifts up from 3 to 4.
    pages.MovePage(b, 3); // just after Verbs, like Find Verb
    EXPECT_EQ(captions(), QStringList({"front", "Main", "Verbs", "#1:b", "#1:a", "past the end"}));
    EXPECT_EQ(tabTexts(), captions());
    EXPECT_EQ(b->PageIndex(), 3);
    EXPECT_EQ(a->PageIndex(), 4);
    // Index 100 is clamped to the last slot and, below, -4 to the first slot.
    pages.MovePage(front, 100);
    EXPECT_EQ(captions().last(), QStringLiteral("front"));
    pages.MovePage(front, -4);
    EXPECT_EQ(captions().first(), QStringLiteral("front"));
    // Inserting a page that is already there moves it.
    pages.InsertPage(a, 0);
    EXPECT_EQ(captions().first(), QStringLiteral("#1:a"));
    // Still six pages: re-inserting moved a rather than adding a second entry.
    EXPECT_EQ(pages.PageCount(), 6);
    EXPECT_EQ(change.count(), 0) << "moving never changes the active page";
    expectOnlyActiveChecked();
}

// Changes the active page through SetActivePage and SetActivePageIndex and counts Change
// emissions; only real switches should count.
TEST_F(PageControlTest, ActivatingByCode)
{
    TTabSheet* main = add(QStringLiteral("Main"));
    TTabSheet* verbs = add(QStringLiteral("Verbs"));
    change.clear();

    pages.SetActivePage(verbs);
    EXPECT_EQ(pages.ActivePage(), verbs);
    EXPECT_EQ(pages.ActivePageIndex(), 1);
    EXPECT_EQ(change.count(), 1);
    expectOnlyActiveChecked();

    pages.SetActivePage(verbs);
    EXPECT_EQ(change.count(), 1) << "no change when it is already active";

    // Switching back to index 0 is a real change, so the count rises from 1 to 2.
    pages.SetActivePageIndex(0);
    EXPECT_EQ(pages.ActivePage(), main);
    EXPECT_EQ(change.count(), 2);

    // An index past the end, nullptr and a page never added here are all expected to be ignored:
    // Main stays active and the count stays at 2.
    pages.SetActivePageIndex(5);
    pages.SetActivePage(nullptr);
    // A stack page that was never added is destroyed at scope end without the control being
    // involved.
    TTabSheet stranger;
    pages.SetActivePage(&stranger);
    EXPECT_EQ(pages.ActivePage(), main);
    EXPECT_EQ(change.count(), 2);
}

// Shows the control for real, so isVisible() reflects what the user would see after a click.
TEST_F(PageControlTest, ClickingATabActivatesItsPage)
{
    add(QStringLiteral("Main"));
    TTabSheet* verbs = add(QStringLiteral("Verbs"));
    // The label is a child of the Verbs page, so its visibility follows that page being shown or
    // hidden.
    auto* label = new QLabel(QStringLiteral("verb list"), verbs);
    pages.resize(400, 300);
    pages.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pages));
    EXPECT_FALSE(label->isVisible());
    change.clear();

    // A real mouse click on tab 1 is expected to take the same path as SetActivePage: Verbs
    // becomes active, one Change, and Main's page is hidden.
    QTest::mouseClick(pages.TabButton(1), Qt::LeftButton);
    EXPECT_EQ(pages.ActivePage(), verbs);
    EXPECT_EQ(change.count(), 1);
    EXPECT_TRUE(label->isVisible());
    EXPECT_FALSE(pages.Page(0)->isVisible());

    // A click on the active tab leaves it marked and changes nothing.
    QTest::mouseClick(pages.TabButton(1), Qt::LeftButton);
    EXPECT_EQ(change.count(), 1);
    // A second click on a checkable button could toggle it off; exactly one checked tab must
    // remain.
    EXPECT_EQ(checkedTabs(), 1);
    expectOnlyActiveChecked();
}

// One row of the removal table; every row starts from pages a, b, c, d.
struct RemoveRow
{
    const char* name;
    int active;        // index active before
    int removed;       // index removed
    QString wantActive; // caption active after, empty for none
    int wantChanges;
};

TEST_F(PageControlTest, RemovingAPage)
{
    // Worked cases: with b active, removing c keeps b (0 changes); removing b lets c, now at index
    // 1, take over; removing the last page d picks c before it; removing a picks b.
    const QList<RemoveRow> rows = {
        {"a page that is not active", 1, 2, "b", 0},
        {"the active page in the middle: the next one takes over", 1, 1, "c", 1},
        {"the active last page: the one before takes over", 3, 3, "c", 1},
        {"the active first page", 0, 0, "b", 1},
    };
    for (const RemoveRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own local control so rows share no state with each other or with the
        // fixture's control.
        TPageControl pc;
        QStringList names = {"a", "b", "c", "d"};
        for (const QString& n : names) {
            auto* p = new TTabSheet;
            p->SetCaption(n);
            pc.AddPage(p);
        }
        pc.SetActivePageIndex(row.active);
        // The spy is created after the active page is set, so it counts only what RemovePage
        // emits.
        QSignalSpy spy(&pc, &TPageControl::Change);
        TTabSheet* gone = pc.Page(row.removed);

        pc.RemovePage(gone);
        EXPECT_EQ(pc.PageCount(), 3);
        // No row expects an empty caption, so ActivePage() is non-null here.
        EXPECT_EQ(pc.ActivePage()->Caption(), row.wantActive);
        EXPECT_EQ(spy.count(), row.wantChanges);
        // A removed page loses its link to the control and reports -1, the same value IndexOf
        // gives for a page it does not hold.
        EXPECT_EQ(gone->PageControl(), nullptr);
        EXPECT_EQ(gone->PageIndex(), -1);
        EXPECT_EQ(pc.IndexOf(gone), -1);
        for (int i = 0; i < pc.PageCount(); ++i)
            EXPECT_EQ(pc.TabButton(i)->isChecked(), pc.Page(i) == pc.ActivePage());
        delete gone; // not deleted by the control
    }
}

// Removing the only page leaves the control empty: no active page, index -1, and one Change for
// the switch to none.
TEST_F(PageControlTest, RemovingTheLastPageLeavesNoneActive)
{
    TTabSheet* only = add(QStringLiteral("only"));
    change.clear();
    pages.RemovePage(only);
    EXPECT_EQ(pages.ActivePage(), nullptr);
    EXPECT_EQ(pages.ActivePageIndex(), -1);
    EXPECT_EQ(change.count(), 1);
    // The removed page is still alive and can come back.
    pages.AddPage(only);
    // An empty control treats the returned page like a first page, making it active with a second
    // Change.
    EXPECT_EQ(pages.ActivePage(), only);
    EXPECT_EQ(change.count(), 2);
}

// Seven pages: Main, Verbs and #1:v0 to #1:v4; pages are destroyed with delete instead of
// RemovePage.
TEST_F(PageControlTest, DeletingPagesRemovesThemCleanly)
{
    add(QStringLiteral("Main"));
    add(QStringLiteral("Verbs"));
    for (int i = 0; i < 5; ++i)
        add(QStringLiteral("#1:v%1").arg(i));
    pages.resize(300, 200);
    pages.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pages));

    // Index 4 is #1:v2, the active page for the rest of the test.
    pages.SetActivePageIndex(4);
    change.clear();
    // Page(2) is #1:v0, before the active page; the active page stays #1:v2, now at index 3, and
    // no Change is emitted.
    delete pages.Page(2); // not the active one
    EXPECT_EQ(pages.PageCount(), 6);
    EXPECT_EQ(change.count(), 0);
    EXPECT_EQ(pages.ActivePage()->Caption(), QStringLiteral("#1:v2"));

    // Freeing from the last down to position 2, as Clear All does, with the active page among them.
    QStringList seen;
    // The handler records which page is active at each Change, or "none" if there is none.
    QObject::connect(&pages, &TPageControl::Change, [&] {
        seen << (pages.ActivePage() ? pages.ActivePage()->Caption() : QStringLiteral("none"));
    });
    // Pages are now Main, Verbs, v1, v2, v3, v4; deleting v4 and v3 changes nothing; deleting the
    // active last page v2 hands over to v1; deleting v1 hands over to Verbs, hence the two entries
    // in seen.
    for (int i = pages.PageCount() - 1; i >= 2; --i)
        delete pages.Page(i);
    EXPECT_EQ(captions(), QStringList({"Main", "Verbs"}));
    EXPECT_EQ(tabTexts(), captions());
    EXPECT_EQ(seen, QStringList({"#1:v1", "Verbs"}));
    EXPECT_EQ(pages.ActivePage()->Caption(), QStringLiteral("Verbs"));
    expectOnlyActiveChecked();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the removed tabs go now
    // Counts buttons still parented to the tab bar, expecting only the two for Main and Verbs.
    EXPECT_EQ(pages.TabBar()->findChildren<QAbstractButton*>().size(), 2);
}

// The handler deletes the page that has just become active, using deleteLater so the page outlives
// the Change emission still in progress.
TEST_F(PageControlTest, AChangeHandlerMayRemoveTheNewPage)
{
    add(QStringLiteral("Main"));
    TTabSheet* doomed = add(QStringLiteral("doomed"));
    QObject::connect(&pages, &TPageControl::Change, [&] {
        if (pages.ActivePage() == doomed)
            doomed->deleteLater();
    });
    pages.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pages));
    QTest::mouseClick(pages.TabButton(1), Qt::LeftButton);
    // Lets the click finish before the queued deletion runs on the next line; doomed is then last
    // and active, so Main, before it, takes over.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(captions(), QStringList({"Main"}));
    EXPECT_EQ(pages.ActivePage()->Caption(), QStringLiteral("Main"));
}

// Adding a page held by another control moves it: this control loses a and switches to b with one
// Change, and the other control gets a as its first, active page.
TEST_F(PageControlTest, MovingAPageToAnotherControl)
{
    TTabSheet* a = add(QStringLiteral("a"));
    add(QStringLiteral("b"));
    TPageControl other;
    QSignalSpy otherChange(&other, &TPageControl::Change);
    change.clear();
    other.AddPage(a);
    EXPECT_EQ(a->PageControl(), &other);
    EXPECT_EQ(captions(), QStringList({"b"}));
    EXPECT_EQ(pages.ActivePage()->Caption(), QStringLiteral("b"));
    EXPECT_EQ(change.count(), 1);
    EXPECT_EQ(other.ActivePage(), a);
    EXPECT_EQ(otherChange.count(), 1);
}

TEST_F(PageControlTest, CaptionChangesShowOnTheTab)
{
    TTabSheet* tab = add(QStringLiteral("#12:foo"));
    // Appends to the current caption; the tab button is expected to follow without any extra call.
    tab->SetCaption(tab->Caption() + QStringLiteral("*"));
    EXPECT_EQ(pages.TabButton(0)->text(), QStringLiteral("#12:foo*"));
    // An ampersand is shown as itself, not turned into a shortcut letter.
    tab->SetCaption(QStringLiteral("#12:a&b"));
    EXPECT_EQ(tab->Caption(), QStringLiteral("#12:a&b"));
    // The caption keeps the single ampersand, while the button text doubles it, which Qt buttons
    // show as a literal & rather than a mnemonic.
    EXPECT_EQ(pages.TabButton(0)->text(), QStringLiteral("#12:a&&b"));
}

// Tabs stay in one row however many there are: the row scrolls, with
// buttons to scroll it and a list of every tab, and the page keeps its room.
TEST_F(PageControlTest, TabsStayInOneRowThatScrolls)
{
    // Twenty-two tabs at 250 pixels wide cannot fit in one row, which forces scrolling.
    add(QStringLiteral("Main"));
    add(QStringLiteral("Verbs"));
    for (int i = 0; i < 20; ++i)
        add(QStringLiteral("#1234:verb_%1").arg(i));
    pages.resize(250, 400);
    pages.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pages));
    // Lets the layout settle after showing so button sizes and positions are final.
    QCoreApplication::processEvents();

    const int rowHeight = pages.TabButton(0)->height();
    ASSERT_GT(rowHeight, 0);
    for (int i = 0; i < pages.PageCount(); ++i)
        EXPECT_EQ(pages.TabButton(i)->y(), pages.TabButton(0)->y()) << "tab " << i;
    // The page must start within one tab row plus a small margin, so the tabs take only one row of
    // height.
    EXPECT_LE(pages.ActivePage()->mapTo(&pages, QPoint(0, 0)).y(), rowHeight + 4);
    // The scroll and list buttons are found by object name; both must be visible while the tabs
    // overflow.
    auto* right = pages.findChild<QToolButton*>(QStringLiteral("tabsRight"));
    auto* list = pages.findChild<QToolButton*>(QStringLiteral("tabList"));
    ASSERT_NE(right, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(right->isVisible());
    EXPECT_TRUE(list->isVisible());
    // The last tab, made active, is scrolled into view.
    auto* scroll = pages.findChild<QScrollArea*>(QStringLiteral("tabScroll"));
    pages.SetActivePageIndex(pages.PageCount() - 1);
    QAbstractButton* last = pages.TabButton(pages.PageCount() - 1);
    // Maps the last tab's rectangle into the scroll viewport's coordinates; full containment means
    // activation scrolled it into view.
    const QRect shown(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown));

    // Wide enough for all: no scroll buttons.
    pages.resize(6000, 400);
    QCoreApplication::processEvents();
    EXPECT_FALSE(right->isVisible());
    EXPECT_FALSE(list->isVisible());
}

// Three hundred tabs: the picker finds one by part of its caption, and
// choosing it counts as a click on its tab.
TEST_F(PageControlTest, TheTabPickerFiltersAndChooses)
{
    // 301 entries in all: Main plus #99:v1 to #99:v300.
    add(QStringLiteral("Main"));
    for (int i = 1; i <= 300; ++i)
        add(QStringLiteral("#99:v%1").arg(i));
    pages.resize(400, 300);
    pages.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pages));
    QSignalSpy clicked(&pages, &TPageControl::TabClicked);

    // QPointer because the picker may be destroyed when it closes; the check on 372 accepts either
    // gone or hidden.
    QPointer<QWidget> picker = pages.ShowTabPicker();
    ASSERT_TRUE(picker);
    auto* filter = picker->findChild<QLineEdit*>(QStringLiteral("tabFilter"));
    auto* list = picker->findChild<QListWidget*>(QStringLiteral("tabPickerList"));
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 301);
    // The list opens on the active page's entry, here Main.
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("Main")); // the active one

    // Typing upper-case "V12" still matches the lower-case captions, so the filter ignores case.
    QTest::keyClicks(filter, QStringLiteral("V12"));
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
        shown << list->item(i)->text();
    // v12 and v120..v129, in page order.
    ASSERT_EQ(shown.size(), 11);
    EXPECT_EQ(shown.first(), QStringLiteral("#99:v12"));
    EXPECT_EQ(shown.last(), QStringLiteral("#99:v129"));

    // Down from the filter moves in the list; Enter chooses and closes.
    QTest::keyClick(filter, Qt::Key_Down);
    // Down from the filter box moves the list's current row to the second filtered entry,
    // #99:v120.
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("#99:v120"));
    QTest::keyClick(filter, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(pages.ActivePage()->Caption(), QStringLiteral("#99:v120"));
    ASSERT_EQ(clicked.count(), 1);
    // TabClicked carries the chosen page as its first argument, the same page now active.
    EXPECT_EQ(clicked.at(0).at(0).value<TTabSheet*>(), pages.ActivePage());
    EXPECT_TRUE(!picker || !picker->isVisible());

    // A page removed while the picker is open is not chosen.
    picker = pages.ShowTabPicker();
    // Both children are looked up again from the picker just returned.
    list = picker->findChild<QListWidget*>(QStringLiteral("tabPickerList"));
    filter = picker->findChild<QLineEdit*>(QStringLiteral("tabFilter"));
    QTest::keyClicks(filter, QStringLiteral("v300"));
    ASSERT_EQ(list->count(), 1);
    // Deletes the one page still listed, #99:v300; Enter must then choose nothing, so v120 stays
    // active and no second TabClicked arrives.
    delete pages.Page(pages.PageCount() - 1);
    QTest::keyClick(filter, Qt::Key_Return);
    EXPECT_EQ(pages.ActivePage()->Caption(), QStringLiteral("#99:v120"));
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(PageControlTest, DestroyingTheControlWithItsPages)
{
    // On the heap so it can be deleted mid-test while its pages are still added.
    auto* pc = new TPageControl;
    QPointer<TTabSheet> p1 = new TTabSheet;
    QPointer<TTabSheet> p2 = new TTabSheet;
    pc->AddPage(p1);
    pc->AddPage(p2);
    QSignalSpy spy(pc, &TPageControl::Change);
    delete pc;
    // Both QPointers are null, so deleting the control also destroyed its pages, and no Change was
    // emitted during teardown.
    EXPECT_TRUE(p1.isNull());
    EXPECT_TRUE(p2.isNull());
    EXPECT_EQ(spy.count(), 0);
}

} // namespace
