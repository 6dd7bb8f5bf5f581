#pragma once
// A splitter whose first widget fills the space and whose other widgets are
// docked panes. A pane keeps the size it was given or dragged to, but never
// takes more than its share of the splitter: in a small window the panes give
// way and the first widget stays usable.
#include <QList>
#include <QSplitter>

class TDockSplitter : public QSplitter {
    Q_OBJECT
public:
    TDockSplitter(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Sizes the panes should have (index 0, the filling widget, is ignored)
    // and the largest share of the splitter each pane may take.
    void SetPaneSizes(const QList<int>& sizes);
    void SetMaxShare(double share) { m_maxShare = share; }

    // Lays the widgets out by the rule above; call after showing or hiding a pane.
    void Fit();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<int> m_preferred;
    double m_maxShare = 1.0 / 3;
};
