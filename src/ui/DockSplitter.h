#pragma once
// A splitter whose first widget fills the space and whose other widgets are
// docked panes. A pane keeps the size it was given or dragged to, but the
// panes together never take more than their share of the splitter (less
// their minimum sizes): in a small window they give way, each in proportion,
// and the first widget stays usable.
#include <QList>
#include <QSplitter>

class TDockSplitter : public QSplitter {
    Q_OBJECT
public:
    TDockSplitter(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Sizes the panes should have (index 0, the filling widget, is ignored)
    // and the largest share of the splitter the panes may take together.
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
