// The verb workflow: verb references, the verb list, object names, verb fetch, new verb.
//
// Every conversation here reads the server's lines through the examiner slot.
// Two things are kept beside the slot so that replies land where they belong:
// the fetch collector (each fetch's reply up to its own marker line) and the
// name queries (each name reply stored under the object its query asked for;
// the server answers the queries in the order they left the send queue).
#include "tarnwickmain.h"

#include <QFontMetrics>
#include <QHash>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTreeWidgetItem>

#include "DialogSeam.h"
#include "FetchReply.h"
#include "ListView.h"
#include "PageControl.h"
#include "SafeForm.h"
#include "SynEdit.h"
#include "VerbReference.h"
#include "VerbRowOrder.h"
#include "VerbsReply.h"
#include "krylib.h"

namespace {

const QString kMarkerCommand = QStringLiteral(";player:tell(\"***finished***\")");
const QString kNoHelp = QStringLiteral("No Help");
const QString kVerbNotFound = QStringLiteral("Verb not found.");
const QString kEndOfTraceback = QStringLiteral("(End of traceback)");

QString CutAtStar(const QString& verb)
{
    return krylib::GetSepField(verb, 1, QStringLiteral("*"));
}

// The Detail text of a code tab: its line 1 when that begins with a double
// quote (the doc string statement), without the quote and the closing `";`.
QString DocStringOf(const TSynEdit* ed)
{
    if (!ed || ed->LineCount() < 2)
        return kNoHelp;
    const QString line = ed->Line(1);
    if (!line.startsWith(QLatin1Char('"')))
        return kNoHelp;
    return line.size() >= 3 ? line.mid(1, line.size() - 3) : QString();
}

// Object and verb compared without regard to letter case.
QString LookupKey(const QString& obj, const QString& verb)
{
    return obj.toCaseFolded() + QChar(0) + verb.toCaseFolded();
}

TSynEdit* CodeEditorOf(TTabSheet* page)
{
    if (!page || page->Tag <= 0)
        return nullptr;
    return qobject_cast<TSynEdit*>(TfrmTarnwickMain::FindByType(page, QStringLiteral("TSynEdit")));
}

// The object of a queued name query (";" + object + ".name", as CheckName queues it).
bool NameQueryObject(const TQueueEntry& entry, QString& obj)
{
    const QString& t = entry.text;
    if (entry.isPrivate || !t.startsWith(QLatin1Char(';')) || !t.endsWith(QLatin1String(".name")))
        return false;
    obj = t.mid(1, t.size() - 1 - 5);
    return SafeForm::IsObjectNumber(obj);
}

// The name replies still to come are those of the queries still waiting in the
// send queue, in its order. The replies to queries that have already left went,
// or go, to whichever examiner held the slot meanwhile; their objects stay
// without a name and are asked for again at their next CheckName.
void ExpectQueuedNameReplies(TfrmTarnwickMain& w)
{
    w.namequeries.Clear();
    w.namereplytraceback = false;
    QString obj;
    for (const TQueueEntry& e : std::as_const(w.msgqueue)) {
        if (NameQueryObject(e, obj))
            w.namequeries.Asked(obj);
    }
}

int QueuedNameQueries(const TfrmTarnwickMain& w)
{
    int n = 0;
    QString obj;
    for (const TQueueEntry& e : w.msgqueue)
        n += NameQueryObject(e, obj) ? 1 : 0;
    return n;
}

// A traceback's first line, as the server starts an eval error.
bool IsTracebackStart(const QString& line)
{
    return line.startsWith(QLatin1Char('#')) && line.contains(QLatin1String(", line"));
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
    msgqueue.append({QStringLiteral("@verbs ") + dumpobject});
    OnExamineLine = &TfrmTarnwickMain::DoCheckVerbs;
}

void TfrmTarnwickMain::DoCheckVerbs(QObject*, const QString& line)
{
    OnExamineLine = &TfrmTarnwickMain::DoCheckTest;
    const VerbsReply reply = ReadVerbsReply(line);
    // The server names the object by its number in every listing, also for
    // "@verbs $thing" or "me". A listing whose object is anything else was not
    // made by the server for us (another player can make it print such a line,
    // with code in the parentheses) and is refused like any other foreign line.
    if (!reply.isListing || !reply.SafeToSend()) {
        DialogSeam::ShowMessageLater(this, kVerbNotFound + QStringLiteral("\r\n") + line, DialogRequest::mtError,
                                     DialogRequest::mbCancel);
        return;
    }
    verblist.RemoveObject(reply.object);
    for (const QString& entry : reply.Entries())
        verblist.Add(entry);
    CheckName(reply.object);
    UpdateVerbs();
}

void TfrmTarnwickMain::UpdateVerbs()
{
    // The open code tabs are looked up once per rebuild, not once per row: the
    // first tab of a verb gives its Detail, as FindVerbHelp would.
    QHash<QString, QString> details;
    for (int i = 1; i < pages->PageCount(); ++i) {
        TSynEdit* ed = CodeEditorOf(pages->Page(i));
        if (!ed || ed->LineCount() < 2)
            continue;
        QString obj, verb;
        if (!parseVerb(ed->Line(0), obj, verb))
            continue;
        const QString key = LookupKey(obj, verb);
        if (!details.contains(key))
            details.insert(key, DocStringOf(ed));
    }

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
    rows.reserve(verblist.size());
    QTreeWidgetItem* reselect = nullptr;
    const QString colon = QStringLiteral(":");
    for (const QString& entry : verblist) {
        const QString obj = krylib::GetSepField(entry, 1, colon);
        const QString verb = krylib::GetSepField(entry, 2, colon);
        auto* row = new TListItem(
            QStringList{obj, namelist.Value(obj), verb, details.value(LookupKey(obj, CutAtStar(verb)), kNoHelp)});
        rows.append(row);
        if (!reselect && !selectedVerb.isEmpty() && obj.compare(selectedObj, Qt::CaseInsensitive) == 0
            && verb.compare(selectedVerb, Qt::CaseInsensitive) == 0)
            reselect = row;
    }
    lvVerbs->addTopLevelItems(rows);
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
    return DocStringOf(FindVerbEditor(obj, verb));
}

TSynEdit* TfrmTarnwickMain::FindVerbEditor(const QString& obj, const QString& verb) const
{
    const QString wanted = CutAtStar(verb);
    for (int i = 1; i < pages->PageCount(); ++i) {
        TSynEdit* ed = CodeEditorOf(pages->Page(i));
        if (!ed || ed->LineCount() < 2)
            continue;
        QString o, v;
        if (parseVerb(ed->Line(0), o, v) && o.compare(obj, Qt::CaseInsensitive) == 0
            && v.compare(wanted, Qt::CaseInsensitive) == 0)
            return ed;
    }
    return nullptr;
}

void TfrmTarnwickMain::lvVerbsColumnClick(QObject*, int column)
{
    // Always ascending, also for a second click on the same column.
    sortby = column;
    lvVerbs->sortItems(column, Qt::AscendingOrder);
}

int TfrmTarnwickMain::lvVerbsCompare(QTreeWidgetItem* Item1, QTreeWidgetItem* Item2, int Data)
{
    const auto row = [](const QTreeWidgetItem* item) {
        return VerbRow{item->text(0), item->text(1), item->text(2), item->text(3)};
    };
    return CompareVerbRows(row(Item1), row(Item2), Data);
}

// ---------------------------------------------------------------- names

void TfrmTarnwickMain::CheckName(const QString& obj)
{
    lastobj = obj;
    if (namelist.Contains(obj))
        return;
    // The query is an evaluation: only an object number goes into it.
    if (!SafeForm::IsObjectNumber(obj)) {
        AddDebug(QStringLiteral("No name query: \"%1\" is not an object number").arg(obj));
        return;
    }
    // While a later fetch's reply is still owed, its examiner keeps the slot and
    // hands it to the name examiner once that reply is in: the query leaves
    // after the fetch, so its reply comes after the fetch's.
    const bool fetchOwed = OnExamineLine == &TfrmTarnwickMain::DoCheckVerb && fetchcollect.Pending() > 0;
    if (!fetchOwed && OnExamineLine != &TfrmTarnwickMain::DoCheckName)
        ExpectQueuedNameReplies(*this);
    msgqueue.append({QLatin1Char(';') + obj + QStringLiteral(".name")});
    namequeries.Asked(obj);
    if (!fetchOwed)
        OnExamineLine = &TfrmTarnwickMain::DoCheckName;
}

void TfrmTarnwickMain::DoCheckName(QObject* Sender, const QString& line)
{
    if (namequeries.Pending() == 0) {
        // No name reply is owed (the connection that carried the queries closed).
        OnExamineLine = &TfrmTarnwickMain::DoCheckTest;
        DoCheckTest(Sender, line);
        return;
    }
    if (namequeries.Pending() <= QueuedNameQueries(*this)) {
        // No query has left the send queue yet: the line cannot answer one
        // (a traceback printed meanwhile must still reach the resting examiner).
        DoCheckTest(Sender, line);
        return;
    }
    if (namereplytraceback) {
        // The rest of an eval error that answered one query: the same reply.
        if (line == kEndOfTraceback)
            namereplytraceback = false;
        return;
    }
    const NameReply reply = ReadNameReply(line);
    if (reply.kind == NameReply::Kind::Pass)
        return;
    const QString obj = namequeries.Answered();
    if (reply.kind == NameReply::Kind::NotFound && namequeries.Pending() > 0) {
        if (IsTracebackStart(line)) {
            namereplytraceback = true;
        } else {
            // Not an answer the server gives to a name query: an unrelated line
            // was taken for one, so the replies after it can no longer be told
            // apart. Rather no name than a wrong one.
            namequeries.Clear();
        }
    }
    if (namequeries.Pending() == 0)
        OnExamineLine = &TfrmTarnwickMain::DoCheckTest;

    if (reply.kind == NameReply::Kind::Name) {
        namelist.SetValue(obj, reply.name);
        UpdateVerbs();
    } else {
        AddDebug(QStringLiteral("Name not found."));
    }
}

// ---------------------------------------------------------------- fetch

void TfrmTarnwickMain::FetchVerb(const QString& obj, const QString& verb)
{
    // The server ends a command at a bare CR: such a reference would send a second command.
    if (SafeForm::HasControlChar(obj) || SafeForm::HasControlChar(verb)) {
        AddDebug(QStringLiteral("Not fetched: the verb reference holds a control character"));
        return;
    }
    // Both commands go through the command line; what the user was typing there comes back.
    const QString typed = Edit1->text();
    const int caret = Edit1->cursorPosition();
    const int selectionStart = Edit1->selectionStart();
    const int selectionLength = int(Edit1->selectedText().size());

    Edit1->setText(QStringLiteral("@list ") + obj + QLatin1Char(':') + verb + QStringLiteral(" without numbers"));
    Button1Click(Button1);
    Edit1->setText(kMarkerCommand);
    Button1Click(Button1);

    Edit1->setText(typed);
    if (selectionStart >= 0 && selectionLength > 0) {
        if (caret == selectionStart)
            Edit1->setSelection(selectionStart + selectionLength, -selectionLength);
        else
            Edit1->setSelection(selectionStart, selectionLength);
    } else {
        Edit1->setCursorPosition(caret);
    }

    verbcollect.clear();
    // Markers owed to a fetch whose examiner was replaced went to another examiner.
    if (OnExamineLine != &TfrmTarnwickMain::DoCheckVerb)
        fetchcollect.Reset();
    // Replies to name queries that have left come before this reply and are lost
    // to it; those still queued leave after the fetch and are read after it.
    ExpectQueuedNameReplies(*this);
    // A fetch that could not leave is owed no reply.
    if (IsConnected())
        fetchcollect.Start();
    OnExamineLine = &TfrmTarnwickMain::DoCheckVerb;
}

void TfrmTarnwickMain::FindVerb(const QString& obj, const QString& verb, int lno)
{
    lastlno = lno;
    if (obj == QLatin1String("#-1"))
        return;
    if (SelectError(obj, verb, lno))
        return;
    FetchVerb(obj, verb);
}

void TfrmTarnwickMain::lvVerbsDblClick(QObject*)
{
    const QList<QTreeWidgetItem*> selected = lvVerbs->selectedItems();
    if (selected.isEmpty())
        return;
    const QString obj = selected.first()->text(0);
    const QString verb = CutAtStar(selected.first()->text(2));
    // Rows hold text the server sent: only an object number goes into a fetch.
    if (!SafeForm::SafeToSend(obj, verb)) {
        AddDebug(QStringLiteral("Not fetched: \"%1\" is not an object number").arg(obj));
        return;
    }
    FindVerb(obj, verb, 0);
}

void TfrmTarnwickMain::DoCheckVerb(QObject* Sender, const QString& line)
{
    if (fetchcollect.Pending() == 0) {
        // No fetch is owed a reply (it was cut by a disconnection, or never left).
        OnExamineLine = &TfrmTarnwickMain::DoCheckTest;
        DoCheckTest(Sender, line);
        return;
    }
    const FetchCollector::Step step = fetchcollect.Feed(line);
    if (step == FetchCollector::Step::Wait)
        return;
    // An earlier fetch's reply (a second fetch left before it was in) gets its
    // own tab; the examiner stays for the later one. The last one hands over:
    // to the name examiner when name replies are still owed (they come after
    // this reply), else to the resting examiner.
    const bool last = step == FetchCollector::Step::Complete;
    if (last)
        OnExamineLine = namequeries.Pending() > 0 ? &TfrmTarnwickMain::DoCheckName : &TfrmTarnwickMain::DoCheckTest;

    const QStringList& collected = fetchcollect.Lines();
    verbcollect = collected.isEmpty() ? QString() : collected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    const FetchReply reply = ReadFetchReply(collected);
    if (reply.kind != FetchReply::Kind::Verb) {
        DialogSeam::ShowMessageLater(this, reply.NotFoundMessage(), DialogRequest::mtInformation,
                                     DialogRequest::mbOK);
        return;
    }

    // lastlno belongs to the fetch asked for last.
    const int lno = last ? lastlno : 0;
    if (SelectError(reply.object, reply.verb, lno)) {
        // The verb's tab is open and in front: the server's code replaces its
        // text as one edit, so Undo brings back what was there.
        if (TSynEdit* ed = CurrentEditor()) {
            ed->SetTextUndoable(reply.lines.join(QLatin1Char('\n')));
            SelectError(reply.object, reply.verb, lno);
        }
    } else {
        TTabSheet* page = AddTab(reply.Reference(), reply.TabText(), 1);
        pages->SetActivePage(page);
        SelectError(reply.object, reply.verb, lno);
    }
    if (last)
        lastlno = 0;

    // The object comes from the server's verb line: a name query or a later
    // fetch from the verb list is built from it only when it is an object number.
    if (reply.SafeToSend()) {
        CheckName(reply.object);
        verblist.Add(reply.Reference());
    } else {
        AddDebug(QStringLiteral("No name query and no verb list entry: \"%1\" is not an object number")
                     .arg(reply.object));
    }
    UpdateVerbs();
}

void TfrmTarnwickMain::VerbConversationsLost()
{
    // The markers and name replies owed on the closed connection will not come.
    fetchcollect.Reset();
    ExpectQueuedNameReplies(*this);
}

// ---------------------------------------------------------------- new verb

void TfrmTarnwickMain::actNewVerbExecute(QObject*)
{
    QString answer;
    if (!DialogSeam::InputQuery(this, QStringLiteral("Verb"), QStringLiteral("New verb definition"), answer))
        return;
    QString obj, verb;
    if (!parseVerb(answer, obj, verb) || !obj.startsWith(QLatin1Char('#'))) {
        DialogSeam::MessageDlg(this,
                               QStringLiteral("Invalid form. #(objectid):verb dopj prep iobj\r\n"
                                              "ie: #151:widget this any any"),
                               DialogRequest::mtWarning, DialogRequest::mbCancel);
        return;
    }
    const QString reference = obj + QLatin1Char(':') + verb;
    msgqueue.append({QStringLiteral("@verb ") + answer});
    msgqueue.append({QStringLiteral("@program ") + reference});
    msgqueue.append({QLatin1Char('"') + reference + QStringLiteral("\";")});
    msgqueue.append({QStringLiteral(".")});
    // No reply to watch for: the fetch waits until the queue is empty and the server quiet.
    whenfinished = [this, obj, verb] { FetchVerb(obj, verb); };
}
