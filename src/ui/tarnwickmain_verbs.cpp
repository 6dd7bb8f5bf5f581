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

bool TfrmTarnwickMain::parseVerb(const QString& value, QString& obj, QString& verb) const
{
    return ::parseVerb(value, obj, verb);
}

// ---------------------------------------------------------------- verb list

void TfrmTarnwickMain::btnVerbsClick(QObject*)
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
    const QList<QTreeWidgetItem*> selected = lvVerbs->selectedItems();
    if (!selected.isEmpty()) {
        selectedObj = selected.first()->text(0);
        selectedVerb = selected.first()->text(2);
    }
    const int scrolled = lvVerbs->verticalScrollBar()->value();

    lvVerbs->setUpdatesEnabled(false);
    const auto endUpdate = qScopeGuard([this] { lvVerbs->setUpdatesEnabled(true); });
    lvVerbs->clear();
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
    lvVerbs->addTopLevelItems(rows);
    // A column the user sorted by stays the order across rebuilds.
    if (sorted)
        lvVerbs->sortItems(sortby, Qt::AscendingOrder);
    FitListContents(lvVerbs);

    // The list stays where the user left it.
    lvVerbs->doItemsLayout();
    lvVerbs->verticalScrollBar()->setValue(scrolled);
    if (reselect) {
        lvVerbs->setCurrentItem(reselect);
        lvVerbs->scrollToItem(reselect);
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

void TfrmTarnwickMain::lvVerbsColumnClick(QObject*, int column)
{
    // Always ascending, also for a second click on the same column.
    sortby = column;
    sorted = true;
    lvVerbs->sortItems(column, Qt::AscendingOrder);
    lvVerbs->header()->setSortIndicatorShown(true);
    lvVerbs->header()->setSortIndicator(column, Qt::AscendingOrder);
}

int TfrmTarnwickMain::lvVerbsCompare(QTreeWidgetItem* Item1, QTreeWidgetItem* Item2, int Data)
{
    const auto row = [](const QTreeWidgetItem* item) {
        return VerbRow{item->text(0), item->text(1), item->text(2), item->text(3)};
    };
    return CompareVerbRows(row(Item1), row(Item2), Data);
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

void TfrmTarnwickMain::lvVerbsDblClick(QObject*)
{
    const QList<QTreeWidgetItem*> selected = lvVerbs->selectedItems();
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
    if (reply.SafeToSend())
        RecordHistory(HistoryKind::Fetched, {{reply.object, reply.verb, reply.lines.mid(1, reply.lines.size() - 2)}});
    if (TSynEdit* ed = workspace->EditorOfVerb(reply.object, reply.verb)) {
        TTabSheet* page = TTabSheet::Of(ed);
        const bool agreed = replaceAgreed.remove(workspace->IdOf(ed));
        // A fetch by another of the verb's names (Ctrl+N #99:de for de*lta)
        // reaches a tab with unsaved work: only Refresh replaces it unasked.
        if (TWorkspace::IsModified(page) && !agreed
            && ed->Text() != reply.lines.join(QLatin1Char('\n'))) {
            QPointer<TfrmTarnwickMain> self(this);
            QPointer<TTabSheet> held(page);
            // Asked once the handler that read the reply has returned.
            QTimer::singleShot(0, this, [self, held, reply, lno, how] {
                TApplication::Guard([&] {
                    if (!self || !held)
                        return;
                    TSynEdit* tabEd = TWorkspace::EditorOf(held);
                    const QString question = QStringLiteral("The server sent %1, and its tab has changes the server "
                                                            "does not have. Replace them with the server's code?\n\n"
                                                            "Cancel keeps the tab as it is; the server's code is in "
                                                            "the history. (After replacing, Ctrl+Z brings them back.)")
                                                 .arg(reply.Caption());
                    if (DialogSeam::MessageDlg(self, question, DialogRequest::mtConfirmation, DialogRequest::mbOKCancel)
                        != DialogReply::mrOk) {
                        self->Memo1->AppendNotice(QStringLiteral("%1 kept its changes; the server's code is in the history")
                                                      .arg(held->Caption()));
                        return;
                    }
                    self->ReplaceWithFetched(tabEd, reply, lno, how);
                });
            });
            return;
        }
        ReplaceWithFetched(ed, reply, lno, how);
        return;
    }
    TTabSheet* page = AddTab(reply.Caption(), reply.TabText(), 1);
    if (lno == ConversationRouter::kNewVerbLine) {
        OpenForTyping(TWorkspace::EditorOf(page));
        return;
    }
    workspace->ShowLine(TWorkspace::EditorOf(page), lno, how);
}

void TfrmTarnwickMain::ReplaceWithFetched(TSynEdit* ed, const FetchReply& reply, int lno, ShowHow how)
{
    TWorkspace::ClearServerCode(TTabSheet::Of(ed)); // in step with the server again
    // The server's code replaces the tab's text as one edit, so Undo brings
    // back what was there.
    const QString text = reply.lines.join(QLatin1Char('\n'));
    ed->SetBase(text);
    ed->SetTextUndoable(text);
    SetChanged(ed, !ed->EqualsBase());
    workspace->ShowLine(ed, lno, how);
}

// ---------------------------------------------------------------- new verb

void TfrmTarnwickMain::actNewVerbExecute(QObject*)
{
    QString answer;
    if (!DialogSeam::InputQuery(this, QStringLiteral("Verb"), QStringLiteral("New verb definition"), answer,
                                QStringLiteral("#12:name this none this")))
        return;
    QString obj, verb;
    if (!parseVerb(answer, obj, verb) || !obj.startsWith(QLatin1Char('#'))) {
        DialogSeam::MessageDlg(this,
                               QStringLiteral("Invalid form. #(objectid):verb dopj prep iobj\r\n"
                                              "ie: #151:widget this any any"),
                               DialogRequest::mtWarning, DialogRequest::mbCancel);
        return;
    }
    router->NewVerb(answer, obj, verb);
}
