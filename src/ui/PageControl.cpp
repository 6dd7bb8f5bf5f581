#include "PageControl.h"

#include <QLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

// Lays its widgets out left to right and starts a new row where the next one
// would not fit; its height follows from the width it is given.
class TTabFlowLayout : public QLayout
{
public:
    explicit TTabFlowLayout(QWidget* parent)
        : QLayout(parent)
    {
        setContentsMargins(0, 0, 0, 0);
        setSpacing(1);
    }
    ~TTabFlowLayout() override
    {
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }

    void insertWidget(int index, QWidget* w)
    {
        addChildWidget(w);
        m_items.insert(qBound(0, index, int(m_items.size())), new QWidgetItem(w));
        invalidate();
    }
    void moveItem(int from, int to)
    {
        m_items.move(from, to);
        invalidate();
    }

    void addItem(QLayoutItem* item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override
    {
        if (index < 0 || index >= m_items.size())
            return nullptr;
        return m_items.takeAt(index);
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override
    {
        QSize size;
        for (QLayoutItem* item : m_items)
            size = size.expandedTo(item->minimumSize());
        const QMargins m = contentsMargins();
        return size + QSize(m.left() + m.right(), m.top() + m.bottom());
    }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

private:
    int arrange(const QRect& rect, bool place) const
    {
        const QRect area = rect.marginsRemoved(contentsMargins());
        int x = area.x();
        int y = area.y();
        int rowHeight = 0;
        for (QLayoutItem* item : m_items) {
            if (item->isEmpty())
                continue;
            const QSize hint = item->sizeHint();
            if (x > area.x() && x + hint.width() > area.right() + 1) {
                x = area.x();
                y += rowHeight + spacing();
                rowHeight = 0;
            }
            if (place)
                item->setGeometry(QRect(QPoint(x, y), hint));
            x += hint.width() + spacing();
            rowHeight = qMax(rowHeight, hint.height());
        }
        const QMargins m = contentsMargins();
        return y + rowHeight - rect.y() + m.bottom();
    }

    QList<QLayoutItem*> m_items;
};

namespace {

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
    for (QWidget* p = control ? control->parentWidget() : nullptr; p; p = p->parentWidget()) {
        if (auto* sheet = qobject_cast<TTabSheet*>(p))
            return sheet;
    }
    return nullptr;
}

int TTabSheet::PageIndex() const
{
    return m_control ? m_control->IndexOf(const_cast<TTabSheet*>(this)) : -1;
}

// ---- TPageControl ----

TPageControl::TPageControl(QWidget* parent)
    : QWidget(parent)
    , m_bar(new QWidget(this))
    , m_stack(new QStackedWidget(this))
{
    m_bar->setObjectName(QStringLiteral("tabBar"));
    m_flow = new TTabFlowLayout(m_bar);
    m_stack->setObjectName(QStringLiteral("pageStack"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    layout->addWidget(m_stack, 1);
}

TPageControl::~TPageControl()
{
    // The pages die with the stack below; they must not call back into a control being destroyed.
    for (TTabSheet* page : std::as_const(m_pages))
        page->m_control = nullptr;
    m_pages.clear();
    m_active = nullptr;
}

TTabSheet* TPageControl::Page(int i) const
{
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
    if (page->m_control == this) {
        MovePage(page, index);
        return;
    }
    if (page->m_control)
        page->m_control->RemovePage(page);

    index = qBound(0, index, PageCount());
    auto* button = new QToolButton(m_bar);
    button->setObjectName(QStringLiteral("tab"));
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setText(buttonText(page->m_caption));
    connect(button, &QToolButton::clicked, this, [this, page] { SetActivePage(page); });

    m_pages.insert(index, page);
    m_buttons.insert(index, button);
    m_flow->insertWidget(index, button);
    page->m_control = this;
    m_stack->addWidget(page);
    button->show();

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
    m_flow->removeWidget(button);
    button->hide();
    // The removal may come from this button's own click.
    button->deleteLater();
    page->m_control = nullptr;
    m_stack->removeWidget(page);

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
    newIndex = qBound(0, newIndex, PageCount() - 1);
    if (newIndex == index)
        return;
    m_pages.move(index, newIndex);
    m_buttons.move(index, newIndex);
    m_flow->moveItem(index, newIndex);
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
    emit Change();
}

void TPageControl::SetActivePageIndex(int index)
{
    SetActivePage(Page(index));
}

void TPageControl::captionChanged(TTabSheet* page)
{
    const int index = IndexOf(page);
    if (index >= 0)
        m_buttons[index]->setText(buttonText(page->m_caption));
}

void TPageControl::syncChecks()
{
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setChecked(m_pages[i] == m_active);
}
