#include "DockSplitter.h"

#include <QResizeEvent>

TDockSplitter::TDockSplitter(Qt::Orientation orientation, QWidget* parent)
    : QSplitter(orientation, parent)
{
    // A pane the user drags to a new size keeps it.
    connect(this, &QSplitter::splitterMoved, this, [this] {
        const QList<int> now = sizes();
        for (int i = 1; i < now.size() && i < m_preferred.size(); ++i) {
            if (widget(i)->isVisibleTo(this) && now.at(i) > 0)
                m_preferred[i] = now.at(i);
        }
    });
}

void TDockSplitter::SetPaneSizes(const QList<int>& sizes)
{
    m_preferred = sizes;
    setSizes(sizes);
}

void TDockSplitter::Fit()
{
    if (count() < 2 || m_preferred.size() < count())
        return;
    int total = orientation() == Qt::Horizontal ? width() : height();
    for (int i = 1; i < count(); ++i) {
        if (widget(i)->isVisibleTo(this))
            total -= handleWidth();
    }
    if (total <= 0)
        return;
    QList<int> fitted(count(), 0);
    int panes = 0;
    for (int i = 1; i < count(); ++i) {
        if (!widget(i)->isVisibleTo(this)) {
            fitted[i] = m_preferred.at(i); // remembered for when it is shown
            continue;
        }
        const int minimum = orientation() == Qt::Horizontal ? widget(i)->minimumSizeHint().width()
                                                             : widget(i)->minimumSizeHint().height();
        const int cap = qMax(minimum, int(total * m_maxShare));
        fitted[i] = qMin(m_preferred.at(i), cap);
        panes += fitted[i];
    }
    fitted[0] = qMax(0, total - panes);
    setSizes(fitted);
}

void TDockSplitter::resizeEvent(QResizeEvent* event)
{
    QSplitter::resizeEvent(event);
    Fit();
}
