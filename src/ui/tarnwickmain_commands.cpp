// The editor workspace's commands: compile and dump (the programming flow
// does the work), the traceback jumps and the tab commands.
#include "tarnwickmain.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>
#include <QPointer>

#include "Application.h"
#include "Clock.h"
#include "DialogSeam.h"
#include "DumpSplitter.h"
#include "IniFile.h"
#include "PageControl.h"
#include "ProgrammingFlow.h"
#include "SafeForm.h"
#include "SynEdit.h"
#include "TerminalPane.h"
#include "TextTrim.h"
#include "Traceback.h"
#include "VerbHistory.h"
#include "Workspace.h"


// ---------------------------------------------------------------- compile

void TfrmTarnwickMain::Compile(QObject*)
{
    // The action follows page changes, but the program also switches pages
    // without them: the command checks the page itself.
    TTabSheet* page = pages->ActivePage();
    TSynEdit* ed = CurrentEditor();
    if (!page || page->Tag < 1 || !ed)
        return;
    flow->Compile(page, ed);
}

void TfrmTarnwickMain::CompileError(quint64 tab, int line, const QString&)
{
    flow->CompileError(tab, line);
}

QString TfrmTarnwickMain::CompileDone(quint64 tab, const QString& uploaded, const QString& verdict,
                                      const FetchReply* serverCopy)
{
    return flow->CompileDone(tab, uploaded, verdict, serverCopy);
}

void TfrmTarnwickMain::CompileRefused(quint64 tab, const QString& verdict, const QString&)
{
    flow->CompileRefused(tab, verdict);
}

// ---------------------------------------------------------------- tracebacks

void TfrmTarnwickMain::OpenDebugLine(QObject* Sender)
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

void TfrmTarnwickMain::NewTab(QObject*)
{
    QString entry;
    if (!DialogSeam::InputQuery(this, QStringLiteral("New Tab"), QStringLiteral("Enter obj:verb"), entry))
        return;
    QString obj, verb;
    if (ParseVerbText(entry, obj, verb))
        FindVerb(obj, verb, 0);
    else
        DialogSeam::MessageDlg(this, QStringLiteral("Invalid syntax"), DialogRequest::mtWarning, DialogRequest::mbCancel);
}

void TfrmTarnwickMain::RemoveTab(QObject*)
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

void TfrmTarnwickMain::CloseCodeTabs(QObject*)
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

void TfrmTarnwickMain::Refresh(QObject*)
{
    TTabSheet* page = pages->ActivePage();
    TSynEdit* ed = CurrentEditor();
    if (!page || page->Tag < 1 || !ed || ed->LineCount() < 1)
        return;
    const QString header = ed->Line(0);
    QString obj, verb;
    // The header may have come from the server (a fetch, a dump): it goes into
    // a command only as an object number and without a control character.
    if (!ParseVerbText(header, obj, verb))
        return;
    if (!SafeForm::SafeToSend(obj, verb)) {
        AddDebug(QStringLiteral("Not refreshed: \"%1\" is not an object number").arg(obj));
        return;
    }
    // Refresh is asked for: the server's code replaces unsaved changes (Undo brings them back).
    flow->AgreeToReplace(workspace->IdOf(ed));
    FetchVerb(obj, verb);
}

void TfrmTarnwickMain::FindTab(QObject*)
{
    QString entry = lastverb;
    if (!DialogSeam::InputQuery(this, QStringLiteral("Verb"), QStringLiteral("Enter verb"), entry))
        return;
    lastverb = entry;
    if (SelectError(QString(), lastverb, 0))
        pages->MovePage(pages->ActivePage(), TWorkspace::kFirstTab);
}

// ---------------------------------------------------------------- dump

void TfrmTarnwickMain::Dump(QObject*)
{
    // Nothing open is closed: the dump's tabs open beside the others, and a
    // tab with changes the server does not have is asked about once it is
    // known which verbs the dump holds.
    QString obj = dumpobject;
    if (!DialogSeam::InputQuery(this, QStringLiteral("Dump"), QStringLiteral("Dump object id:"), obj))
        return;
    dumpobject = obj;
    router->StartDump(dumpobject, Clock::Now());
}

void TfrmTarnwickMain::DumpCaptured(const QString& recording, const QList<DumpBlock>& blocks)
{
    flow->DumpCaptured(recording, blocks);
    PageChanged(this);
}
