// The editor workspace's commands: compile, the resting examiner with its
// traceback jumps, the tab commands and the dump capture.
#include "tarnwickmain.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <climits>

#include "Clock.h"
#include "CommandText.h"
#include "CompileReply.h"
#include "DialogSeam.h"
#include "DumpSplitter.h"
#include "IniFile.h"
#include "PageControl.h"
#include "SafeForm.h"
#include "SynEdit.h"
#include "TerminalPane.h"
#include "TextTrim.h"
#include "Traceback.h"
#include "UploadBuilder.h"
#include "VerbHistory.h"
#include "Workspace.h"


// ---------------------------------------------------------------- compile

QString TfrmTarnwickMain::UploadRefusal(const QStringList& lines) const
{
    QString obj, verb;
    // Line 0 names what is programmed; without it every line would go to the
    // server as a command of its own.
    if (lines.isEmpty() || !lines.first().startsWith(QLatin1String("@program ")) || !parseVerb(lines.first(), obj, verb))
        return QStringLiteral("Line 0 must be \"@program <object>:<verb>\".");
    const qsizetype end = UploadBuilder::TerminatorIndex(lines);
    if (end < 1)
        return QStringLiteral("The code must end with a line \".\".");
    // Lines after the "." would run as commands.
    for (qsizetype i = end + 1; i < lines.size(); ++i) {
        if (!TrimText(lines.at(i)).isEmpty())
            return QStringLiteral("Line %1 stands after the \".\" that ends the code.").arg(i);
    }
    return {};
}

bool TfrmTarnwickMain::MayUpload(TTabSheet* page, const QStringList& lines)
{
    const QString refusal = UploadRefusal(lines);
    if (!refusal.isEmpty()) {
        DialogSeam::MessageDlg(this, QStringLiteral("Not compiled. ") + refusal, DialogRequest::mtError,
                               DialogRequest::mbOK);
        return false;
    }
    // An upload kept for a later connection would land over whatever was
    // done to the verb meanwhile, with nobody reading its verdict.
    if (!IsConnected()) {
        Memo1->AppendNotice(QStringLiteral("Not compiled, not connected: ") + page->Caption());
        return false;
    }
    return true;
}

void TfrmTarnwickMain::btnCompileClick(QObject*)
{
    // The action follows page changes, but the program also switches pages
    // without them: the command checks the page itself.
    TTabSheet* page = pages->ActivePage();
    TSynEdit* ed = CurrentEditor();
    if (!page || page->Tag < 1 || !ed)
        return;
    if (page->property("twEditKind").isValid()) {
        SaveServerEdit(page, ed);
        return;
    }
    if (page->property("twPropName").isValid()) {
        SaveProperty(page, ed);
        return;
    }
    const QString text = ed->Text();
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (!MayUpload(page, lines))
        return;
    workspace->SaveTest(page);
    // The server's copy first: if a colleague changed the verb since this tab
    // was fetched, uploading would lose their version without a word.
    const quint64 id = workspace->IdOf(ed);
    if (checks.contains(id)) {
        SayInStatus(QStringLiteral("Still checking the server's copy of ") + page->Caption());
        return;
    }
    QString obj, verb;
    parseVerb(lines.first(), obj, verb);
    if (router->FetchQuietly(id, obj, verb, false)) {
        checks.insert(id, text);
        UpdateStatusSoon();
        return;
    }
    Upload(ed, text);
}

void TfrmTarnwickMain::CompileError(quint64 tab, int line, const QString&)
{
    // The error is in the text that was uploaded: its tab comes to the
    // front, whichever was in front when the reply came.
    if (TSynEdit* ed = workspace->EditorById(tab))
        workspace->ShowLine(ed, line, ShowHow::Front);
}

QString TfrmTarnwickMain::CompileDone(quint64 tab, const QString& uploaded, const QString&)
{
    TSynEdit* ed = workspace->EditorById(tab);
    if (!ed)
        return {};
    // What the server has now; typing after the upload keeps the mark.
    ed->SetBase(uploaded);
    SetChanged(ed, !ed->EqualsBase());
    // What the server made of it goes to the history and becomes the base of the next check.
    QString obj, verb;
    parseVerb(uploaded.section(QLatin1Char('\n'), 0, 0), obj, verb);
    programmed.insert(tab, uploaded);
    if (!router->FetchQuietly(tab, obj, verb, true))
        ServerCopy(tab, true, nullptr);
    // An old "Compile Error" no longer holds.
    if (memoStack->toPlainText().startsWith(QLatin1String("Compile Error")))
        memoStack->setPlainText(QStringLiteral("Stack"));
    QLineEdit* test = TWorkspace::TestOf(TTabSheet::Of(ed));
    if (!test || TrimText(test->text()).isEmpty())
        return {};
    pages->SetActivePage(tbMain);
    return test->text();
}

void TfrmTarnwickMain::CompileRefused(quint64 tab, const QString& verdict, const QString&)
{
    TSynEdit* ed = workspace->EditorById(tab);
    TTabSheet* page = ed ? TTabSheet::Of(ed) : nullptr;
    if (verdict.isEmpty()) {
        Memo1->AppendNotice(QStringLiteral("No verdict on ") + (page ? page->Caption() : QStringLiteral("an upload"))
                            + QStringLiteral(": the connection closed."));
        return;
    }
    if (page)
        pages->SetActivePage(page);
}

// ---------------------------------------------------------------- tracebacks

void TfrmTarnwickMain::memoDebugDblClick(QObject* Sender)
{
    JumpToTraceback(CaretLineOf(Sender));
}

void TfrmTarnwickMain::JumpToTraceback(const QString& line)
{
    if (IsTracebackCallerLine(line)) {
        const TracebackLine tb = ReadTracebackCallerLine(line);
        if (!tb.parsed)
            return;
        if (tb.SafeToSend())
            router->FindVerb(tb.object, tb.verb, tb.lineNo, ShowHow::Front);
        else
            workspace->ShowVerbLine(tb.object, tb.verb, tb.lineNo, ShowHow::Front); // an open tab only: nothing is sent
        return;
    }
    if (IsTracebackFirstLine(line)) {
        const TracebackLine tb = ReadTracebackFirstLine(line);
        if (workspace->ShowVerbLine(tb.object, tb.verb, tb.lineNo, ShowHow::Front) || !tb.SafeToSend())
            return;
        router->Fetch(tb.object, tb.verb, tb.lineNo, ShowHow::Front);
    }
}

bool TfrmTarnwickMain::SelectVerbLine(const QString& obj, const QString& verb, int lno, ShowHow how)
{
    return workspace->ShowVerbLine(obj, verb, lno, how);
}

void TfrmTarnwickMain::ShowMessage(const RouterMessage& message)
{
    DialogSeam::ShowMessageLater(this, message.text,
                                 message.kind == RouterMessage::Kind::Error ? DialogRequest::mtError
                                                                            : DialogRequest::mtInformation,
                                 message.cancelButton ? DialogRequest::mbCancel : DialogRequest::mbOK);
}

// ---------------------------------------------------------------- tab commands

void TfrmTarnwickMain::NewTab1Click(QObject*)
{
    QString entry;
    if (!DialogSeam::InputQuery(this, QStringLiteral("New Tab"), QStringLiteral("Enter obj:verb"), entry))
        return;
    QString obj, verb;
    if (parseVerb(entry, obj, verb))
        FindVerb(obj, verb, 0);
    else
        DialogSeam::MessageDlg(this, QStringLiteral("Invalid syntax"), DialogRequest::mtWarning, DialogRequest::mbCancel);
}

void TfrmTarnwickMain::RemoveTab1Click(QObject*)
{
    // The page in front now, not the one in front after the question: replies
    // keep arriving while it is open.
    QPointer<TTabSheet> page = pages->ActivePage();
    if (!page || page->Tag < 1)
        return;
    TSynEdit* ed = CurrentEditor();
    if (ed && ed->Modified() &&
        DialogSeam::MessageDlg(this, QStringLiteral("Delete modified tab?"), DialogRequest::mtConfirmation,
                               DialogRequest::mbOKCancel) != DialogReply::mrOk)
        return;
    delete page.data();
}

void TfrmTarnwickMain::actClearExecute(QObject*)
{
    if (IsAnyModified() &&
        DialogSeam::MessageDlg(this, QStringLiteral("Discard modified tabs?"), DialogRequest::mtConfirmation,
                               DialogRequest::mbOKCancel) != DialogReply::mrOk)
        return;
    // Decided after the question: tabs may have come meanwhile.
    for (TTabSheet* page : workspace->CodeTabs())
        delete page;
    router->ClearVerbs();
    UpdateVerbs();
}

void TfrmTarnwickMain::Refresh1Click(QObject*)
{
    TTabSheet* page = pages->ActivePage();
    TSynEdit* ed = CurrentEditor();
    if (!page || page->Tag < 1 || !ed || ed->LineCount() < 1)
        return;
    const QString header = ed->Line(0);
    QString obj, verb;
    // The header may have come from the server (a fetch, a dump): it goes into
    // a command only as an object number and without a control character.
    if (!parseVerb(header, obj, verb))
        return;
    if (!SafeForm::SafeToSend(obj, verb)) {
        AddDebug(QStringLiteral("Not refreshed: \"%1\" is not an object number").arg(obj));
        return;
    }
    FetchVerb(obj, verb);
}

void TfrmTarnwickMain::FindTab1Click(QObject*)
{
    QString entry = lastverb;
    if (!DialogSeam::InputQuery(this, QStringLiteral("Verb"), QStringLiteral("Enter verb"), entry))
        return;
    lastverb = entry;
    if (SelectError(QString(), lastverb, 0))
        pages->MovePage(pages->ActivePage(), TWorkspace::kFirstTab);
}

// ---------------------------------------------------------------- dump

void TfrmTarnwickMain::btnDumpClick(QObject*)
{
    // Every marked tab asks once; the pages are counted afresh after each
    // question, since replies keep arriving while it is open.
    for (int i = TWorkspace::kFirstTab; i < pages->PageCount(); ++i) {
        if (!pages->Page(i)->Caption().endsWith(QLatin1Char('*')))
            continue;
        if (DialogSeam::MessageDlg(this, QStringLiteral("Unsaved changed. Continue?"), DialogRequest::mtWarning,
                                   DialogRequest::mbOKCancel) != DialogReply::mrOk)
            return;
    }
    QString obj = dumpobject;
    if (!DialogSeam::InputQuery(this, QStringLiteral("Dump"), QStringLiteral("Dump object id:"), obj))
        return;
    dumpobject = obj;
    while (pages->PageCount() > TWorkspace::kFirstTab)
        delete pages->Page(pages->PageCount() - 1);
    router->StartDump(dumpobject, Clock::Now());
}

void TfrmTarnwickMain::DumpCaptured(const QString& recording, const QList<DumpBlock>& blocks)
{
    AddTab(QStringLiteral("Dump"), recording, 0);
    QList<VerbText> dumped;
    for (const DumpBlock& block : blocks) {
        ProcessVerb(block.lines);
        if (block.lines.size() >= 2 && SafeForm::SafeToSend(block.header.object, block.header.verb))
            dumped.append({block.header.object, block.header.verb, TWorkspace::CodeOf(block.lines.join(QLatin1Char('\n')))});
    }
    RecordHistory(HistoryKind::Dumped, dumped);
    pagesChange(this);
}

void TfrmTarnwickMain::ProcessVerb(const QStringList& block)
{
    if (block.isEmpty())
        return;
    const DumpHeader header = ReadDumpHeader(block.first());
    AddTab(header.caption, CommandText::JoinCrLf(block), 1);
}
