#pragma once
// The Objects page: an object's ancestry and children as a tree, its
// properties and verbs (inherited ones too) as lists. It only shows and asks:
// every request leaves as a signal, and the answers come back through the
// Show... methods, so the page holds no connection of its own.
#include <QWidget>

#include <vector>

#include "ObjectBrowse.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TObjectBrowser : public QWidget {
    Q_OBJECT
public:
    // Characters of a value shown in its list cell.
    static constexpr int kPreviewChars = 200;

    explicit TObjectBrowser(QWidget* parent = nullptr);

    // What is shown (empty before the first description).
    const ObjectBrowse::ObjectDescription& Description() const { return m_desc; }

    // "g*et t*ake" -> "get": the first name without its star, which the server matches.
    static QString VerbNameOf(const QString& names);

public slots:
    void ShowDescription(const ObjectBrowse::ObjectDescription& d);
    // The children of parent, answering ChildrenRequested; count is how many
    // there are in all when not every one is listed.
    void ShowChildren(qint64 parent, const std::vector<ObjectBrowse::ObjectRef>& children, qint64 count = -1);
    void ShowError(const QString& message);
    void SetBusy(bool busy);

signals:
    void BrowseRequested(const QString& objText);
    void ChildrenRequested(qint64 obj);
    // obj: the object that defines the verb, as "#N".
    void VerbOpenRequested(const QString& obj, const QString& verb);
    // obj: the object browsed (the value is read there, inherited or not).
    void PropertyOpenRequested(qint64 obj, const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Browse();
    void Refresh();
    void BrowseItem(QTreeWidgetItem* item);
    void Expanded(QTreeWidgetItem* item);
    void FillProperties();
    void FillVerbs();

    ObjectBrowse::ObjectDescription m_desc;
    QLineEdit* m_edObject;
    QPushButton* m_btnBrowse;
    QPushButton* m_btnRefresh;
    QLabel* m_lblSummary;
    QLabel* m_lblStatus;
    QTreeWidget* m_tvObjects;
    QTreeWidget* m_lvProperties;
    QTreeWidget* m_lvVerbs;
};
