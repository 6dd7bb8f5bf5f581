// The server's own editing: LambdaCore's local edit ("@edit-o +local") and
// MCP simpleedit open their texts in tabs, and F5 sends a text back the way
// the server asked for it.
#include "tarnwickmain.h"

#include <QPointer>
#include <QTimer>
#include <QVariant>

#include "Application.h"
#include "DialogSeam.h"
#include "FetchReply.h"
#include "LocalEdit.h"
#include "Mcp.h"
#include "OutgoingStream.h"
#include "PageControl.h"
#include "SynEdit.h"
#include "TerminalPane.h"
#include "Workspace.h"

namespace {

// What a tab of the server's editing keeps, as properties of its page.
const char* const kEditKind = "twEditKind";         // "local" or "mcp"
const char* const kEditName = "twEditName";
const char* const kEditUpload = "twEditUpload";     // local: the command that saves
const char* const kEditRefusal = "twEditRefusal";   // why it cannot be saved; empty when it can
const char* const kEditReference = "twEditReference"; // mcp
const char* const kEditType = "twEditType";         // mcp
const char* const kEditSent = "twEditSent";         // local: the text last sent, until answered

// A new tab for a text, or the open tab of the same text (same caption and kind).
TTabSheet* editTab(TWorkspace* workspace, const QString& caption, const QString& kind, const QString& key)
{
    for (TTabSheet* page : workspace->Tabs()) {
        if (page->property(kEditKind).toString() == kind && page->Caption() == caption &&
            page->property(kind == QLatin1String("mcp") ? kEditReference : kEditUpload).toString() == key)
            return page;
    }
    return nullptr;
}

} // namespace

TTabSheet* TfrmTarnwickMain::ShowTextTab(TTabSheet* page, const QString& caption, const QString& text)
{
    if (page) {
        // Open already: the server's text replaces it as one edit (Undo brings it back).
        TSynEdit* ed = TWorkspace::EditorOf(page);
        ed->SetBase(text);
        ed->SetTextUndoable(text);
        SetChanged(ed, false);
    } else {
        page = AddTab(caption, text, 1);
    }
    // In front, but the keyboard stays where the user is typing.
    pages->SetActivePage(page);
    return page;
}

bool TfrmTarnwickMain::MayReplaceWithServerText(TTabSheet* page, const QString& what)
{
    if (!page || !TWorkspace::IsModified(page))
        return true;
    const QString question = QStringLiteral("The server sent %1 for editing, and its tab has changes the server does "
                                            "not have. Replace them with the server's text?\n\n"
                                            "Cancel keeps the tab as it is (Ctrl+Z after replacing brings them back too).")
                                 .arg(what);
    return DialogSeam::MessageDlg(this, question, DialogRequest::mtConfirmation, DialogRequest::mbOKCancel)
        == DialogReply::mrOk;
}

void TfrmTarnwickMain::OpenLocalEdit(const LocalEdit& edit)
{
    // Opened after the handler that read it has returned: it may ask a question.
    QPointer<TfrmTarnwickMain> self(this);
    QTimer::singleShot(0, this, [self, edit] {
        TApplication::Guard([&] {
            if (self)
                self->OpenLocalEditNow(edit);
        });
    });
}

void TfrmTarnwickMain::OpenLocalEditNow(const LocalEdit& edit)
{
    // A verb's text is a verb's tab: the same as a fetch of it, F5 included.
    const std::optional<std::pair<QString, QString>> verb = LocalEditing::VerbOf(edit);
    if (edit.complete && edit.uploadSafe && verb) {
        FetchReply reply;
        reply.kind = FetchReply::Kind::Verb;
        reply.object = verb->first;
        reply.verb = verb->second;
        reply.lines = QStringList{reply.Header()} + edit.lines + QStringList{QStringLiteral(".")};
        TSynEdit* open = workspace->EditorOfVerb(reply.object, reply.verb);
        if (!MayReplaceWithServerText(open ? TTabSheet::Of(open) : nullptr, reply.Caption())) {
            Memo1->AppendNotice(QStringLiteral("@edit of %1 not opened: its tab keeps your changes").arg(reply.Caption()));
            return;
        }
        if (open)
            replaceAgreed.insert(workspace->IdOf(open)); // asked just now
        ShowFetchedVerb(reply, 0, ShowHow::Front);
        Memo1->AppendNotice(QStringLiteral("@edit opened ") + reply.Caption() + QStringLiteral(" in a tab; F5 compiles it"));
        return;
    }
    QString refusal;
    if (!edit.complete)
        refusal = QStringLiteral("The text of %1 did not come whole (the connection closed before its \".\"), "
                                 "so it cannot be saved from here.").arg(edit.name);
    else if (!edit.uploadSafe)
        refusal = QStringLiteral("%1 cannot be saved from here: %2").arg(edit.name, edit.refusal);
    else if (edit.upload.startsWith(QLatin1String("@program")))
        refusal = QStringLiteral("%1 names no verb by object number; it opens to read only.").arg(edit.name);

    TTabSheet* open = editTab(workspace, edit.name, QStringLiteral("local"), edit.upload);
    if (!MayReplaceWithServerText(open, edit.name)) {
        Memo1->AppendNotice(QStringLiteral("@edit of %1 not opened: its tab keeps your changes").arg(edit.name));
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
        Memo1->AppendNotice(QStringLiteral("@edit opened %1 in a tab; F5 saves it with %2").arg(edit.name, edit.upload));
    else
        Memo1->AppendNotice(refusal);
}

void TfrmTarnwickMain::ShowReleasedLines(const QStringList& lines)
{
    for (const QString& line : lines)
        Memo1->Append(line + QLatin1Char('\n'), OutputStyle());
}

void TfrmTarnwickMain::OpenMcpEdit(const McpEdit& edit)
{
    const QString caption = edit.name.isEmpty() ? edit.reference : edit.name;
    TTabSheet* page = ShowTextTab(editTab(workspace, caption, QStringLiteral("mcp"), edit.reference), caption,
                                  edit.lines.join(QLatin1Char('\n')));
    page->setProperty(kEditKind, QStringLiteral("mcp"));
    page->setProperty(kEditName, caption);
    page->setProperty(kEditReference, edit.reference);
    page->setProperty(kEditType, edit.type);
    page->setProperty(kEditRefusal, QString());
    Memo1->AppendNotice(QStringLiteral("The server opened %1 (%2) in a tab; F5 sends it back").arg(caption, edit.type));
}

void TfrmTarnwickMain::SendProtocol(const QStringList& lines)
{
    // Straight to the socket: never the history, the debug pane or the queue.
    for (const QString& line : lines)
        WriteToSocket(stream.Line(line));
}

void TfrmTarnwickMain::SaveServerEdit(TTabSheet* page, TSynEdit* ed)
{
    const QString refusal = page->property(kEditRefusal).toString();
    if (!refusal.isEmpty()) {
        DialogSeam::ShowMessage(this, refusal);
        return;
    }
    if (!IsConnected()) {
        Memo1->AppendNotice(QStringLiteral("Not saved, not connected: ") + page->Caption());
        return;
    }
    const QString text = ed->Text();
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    if (!SendableOrSaid(ed, lines, false))
        return;
    const QString kind = page->property(kEditKind).toString();
    if (kind == QLatin1String("mcp")) {
        const QStringList message = router->McpSetMessage(page->property(kEditReference).toString(),
                                                          page->property(kEditType).toString(), lines);
        if (message.isEmpty()) {
            DialogSeam::ShowMessage(this, QStringLiteral("%1 cannot be sent: the server has not agreed to MCP "
                                                         "simpleedit on this connection.")
                                              .arg(page->Caption()));
            return;
        }
        SendProtocol(message);
        ed->SetBase(text);
        SetChanged(ed, false);
        AddDebug(QStringLiteral("MCP: sent %1 (%2 lines)").arg(page->Caption()).arg(lines.size()));
        return;
    }
    LocalEdit edit;
    edit.name = page->property(kEditName).toString();
    edit.upload = page->property(kEditUpload).toString();
    edit.complete = true;
    edit.uploadSafe = LocalEditing::UploadRefusal(edit.upload).isEmpty();
    QString why;
    const QByteArray bytes = LocalEditing::UploadBytes(edit, lines, &why);
    if (bytes.isEmpty()) {
        DialogSeam::ShowMessage(this, QStringLiteral("%1 cannot be saved: %2").arg(page->Caption(), why));
        return;
    }
    page->setProperty(kEditSent, text);
    SendBulk(bytes);
    router->EditUploaded(workspace->IdOf(ed));
    AddDebug(QStringLiteral("Saving %1 with %2").arg(page->Caption(), edit.upload));
}

void TfrmTarnwickMain::EditAnswered(quint64 tab, const QString& answer)
{
    AddDebug(answer);
    TSynEdit* ed = workspace->EditorById(tab);
    TTabSheet* page = ed ? TTabSheet::Of(ed) : nullptr;
    if (!page)
        return;
    const QString sent = page->property(kEditSent).toString();
    page->setProperty(kEditSent, QVariant());
    // LambdaCore says "Set <what> of <object>." or, for mail, "Sending...".
    if (answer.startsWith(QLatin1String("Set ")) || answer.startsWith(QLatin1String("Sending"))) {
        ed->SetBase(sent);
        SetChanged(ed, !ed->EqualsBase());
        SayInStatus(answer);
        return;
    }
    pages->SetActivePage(page);
    DialogSeam::ShowMessageLater(this, QStringLiteral("%1 was not saved: %2").arg(page->Caption(), answer),
                                 DialogRequest::mtWarning);
}
