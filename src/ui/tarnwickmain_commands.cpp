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

namespace {

const QString kTestSection = QStringLiteral("Test");

// Caret at the start of editor line lno (the gutter's numbering), that line selected.
void selectLine(TSynEdit* ed, int lno)
{
    ed->SetCaretXY(1, lno < INT_MAX ? lno + 1 : lno);
    ed->SetSelLength(lno >= 0 && lno < ed->LineCount() ? int(ed->Line(lno).size()) : 0);
    ed->setFocus();
}

} // namespace

// ---------------------------------------------------------------- compile

void TfrmTarnwickMain::btnCompileClick(QObject*)
{
    // The action follows page changes, but the program also switches pages
    // without them: the command checks the page itself.
    TTabSheet* page = pages->ActivePage();
    TSynEdit* ed = CurrentEditor();
    if (!page || page->Tag < 1 || !ed)
        return;
    const QString text = ed->Text();
    SendBulk(UploadBuilder::BuildFromText(text));
    OnExamineLine = &TfrmTarnwickMain::DoCheckCompile;
    compileEditor = ed;
    compileText = text;
    if (QLineEdit* test = CurrentTest())
        ifile->WriteString(kTestSection, TestName(page), test->text());
}

void TfrmTarnwickMain::DoCheckCompile(QObject*, const QString& line)
{
    AddDebug(line);
    const CompileLine reply = ReadCompileLine(line);
    switch (reply.kind) {
    case CompileLine::Kind::Error: {
        memoStack->setPlainText(QStringLiteral("Compile Error\n") + reply.message);
        SetStackVisible(true);
        // The error is in the text that was uploaded: its tab comes to the
        // front, whichever was in front when the reply came.
        if (TSynEdit* ed = compileEditor.data()) {
            if (TTabSheet* page = TTabSheet::Of(ed))
                pages->SetActivePage(page);
            selectLine(ed, reply.line);
        }
        AddDebug(QStringLiteral("Error found: ") + reply.message);
        break;
    }
    case CompileLine::Kind::NotProgrammed:
        OnExamineLine = &TfrmTarnwickMain::DoCheckTest;
        compileEditor = nullptr;
        compileText.clear();
        break;
    case CompileLine::Kind::Programmed: {
        AddDebug(QStringLiteral("Compiled OK."));
        OnExamineLine = &TfrmTarnwickMain::DoCheckTest;
        TSynEdit* ed = compileEditor.data();
        // Typing after the upload is not on the server: that tab keeps its mark.
        if (ed && ed->Text() == compileText)
            SetChanged(ed, false);
        TTabSheet* page = ed ? TTabSheet::Of(ed) : nullptr;
        auto* test = page ? qobject_cast<QLineEdit*>(FindByType(page, QStringLiteral("TEdit"))) : nullptr;
        compileEditor = nullptr;
        compileText.clear();
        if (test && !TrimText(test->text()).isEmpty()) {
            msgqueue.append({test->text(), false});
            getstack = false;
            pages->SetActivePage(tbMain);
        } else {
            DialogSeam::ShowMessageLater(this, line);
        }
        break;
    }
    case CompileLine::Kind::Other:
        break;
    }
}

// ---------------------------------------------------------------- tracebacks

void TfrmTarnwickMain::DoCheckTest(QObject*, const QString& line)
{
    if (getstack)
        memoStack->appendPlainText(line);

    if (IsTracebackFirstLine(line)) {
        const TracebackLine tb = ReadTracebackFirstLine(line);
        getstack = true;
        memoStack->setPlainText(QStringLiteral("Stack\n") + tb.message + QLatin1Char('\n') + tb.Summary());
        SetStackVisible(true);
        errorverb.clear();
        if (SelectError(tb.object, tb.verb, tb.lineNo))
            return;
        // Fetched at the end line: a fetch now would take the rest of the
        // traceback for the verb's code. Only a reference that may go into a
        // command is kept for it.
        if (tb.SafeToSend()) {
            errorverb = tb.verb;
            errorobj = tb.object;
            lastlno = tb.lineNo;
        }
        return;
    }

    if (IsTracebackEnd(line)) {
        getstack = false;
        if (!errorverb.isEmpty())
            FindVerb(errorobj, errorverb, lastlno);
        errorverb.clear();
    }
}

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
            FindVerb(tb.object, tb.verb, tb.lineNo);
        else
            SelectError(tb.object, tb.verb, tb.lineNo); // an open tab only: nothing is sent
        return;
    }
    if (IsTracebackFirstLine(line)) {
        const TracebackLine tb = ReadTracebackFirstLine(line);
        if (SelectError(tb.object, tb.verb, tb.lineNo) || !tb.SafeToSend())
            return;
        lastlno = tb.lineNo;
        FetchVerb(tb.object, tb.verb);
    }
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
    for (int i = pages->PageCount() - 1; i >= 2; --i) {
        TTabSheet* page = pages->Page(i);
        if (page->Tag >= 1)
            delete page;
    }
    verblist.Clear();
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
    // The header may have come from the server (a fetch, a dump): with a
    // control character in it, it goes into no command.
    if (parseVerb(header, obj, verb) && !SafeForm::HasControlChar(obj) && !SafeForm::HasControlChar(verb))
        FetchVerb(obj, verb);
}

void TfrmTarnwickMain::FindTab1Click(QObject*)
{
    QString entry = lastverb;
    if (!DialogSeam::InputQuery(this, QStringLiteral("Verb"), QStringLiteral("Enter verb"), entry))
        return;
    lastverb = entry;
    if (SelectError(QString(), lastverb, 0))
        pages->MovePage(pages->ActivePage(), 2);
}

// ---------------------------------------------------------------- dump

void TfrmTarnwickMain::btnDumpClick(QObject*)
{
    // Every marked tab asks once; the pages are counted afresh after each
    // question, since replies keep arriving while it is open.
    for (int i = 2; i < pages->PageCount(); ++i) {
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
    while (pages->PageCount() > 2)
        delete pages->Page(pages->PageCount() - 1);
    decoder.capture = true;
    decoder.captureList.clear();
    decoder.lastdata = Clock::Now();
    dumpwatch.Reset();
    Edit1->setText(QStringLiteral("@dump ") + dumpobject);
    Button1Click(Button1);
}

void TfrmTarnwickMain::ProcessDump()
{
    // The decoder calls at once when the recording ends with the marker; the
    // timer after two quiet seconds. A lagged server pauses inside a verb's
    // listing for seconds: while a block is open, only a long silence ends the
    // recording, or every block from that one on would be lost.
    const bool marker = decoder.captureList.endsWith(QLatin1String("***finished***"), Qt::CaseInsensitive);
    if (!marker && dumpwatch.Update(decoder.captureList) &&
        Clock::WholeSecondsBetween(Clock::Now(), decoder.lastdata) < kDumpQuietInBlockSeconds)
        return;

    Addln(QStringLiteral("Capture complete."));
    decoder.capture = false;
    const QString recording = decoder.captureList;
    dumpwatch.Reset();
    AddTab(QStringLiteral("Dump"), recording, 0);
    const QList<DumpBlock> blocks = SplitDump(recording);
    for (const DumpBlock& block : blocks)
        ProcessVerb(block.lines);
    pagesChange(this);
    // The name query is a MOO evaluation: only an object number goes into it.
    if (!blocks.isEmpty() && blocks.last().SafeToSend())
        CheckName(blocks.last().header.object);
    UpdateVerbs();
}

void TfrmTarnwickMain::ProcessVerb(const QStringList& block)
{
    if (block.isEmpty())
        return;
    const DumpHeader header = ReadDumpHeader(block.first());
    AddTab(header.caption, CommandText::JoinCrLf(block), 1);
    verblist.Add(header.object + QLatin1Char(':') + header.verb);
}
