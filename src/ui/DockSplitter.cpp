/*
 * Lays out a splitter in which widget 0 takes whatever length the other panes leave. SetPaneSizes
 * records the wanted size of each pane, and a drag updates it through the splitterMoved handler.
 * Fit runs on every resize and gives each visible pane its wanted size. When the visible panes
 * together want more than m_maxShare of the length, each is scaled down in proportion, but never
 * below its minimum.
 */
#include "DockSplitter.h"

#include <QResizeEvent>

TDockSplitter::TDockSplitter(Qt::Orientation orientation, QWidget* parent)
    : QSplitter(orientation, parent)
{
    // A pane the user drags to a new size keeps it.
    connect(this, &QSplitter::splitterMoved, this, [this] {
        const QList<int> now = sizes();
        // Index 0 is skipped because the filling widget's size is only ever what is left over. A
        // hidden pane, or one dragged to size 0, keeps its remembered size.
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
    // The length left for the panes does not count the handles shown before visible panes.
    int total = orientation() == Qt::Horizontal ? width() : height();
    for (int i = 1; i < count(); ++i) {
        if (widget(i)->isVisibleTo(this))
            total -= handleWidth();
    }
    if (total <= 0)
        return;
    QList<int> fitted(count(), 0);
    int wanted = 0;
    for (int i = 1; i < count(); ++i) {
        // A hidden pane keeps its size for when it is shown.
        fitted[i] = m_preferred.at(i);
        if (widget(i)->isVisibleTo(this))
            wanted += m_preferred.at(i);
    }
    // Example: with 900 pixels and the default share of 1/3, cap is 300. Panes wanting 400 and 200
    // (600 in all) become 200 and 100.
    const int cap = int(total * m_maxShare);
    int panes = 0;
    for (int i = 1; i < count(); ++i) {
        if (!widget(i)->isVisibleTo(this))
            continue;
        if (wanted > cap) {
            // As the splitter itself reads it: a minimum set on the pane, else its hint.
            const bool across = orientation() == Qt::Horizontal;
            const int set = across ? widget(i)->minimumWidth() : widget(i)->minimumHeight();
            const int least = set > 0 ? set
                                      : (across ? widget(i)->minimumSizeHint().width()
                                                : widget(i)->minimumSizeHint().height());
            // The product is taken in qint64 so that preferred times cap cannot overflow int.
            fitted[i] = qMax(least, int(qint64(m_preferred.at(i)) * cap / wanted));
        }
        panes += fitted[i];
    }
    // Widget 0 gets the rest, or 0 if the pane minimums already use up the whole length.
    fitted[0] = qMax(0, total - panes);
    setSizes(fitted);
}

void TDockSplitter::resizeEvent(QResizeEvent* event)
{
    QSplitter::resizeEvent(event);
    Fit();
}
