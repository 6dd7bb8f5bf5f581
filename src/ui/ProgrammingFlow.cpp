/*
 * Carries each editor tab's text to the server and reads the answers back into the tab. F5 on a
 * verb tab checks the text, then asks the router for the server's copy and keeps the text in
 * m_checks. ServerCopy then uploads it, or asks later whether to merge or overwrite, and
 * CompileDone compares the server's copy with what was sent before moving the tab's base. Fetched
 * and dumped verbs, server-sent edits and property values open or refresh tabs and keep their
 * facts as page properties, which Compile reads to choose how F5 saves. Questions wait for a
 * zero-delay timer.
 */
#include "ProgrammingFlow.h"

#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <optional>

#include "Application.h"
#include "CodeLayout.h"
#include "CommandText.h"
#include "ConversationRouter.h"
#include "DialogSeam.h"
#include "ObjectBrowse.h"
#include "PageControl.h"
#include "SafeForm.h"
#include "ServerInput.h"
#include "SynEdit.h"
#include "TextTrim.h"
#include "UploadBuilder.h"
#include "VerbHistory.h"
#include "VerbReference.h"
#include "Workspace.h"

FlowHost::~FlowHost() = default;

// Page property holding the key of the server the tab's text came from. Compile refuses F5 when it
// differs from the current key, and an empty value passes.
const char* const ProgrammingFlow::kTabServer = "twServer";

namespace {

// What a tab of the server's editing keeps, as properties of its page.
const char* const kEditKind = "twEditKind";           // "local" or "mcp"
// The edit's name as a string; OpenLocalEditNow and OpenMcpEdit set it, and SaveServerEdit reads
// it back for a local save.
const char* const kEditName = "twEditName";
const char* const kEditUpload = "twEditUpload";       // local: the command that saves
const char* const kEditRefusal = "twEditRefusal";     // why it cannot be saved; empty when it can
const char* const kEditReference = "twEditReference"; // mcp
const char* const kEditType = "twEditType";           // mcp
const char* const kEditSent = "twEditSent";           // local: the text last sent, until answered

// What a property's tab keeps, as properties of its page.
const char* const kPropObject = "twPropObject"; // qint64
// Property name; its presence alone sends F5 to SaveProperty, and together with kPropObject it
// lets OpenProperty find the tab again.
const char* const kPropName = "twPropName";
const char* const kPropForm = "twPropForm";     // int: ObjectBrowse::EditForm
const char* const kPropSent = "twPropSent";     // the text last sent, until answered

// For object 12 and property description this gives "#12.description"; tabs are found again by
// their stored properties, not by this text.
QString propertyCaption(qint64 obj, const QString& name)
{
    return QStringLiteral("#%1.%2").arg(obj).arg(name);
}

// A new tab for a text, or the open tab of the same text (same caption and kind).
TTabSheet* editTab(TWorkspace& workspace, const QString& caption, const QString& kind, const QString& key)
{
    // A match needs kind, caption and key all equal. The key is the reference for mcp tabs and the
    // save command for local ones, so two local edits with one caption but different save commands
    // get separate tabs.
    for (TTabSheet* page : workspace.Tabs()) {
        if (page->property(kEditKind).toString() == kind && page->Caption() == caption &&
            page->property(kind == QLatin1String("mcp") ? kEditReference : kEditUpload).toString() == key)
            return page;
    }
    return nullptr;
}

// The code as Git and the merge read it: one line break after every line.
QString CodeText(const QStringList& code)
{
    // ["a","b"] gives "a\nb\n"; an empty list gives an empty string rather than a lone line break.
    return code.isEmpty() ? QString() : code.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Reverses CodeText: "a\nb\n" gives ["a","b"]. Only one trailing break is dropped, so "a\n\n"
// gives ["a",""], and an empty text gives no lines, not one empty line.
QStringList CodeLines(QString text)
{
    if (text.isEmpty())
        return {};
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

bool ParseHeader(const QString& line, QString& obj, QString& verb)
{
    return ::ParseVerbText(line, obj, verb);
}

} // namespace

// Keeps references to the workspace, pages, router and host, so each must outlive this object;
// mainPage is the page shown when a compile has a test line to run.
ProgrammingFlow::ProgrammingFlow(TWorkspace& workspace, TPageControl& pages, TTabSheet* mainPage,
                                 ConversationRouter& router, FlowHost& host, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_pages(pages), m_mainPage(mainPage), m_router(router), m_host(host)
{
}

QWidget* ProgrammingFlow::Parent() const
{
    return m_host.QuestionParent();
}

// The mark follows the text against the editor's base, so moving the base after a save or fetch
// clears it.
void ProgrammingFlow::Changed(TSynEdit* ed)
{
    m_workspace.SetChanged(ed, !ed->EqualsBase());
}

// Drops pending checks, recorded pre-upload copies and agreed overwrites. A server copy arriving
// afterward finds a null text and is ignored, and a verdict finds no pre-upload copy.
void ProgrammingFlow::Forget()
{
    m_checks.clear();
    m_replaced.clear();
    m_overwriteAgreed.clear();
}

// ---------------------------------------------------------------- F5

QString ProgrammingFlow::UploadRefusal(const QStringList& lines)
{
    QString obj, verb;
    // Line 0 names what is programmed; without it every line would go to the
    // server as a command of its own.
    if (lines.isEmpty() || !lines.first().startsWith(QLatin1String("@program "))
        || !ParseHeader(lines.first(), obj, verb))
        return QStringLiteral("Line 0 must be \"@program <object>:<verb>\".");
    // TerminatorIndex gives the index of the closing line. Anything below 1 is refused; e.g.
    // ["@program #1:x", "."] gives 1 and passes.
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

// A malformed text gets a modal error but a lost connection only a notice; both return false and
// nothing is queued for later.
bool ProgrammingFlow::MayUpload(TTabSheet* page, const QStringList& lines)
{
    const QString refusal = UploadRefusal(lines);
    if (!refusal.isEmpty()) {
        DialogSeam::MessageDlg(Parent(), QStringLiteral("Not compiled. ") + refusal, DialogRequest::mtError,
                               DialogRequest::mbOK);
        return false;
    }
    // An upload kept for a later connection would land over whatever was
    // done to the verb meanwhile, with nobody reading its verdict.
    if (!m_host.IsConnected()) {
        emit Notice(QStringLiteral("Not compiled, not connected: ") + page->Caption());
        return false;
    }
    return true;
}

void ProgrammingFlow::Compile(TTabSheet* page, TSynEdit* ed)
{
    // This runs before the kind of tab is looked at, so server-edit and property tabs from another
    // server are refused too.
    if (const QString from = page->property(kTabServer).toString(); !from.isEmpty() && from != m_host.ServerKey()) {
        DialogSeam::MessageDlg(Parent(),
                               QStringLiteral("Not compiled: %1 came from another server than the one in the "
                                              "settings now. Nothing was sent.").arg(page->Caption()),
                               DialogRequest::mtError, DialogRequest::mbOK);
        return;
    }
    // A page with kEditKind set is a server-sent edit and one with kPropName a property value;
    // only pages with neither take the @program path below.
    if (page->property(kEditKind).isValid()) {
        SaveServerEdit(page, ed);
        return;
    }
    if (page->property(kPropName).isValid()) {
        SaveProperty(page, ed);
        return;
    }
    const QString text = ed->Text();
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (!MayUpload(page, lines) || !SendableOrSaid(ed, lines, true))
        return;
    m_workspace.SaveTest(page);
    // The server's copy first: if a colleague changed the verb since this tab
    // was fetched, uploading would lose their version without a word.
    const quint64 id = m_workspace.IdOf(ed);
    // One check per tab at a time: a second F5 while the fetch is out only reports the wait, and
    // the first text stays the one to be uploaded.
    if (m_checks.contains(id)) {
        emit Status(QStringLiteral("Still checking the server's copy of ") + page->Caption());
        return;
    }
    QString obj, verb;
    ParseHeader(lines.first(), obj, verb);
    // When FetchQuietly starts a fetch, the text waits under the tab's id for ServerCopy. When it
    // cannot, the text goes up at once with no comparison.
    if (m_router.FetchQuietly(id, obj, verb)) {
        m_checks.insert(id, text);
        emit WaitsChanged();
        return;
    }
    Upload(ed, text);
}

bool ProgrammingFlow::SendableOrSaid(TSynEdit* ed, const QStringList& lines, bool code)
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
    emit Debug(said);
    // Only code in an editor is offered the chr() rewrite; server edits and pasted text get the
    // plain error. The plain error also shows when WithEscapes gives no rewrite.
    const std::optional<QStringList> escaped = code && ed ? ServerInput::WithEscapes(lines, options) : std::nullopt;
    if (escaped) {
        if (DialogSeam::MessageDlg(Parent(), said + QStringLiteral("\n\nWrite such strings with chr() in the tab? "
                                                                   "Nothing is sent until the next F5."),
                                   DialogRequest::mtWarning, DialogRequest::mbYesNo)
            == DialogReply::mrYes)
            ed->SetTextUndoable(escaped->join(QLatin1Char('\n')));
        // Either answer returns false, so this F5 sends nothing; Yes only rewrites the tab as one
        // undoable edit.
        return false;
    }
    DialogSeam::MessageDlg(Parent(), said, DialogRequest::mtError, DialogRequest::mbOK);
    return false;
}

void ProgrammingFlow::Upload(TSynEdit* ed, const QString& text)
{
    // The router is told the tab's id and the uploaded text, which come back to CompileDone with
    // the verdict.
    m_host.SendBulk(UploadBuilder::Build(text.split(QLatin1Char('\n'))));
    m_router.Uploaded(m_workspace.IdOf(ed), text);
    emit Status(QString()); // a word about an earlier merge or search no longer holds
}

void ProgrammingFlow::ServerCopy(quint64 tab, const FetchReply* reply, const QString& why)
{
    TSynEdit* ed = m_workspace.EditorById(tab);
    TTabSheet* page = ed ? TTabSheet::Of(ed) : nullptr;
    // take removes the pending text and any agreed overwrite even when the tab has closed. A null
    // text means no check was pending, and the reply is then ignored.
    const QString text = m_checks.take(tab);
    const std::optional<QStringList> agreed = m_overwriteAgreed.contains(tab)
        ? std::optional<QStringList>(m_overwriteAgreed.take(tab))
        : std::nullopt;
    emit WaitsChanged();
    if (!ed || text.isNull())
        return;
    // No reply means the check did not complete; why names the cause when given, otherwise "no
    // answer came" is said.
    if (!reply) {
        emit Notice(QStringLiteral("Not compiled: %1 before the server's copy of %2 was checked.")
                        .arg(why.isEmpty() ? QStringLiteral("no answer came") : why, page->Caption()));
        return;
    }
    // No verb there to overwrite: the server's own answer to @program says why.
    if (reply->kind != FetchReply::Kind::Verb) {
        Upload(ed, text);
        return;
    }
    // The tab's header must still reach this very verb: one renamed or
    // removed before it would make @program take another.
    if (const QString refusal = reply->UploadRefusal(text.section(QLatin1Char('\n'), 0, 0)); !refusal.isEmpty()) {
        emit Notice(QStringLiteral("Not compiled: ") + refusal);
        DialogSeam::ShowMessageLater(Parent(), QStringLiteral("Not compiled: ") + refusal
                                                   + QStringLiteral("\n\nRefresh the tab (Ctrl+R) to see the verb as it is now."),
                                     DialogRequest::mtWarning);
        return;
    }
    const QStringList server = CodeOfFetched(*reply);
    // In step, the very copy the user chose to overwrite, or the one the user
    // merged into this tab (and did not take back).
    if (server == TWorkspace::ServerCodeOf(page) || (agreed && *agreed == server)
        || TWorkspace::MergedWith(page, server, TWorkspace::CodeOf(text))) {
        // The copy about to be overwritten is kept for CompileDone. It can then tell a server copy
        // that still predates the upload from one changed by someone else.
        m_replaced.insert(tab, server);
        Upload(ed, text);
        return;
    }
    // Kept whatever the answer: the colleague's version is never lost.
    if (reply->SafeToSend())
        m_host.Record(HistoryKind::Fetched, {{reply->object, reply->verb, server}});
    // A modal question does not belong inside the socket's handler.
    const QString reference = reply->Reference();
    // The QPointer makes the timer do nothing if the flow is destroyed first; the lambda holds its
    // own copies of reference and server.
    QPointer<ProgrammingFlow> self(this);
    QTimer::singleShot(0, this, [self, tab, reference, server] {
        TApplication::Guard([&] {
            if (self)
                self->AskAboutServerCopy(tab, reference, server);
        });
    });
}

void ProgrammingFlow::AskAboutServerCopy(quint64 tab, const QString& reference, const QStringList& server)
{
    TSynEdit* ed = m_workspace.EditorById(tab);
    if (!ed)
        return;
    // Held as a QPointer so the check after the dialog sees a closed tab as null rather than a
    // dangling pointer.
    QPointer<TTabSheet> page = TTabSheet::Of(ed);
    // The server code recorded for the tab, the common ancestor of both diffs and of the merge
    // below.
    const QStringList base = TWorkspace::ServerCodeOf(page);
    const QStringList tabCode = TWorkspace::CodeOf(ed->Text());

    DialogRequest request;
    request.kind = DialogRequest::Conflict;
    request.caption = QStringLiteral("The server's copy has changed");
    request.text = QStringLiteral("%1 was changed on the server since this tab was fetched or compiled. "
                                  "Nothing was uploaded.\n\n"
                                  "Merge: both changes into the tab, to look at and compile.\n"
                                  "Overwrite: upload the tab as it is; the server's version is kept in the history.")
                       .arg(reference);
    // Two diffs from the same base, what the server changed and what the tab changed, shown for
    // the choice.
    request.values = {GitText::Diff(CodeText(base), CodeText(server), QStringLiteral("base"), QStringLiteral("server")),
                      GitText::Diff(CodeText(base), CodeText(tabCode), QStringLiteral("base"), QStringLiteral("tab"))};
    const DialogReply reply = DialogSeam::Run(Parent(), request);
    ed = m_workspace.EditorById(tab); // the tab may have gone while the question was open
    if (!ed || !page)
        return;

    if (reply.button == DialogReply::mrMerge) {
        // now keeps the header line; before is only the code, the part merged against base and
        // server.
        const QStringList now = ed->Text().split(QLatin1Char('\n'));
        const QStringList before = TWorkspace::CodeOf(ed->Text());
        const GitText::MergeResult merged = GitText::Merge(CodeText(base), CodeText(before), CodeText(server),
                                                           QStringLiteral("tab"), QStringLiteral("server"));
        // The tab is rebuilt as old header, merged code and a closing ".". E.g. header "@program
        // #5:go" and merged "x;\ny;\n" give ["@program #5:go","x;","y;","."].
        QStringList lines{now.value(0)};
        lines += CodeLines(merged.text);
        lines << QStringLiteral(".");
        ed->SetTextUndoable(lines.join(QLatin1Char('\n')));
        // The tab now holds the server's changes: F5 goes on without asking,
        // unless the merge is taken back with Ctrl+Z.
        TWorkspace::SetMerged(page, server, before);
        Changed(ed);
        m_pages.SetActivePage(page);
        if (merged.conflicts) {
            int at = 1;
            while (at < lines.size() && !lines.at(at).startsWith(QLatin1String("<<<<<<< ")))
                ++at;
            m_workspace.ShowLine(ed, at, ShowHow::Open);
            emit Status(QStringLiteral("Merged with conflicts: ") + reference);
        } else {
            ed->setFocus(Qt::OtherFocusReason);
            emit Status(QStringLiteral("Merged: ") + reference);
        }
        return;
    }
    // Overwrite does not upload at once. It starts a new quiet fetch and records the copy the user
    // agreed to overwrite, so ServerCopy uploads only if the server still holds that copy and asks
    // again otherwise. With a check already pending, or no fetch started, nothing happens.
    if (reply.button == DialogReply::mrOverwrite) {
        const QString text = ed->Text();
        const QStringList lines = text.split(QLatin1Char('\n'));
        if (!MayUpload(page, lines))
            return;
        // Looked at again as it goes: a colleague may have changed the verb
        // while the question was open, and that version must not vanish.
        const quint64 id = m_workspace.IdOf(ed);
        QString obj, verb;
        ParseHeader(lines.first(), obj, verb);
        if (!m_checks.contains(id) && m_router.FetchQuietly(id, obj, verb)) {
            m_checks.insert(id, text);
            m_overwriteAgreed.insert(id, server);
            emit WaitsChanged();
        }
    }
}

// ---------------------------------------------------------------- verdicts

void ProgrammingFlow::CompileError(quint64 tab, int line)
{
    // Remembered so that only a later good compile of this same tab clears the "Compile Error"
    // text from the stack pane.
    m_stackCompileTab = tab;
    // The error is in the text that was uploaded: its tab comes to the
    // front, whichever was in front when the reply came.
    if (TSynEdit* ed = m_workspace.EditorById(tab))
        m_workspace.ShowLine(ed, line, ShowHow::Front);
}

QString ProgrammingFlow::CompileDone(quint64 tab, const QString& uploaded, const QString& verdict,
                                     const FetchReply* serverCopy)
{
    TSynEdit* ed = m_workspace.EditorById(tab);
    TTabSheet* page = ed ? TTabSheet::Of(ed) : nullptr;
    // The pre-upload server copy recorded by ServerCopy, taken out so that it serves this verdict
    // only.
    const std::optional<QStringList> replaced = m_replaced.contains(tab)
        ? std::optional<QStringList>(m_replaced.take(tab))
        : std::nullopt;
    QString obj, verb;
    // Object and verb come from the uploaded text's own header, not from the tab, which may have
    // changed or closed since.
    ParseHeader(uploaded.section(QLatin1Char('\n'), 0, 0), obj, verb);
    const QString reference = obj + QLatin1Char(':') + verb;
    const QStringList uploadedCode = TWorkspace::CodeOf(uploaded);

    if (serverCopy) {
        // Any player can print "Verb programmed.": the server's copy says whether it took the text.
        const bool isVerb = serverCopy->kind == FetchReply::Kind::Verb;
        const QStringList server = isVerb ? CodeOfFetched(*serverCopy) : QStringList();
        // Code that SameProgram does not accept as the uploaded code, or no verb at all, is
        // reported as not compiled. The reason names one of three cases: the verb is gone, the
        // copy equals the pre-upload copy, or it was changed otherwise.
        if (!isVerb || !CodeLayout::SameProgram(uploadedCode, server)) {
            if (isVerb && serverCopy->SafeToSend())
                m_host.Record(HistoryKind::Fetched, {{serverCopy->object, serverCopy->verb, server}});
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
            // A "Compile Error" already in the stack pane stays, and m_stackCompileTab is not
            // moved, so the tab that failed first keeps the pane.
            if (!m_host.StackText().startsWith(QLatin1String("Compile Error"))) {
                m_host.SetStack(QStringLiteral("Compile Error\n") + text, true);
                m_stackCompileTab = tab;
            }
            emit Debug(text);
            if (page)
                m_pages.SetActivePage(page);
            DialogSeam::ShowMessageLater(Parent(), text, DialogRequest::mtWarning);
            // An empty result tells the caller there is no test line to run.
            return {};
        }
        // What the server made of it goes to the history and becomes the base of the next check.
        if (serverCopy->SafeToSend())
            m_host.Record(HistoryKind::Programmed, {{serverCopy->object, serverCopy->verb, server}});
        if (page)
            TWorkspace::SetServerCode(page, server);
    } else if (SafeForm::SafeToSend(obj, verb)) {
        // Not seen: what was uploaded is the best record there is.
        m_host.Record(HistoryKind::Programmed, {{obj, verb, uploadedCode}});
    }
    emit Debug(serverCopy ? QStringLiteral("Compiled OK.") : QStringLiteral("Compiled OK (the server's copy could not be read)."));
    // This upload's old "Compile Error" no longer holds (another tab's still does).
    if (m_stackCompileTab == tab && m_host.StackText().startsWith(QLatin1String("Compile Error"))) {
        m_host.SetStack(QStringLiteral("Stack"), false);
        m_stackCompileTab = 0;
    }
    // With the tab closed the verdict is still shown, but there is no base to move and no test to
    // run.
    if (!ed) {
        DialogSeam::ShowMessageLater(Parent(), verdict, DialogRequest::mtInformation);
        return {};
    }
    // What the server has now; typing after the upload keeps the mark.
    ed->SetBase(uploaded);
    Changed(ed);
    emit SessionChanged();
    // A test line that is not blank is returned for the caller to run with the main page in front;
    // otherwise the verdict is shown and an empty string returned.
    QLineEdit* test = TWorkspace::TestOf(page);
    if (!test || TrimText(test->text()).isEmpty()) {
        DialogSeam::ShowMessageLater(Parent(), verdict, DialogRequest::mtInformation);
        return {};
    }
    m_pages.SetActivePage(m_mainPage);
    return test->text();
}

QStringList ProgrammingFlow::CodeOfFetched(const FetchReply& reply)
{
    // Drops the header and the last line: ["@program #1:x","a","b","."] gives ["a","b"]. Two lines
    // give an empty list, and so do fewer.
    return reply.lines.size() < 2 ? QStringList() : reply.lines.mid(1, reply.lines.size() - 2);
}

void ProgrammingFlow::CompileRefused(quint64 tab, const QString& verdict)
{
    // An empty verdict means the connection closed; no error text is shown for this tab, so
    // m_stackCompileTab stays as it was.
    if (!verdict.isEmpty())
        m_stackCompileTab = tab;
    TSynEdit* ed = m_workspace.EditorById(tab);
    TTabSheet* page = ed ? TTabSheet::Of(ed) : nullptr;
    if (verdict.isEmpty()) {
        emit Notice(QStringLiteral("No verdict on ") + (page ? page->Caption() : QStringLiteral("an upload"))
                    + QStringLiteral(": the connection closed."));
        return;
    }
    if (page)
        m_pages.SetActivePage(page);
}

// ---------------------------------------------------------------- fetched and dumped verbs

void ProgrammingFlow::ShowFetchedVerb(const FetchReply& reply, int lno, ShowHow how)
{
    // A safe fetch is recorded before any tab is touched, so a Cancel below still leaves the
    // server's code in the history.
    if (reply.SafeToSend())
        m_host.Record(HistoryKind::Fetched, {{reply.object, reply.verb, reply.lines.mid(1, reply.lines.size() - 2)}});
    if (TSynEdit* ed = m_workspace.EditorOfVerb(reply.object, reply.verb)) {
        TTabSheet* page = TTabSheet::Of(ed);
        // remove reads and clears the agreement stored by OpenLocalEditNow in one step, so it
        // covers this one reply only.
        const bool agreed = m_replaceAgreed.remove(m_workspace.IdOf(ed));
        // A fetch by another of the verb's names (Ctrl+N #99:de for de*lta)
        // reaches a tab with unsaved work: only Refresh replaces it unasked.
        if (TWorkspace::IsModified(page) && !agreed && ed->Text() != reply.lines.join(QLatin1Char('\n'))) {
            QPointer<ProgrammingFlow> self(this);
            QPointer<TTabSheet> held(page);
            // Asked once the handler that read the reply has returned.
            QTimer::singleShot(0, this, [self, held, reply, lno, how] {
                TApplication::Guard([&] {
                    if (!self || !held)
                        return;
                    // The editor is looked up again from the guarded page, since the earlier
                    // pointer could be gone when the timer fires.
                    TSynEdit* tabEd = TWorkspace::EditorOf(held);
                    const QString question = QStringLiteral("The server sent %1, and its tab has changes the server "
                                                            "does not have. Replace them with the server's code?\n\n"
                                                            "Cancel keeps the tab as it is; the server's code is in "
                                                            "the history. (After replacing, Ctrl+Z brings them back.)")
                                                 .arg(reply.Caption());
                    if (DialogSeam::MessageDlg(self->Parent(), question, DialogRequest::mtConfirmation,
                                               DialogRequest::mbOKCancel)
                        != DialogReply::mrOk) {
                        emit self->Notice(QStringLiteral("%1 kept its changes; the server's code is in the history")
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
    // No tab shows the verb yet, so one opens with the reply's text. kNewVerbLine as lno opens it
    // for typing instead of at a line.
    TTabSheet* page = m_host.AddTab(reply.Caption(), reply.TabText(), 1);
    if (lno == ConversationRouter::kNewVerbLine) {
        OpenForTyping(TWorkspace::EditorOf(page));
        return;
    }
    m_workspace.ShowLine(TWorkspace::EditorOf(page), lno, how);
}

void ProgrammingFlow::ReplaceWithFetched(TSynEdit* ed, const FetchReply& reply, int lno, ShowHow how)
{
    TWorkspace::ClearServerCode(TTabSheet::Of(ed)); // in step with the server again
    // The server's code replaces the tab's text as one edit, so Undo brings
    // back what was there.
    const QString text = reply.lines.join(QLatin1Char('\n'));
    // Base and text become the same, so Changed clears the mark while Undo still restores the
    // earlier text.
    ed->SetBase(text);
    ed->SetTextUndoable(text);
    Changed(ed);
    m_workspace.ShowLine(ed, lno, how);
}

void ProgrammingFlow::DumpCaptured(const QString& recording, const QList<DumpBlock>& blocks)
{
    // The recording's tab: the last dump's, replaced unless it was edited.
    TTabSheet* dumpTab = nullptr;
    // Each tab is checked and the last match wins. An unedited Dump tab with Tag below 1 is
    // reused; an edited one is left alone and a new Dump tab opens.
    for (TTabSheet* page : m_workspace.Tabs()) {
        if (page->Tag < 1 && page->Caption() == QLatin1String("Dump") && !TWorkspace::IsModified(page))
            dumpTab = page;
    }
    if (dumpTab)
        ShowTextTab(dumpTab, QStringLiteral("Dump"), recording);
    else
        m_host.AddTab(QStringLiteral("Dump"), recording, 0);

    QList<VerbText> dumped;
    QList<DumpBlock> held; // blocks whose open tab has unsaved changes
    for (const DumpBlock& block : blocks) {
        // Blocks of fewer than two lines, or whose names SafeForm refuses, stay out of the history
        // but still reach their tabs below.
        if (block.lines.size() >= 2 && SafeForm::SafeToSend(block.header.object, block.header.verb))
            dumped.append({block.header.object, block.header.verb, TWorkspace::CodeOf(block.lines.join(QLatin1Char('\n')))});
        TSynEdit* open = m_workspace.EditorOfVerb(block.header.object, block.header.verb);
        // Only tabs with unsaved work wait for the question; every other block replaces or opens
        // its tab at once.
        if (open && TWorkspace::IsModified(TTabSheet::Of(open)))
            held << block;
        else
            ProcessVerb(block);
    }
    // The whole dump makes one history entry, and none when no block qualified.
    if (!dumped.isEmpty())
        m_host.Record(HistoryKind::Dumped, dumped);
    if (held.isEmpty())
        return;
    // One question for them all, once the handler that read the dump has returned.
    QPointer<ProgrammingFlow> self(this);
    QTimer::singleShot(0, this, [self, held] {
        TApplication::Guard([&] {
            if (!self)
                return;
            QStringList names;
            for (const DumpBlock& b : held)
                names << b.header.object + QLatin1Char(':') + b.header.verb;
            // With two held verbs the text reads "tabs have", "them" and "they are"; with one,
            // "tab has", "it" and "it is".
            const QString question = QStringLiteral("The dump holds the server's code of %1, whose tab%2 changes the "
                                                    "server does not have. Replace %3 with the dump's code?\n\n"
                                                    "Cancel keeps %3 as %4; the dump's code is in the Dump tab and "
                                                    "the history.")
                                         .arg(names.join(QStringLiteral(", ")),
                                              held.size() == 1 ? QStringLiteral(" has") : QStringLiteral("s have"),
                                              held.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"),
                                              held.size() == 1 ? QStringLiteral("it is") : QStringLiteral("they are"));
            // Cancel keeps every held tab as it is and OK replaces them all; there is no choice
            // per verb.
            if (DialogSeam::MessageDlg(self->Parent(), question, DialogRequest::mtConfirmation, DialogRequest::mbOKCancel)
                != DialogReply::mrOk)
                return;
            for (const DumpBlock& b : held)
                self->ProcessVerb(b);
        });
    });
}

void ProgrammingFlow::ProcessVerb(const DumpBlock& block)
{
    if (block.lines.isEmpty())
        return;
    // A new tab gets the lines joined with CR LF by CommandText, while an open tab below gets
    // plain line breaks.
    const QString text = CommandText::JoinCrLf(block.lines);
    if (TSynEdit* ed = m_workspace.EditorOfVerb(block.header.object, block.header.verb)) {
        // The verb's tab: the dump's code replaces its text as one edit (Undo brings it back).
        const QString lines = block.lines.join(QLatin1Char('\n'));
        TWorkspace::ClearServerCode(TTabSheet::Of(ed));
        ed->SetBase(lines);
        ed->SetTextUndoable(lines);
        Changed(ed);
        return;
    }
    // Captioned as a fetched verb's tab is, so the two are one.
    FetchReply asFetched;
    asFetched.object = block.header.object;
    asFetched.verb = block.header.verb;
    m_host.AddTab(asFetched.Caption(), text, 1);
}

void ProgrammingFlow::OpenForTyping(TSynEdit* ed)
{
    // A new verb's tab: an empty line 1 with the caret on it, so what is typed
    // never joins the doc string or the closing ".". The empty line is no code:
    // the tab stays in step with the server.
    TTabSheet* page = TTabSheet::Of(ed);
    // The server code is recorded from the text before the blank line goes in, so the blank line
    // does not count against the server.
    TWorkspace::SetServerCode(page, TWorkspace::CodeOf(ed->Text()));
    QStringList lines = ed->Text().split(QLatin1Char('\n'));
    lines.insert(1, QString());
    const QString text = lines.join(QLatin1Char('\n'));
    ed->SetBase(text);
    ed->SetTextWhole(text);
    // Marked unchanged directly, since base and text were just set to the same text.
    m_workspace.SetChanged(ed, false);
    m_pages.SetActivePage(page);
    // Caret on the second line, the blank one just inserted after the header.
    ed->SetCaretXY(1, 2);
    ed->setFocus();
}

// ---------------------------------------------------------------- the server's own editing

TTabSheet* ProgrammingFlow::ShowTextTab(TTabSheet* page, const QString& caption, const QString& text)
{
    if (page) {
        // Open already: the server's text replaces it as one edit (Undo brings it back).
        TSynEdit* ed = TWorkspace::EditorOf(page);
        ed->SetBase(text);
        ed->SetTextUndoable(text);
        // Set unchanged directly: base and text were just made equal, so the tab starts in step
        // with the server's text.
        m_workspace.SetChanged(ed, false);
    } else {
        page = m_host.AddTab(caption, text, 1);
    }
    // In front, but the keyboard stays where the user is typing.
    m_pages.SetActivePage(page);
    return page;
}

bool ProgrammingFlow::MayReplaceWithServerText(TTabSheet* page, const QString& what)
{
    // No tab, or a tab without changes, needs no question and is allowed.
    if (!page || !TWorkspace::IsModified(page))
        return true;
    const QString question = QStringLiteral("The server sent %1 for editing, and its tab has changes the server does "
                                            "not have. Replace them with the server's text?\n\n"
                                            "Cancel keeps the tab as it is (Ctrl+Z after replacing brings them back too).")
                                 .arg(what);
    return DialogSeam::MessageDlg(Parent(), question, DialogRequest::mtConfirmation, DialogRequest::mbOKCancel)
        == DialogReply::mrOk;
}

void ProgrammingFlow::OpenLocalEdit(const LocalEdit& edit)
{
    // Opened after the handler that read it has returned: it may ask a question.
    QPointer<ProgrammingFlow> self(this);
    QTimer::singleShot(0, this, [self, edit] {
        TApplication::Guard([&] {
            if (self)
                self->OpenLocalEditNow(edit);
        });
    });
}

void ProgrammingFlow::OpenLocalEditNow(const LocalEdit& edit)
{
    // A verb's text is a verb's tab: the same as a fetch of it, F5 included.
    const std::optional<std::pair<QString, QString>> verb = LocalEditing::VerbOf(edit);
    // Only a complete, upload-safe edit that VerbOf maps to an object and verb becomes a verb tab;
    // every other edit opens as a local edit tab.
    if (edit.complete && edit.uploadSafe && verb) {
        FetchReply reply;
        reply.kind = FetchReply::Kind::Verb;
        reply.object = verb->first;
        reply.verb = verb->second;
        // Wrapped as a fetch reply of header, the edit's lines and a closing ".", so F5 on it is
        // an ordinary @program upload.
        reply.lines = QStringList{reply.Header()} + edit.lines + QStringList{QStringLiteral(".")};
        TSynEdit* open = m_workspace.EditorOfVerb(reply.object, reply.verb);
        if (!MayReplaceWithServerText(open ? TTabSheet::Of(open) : nullptr, reply.Caption())) {
            emit Notice(QStringLiteral("@edit of %1 not opened: its tab keeps your changes").arg(reply.Caption()));
            return;
        }
        if (open)
            m_replaceAgreed.insert(m_workspace.IdOf(open)); // asked just now
        ShowFetchedVerb(reply, 0, ShowHow::Front);
        emit Notice(QStringLiteral("@edit opened ") + reply.Caption() + QStringLiteral(" in a tab; F5 compiles it"));
        return;
    }
    // The refusal stays empty only for a complete, upload-safe edit whose command is not @program.
    // Any refusal makes the tab read-only, and SaveServerEdit then shows it instead of saving.
    QString refusal;
    if (!edit.complete)
        refusal = QStringLiteral("The text of %1 did not come whole (the connection closed before its \".\"), "
                                 "so it cannot be saved from here.").arg(edit.name);
    else if (!edit.uploadSafe)
        refusal = QStringLiteral("%1 cannot be saved from here: %2").arg(edit.name, edit.refusal);
    else if (edit.upload.startsWith(QLatin1String("@program")))
        refusal = QStringLiteral("%1 names no verb by object number; it opens to read only.").arg(edit.name);

    TTabSheet* open = editTab(m_workspace, edit.name, QStringLiteral("local"), edit.upload);
    if (!MayReplaceWithServerText(open, edit.name)) {
        emit Notice(QStringLiteral("@edit of %1 not opened: its tab keeps your changes").arg(edit.name));
        return;
    }
    TTabSheet* page = ShowTextTab(open, edit.name, edit.lines.join(QLatin1Char('\n')));
    page->setProperty(kEditKind, QStringLiteral("local"));
    page->setProperty(kEditName, edit.name);
    page->setProperty(kEditUpload, edit.upload);
    page->setProperty(kEditRefusal, refusal);
    if (TSynEdit* ed = TWorkspace::EditorOf(page))
        ed->setReadOnly(!refusal.isEmpty());
    if (refusal.isEmpty())
        emit Notice(QStringLiteral("@edit opened %1 in a tab; F5 saves it with %2").arg(edit.name, edit.upload));
    else
        emit Notice(refusal);
}

void ProgrammingFlow::OpenMcpEdit(const McpEdit& edit)
{
    // Without a name the reference is the caption, and editTab matches on it.
    const QString caption = edit.name.isEmpty() ? edit.reference : edit.name;
    TTabSheet* page = ShowTextTab(editTab(m_workspace, caption, QStringLiteral("mcp"), edit.reference), caption,
                                  edit.lines.join(QLatin1Char('\n')));
    page->setProperty(kEditKind, QStringLiteral("mcp"));
    page->setProperty(kEditName, caption);
    page->setProperty(kEditReference, edit.reference);
    page->setProperty(kEditType, edit.type);
    // An MCP tab carries no refusal; whether it can be sent is decided in SaveServerEdit by the
    // router's MCP message.
    page->setProperty(kEditRefusal, QString());
    emit Notice(QStringLiteral("The server opened %1 (%2) in a tab; F5 sends it back").arg(caption, edit.type));
}

void ProgrammingFlow::SaveServerEdit(TTabSheet* page, TSynEdit* ed)
{
    const QString refusal = page->property(kEditRefusal).toString();
    if (!refusal.isEmpty()) {
        DialogSeam::ShowMessage(Parent(), refusal);
        return;
    }
    if (!m_host.IsConnected()) {
        emit Notice(QStringLiteral("Not saved, not connected: ") + page->Caption());
        return;
    }
    const QString text = ed->Text();
    QStringList lines = text.split(QLatin1Char('\n'));
    // A single trailing empty line from a final break is not sent: "a\nb\n" sends two lines, while
    // a text of one empty line keeps it.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    if (!SendableOrSaid(ed, lines, false))
        return;
    const QString kind = page->property(kEditKind).toString();
    if (kind == QLatin1String("mcp")) {
        // An empty message means MCP simpleedit was not agreed. Otherwise the tab counts as saved
        // as soon as it is sent, with no answer awaited.
        const QStringList message = m_router.McpSetMessage(page->property(kEditReference).toString(),
                                                           page->property(kEditType).toString(), lines);
        if (message.isEmpty()) {
            DialogSeam::ShowMessage(Parent(), QStringLiteral("%1 cannot be sent: the server has not agreed to MCP "
                                                             "simpleedit on this connection.")
                                                  .arg(page->Caption()));
            return;
        }
        m_host.SendProtocol(message);
        ed->SetBase(text);
        m_workspace.SetChanged(ed, false);
        emit Debug(QStringLiteral("MCP: sent %1 (%2 lines)").arg(page->Caption()).arg(lines.size()));
        return;
    }
    LocalEdit edit;
    edit.name = page->property(kEditName).toString();
    edit.upload = page->property(kEditUpload).toString();
    edit.complete = true;
    // The edit is rebuilt from the page's properties, and its command is checked again with
    // LocalEditing::UploadRefusal before any bytes are built.
    edit.uploadSafe = LocalEditing::UploadRefusal(edit.upload).isEmpty();
    QString why;
    const QByteArray bytes = LocalEditing::UploadBytes(edit, lines, &why);
    if (bytes.isEmpty()) {
        DialogSeam::ShowMessage(Parent(), QStringLiteral("%1 cannot be saved: %2").arg(page->Caption(), why));
        return;
    }
    // The text stays on the page until EditAnswered makes it the base, so typing after F5 still
    // shows as a change.
    page->setProperty(kEditSent, text);
    m_host.SendBulk(bytes);
    m_router.EditUploaded(m_workspace.IdOf(ed));
    emit Debug(QStringLiteral("Saving %1 with %2").arg(page->Caption(), edit.upload));
}

void ProgrammingFlow::EditAnswered(quint64 tab, const QString& answer)
{
    emit Debug(answer);
    TSynEdit* ed = m_workspace.EditorById(tab);
    TTabSheet* page = ed ? TTabSheet::Of(ed) : nullptr;
    if (!page)
        return;
    const QString sent = page->property(kEditSent).toString();
    // Read and cleared whatever the answer, so each answer uses up one save.
    page->setProperty(kEditSent, QVariant());
    // LambdaCore says "Set <what> of <object>." or, for mail, "Sending...".
    if (answer.startsWith(QLatin1String("Set ")) || answer.startsWith(QLatin1String("Sending"))) {
        ed->SetBase(sent);
        Changed(ed);
        emit Status(answer);
        return;
    }
    m_pages.SetActivePage(page);
    DialogSeam::ShowMessageLater(Parent(), QStringLiteral("%1 was not saved: %2").arg(page->Caption(), answer),
                                 DialogRequest::mtWarning);
}

// ---------------------------------------------------------------- property values

void ProgrammingFlow::OpenProperty(qint64 obj, const QString& name, const MooValue& value)
{
    const QString caption = propertyCaption(obj, name);
    const ObjectBrowse::EditForm form = ObjectBrowse::EditFormOf(value);
    const QString text = ObjectBrowse::EditorTextOf(value);
    TTabSheet* open = nullptr;
    // The last tab whose stored object and name both match is reused; the caption plays no part.
    for (TTabSheet* p : m_workspace.Tabs())
        if (p->property(kPropName).toString() == name && p->property(kPropObject).toLongLong() == obj)
            open = p;
    // The question comes only when the tab has unsaved work that differs from the value now shown;
    // Cancel brings that tab to the front unchanged.
    if (open && TWorkspace::IsModified(open) && TWorkspace::TextOf(open) != text) {
        const QString question = QStringLiteral("%1 has changes the server does not have in its tab. Replace them with "
                                                "the value the Objects page shows?\n\n"
                                                "Cancel keeps the tab as it is (Ctrl+Z after replacing brings them back too).")
                                     .arg(caption);
        if (DialogSeam::MessageDlg(Parent(), question, DialogRequest::mtConfirmation, DialogRequest::mbOKCancel)
            != DialogReply::mrOk) {
            m_pages.SetActivePage(open);
            return;
        }
    }
    TTabSheet* page = ShowTextTab(open, caption, text);
    page->setProperty(kPropObject, obj);
    page->setProperty(kPropName, name);
    // Stored as an int so that SaveProperty reads the text back in the same form it was written.
    page->setProperty(kPropForm, int(form));
    emit Status(form == ObjectBrowse::EditForm::Lines ? QStringLiteral("One line per string of the list; F5 sets the property")
                                                      : QStringLiteral("A MOO value; F5 sets the property"));
}

void ProgrammingFlow::SaveProperty(TTabSheet* page, TSynEdit* ed)
{
    if (!m_host.IsConnected()) {
        emit Notice(QStringLiteral("Not set, not connected: ") + page->Caption());
        return;
    }
    const qint64 obj = page->property(kPropObject).toLongLong();
    const QString name = page->property(kPropName).toString();
    const auto form = ObjectBrowse::EditForm(page->property(kPropForm).toInt());
    const QString text = ed->Text();
    QString error;
    // Never sent as typed: read into a value, which is written as a literal.
    const std::optional<MooValue> value = ObjectBrowse::ValueFromEditorText(text, form, &error);
    if (!value) {
        DialogSeam::ShowMessage(Parent(), QStringLiteral("%1 is not a MOO value: %2").arg(page->Caption(), error));
        return;
    }
    QString refusal;
    // A refusal without a reason is shown as "Not connected."
    if (!m_router.SetProperty(m_workspace.IdOf(ed), obj, name, *value, &refusal)) {
        DialogSeam::ShowMessage(Parent(), refusal.isEmpty() ? QStringLiteral("Not connected.")
                                                            : QStringLiteral("%1 cannot be set from here: %2")
                                                                  .arg(page->Caption(), refusal));
        return;
    }
    // Kept until PropertySet, which makes it the base only when the server confirms.
    page->setProperty(kPropSent, text);
}

void ProgrammingFlow::PropertySet(quint64 tab, const QString& error)
{
    TSynEdit* ed = m_workspace.EditorById(tab);
    TTabSheet* page = ed ? TTabSheet::Of(ed) : nullptr;
    if (!page)
        return;
    const QString sent = page->property(kPropSent).toString();
    page->setProperty(kPropSent, QVariant());
    // A failed set brings the tab to the front and leaves its base alone, so the text still shows
    // as changed.
    if (!error.isEmpty()) {
        m_pages.SetActivePage(page);
        DialogSeam::ShowMessageLater(Parent(), QStringLiteral("%1 was not set: %2").arg(page->Caption(), error),
                                     DialogRequest::mtWarning);
        return;
    }
    ed->SetBase(sent);
    Changed(ed);
    emit Status(page->Caption() + QStringLiteral(" set"));
    emit PropertyWasSet(page->property(kPropObject).toLongLong());
}
