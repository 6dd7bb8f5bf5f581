// The verb workflow in the window: the verb list and its rows, and the user's
// actions that start a listing, a fetch or a new verb. The conversations
// themselves (what is sent, who reads the reply) are the router's.
#include "tarnwickmain.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QHash>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTreeWidgetItem>

#include "Application.h"
#include "DialogSeam.h"
#include "FetchReply.h"
#include "ListView.h"
#include "PageControl.h"
#include "ProgrammingFlow.h"
#include "SafeForm.h"
#include "SynEdit.h"
#include "TerminalPane.h"
#include "VerbList.h"
#include "VerbNames.h"
#include "VerbReference.h"
#include "VerbHistory.h"
#include "VerbRowOrder.h"
#include "Workspace.h"

namespace {

const QString kNoHelp = QStringLiteral("No Help");

// The Detail of a row: the doc string of an open tab of the verb, found by
// any of the row's names as a tab's header writes it (with its stars, or
// without them as LambdaCore's dump writes it).
QString DetailOf(const QHash<QString, QString>& details, const QString& obj, const QString& names)
{
    for (const QString& name : VerbNames::Split(names)) {
        for (const QString& key : {name, VerbNames::Unstarred(name)}) {
            const auto it = details.constFind(TWorkspace::DetailKey(obj, key));
            if (it != details.constEnd())
                return *it;
        }
    }
    return kNoHelp;
}

} // namespace

// ---------------------------------------------------------------- verb references

bool TfrmTarnwickMain::ParseVerbText(const QString& value, QString& obj, QString& verb) const
{
    return ::ParseVerbText(value, obj, verb);
}

// ---------------------------------------------------------------- verb list

void TfrmTarnwickMain::GetVerbs(QObject*)
{
    QString value = dumpobject;
    if (!DialogSeam::InputQuery(this, QStringLiteral("Verbs"), QStringLiteral("Load Verb list for object:"), value))
        return;
    dumpobject = value;
    router->GetVerbs(dumpobject);
}

void TfrmTarnwickMain::VerbListChanged()
{
    UpdateVerbs();
}

void TfrmTarnwickMain::UpdateVerbs()
{
    SessionChanged();
    // The open code tabs are looked up once per rebuild, not once per row.
    const QHash<QString, QString> details = workspace->Details();

    QString selectedObj, selectedVerb;
    const QList<QTreeWidgetItem*> selected = verbList->selectedItems();
    if (!selected.isEmpty()) {
        selectedObj = selected.first()->text(0);
        selectedVerb = selected.first()->text(2);
    }
    const int scrolled = verbList->verticalScrollBar()->value();

    verbList->setUpdatesEnabled(false);
    const auto endUpdate = qScopeGuard([this] { verbList->setUpdatesEnabled(true); });
    verbList->clear();
    QList<QTreeWidgetItem*> rows;
    const VerbList& verblist = router->Verbs();
    const NameList& namelist = router->Names();
    rows.reserve(verblist.size());
    QTreeWidgetItem* reselect = nullptr;
    for (const QString& entry : verblist) {
        const QString obj = VerbList::ObjectOf(entry);
        const QString verb = VerbList::VerbOf(entry);
        auto* row = new TListItem(QStringList{obj, namelist.Value(obj), verb, DetailOf(details, obj, verb)});
        rows.append(row);
        if (!reselect && !selectedVerb.isEmpty() && obj.compare(selectedObj, Qt::CaseInsensitive) == 0
            && verb.compare(selectedVerb, Qt::CaseInsensitive) == 0)
            reselect = row;
    }
    verbList->addTopLevelItems(rows);
    // A column the user sorted by stays the order across rebuilds.
    if (sorted)
        verbList->sortItems(sortby, Qt::AscendingOrder);
    FitListContents(verbList);

    // The list stays where the user left it.
    verbList->doItemsLayout();
    verbList->verticalScrollBar()->setValue(scrolled);
    if (reselect) {
        verbList->setCurrentItem(reselect);
        verbList->scrollToItem(reselect);
    }
}

void TfrmTarnwickMain::FitListContents(QTreeWidget* alistview)
{
    if (!alistview)
        return;
    const int columns = alistview->columnCount();
    const int rows = alistview->topLevelItemCount();
    if (columns < 1 || rows < 1)
        return;
    const bool updates = alistview->updatesEnabled();
    alistview->setUpdatesEnabled(false);
    const auto endUpdate = qScopeGuard([&] { alistview->setUpdatesEnabled(updates); });

    const QFontMetrics fm(alistview->font());
    // Most cells repeat (objects, their names, "No Help"): each text is measured once.
    QHash<QString, int> measured;
    auto widthOf = [&](const QString& text) {
        const auto it = measured.constFind(text);
        if (it != measured.constEnd())
            return *it;
        const int w = fm.horizontalAdvance(text);
        measured.insert(text, w);
        return w;
    };
    QList<int> widths(columns, 0);
    if (!alistview->isHeaderHidden()) {
        for (int j = 0; j < columns; ++j)
            widths[j] = widthOf(alistview->headerItem()->text(j));
    }
    for (int i = 0; i < rows; ++i) {
        const QTreeWidgetItem* item = alistview->topLevelItem(i);
        const int last = qMin(columns - 1, item->columnCount() - 1);
        for (int j = 0; j <= last; ++j)
            widths[j] = qMax(widths[j], widthOf(item->text(j)));
    }
    const int margin = fm.horizontalAdvance(QStringLiteral("    "));
    for (int j = 0; j < columns; ++j)
        alistview->setColumnWidth(j, widths[j] + margin);
}

QString TfrmTarnwickMain::FindVerbHelp(const QString& obj, const QString& verb) const
{
    return TWorkspace::DocStringOf(FindVerbEditor(obj, verb));
}

TSynEdit* TfrmTarnwickMain::FindVerbEditor(const QString& obj, const QString& verb) const
{
    return workspace->FindVerbEditor(obj, verb);
}

void TfrmTarnwickMain::SortVerbsBy(QObject*, int column)
{
    // Always ascending, also for a second click on the same column.
    sortby = column;
    sorted = true;
    verbList->sortItems(column, Qt::AscendingOrder);
    verbList->header()->setSortIndicatorShown(true);
    verbList->header()->setSortIndicator(column, Qt::AscendingOrder);
}

int TfrmTarnwickMain::CompareVerbItems(QTreeWidgetItem* Item1, QTreeWidgetItem* Item2, int Data)
{
    const auto row = [](const QTreeWidgetItem* item) {
        return VerbRow{item->text(0), item->text(1), item->text(2), item->text(3)};
    };
    return ::CompareVerbRows(row(Item1), row(Item2), Data);
}

// ---------------------------------------------------------------- names and fetch

void TfrmTarnwickMain::CheckName(const QString& obj)
{
    router->CheckName(obj);
}

void TfrmTarnwickMain::FetchVerb(const QString& obj, const QString& verb)
{
    router->Fetch(obj, verb, 0);
}

void TfrmTarnwickMain::FindVerb(const QString& obj, const QString& verb, int lno)
{
    router->FindVerb(obj, verb, lno);
}

void TfrmTarnwickMain::OpenSelectedVerb(QObject*)
{
    const QList<QTreeWidgetItem*> selected = verbList->selectedItems();
    if (selected.isEmpty())
        return;
    // The row's names go to the fetch whole: it finds the verb that has exactly those.
    const QString obj = selected.first()->text(0);
    const QString verb = selected.first()->text(2);
    // Rows hold text the server sent: only an object number goes into a fetch.
    if (!SafeForm::SafeToSend(obj, verb)) {
        AddDebug(QStringLiteral("Not fetched: \"%1\" is not an object number").arg(obj));
        return;
    }
    FindVerb(obj, verb, 0);
}

void TfrmTarnwickMain::ShowFetchedVerb(const FetchReply& reply, int lno, ShowHow how)
{
    flow->ShowFetchedVerb(reply, lno, how);
}

// ---------------------------------------------------------------- new verb

void TfrmTarnwickMain::NewVerb(QObject*)
{
    QString answer;
    if (!DialogSeam::InputQuery(this, QStringLiteral("Verb"), QStringLiteral("New verb definition"), answer,
                                QStringLiteral("#12:name this none this")))
        return;
    QString obj, verb;
    if (!ParseVerbText(answer, obj, verb) || !obj.startsWith(QLatin1Char('#'))) {
        DialogSeam::MessageDlg(this,
                               QStringLiteral("Invalid form. #(objectid):verb dopj prep iobj\r\n"
                                              "ie: #151:widget this any any"),
                               DialogRequest::mtWarning, DialogRequest::mbCancel);
        return;
    }
    router->NewVerb(answer, obj, verb);
}
