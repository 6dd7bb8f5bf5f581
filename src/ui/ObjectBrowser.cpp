/*
 * Shows one MOO object as a tree of its ancestry and children beside two lists of its properties
 * and verbs, without talking to the server itself. User actions go out as signals
 * (BrowseRequested, ChildrenRequested, PropertyOpenRequested, VerbOpenRequested), and answers come
 * back through ShowDescription, ShowChildren, ShowError and SetBusy. ShowDescription keeps the
 * description in m_desc, and each list row stores an index into it, so double clicks resolve
 * against the last description shown. A tree node's child state goes from Unasked to Asked when
 * expanded and to Known when its children arrive; collapsing an Asked node puts it back to Unasked
 * so the request is repeated.
 */
#include "ObjectBrowser.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

using namespace ObjectBrowse;

namespace {

// Tree items: the object number, and whether its children are known.
constexpr int kNumberRole = Qt::UserRole;
// The ChildState of a tree item, stored as an int because item data is a QVariant.
constexpr int kStateRole = Qt::UserRole + 1;
// Unasked nodes ask for children on expansion, Asked nodes wait for an answer, Known nodes have
// theirs, and OnPath marks ancestors; Expanded acts only on Unasked, and ShowChildren fills only
// Unasked or Asked nodes.
enum ChildState { Unasked, Asked, Known, OnPath };
// List rows: the index into the description's rows, -1 for a note.
constexpr int kRowRole = Qt::UserRole;

// Num(97) gives "#97"; the same text is shown in the view and sent in BrowseRequested.
QString Num(qint64 n) { return QLatin1Char('#') + QString::number(n); }

QString RefText(const ObjectRef& r) { return r.name + QStringLiteral(" (") + Num(r.number) + QLatin1Char(')'); }

// Only an Unasked item forces the expand arrow while it has no children, so its children can be
// asked for without loading them first.
QTreeWidgetItem* ObjectItem(const ObjectRef& r, ChildState state)
{
    auto* item = new QTreeWidgetItem(QStringList{RefText(r)});
    item->setData(0, kNumberRole, r.number);
    item->setData(0, kStateRole, int(state));
    if (state == Unasked)
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

// With 50 of 120 shown it reads "70 more not listed"; NoItemFlags disables it, so BrowseItem's
// enabled check ignores clicks on it, although it has no number role.
QTreeWidgetItem* MoreItem(qint64 shown, qint64 count)
{
    auto* item = new QTreeWidgetItem(QStringList{QStringLiteral("%1 more not listed").arg(count - shown)});
    item->setFlags(Qt::NoItemFlags);
    return item;
}

// A row the server would not give: greyed, and no double click opens it.
void MarkUnreadable(QTreeWidgetItem* item, int fromColumn)
{
    // Starting at fromColumn keeps the earlier columns, such as the name, in the normal colour.
    for (int c = fromColumn; c < item->columnCount(); ++c)
        item->setForeground(c, QPalette().brush(QPalette::Disabled, QPalette::Text));
}

// Only as many sections as widths has are resized; rootIsDecorated is off because these lists are
// flat.
QTreeWidget* NewList(const QString& name, const QStringList& columns, const QList<int>& widths)
{
    auto* list = new QTreeWidget;
    list->setObjectName(name);
    list->setColumnCount(int(columns.size()));
    list->setHeaderLabels(columns);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setTextElideMode(Qt::ElideRight);
    for (int c = 0; c < widths.size(); ++c)
        list->header()->resizeSection(c, widths[c]);
    return list;
}

} // namespace

TObjectBrowser::TObjectBrowser(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("objectBrowser"));
    m_edObject = new QLineEdit;
    m_edObject->setObjectName(QStringLiteral("edObject"));
    m_edObject->setPlaceholderText(QStringLiteral("#97, $thing, me, a name"));
    m_btnBrowse = new QPushButton(QStringLiteral("Browse"));
    m_btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    m_btnRefresh = new QPushButton(QStringLiteral("Refresh"));
    m_btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    m_lblSummary = new QLabel;
    m_lblSummary->setObjectName(QStringLiteral("lblSummary"));
    m_lblSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_lblStatus = new QLabel;
    m_lblStatus->setObjectName(QStringLiteral("lblStatus"));

    m_tvObjects = new QTreeWidget;
    m_tvObjects->setObjectName(QStringLiteral("tvObjects"));
    m_tvObjects->setHeaderHidden(true);
    m_tvObjects->setUniformRowHeights(true);
    // The filter lets Return or Enter browse the current tree item (see eventFilter).
    m_tvObjects->installEventFilter(this);
    m_lvProperties = NewList(QStringLiteral("lvObjectProperties"),
                             {QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("Owner"),
                              QStringLiteral("Perms"), QStringLiteral("Defined on")},
                             {160, 320, 60, 50, 80});
    m_lvVerbs = NewList(QStringLiteral("lvObjectVerbs"),
                        {QStringLiteral("Name"), QStringLiteral("Args"), QStringLiteral("Owner"),
                         QStringLiteral("Perms"), QStringLiteral("Defined on")},
                        {220, 160, 60, 50, 80});

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Object:")));
    top->addWidget(m_edObject, 1);
    top->addWidget(m_btnBrowse);
    top->addWidget(m_btnRefresh);
    auto* lists = new QSplitter(Qt::Vertical);
    lists->addWidget(m_lvProperties);
    lists->addWidget(m_lvVerbs);
    auto* split = new QSplitter(Qt::Horizontal);
    split->addWidget(m_tvObjects);
    split->addWidget(lists);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_lblSummary);
    layout->addWidget(split, 1);
    layout->addWidget(m_lblStatus);

    connect(m_btnBrowse, &QPushButton::clicked, this, &TObjectBrowser::Browse);
    connect(m_edObject, &QLineEdit::returnPressed, this, &TObjectBrowser::Browse);
    connect(m_btnRefresh, &QPushButton::clicked, this, &TObjectBrowser::Refresh);
    // A single click browses to that object, which replaces the whole view when the description
    // comes back.
    connect(m_tvObjects, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { BrowseItem(item); });
    connect(m_tvObjects, &QTreeWidget::itemExpanded, this, &TObjectBrowser::Expanded);
    connect(m_tvObjects, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* item) {
        // An answer that never came (an error) is asked again at the next expansion.
        if (item->data(0, kStateRole).toInt() == Asked)
            item->setData(0, kStateRole, int(Unasked));
    });
    connect(m_lvProperties, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // Note rows carry -1 and fail this check, as does a row index beyond the current m_desc.
        const int row = item->data(0, kRowRole).toInt();
        if (row >= 0 && size_t(row) < m_desc.properties.size())
            emit PropertyOpenRequested(m_desc.number, m_desc.properties[size_t(row)].name);
    });
    connect(m_lvVerbs, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        const int row = item->data(0, kRowRole).toInt();
        if (row >= 0 && size_t(row) < m_desc.verbs.size()) {
            const VerbRow& v = m_desc.verbs[size_t(row)];
            // The verb is opened on the object that defines it, not the one browsed, by its first
            // name.
            emit VerbOpenRequested(Num(v.definedOn), VerbNameOf(v.names));
        }
    });
}

// "l*ook examine" gives "look": the first name with its stars removed; a name of "*" alone stays
// "*" because removing the star would leave nothing.
QString TObjectBrowser::VerbNameOf(const QString& names)
{
    const QString first = names.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    QString plain = first;
    plain.remove(QLatin1Char('*'));
    // A verb named "*" alone is matched by that name only.
    return plain.isEmpty() ? first : plain;
}

void TObjectBrowser::Browse()
{
    const QString text = m_edObject->text().trimmed();
    if (!text.isEmpty())
        emit BrowseRequested(text);
}

void TObjectBrowser::Refresh()
{
    // With a number shown, the object is asked for again by number rather than by the edit's text;
    // otherwise this is the same as Browse.
    if (m_desc.number >= 0)
        emit BrowseRequested(Num(m_desc.number));
    else
        Browse();
}

void TObjectBrowser::BrowseItem(QTreeWidgetItem* item)
{
    if (!item || !(item->flags() & Qt::ItemIsEnabled))
        return;
    const qint64 n = item->data(0, kNumberRole).toLongLong();
    // Clicking the object already shown sends no request.
    if (n == m_desc.number)
        return;
    m_edObject->setText(Num(n));
    emit BrowseRequested(Num(n));
}

bool TObjectBrowser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_tvObjects && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            BrowseItem(m_tvObjects->currentItem());
            // Returning true consumes the key so the tree does not handle it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TObjectBrowser::Expanded(QTreeWidgetItem* item)
{
    // Asked nodes wait for the pending answer; Known and OnPath nodes already have their children.
    if (item->data(0, kStateRole).toInt() != Unasked)
        return;
    item->setData(0, kStateRole, int(Asked));
    emit ChildrenRequested(item->data(0, kNumberRole).toLongLong());
}

void TObjectBrowser::ShowDescription(const ObjectDescription& d)
{
    // A failed description leaves m_desc and the whole view as they were and only shows the error.
    if (!d.ok()) {
        ShowError(d.error);
        return;
    }
    m_desc = d;
    // An empty style sheet means no error is showing; SetBusy relies on this.
    m_lblStatus->setStyleSheet(QString());
    m_lblStatus->clear();
    m_edObject->setText(Num(d.number));

    QStringList flags;
    // The flags appear in this fixed order, joined by spaces, e.g. "flags: player w".
    const std::pair<bool, const char*> named[] = {{d.player, "player"}, {d.programmer, "programmer"},
                                                  {d.wizard, "wizard"},  {d.readable, "r"},
                                                  {d.writable, "w"},     {d.fertile, "f"}};
    for (const auto& [on, name] : named)
        if (on)
            flags << QLatin1String(name);
    m_lblSummary->setText(QStringLiteral("%1  owner %2  location %3  %4 properties, %5 verbs%6")
                              .arg(RefText({d.number, d.name}), Num(d.owner), Num(d.location))
                              .arg(d.properties.size())
                              .arg(d.verbs.size())
                              .arg(flags.isEmpty() ? QString() : QStringLiteral("  flags: ") + flags.join(u' ')));

    // The root at the top, down through the ancestors to the object, its children below it.
    m_tvObjects->clear();
    QTreeWidgetItem* above = nullptr;
    // Walking ancestry backwards puts its last entry at the top, so ancestry runs from the nearest
    // parent up to the root.
    for (auto a = d.ancestry.rbegin(); a != d.ancestry.rend(); ++a) {
        QTreeWidgetItem* item = ObjectItem(*a, OnPath);
        if (above)
            above->addChild(item);
        else
            m_tvObjects->addTopLevelItem(item);
        above = item;
    }
    QTreeWidgetItem* self = ObjectItem({d.number, d.name}, Known);
    QFont bold = self->font(0);
    bold.setBold(true);
    self->setFont(0, bold);
    if (above)
        above->addChild(self);
    else
        m_tvObjects->addTopLevelItem(self);
    QList<QTreeWidgetItem*> children;
    children.reserve(qsizetype(d.children.size()) + 1);
    for (const ObjectRef& c : d.children)
        children << ObjectItem(c, Unasked);
    // A MoreItem is added only when the server counted more children than it listed.
    if (d.childCount > qint64(d.children.size()))
        children << MoreItem(qint64(d.children.size()), d.childCount);
    self->addChildren(children);
    // The path only: a child opens when asked, and then asks for its children.
    for (QTreeWidgetItem* item = self; item; item = item->parent())
        item->setExpanded(true);
    m_tvObjects->setCurrentItem(self);
    m_tvObjects->scrollToItem(self);

    FillProperties();
    FillVerbs();
}


namespace {

// Row -1 makes a double click on a note do nothing.
QTreeWidgetItem* NoteItem(const Unlisted& u, const QString& definer)
{
    auto* item = new QTreeWidgetItem(QStringList{QStringLiteral("(not listed)"), u.error, QString(), QString(), definer});
    item->setData(0, kRowRole, -1);
    MarkUnreadable(item, 0);
    return item;
}

// The rows in the order of their definers, the object first, with a note
// where a definer's list could not be read.
template <typename Row, typename MakeItem>
QList<QTreeWidgetItem*> Items(const ObjectDescription& d, const std::vector<Row>& rows,
                              const std::vector<Unlisted>& unlisted, MakeItem make)
{
    // Rows are expected to be grouped by definer in the order object, then ancestry nearest first,
    // and one index walks them. For object #5 with ancestry #3, #1 and rows on 5, 5, 3, 1, two
    // rows read "here", one "#3" and one "#1". If a #1 row comes before the #3 rows, the #3 pass
    // stops at once, and the #3 rows fall to the trailing loop, labelled "#3".
    QList<QTreeWidgetItem*> out;
    out.reserve(qsizetype(rows.size() + unlisted.size()));
    std::vector<qint64> definers{d.number};
    for (const ObjectRef& a : d.ancestry)
        definers.push_back(a.number);
    size_t i = 0;
    for (const qint64 definer : definers) {
        const QString where = definer == d.number ? QStringLiteral("here") : Num(definer);
        // A definer's notes come before its rows.
        for (const Unlisted& u : unlisted)
            if (u.object == definer)
                out << NoteItem(u, where);
        for (; i < rows.size() && rows[i].definedOn == definer; ++i)
            out << make(i, where);
    }
    for (; i < rows.size(); ++i)
        out << make(i, Num(rows[i].definedOn));
    return out;
}

} // namespace

void TObjectBrowser::FillProperties()
{
    const QList<QTreeWidgetItem*> items = Items(m_desc, m_desc.properties, m_desc.unlistedProperties,
                                                [this](size_t i, const QString& where) {
        const PropertyRow& p = m_desc.properties[i];
        // An empty valueError means the value was read; otherwise the error text takes the Value
        // column and the row is greyed from that column on.
        const bool readable = p.valueError.isEmpty();
        auto* item = new QTreeWidgetItem(QStringList{p.name, readable ? Preview(p.value, kPreviewChars) : p.valueError,
                                                     p.infoError.isEmpty() ? Num(p.owner) : p.infoError, p.perms,
                                                     where});
        item->setData(0, kRowRole, int(i));
        if (!readable)
            MarkUnreadable(item, 1);
        return item;
    });
    m_lvProperties->clear();
    m_lvProperties->addTopLevelItems(items);
}

void TObjectBrowser::FillVerbs()
{
    const QList<QTreeWidgetItem*> items = Items(m_desc, m_desc.verbs, m_desc.unlistedVerbs,
                                                [this](size_t i, const QString& where) {
        const VerbRow& v = m_desc.verbs[i];
        auto* item = new QTreeWidgetItem(QStringList{v.names, v.argsError.isEmpty() ? v.args : v.argsError,
                                                     v.infoError.isEmpty() ? Num(v.owner) : v.infoError, v.perms,
                                                     where});
        item->setData(0, kRowRole, int(i));
        // Verbs are greyed only for infoError; an argsError just replaces the Args text.
        if (!v.infoError.isEmpty())
            MarkUnreadable(item, 1);
        return item;
    });
    m_lvVerbs->clear();
    m_lvVerbs->addTopLevelItems(items);
}

// After this the matching nodes are Known, so a later expansion asks nothing.
void TObjectBrowser::ShowChildren(qint64 parent, const std::vector<ObjectRef>& children, qint64 count)
{
    // Every node of that object still waiting gets them (it may be in the tree twice).
    const QList<QTreeWidgetItem*> waiting = [&] {
        QList<QTreeWidgetItem*> out;
        for (QTreeWidgetItemIterator it(m_tvObjects); *it; ++it) {
            const int state = (*it)->data(0, kStateRole).toInt();
            // Known and OnPath nodes are skipped, so an answer never adds children to a node that
            // already has them.
            if ((state == Asked || state == Unasked) && (*it)->data(0, kNumberRole).toLongLong() == parent)
                out << *it;
        }
        return out;
    }();
    for (QTreeWidgetItem* node : waiting) {
        node->setData(0, kStateRole, int(Known));
        QList<QTreeWidgetItem*> items;
        items.reserve(qsizetype(children.size()) + 1);
        for (const ObjectRef& c : children)
            items << ObjectItem(c, Unasked);
        if (count > qint64(children.size()))
            items << MoreItem(qint64(children.size()), count);
        node->addChildren(items);
        // An empty answer drops the arrow that the Unasked state forced on.
        if (items.isEmpty())
            node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    }
}

void TObjectBrowser::ShowError(const QString& message)
{
    // The red style sheet is what SetBusy checks to tell an error from a plain status.
    m_lblStatus->setStyleSheet(QStringLiteral("color: red"));
    m_lblStatus->setText(message);
}

void TObjectBrowser::SetBusy(bool busy)
{
    m_btnBrowse->setEnabled(!busy);
    m_btnRefresh->setEnabled(!busy);
    // Starting a request clears any error colour and shows "Reading…".
    if (busy) {
        m_lblStatus->setStyleSheet(QString());
        m_lblStatus->setText(QStringLiteral("Reading\u2026"));
    } else if (m_lblStatus->styleSheet().isEmpty()) {
        m_lblStatus->clear();
    }
}
