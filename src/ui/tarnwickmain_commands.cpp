// The editor workspace's commands: compile, the resting examiner with its
// traceback jumps, the tab commands and the dump capture.
#include "tarnwickmain.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QPointer>
#include <climits>
#include <optional>

#include "Application.h"
#include "Clock.h"
#include "CodeLayout.h"
#include "CommandText.h"
#include "CompileReply.h"
#include "DialogSeam.h"
#include "DumpSplitter.h"
#include "IniFile.h"
#include "PageControl.h"
#include "SafeForm.h"
#include "ServerInput.h"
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
    if (const QString from = page->property(kTabServer).toString(); !from.isEmpty() && from != ServerSessionKey()) {
        DialogSeam::MessageDlg(this, QStringLiteral("Not compiled: %1 came from another server than the one in the "
                                                    "settings now. Nothing was sent.").arg(page->Caption()),
                               DialogRequest::mtError, DialogRequest::mbOK);
        return;
    }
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
    if (!MayUpload(page, lines) || !SendableOrSaid(ed, lines, true))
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
    if (router->FetchQuietly(id, obj, verb)) {
        checks.insert(id, text);
        UpdateStatusSoon();
        return;
    }
    Upload(ed, text);
}

bool TfrmTarnwickMain::SendableOrSaid(TSynEdit* ed, const QStringList& lines, bool code)
{
    // The server drops every byte outside printable ASCII: "Verb programmed."
    // would answer code other than what the tab shows.
    ServerInput::Options options;
    options.code = code;
    options.firstLine = ed ? 0 : 1; // the editor's gutter counts from 0, a pasted text from 1
    const std::optional<ServerInput::Finding> lost = ServerInput::FirstLoss(lines, options);
    if (!lost)
        return true;
    if (ed) {
        int offset = 0;
        for (int i = 0; i < lost->line && i < lines.size(); ++i)
            offset += int(lines.at(i).size()) + 1;
        ed->SetSelStart(offset + lost->position);
        ed->SetSelLength(lost->length);
        ed->ensureCursorVisible();
    }
    const QString said = QStringLiteral("Not sent: ") + ServerInput::Describe(*lost);
    AddDebug(said);
    const std::optional<QStringList> escaped = code && ed ? ServerInput::WithEscapes(lines, options) : std::nullopt;
    if (escaped) {
        if (DialogSeam::MessageDlg(this, said + QStringLiteral("\n\nWrite such strings with chr() in the tab? "
                                                               "Nothing is sent until the next F5."),
                                   DialogRequest::mtWarning, DialogRequest::mbYesNo)
            == DialogReply::mrYes)
            ed->SetTextUndoable(escaped->join(QLatin1Char('\n')));
        return false;
    }
    DialogSeam::MessageDlg(this, said, DialogRequest::mtError, DialogRequest::mbOK);
    return false;
}

void TfrmTarnwickMain::CompileError(quint64 tab, int line, const QString&)
{
    stackCompileTab = tab;
    // The error is in the text that was uploaded: its tab comes to the
    // front, whichever was in front when the reply came.
    if (TSynEdit* ed = workspace->EditorById(tab))
        workspace->ShowLine(ed, line, ShowHow::Front);
}

QString TfrmTarnwickMain::CompileDone(quint64 tab, const QString& uploaded, const QString& verdict,
                                      const FetchReply* serverCopy)
{
    TSynEdit* ed = workspace->EditorById(tab);
    TTabSheet* page = ed ? TTabSheet::Of(ed) : nullptr;
    const std::optional<QStringList> replaced = replacedCode.contains(tab)
        ? std::optional<QStringList>(replacedCode.take(tab))
        : std::nullopt;
    QString obj, verb;
    parseVerb(uploaded.section(QLatin1Char('\n'), 0, 0), obj, verb);
    const QString reference = obj + QLatin1Char(':') + verb;
    const QStringList uploadedCode = TWorkspace::CodeOf(uploaded);

    if (serverCopy) {
        // Any player can print "Verb programmed.": the server's copy says whether it took the text.
        const bool isVerb = serverCopy->kind == FetchReply::Kind::Verb;
        const QStringList server = isVerb ? CodeOfFetched(*serverCopy) : QStringList();
        if (!isVerb || !CodeLayout::SameProgram(uploadedCode, server)) {
            if (isVerb && serverCopy->SafeToSend())
                RecordHistory(HistoryKind::Fetched, {{serverCopy->object, serverCopy->verb, server}});
            QString why;
            if (!isVerb)
                why = QStringLiteral("the server answered \"%1\", but %2 is not there now.").arg(verdict, reference);
            else if (replaced && *replaced == server)
                why = QStringLiteral("its copy of %1 is still the code from before the upload. The answer \"%2\" "
                                     "did not come from the server's compiler (another player can print any line).")
                          .arg(reference, verdict);
            else
                why = QStringLiteral("the server answered \"%1\", but its copy of %2 is not the code that was "
                                     "uploaded (another player may have changed it since, or printed that answer). "
                                     "The server's copy is kept in the history.")
                          .arg(verdict, reference);
            const QString text = QStringLiteral("Not compiled: ") + why + QStringLiteral(" The tab keeps its changes.");
            if (!memoStack->toPlainText().startsWith(QLatin1String("Compile Error"))) {
                SetStack(QStringLiteral("Compile Error\n") + text);
                stackCompileTab = tab;
            }
            AddDebug(text);
            if (page)
                pages->SetActivePage(page);
            DialogSeam::ShowMessageLater(this, text, DialogRequest::mtWarning);
            return {};
        }
        // What the server made of it goes to the history and becomes the base of the next check.
        if (serverCopy->SafeToSend())
            RecordHistory(HistoryKind::Programmed, {{serverCopy->object, serverCopy->verb, server}});
        if (page)
            TWorkspace::SetServerCode(page, server);
    } else if (SafeForm::SafeToSend(obj, verb)) {
        // Not seen: what was uploaded is the best record there is.
        RecordHistory(HistoryKind::Programmed, {{obj, verb, uploadedCode}});
    }
    AddDebug(serverCopy ? QStringLiteral("Compiled OK.") : QStringLiteral("Compiled OK (the server's copy could not be read)."));
    // This upload's old "Compile Error" no longer holds (another tab's still does).
    if (stackCompileTab == tab && memoStack->toPlainText().startsWith(QLatin1String("Compile Error"))) {
        memoStack->setPlainText(QStringLiteral("Stack"));
        stackCompileTab = 0;
    }
    if (!ed) {
        ShowMessage({verdict, RouterMessage::Kind::Information, false});
        return {};
    }
    // What the server has now; typing after the upload keeps the mark.
    ed->SetBase(uploaded);
    SetChanged(ed, !ed->EqualsBase());
    SessionChanged();
    QLineEdit* test = TWorkspace::TestOf(page);
    if (!test || TrimText(test->text()).isEmpty()) {
        ShowMessage({verdict, RouterMessage::Kind::Information, false});
        return {};
    }
    pages->SetActivePage(tbMain);
    return test->text();
}

QStringList TfrmTarnwickMain::CodeOfFetched(const FetchReply& reply)
{
    return reply.lines.size() < 2 ? QStringList() : reply.lines.mid(1, reply.lines.size() - 2);
}

void TfrmTarnwickMain::CompileRefused(quint64 tab, const QString& verdict, const QString&)
{
    if (!verdict.isEmpty())
        stackCompileTab = tab;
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
    // Refresh is asked for: the server's code replaces unsaved changes (Undo brings them back).
    replaceAgreed.insert(workspace->IdOf(ed));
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
    // The recording's tab: the last dump's, replaced unless it was edited.
    TTabSheet* dumpTab = nullptr;
    for (TTabSheet* page : workspace->Tabs()) {
        if (page->Tag < 1 && page->Caption() == QLatin1String("Dump") && !TWorkspace::IsModified(page))
            dumpTab = page;
    }
    if (dumpTab)
        ShowTextTab(dumpTab, QStringLiteral("Dump"), recording);
    else
        AddTab(QStringLiteral("Dump"), recording, 0);

    QList<VerbText> dumped;
    QList<DumpBlock> held; // blocks whose open tab has unsaved changes
    for (const DumpBlock& block : blocks) {
        if (block.lines.size() >= 2 && SafeForm::SafeToSend(block.header.object, block.header.verb))
            dumped.append({block.header.object, block.header.verb, TWorkspace::CodeOf(block.lines.join(QLatin1Char('\n')))});
        TSynEdit* open = workspace->EditorOfVerb(block.header.object, block.header.verb);
        if (open && TWorkspace::IsModified(TTabSheet::Of(open)))
            held << block;
        else
            ProcessVerb(block);
    }
    RecordHistory(HistoryKind::Dumped, dumped);
    pagesChange(this);
    if (held.isEmpty())
        return;
    // One question for them all, once the handler that read the dump has returned.
    QPointer<TfrmTarnwickMain> self(this);
    QTimer::singleShot(0, this, [self, held] {
        TApplication::Guard([&] {
            if (!self)
                return;
            QStringList names;
            for (const DumpBlock& b : held)
                names << b.header.object + QLatin1Char(':') + b.header.verb;
            const QString question = QStringLiteral("The dump holds the server's code of %1, whose tab%2 changes the "
                                                    "server does not have. Replace %3 with the dump's code?\n\n"
                                                    "Cancel keeps %3 as %4; the dump's code is in the Dump tab and "
                                                    "the history.")
                                         .arg(names.join(QStringLiteral(", ")),
                                              held.size() == 1 ? QStringLiteral(" has") : QStringLiteral("s have"),
                                              held.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"),
                                              held.size() == 1 ? QStringLiteral("it is") : QStringLiteral("they are"));
            if (DialogSeam::MessageDlg(self, question, DialogRequest::mtConfirmation, DialogRequest::mbOKCancel)
                != DialogReply::mrOk)
                return;
            for (const DumpBlock& b : held)
                self->ProcessVerb(b);
        });
    });
}

void TfrmTarnwickMain::ProcessVerb(const DumpBlock& block)
{
    if (block.lines.isEmpty())
        return;
    const QString text = CommandText::JoinCrLf(block.lines);
    if (TSynEdit* ed = workspace->EditorOfVerb(block.header.object, block.header.verb)) {
        // The verb's tab: the dump's code replaces its text as one edit (Undo brings it back).
        const QString lines = block.lines.join(QLatin1Char('\n'));
        TWorkspace::ClearServerCode(TTabSheet::Of(ed));
        ed->SetBase(lines);
        ed->SetTextUndoable(lines);
        SetChanged(ed, !ed->EqualsBase());
        return;
    }
    // Captioned as a fetched verb's tab is, so the two are one.
    FetchReply asFetched;
    asFetched.object = block.header.object;
    asFetched.verb = block.header.verb;
    AddTab(asFetched.Caption(), text, 1);
}
