#pragma once
// Pages with a row of tabs that scrolls, buttons to scroll it and a list of
// every tab once they do not fit.
#include <QList>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class TPageControl;
class TTabFlowLayout;

class TTabSheet : public QWidget
{
    Q_OBJECT
public:
    explicit TTabSheet(QWidget* parent = nullptr);
    ~TTabSheet() override;

    int Tag = 0; // the tab kind

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    TPageControl* PageControl() const { return m_control; }
    int PageIndex() const; // -1 when on no page control
    // The page a control sits on; null when it sits on none.
    static TTabSheet* Of(QWidget* control);

private:
    friend class TPageControl;
    QString m_caption;
    TPageControl* m_control = nullptr;
};

class TPageControl : public QWidget
{
    Q_OBJECT
public:
    explicit TPageControl(QWidget* parent = nullptr);
    ~TPageControl() override;

    int PageCount() const { return int(m_pages.size()); }
    TTabSheet* Page(int i) const;
    int IndexOf(TTabSheet* page) const { return int(m_pages.indexOf(page)); }

    // A page added to a control without an active page becomes the active one.
    void AddPage(TTabSheet* page);
    void InsertPage(TTabSheet* page, int index);
    // Takes the page out without deleting it; it stays a hidden child of the control.
    void RemovePage(TTabSheet* page);
    void MovePage(TTabSheet* page, int newIndex);

    TTabSheet* ActivePage() const { return m_active; }
    void SetActivePage(TTabSheet* page);
    int ActivePageIndex() const { return IndexOf(m_active); }
    void SetActivePageIndex(int index);

    QWidget* TabBar() const { return m_bar; }
    // Every tab by caption, with a filter; choosing one makes it active and
    // counts as a click on its tab. Returns the popup, already shown.
    QWidget* ShowTabPicker();
    QAbstractButton* TabButton(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

signals:
    // The active page changed: by a click, by code, or because it was removed.
    void Change();
    // The user clicked the tab of page.
    void TabClicked(TTabSheet* page);

private:
    friend class TTabSheet;
    void detach(TTabSheet* page);
    void captionChanged(TTabSheet* page);
    void syncChecks();
    void fitBar();
    void showActiveTab();

    QList<TTabSheet*> m_pages;
    QList<QToolButton*> m_buttons; // m_buttons[i] is the tab of m_pages[i]
    QWidget* m_bar;
    TTabFlowLayout* m_flow;
    QScrollArea* m_scroll = nullptr;
    QToolButton* m_left = nullptr;
    QToolButton* m_right = nullptr;
    QToolButton* m_list = nullptr;
    QStackedWidget* m_stack;
    TTabSheet* m_active = nullptr;
};
