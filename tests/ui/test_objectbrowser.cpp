// The Objects page: a description fills the tree and both lists; clicks,
// double clicks and expansions ask for what they show, by signal.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "MooValue.h"
#include "ObjectBrowse.h"
#include "ObjectBrowser.h"

namespace {

using ObjectBrowse::ObjectDescription;

// In the server's form: #97 under #5 under #1, two of its three children
// listed, own and inherited entries, and some the player may not read.
const char* const kReply =
    "{\"t\", #97, \"Widget\", #2, #62, {0, 0, 0, 1, 0, 0}, {{#5, \"generic thing\"}, {#1, \"Root Class\"}}, 3, "
    "{{#98, \"Gadget\"}, {#99, \"Gizmo\"}}, "
    "{{#97, {{\"color\", {#2, \"rc\"}, {\"blue\"}}, {\"secret\", E_PERM, E_PERM}}}, {#5, E_PERM}, "
    "{#1, {{\"aliases\", {#2, \"rc\"}, {{\"Widget\"}}}}}}, "
    "{{#97, {{\"testverb\", {#2, \"xd\"}, {\"this\", \"none\", \"this\"}}}}, "
    "{#5, {{\"g*et t*ake\", {#2, \"rxd\"}, {\"this\", \"none\", \"none\"}}, {\"hidden\", E_PERM, E_PERM}}}, "
    "{#1, E_PERM}}}";

ObjectDescription Describe(const QString& replyText)
{
    // On a parse failure the expectation fails but an empty value is read on, so the test reports
    // rather than crashes.
    const std::optional<MooValue> v = ReadMooValue(replyText);
    EXPECT_TRUE(v.has_value());
    // The reference "#97" names the object the reply is read as describing; error messages later
    // name it too.
    return ObjectBrowse::Read(v.value_or(MooValue()), QStringLiteral("#97"));
}

QStringList Row(QTreeWidgetItem* item)
{
    // Every column's text in column order, so a whole row can be compared in one expectation.
    QStringList out;
    for (int c = 0; c < item->columnCount(); ++c)
        out << item->text(c);
    return out;
}

class ObjectBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        page.resize(1000, 600);
        page.show();
        // Clicks are sent to item rectangles in the viewport, which need a shown, laid-out window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        tree = page.findChild<QTreeWidget*>(QStringLiteral("tvObjects"));
        props = page.findChild<QTreeWidget*>(QStringLiteral("lvObjectProperties"));
        verbs = page.findChild<QTreeWidget*>(QStringLiteral("lvObjectVerbs"));
        edit = page.findChild<QLineEdit*>(QStringLiteral("edObject"));
        // The widgets are found by object name; the assert stops the test if any name no longer
        // matches.
        ASSERT_TRUE(tree && props && verbs && edit);
        // Each test starts from the page filled with the sample reply.
        page.ShowDescription(Describe(QString::fromLatin1(kReply)));
    }
    // The tree's items by text, depth first.
    QTreeWidgetItem* Node(const QString& text) const
    {
        // MatchRecursive also searches nested items; when nothing matches, value(0) gives a null
        // pointer.
        const QList<QTreeWidgetItem*> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        EXPECT_EQ(found.size(), 1) << text.toStdString();
        return found.value(0);
    }
    void Click(QTreeWidgetItem* item)
    {
        // Scrolling first makes sure the item's rectangle lies inside the viewport before its
        // centre is clicked.
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    }
    static void DoubleClick(QTreeWidget* list, int row)
    {
        QTreeWidgetItem* item = list->topLevelItem(row);
        list->scrollToItem(item);
        const QPoint at = list->visualItemRect(item).center();
        // A widget gets the double click event alone: the press before it comes first.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }

    TObjectBrowser page;
    QTreeWidget* tree = nullptr;
    QTreeWidget* props = nullptr;
    QTreeWidget* verbs = nullptr;
    QLineEdit* edit = nullptr;
};

TEST_F(ObjectBrowserTest, TheTreeRunsFromTheRootDownToTheObjectAndItsChildren)
{
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    // The ancestors run from the root downward, so the reply's last ancestor, #1, becomes the
    // single top-level item.
    EXPECT_EQ(root->text(0), QStringLiteral("Root Class (#1)"));
    ASSERT_EQ(root->childCount(), 1);
    QTreeWidgetItem* thing = root->child(0);
    EXPECT_EQ(thing->text(0), QStringLiteral("generic thing (#5)"));
    ASSERT_EQ(thing->childCount(), 1);
    QTreeWidgetItem* self = thing->child(0);
    EXPECT_EQ(self->text(0), QStringLiteral("Widget (#97)"));
    EXPECT_TRUE(self->font(0).bold());
    EXPECT_EQ(tree->currentItem(), self);
    // The reply counts three children but lists two, so a third row notes the 3 - 2 = 1 left out.
    ASSERT_EQ(self->childCount(), 3);
    EXPECT_EQ(self->child(0)->text(0), QStringLiteral("Gadget (#98)"));
    EXPECT_EQ(self->child(1)->text(0), QStringLiteral("Gizmo (#99)"));
    EXPECT_EQ(self->child(2)->text(0), QStringLiteral("1 more not listed"));
    EXPECT_TRUE(root->isExpanded() && thing->isExpanded() && self->isExpanded());
    EXPECT_EQ(edit->text(), QStringLiteral("#97"));
    const QString summary = page.findChild<QLabel*>(QStringLiteral("lblSummary"))->text();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Widget (#97)  owner #2  location #62"))) << summary.toStdString();
}

TEST_F(ObjectBrowserTest, ListsShowEveryRowWithItsDefiner)
{
    using R = QStringList;
    // Columns are name, value, owner, permissions and definer; "here" marks entries of the object
    // itself, and #5's unreadable list becomes one "(not listed)" row.
    ASSERT_EQ(props->topLevelItemCount(), 4);
    EXPECT_EQ(Row(props->topLevelItem(0)), (R{"color", "\"blue\"", "#2", "rc", "here"}));
    EXPECT_EQ(Row(props->topLevelItem(1)), (R{"secret", "E_PERM", "E_PERM", "", "here"}));
    EXPECT_EQ(Row(props->topLevelItem(2)), (R{"(not listed)", "E_PERM", "", "", "#5"}));
    EXPECT_EQ(Row(props->topLevelItem(3)), (R{"aliases", "{\"Widget\"}", "#2", "rc", "#1"}));

    // Verb arguments are joined by spaces; #1's unreadable verb list becomes the last, noted row.
    ASSERT_EQ(verbs->topLevelItemCount(), 4);
    EXPECT_EQ(Row(verbs->topLevelItem(0)), (R{"testverb", "this none this", "#2", "xd", "here"}));
    EXPECT_EQ(Row(verbs->topLevelItem(1)), (R{"g*et t*ake", "this none none", "#2", "rxd", "#5"}));
    EXPECT_EQ(Row(verbs->topLevelItem(2)), (R{"hidden", "E_PERM", "E_PERM", "", "#5"}));
    EXPECT_EQ(Row(verbs->topLevelItem(3)), (R{"(not listed)", "E_PERM", "", "", "#1"}));
}

TEST_F(ObjectBrowserTest, DoubleClicksOpenWhatTheRowNames)
{
    QSignalSpy propOpen(&page, &TObjectBrowser::PropertyOpenRequested);
    QSignalSpy verbOpen(&page, &TObjectBrowser::VerbOpenRequested);
    DoubleClick(props, 3); // inherited: the value is read on the object browsed
    DoubleClick(props, 2); // a note opens nothing
    ASSERT_EQ(propOpen.count(), 1);
    // The property signal carries the browsed object as a number, while the verb signal below
    // carries an object reference as a string.
    EXPECT_EQ(propOpen.at(0).at(0).toLongLong(), 97);
    EXPECT_EQ(propOpen.at(0).at(1).toString(), QStringLiteral("aliases"));

    DoubleClick(verbs, 1); // inherited: opened on its definer, by a name the server matches
    DoubleClick(verbs, 0);
    DoubleClick(verbs, 3);
    // Row 3 is the note row, so only rows 1 and 0 send a request, in that order.
    ASSERT_EQ(verbOpen.count(), 2);
    EXPECT_EQ(verbOpen.at(0).at(0).toString(), QStringLiteral("#5"));
    EXPECT_EQ(verbOpen.at(0).at(1).toString(), QStringLiteral("get"));
    EXPECT_EQ(verbOpen.at(1).at(0).toString(), QStringLiteral("#97"));
    EXPECT_EQ(verbOpen.at(1).at(1).toString(), QStringLiteral("testverb"));
}

TEST(ObjectBrowserNames, VerbNameTheServerMatches)
{
    // The first alias is taken with its stars removed: "g*et t*ake" gives "get", and a star in the
    // middle, as in "room_announce*_all_but", is dropped too; a lone "*" stays as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"g*et t*ake", "get"}, {"l*ook", "look"},       {"eject eject_nice", "eject"}, {"*", "*"},
        {"@create", "@create"}, {"room_announce*_all_but", "room_announce_all_but"},
    };
    for (const auto& [names, verb] : cases)
        EXPECT_EQ(TObjectBrowser::VerbNameOf(QString::fromLatin1(names)).toStdString(), verb);
}

TEST_F(ObjectBrowserTest, ClickingAnotherObjectBrowsesIt)
{
    QSignalSpy browse(&page, &TObjectBrowser::BrowseRequested);
    Click(Node(QStringLiteral("Widget (#97)"))); // already shown
    Click(Node(QStringLiteral("1 more not listed")));
    // Neither the object already shown nor the note row asks to browse.
    EXPECT_EQ(browse.count(), 0);
    Click(Node(QStringLiteral("generic thing (#5)")));
    Click(Node(QStringLiteral("Gizmo (#99)")));
    ASSERT_EQ(browse.count(), 2);
    EXPECT_EQ(browse.at(0).at(0).toString(), QStringLiteral("#5"));
    EXPECT_EQ(browse.at(1).at(0).toString(), QStringLiteral("#99"));
    // Browsing a clicked node also puts its reference into the object field.
    EXPECT_EQ(edit->text(), QStringLiteral("#99"));

    // The keyboard: Return on the current node.
    tree->setFocus();
    tree->setCurrentItem(Node(QStringLiteral("Root Class (#1)")));
    QTest::keyClick(tree, Qt::Key_Return);
    ASSERT_EQ(browse.count(), 3);
    EXPECT_EQ(browse.at(2).at(0).toString(), QStringLiteral("#1"));
}

TEST_F(ObjectBrowserTest, ChildrenAreAskedForWhenANodeOpens)
{
    QSignalSpy asked(&page, &TObjectBrowser::ChildrenRequested);
    QTreeWidgetItem* gadget = Node(QStringLiteral("Gadget (#98)"));
    // Before its children are known a child node shows an indicator, so it can be opened at all.
    EXPECT_EQ(gadget->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    gadget->setExpanded(true);
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.at(0).at(0).toLongLong(), 98);
    // No answer came: closing and opening asks again.
    gadget->setExpanded(false);
    gadget->setExpanded(true);
    // Until an answer arrives each opening asks again.
    EXPECT_EQ(asked.count(), 2);

    // Two listed out of 5 leaves 5 - 2 = 3, shown in a note row after them.
    page.ShowChildren(98, {{120, QStringLiteral("Sprocket")}, {121, QStringLiteral("Cog")}}, 5);
    ASSERT_EQ(gadget->childCount(), 3);
    EXPECT_EQ(gadget->child(0)->text(0), QStringLiteral("Sprocket (#120)"));
    EXPECT_EQ(gadget->child(2)->text(0), QStringLiteral("3 more not listed"));
    gadget->setExpanded(false);
    gadget->setExpanded(true);
    EXPECT_EQ(asked.count(), 2); // known now

    // A child's own children are asked for in turn; none makes the node a leaf.
    QTreeWidgetItem* cog = Node(QStringLiteral("Cog (#121)"));
    cog->setExpanded(true);
    ASSERT_EQ(asked.count(), 3);
    EXPECT_EQ(asked.at(2).at(0).toLongLong(), 121);
    page.ShowChildren(121, {});
    EXPECT_EQ(cog->childCount(), 0);
    // An empty answer turns the node into a leaf, with no indicator left to open it.
    EXPECT_EQ(cog->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);

    // The ancestors are on the path only: they ask for nothing.
    Node(QStringLiteral("Root Class (#1)"))->setExpanded(false);
    Node(QStringLiteral("Root Class (#1)"))->setExpanded(true);
    EXPECT_EQ(asked.count(), 3);
}

TEST_F(ObjectBrowserTest, BrowseRefreshBusyAndErrors)
{
    QSignalSpy browse(&page, &TObjectBrowser::BrowseRequested);
    auto* btnBrowse = page.findChild<QPushButton*>(QStringLiteral("btnBrowse"));
    auto* btnRefresh = page.findChild<QPushButton*>(QStringLiteral("btnRefresh"));
    auto* status = page.findChild<QLabel*>(QStringLiteral("lblStatus"));
    ASSERT_TRUE(btnBrowse && btnRefresh && status);

    // The field's text is trimmed, so the request carries "$thing" without the blanks.
    edit->setText(QStringLiteral("  $thing "));
    QTest::mouseClick(btnBrowse, Qt::LeftButton);
    edit->setText(QStringLiteral("Bob's \"box\""));
    // Return in the field browses just as the button does; quotes and apostrophes pass through
    // unchanged.
    QTest::keyClick(edit, Qt::Key_Return);
    edit->clear();
    QTest::mouseClick(btnBrowse, Qt::LeftButton); // nothing to browse
    // Refresh asks for the object currently described, not for the field's text, which is empty
    // here.
    QTest::mouseClick(btnRefresh, Qt::LeftButton); // the object shown, whatever the field says
    ASSERT_EQ(browse.count(), 3);
    EXPECT_EQ(browse.at(0).at(0).toString(), QStringLiteral("$thing"));
    EXPECT_EQ(browse.at(1).at(0).toString(), QStringLiteral("Bob's \"box\""));
    EXPECT_EQ(browse.at(2).at(0).toString(), QStringLiteral("#97"));

    page.SetBusy(true);
    EXPECT_FALSE(btnBrowse->isEnabled() || btnRefresh->isEnabled());
    // A failed description: the message, and what was shown stays.
    page.ShowDescription(Describe(QStringLiteral("{\"t\", E_INVIND, #99999}")));
    page.SetBusy(false);
    EXPECT_TRUE(btnBrowse->isEnabled() && btnRefresh->isEnabled());
    EXPECT_EQ(status->text(), QStringLiteral("#97 is not a valid object."));
    EXPECT_EQ(page.Description().number, 97);
    EXPECT_EQ(props->topLevelItemCount(), 4);
    // The next description clears it.
    page.ShowDescription(Describe(QString::fromLatin1(kReply)));
    // A successful description clears the earlier error message.
    EXPECT_TRUE(status->text().isEmpty());
}

TEST_F(ObjectBrowserTest, AMegabyteValueIsCutInItsCellAndKeptWhole)
{
    // 1 << 20 = 1048576 code units of 'z' in one string value.
    const QString big(1 << 20, u'z');
    QString reply = QString::fromLatin1(kReply);
    reply.replace(QStringLiteral("{\"blue\"}"), QStringLiteral("{\"") + big + QStringLiteral("\"}"));
    page.ShowDescription(Describe(reply));
    QTreeWidgetItem* color = props->topLevelItem(0);
    ASSERT_EQ(color->text(0), QStringLiteral("color"));
    EXPECT_EQ(color->text(1).size(), TObjectBrowser::kPreviewChars);
    // The cell holds kPreviewChars characters: the opening quote, kPreviewChars - 2 letters and an
    // ellipsis, 1 + (k - 2) + 1 = k, with no closing quote.
    EXPECT_EQ(color->text(1), QLatin1Char('"') + QString(TObjectBrowser::kPreviewChars - 2, u'z') + QChar(0x2026));
    // Only the cell is cut; the stored description keeps the whole string.
    EXPECT_EQ(page.Description().properties[0].value, MooValue::Str(big));
}

} // namespace
