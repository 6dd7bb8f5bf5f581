/*
 * Implements a tabbed page container in which each added TTabSheet gets a checkable tool button in
 * a single-row flow layout, and the sheet itself goes into a stacked widget. m_pages and m_buttons
 * are kept index-parallel, and the flow layout holds the buttons in the same order. SetActivePage
 * switches the stack, rechecks the buttons through syncChecks and emits Change. fitBar resizes the
 * row and shows the scroll arrows and the list button only when the tabs overflow. Sheets and
 * control point at each other, so each destructor clears or removes the link before the other side
 * can call into it.
 */
#include "PageControl.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QHBoxLayout>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

// Lays its widgets out left to right in one row, as wide as they need.
class TTabFlowLayout : public QLayout
{
public:
    explicit TTabFlowLayout(QWidget* parent)
        : QLayout(parent)
    {
        // Tabs touch the bar's edges, with one pixel between neighbours.
        setContentsMargins(0, 0, 0, 0);
        setSpacing(1);
    }
    ~TTabFlowLayout() override
    {
        // Deleting a QWidgetItem leaves its widget alone; the tab buttons stay children of the
        // bar.
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }

    void insertWidget(int index, QWidget* w)
    {
        // Reparents the button to the bar. The index is clamped, so a negative one inserts at the
        // front and one past the end appends.
        addChildWidget(w);
        m_items.insert(qBound(0, index, int(m_items.size())), new QWidgetItem(w));
        invalidate();
    }
    void moveItem(int from, int to)
    {
        // from and to must be valid indices; MovePage clamps them before calling.
        m_items.move(from, to);
        invalidate();
    }

    void addItem(QLayoutItem* item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    // QList::value gives null for an out-of-range index, as the layout protocol expects.
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override
    {
        if (index < 0 || index >= m_items.size())
            return nullptr;
        return m_items.takeAt(index);
    }
    // Never wants extra room in either direction, so the scroll area sees only its hinted width.
    Qt::Orientations expandingDirections() const override { return {}; }
    // One row, as wide as its tabs: the control scrolls it.
    QSize sizeHint() const override { return arrange(QRect(), false); }
    QSize minimumSize() const override { return sizeHint(); }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

private:
    // Measures and, when place is set, positions every visible item from the left. With zero
    // margins, spacing 1 and tabs 50 and 60 wide, x runs 0, 51, 112, so the width is 112,
    // including one spacing after the last tab. Empty items are skipped, so a hidden button takes
    // no room.
    QSize arrange(const QRect& rect, bool place) const
    {
        const QMargins m = contentsMargins();
        int x = rect.x() + m.left();
        const int y = rect.y() + m.top();
        int height = 0;
        for (QLayoutItem* item : m_items) {
            if (item->isEmpty())
                continue;
            const QSize hint = item->sizeHint();
            if (place)
                item->setGeometry(QRect(QPoint(x, y), hint));
            x += hint.width() + spacing();
            height = qMax(height, hint.height());
        }
        return QSize(x - rect.x() + m.right(), height + m.top() + m.bottom());
    }

    QList<QLayoutItem*> m_items;
};

namespace {

// For example, "Save & Quit" becomes "Save && Quit", which the button shows as written.
QString buttonText(const QString& caption)
{
    // A lone "&" would turn the next letter into a mnemonic and vanish.
    QString s = caption;
    s.replace(u'&', QStringLiteral("&&"));
    return s;
}

} // namespace

// ---- TTabSheet ----

TTabSheet::TTabSheet(QWidget* parent)
    : QWidget(parent)
{
}

// Detaching removes this sheet's tab and, if it was active, activates a neighbour.
TTabSheet::~TTabSheet()
{
    if (m_control)
        m_control->detach(this);
}

void TTabSheet::SetCaption(const QString& caption)
{
    m_caption = caption;
    if (m_control)
        m_control->captionChanged(this);
}

TTabSheet* TTabSheet::Of(QWidget* control)
{
    // Starts at the control's parent and returns the nearest TTabSheet ancestor; a null control
    // yields null.
    for (QWidget* p = control ? control->parentWidget() : nullptr; p; p = p->parentWidget()) {
        if (auto* sheet = qobject_cast<TTabSheet*>(p))
            return sheet;
    }
    return nullptr;
}

int TTabSheet::PageIndex() const
{
    // IndexOf takes a non-const pointer, hence the cast.
    return m_control ? m_control->IndexOf(const_cast<TTabSheet*>(this)) : -1;
}

// ---- TPageControl ----

TPageControl::TPageControl(QWidget* parent)
    : QWidget(parent)
    , m_bar(new QWidget)
    , m_stack(new QStackedWidget(this))
{
    m_bar->setObjectName(QStringLiteral("tabBar"));
    m_flow = new TTabFlowLayout(m_bar);
    m_stack->setObjectName(QStringLiteral("pageStack"));

    // One row of tabs that scrolls, with buttons to scroll it and a list of
    // every tab: three hundred tabs must not squeeze the pages below.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("tabScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar keeps its own size, so it can be wider than the viewport and be scrolled; fitBar
    // sizes it.
    m_scroll->setWidgetResizable(false);
    m_scroll->setWidget(m_bar);
    // Each arrow scrolls by step pixels per click and repeats while held; the scroll bar clamps
    // the value to its range. NoFocus keeps keyboard focus on the page.
    auto makeArrow = [this](Qt::ArrowType arrow, const char* name, int step) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setArrowType(arrow);
        b->setAutoRaise(true);
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, [this, step] {
            QScrollBar* bar = m_scroll->horizontalScrollBar();
            bar->setValue(bar->value() + step);
        });
        return b;
    };
    m_left = makeArrow(Qt::LeftArrow, "tabsLeft", -120);
    m_right = makeArrow(Qt::RightArrow, "tabsRight", 120);
    m_list = new QToolButton(this);
    m_list->setObjectName(QStringLiteral("tabList"));
    m_list->setText(QStringLiteral("\u2261"));
    m_list->setToolTip(QStringLiteral("Every tab"));
    m_list->setAutoRaise(true);
    m_list->setFocusPolicy(Qt::NoFocus);
    connect(m_list, &QToolButton::clicked, this, [this] { ShowTabPicker(); });

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_scroll, 1);
    row->addWidget(m_left);
    row->addWidget(m_right);
    row->addWidget(m_list);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(row);
    layout->addWidget(m_stack, 1);
    // With no pages yet, this hides the arrows and the list button.
    fitBar();
}

// A popup of every tab by caption with a filter: three hundred tabs do not
// fit a menu, and part of a name typed finds one faster than scrolling does.
class TTabPicker : public QFrame
{
public:
    TTabPicker(TPageControl* control, const QList<TTabSheet*>& pages, TTabSheet* active)
        : QFrame(control, Qt::Popup)
        , m_control(control)
        , m_active(active)
    {
        setObjectName(QStringLiteral("tabPicker"));
        setAttribute(Qt::WA_DeleteOnClose);
        setFrameShape(QFrame::StyledPanel);
        // The pages are held as QPointers, so a sheet deleted while the popup is open turns null
        // and is skipped.
        for (TTabSheet* page : pages)
            m_pages << page;
        m_filter = new QLineEdit(this);
        m_filter->setObjectName(QStringLiteral("tabFilter"));
        m_filter->setPlaceholderText(QStringLiteral("Part of a tab's caption"));
        m_filter->installEventFilter(this);
        m_list = new QListWidget(this);
        m_list->setObjectName(QStringLiteral("tabPickerList"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->setSpacing(2);
        layout->addWidget(m_filter);
        layout->addWidget(m_list);
        connect(m_filter, &QLineEdit::textChanged, this, [this] { Fill(); });
        connect(m_list, &QListWidget::itemActivated, this, [this] { Choose(); });
        connect(m_list, &QListWidget::itemClicked, this, [this] { Choose(); });
        Fill();
        m_filter->setFocus();
    }

private:
    // Rebuilds the list on every filter change. The active page's row is selected when it is
    // shown, otherwise the first row.
    void Fill()
    {
        m_list->clear();
        m_shown.clear();
        const QString wanted = m_filter->text();
        for (const QPointer<TTabSheet>& page : std::as_const(m_pages)) {
            // The match is case-insensitive and may fall anywhere in the caption.
            if (!page || !page->Caption().contains(wanted, Qt::CaseInsensitive))
                continue;
            m_list->addItem(page->Caption());
            m_shown << page;
            if (page == m_active)
                m_list->setCurrentRow(m_list->count() - 1);
        }
        if (m_list->currentRow() < 0 && m_list->count() > 0)
            m_list->setCurrentRow(0);
    }
    void Choose()
    {
        const int row = m_list->currentRow();
        // The page is taken before close(), which schedules this popup's deletion.
        QPointer<TTabSheet> page = row >= 0 && row < m_shown.size() ? m_shown.at(row) : nullptr;
        close();
        // The page may have been removed, moved to another control or deleted while the popup was
        // open.
        if (page && page->PageControl() == m_control) {
            m_control->SetActivePage(page);
            emit m_control->TabClicked(page);
        }
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The keys that move in the list work from the filter, where the typing is.
        if (watched == m_filter && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            switch (key->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                // Moves the list's selection while focus stays in the filter; returning true keeps
                // the line edit from handling the key too.
                QApplication::sendEvent(m_list, event);
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                Choose();
                return true;
            default:
                break;
            }
        }
        return QFrame::eventFilter(watched, event);
    }

    TPageControl* m_control;
    QPointer<TTabSheet> m_active;
    QList<QPointer<TTabSheet>> m_pages;
    QList<QPointer<TTabSheet>> m_shown; // m_shown[i] is the page of row i
    QLineEdit* m_filter;
    QListWidget* m_list;
};

QWidget* TPageControl::ShowTabPicker()
{
    auto* picker = new TTabPicker(this, m_pages, m_active);
    const QFontMetrics fm(picker->font());
    // At least 260 px or 40 'x' widths wide. The height follows the control minus 20 but stays
    // within 200 to 480, so a 300 px control gives 280.
    picker->resize(qMax(260, fm.horizontalAdvance(QLatin1Char('x')) * 40), qMin(480, qMax(200, height() - 20)));
    // Under the list button when it shows, else at the top right of the pages.
    const QPoint corner = m_list->isVisible() ? m_list->mapToGlobal(QPoint(m_list->width(), m_list->height()))
                                              : mapToGlobal(QPoint(width(), m_scroll->height()));
    // Right-aligned to the corner, but never pushed past the screen's left edge.
    picker->move(qMax(0, corner.x() - picker->width()), corner.y());
    picker->show();
    return picker;
}

void TPageControl::fitBar()
{
    // Shrinks or grows the bar to its layout's size hint, the full width of all tabs.
    m_bar->adjustSize();
    // The scroll area is exactly as tall as the tabs, and at least 1 px when there are none.
    m_scroll->setFixedHeight(qMax(m_bar->height(), 1));
    // Overflow controls appear only when the tabs are wider than the visible strip.
    const bool scrolls = m_bar->width() > m_scroll->viewport()->width();
    m_left->setVisible(scrolls);
    m_right->setVisible(scrolls);
    m_list->setVisible(scrolls);
}

void TPageControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitBar();
    // A new width can change whether the tabs overflow and can hide the active tab.
    showActiveTab();
}

void TPageControl::showActiveTab()
{
    const int index = IndexOf(m_active);
    if (index >= 0)
        m_scroll->ensureWidgetVisible(m_buttons[index], 0, 0);
}

TPageControl::~TPageControl()
{
    // The pages die with the stack below; they must not call back into a control being destroyed.
    for (TTabSheet* page : std::as_const(m_pages))
        page->m_control = nullptr;
    // With the list empty, no later call finds a page to touch.
    m_pages.clear();
    m_active = nullptr;
}

TTabSheet* TPageControl::Page(int i) const
{
    // Out-of-range indices give null, which SetActivePageIndex then ignores.
    return m_pages.value(i, nullptr);
}

QAbstractButton* TPageControl::TabButton(int index) const
{
    return m_buttons.value(index, nullptr);
}

void TPageControl::AddPage(TTabSheet* page)
{
    InsertPage(page, PageCount());
}

void TPageControl::InsertPage(TTabSheet* page, int index)
{
    if (!page)
        return;
    // A page already here is only reordered, and another control gives the page up first, so a
    // page never sits on two controls.
    if (page->m_control == this) {
        MovePage(page, index);
        return;
    }
    if (page->m_control)
        page->m_control->RemovePage(page);

    // Clamped, so any index inserts somewhere valid, and m_pages, m_buttons and the flow layout
    // get the same position.
    index = qBound(0, index, PageCount());
    auto* button = new QToolButton(m_bar);
    button->setObjectName(QStringLiteral("tab"));
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setText(buttonText(page->m_caption));
    connect(button, &QToolButton::clicked, this, [this, page] {
        SetActivePage(page);
        emit TabClicked(page);
    });

    m_pages.insert(index, page);
    m_buttons.insert(index, button);
    m_flow->insertWidget(index, button);
    page->m_control = this;
    // The stack's own order is unused; only its current widget matters.
    m_stack->addWidget(page);
    button->show();
    fitBar();

    // The first page added becomes active, which emits Change. Otherwise the new button just gets
    // its unchecked state.
    if (!m_active)
        SetActivePage(page);
    else
        syncChecks();
}

void TPageControl::RemovePage(TTabSheet* page)
{
    if (page && page->m_control == this)
        detach(page);
}

void TPageControl::detach(TTabSheet* page)
{
    const int index = IndexOf(page);
    if (index < 0)
        return;
    m_pages.removeAt(index);
    QToolButton* button = m_buttons.takeAt(index);
    // Taking the button out of the layout and hiding it keeps it from being placed or measured
    // before deleteLater runs.
    m_flow->removeWidget(button);
    button->hide();
    // The removal may come from this button's own click.
    button->deleteLater();
    page->m_control = nullptr;
    // The page is not deleted here.
    m_stack->removeWidget(page);
    fitBar();

    if (page != m_active) {
        syncChecks();
        return;
    }
    // The page that moved into the removed one's place, else the new last page.
    TTabSheet* next = m_pages.isEmpty() ? nullptr : m_pages.value(qMin(index, PageCount() - 1));
    m_active = next;
    if (next)
        m_stack->setCurrentWidget(next);
    syncChecks();
    emit Change();
}

void TPageControl::MovePage(TTabSheet* page, int newIndex)
{
    const int index = IndexOf(page);
    if (index < 0)
        return;
    // Clamped to the last valid index, so a too-large target moves the page to the end.
    newIndex = qBound(0, newIndex, PageCount() - 1);
    if (newIndex == index)
        return;
    m_pages.move(index, newIndex);
    m_buttons.move(index, newIndex);
    // No syncChecks is needed, since each check state moves with its button.
    m_flow->moveItem(index, newIndex);
    fitBar();
    showActiveTab();
}

void TPageControl::SetActivePage(TTabSheet* page)
{
    if (!page || page->m_control != this)
        return;
    if (page == m_active) {
        syncChecks(); // a click on the active tab unchecked it
        return;
    }
    m_active = page;
    m_stack->setCurrentWidget(page);
    syncChecks();
    // Scrolls the bar so that the newly active tab is visible.
    showActiveTab();
    emit Change();
}

void TPageControl::SetActivePageIndex(int index)
{
    SetActivePage(Page(index));
}

void TPageControl::captionChanged(TTabSheet* page)
{
    const int index = IndexOf(page);
    if (index >= 0) {
        // A new caption can change the button's width, so the bar is refitted.
        m_buttons[index]->setText(buttonText(page->m_caption));
        fitBar();
    }
}

// Leaves exactly one button checked, the active page's, or none when nothing is active.
void TPageControl::syncChecks()
{
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setChecked(m_pages[i] == m_active);
}
