// The local history of verbs and the check of the server's copy before an
// upload: a colleague's newer version is never overwritten without a word,
// and every version seen or programmed is kept.
#include "tarnwickmain.h"

#include "CodeAssist.h"
#include "CodeLayout.h"

#include <QDateTime>
#include <optional>
#include <QPointer>
#include <QTimer>

#include "Application.h"
#include "DialogSeam.h"
#include "HistoryView.h"
#include "IniFile.h"
#include "PageControl.h"
#include "SafeForm.h"
#include "SynEdit.h"
#include "TerminalPane.h"
#include "UploadBuilder.h"
#include "VerbHistory.h"
#include "Workspace.h"

namespace {

// The code as Git and the merge read it: one line break after every line.
QString CodeText(const QStringList& code)
{
    return code.isEmpty() ? QString() : code.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QStringList CodeLines(QString text)
{
    if (text.isEmpty())
        return {};
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

} // namespace

VerbHistory* TfrmTarnwickMain::History()
{
    const QString server = ifile ? ifile->ReadString(QStringLiteral("Connection"), QStringLiteral("Server"), QString())
                                 : QString();
    const QString dir = VerbHistory::DirFor(server.isEmpty() ? QStringLiteral("no server") : server);
    if (!history || history->Dir() != dir) {
        history = std::make_unique<VerbHistory>(dir);
        connect(history.get(), &VerbHistory::WriteFailed, this,
                [this](const QString& error) { AddDebug(QStringLiteral("History not written: ") + error); });
    }
    return history.get();
}

QString TfrmTarnwickMain::PlayerName() const
{
    // "connect <name> <password>": the name only, never the password.
    const QStringList words = connectcmd.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2 || !QStringLiteral("connect").startsWith(words.first(), Qt::CaseInsensitive)
        || words.first().size() < 2)
        return {};
    QString name = words.at(1);
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        name = name.mid(1, name.size() - 2);
    return SafeForm::HasControlChar(name) ? QString() : name;
}

void TfrmTarnwickMain::RecordHistory(HistoryKind kind, const QList<VerbText>& verbs)
{
    if (!verbs.isEmpty())
        History()->Record(kind, verbs, PlayerName(), QDateTime::currentSecsSinceEpoch());
    // A fetch or dump may bring verbs the checks did not know of.
    if (kind == HistoryKind::Fetched || kind == HistoryKind::Dumped)
        for (const VerbText& v : verbs)
            codeAssist->ObjectChanged(v.obj.mid(1).toLongLong());
}

// ---------------------------------------------------------------- uploads

void TfrmTarnwickMain::Upload(TSynEdit* ed, const QString& text)
{
    SendBulk(UploadBuilder::Build(text.split(QLatin1Char('\n'))));
    router->Uploaded(workspace->IdOf(ed), text);
    // A word about an earlier merge or search no longer holds; errors Tarnwick sees are said, not refused.
    const int errors = codeAssist->ErrorsIn(text.split(QLatin1Char('\n')));
    SayInStatus(errors == 0 ? QString()
                            : QStringLiteral("Tarnwick saw %1 error%2; the server is the judge").arg(errors).arg(errors == 1 ? "" : "s"));
}

void TfrmTarnwickMain::ServerCopy(quint64 tab, const FetchReply* reply, const QString& why)
{
    TSynEdit* ed = workspace->EditorById(tab);
    TTabSheet* page = ed ? TTabSheet::Of(ed) : nullptr;
    const QString text = checks.take(tab);
    const std::optional<QStringList> agreed = overwriteAgreed.contains(tab)
        ? std::optional<QStringList>(overwriteAgreed.take(tab))
        : std::nullopt;
    UpdateStatusSoon();
    if (!ed || text.isNull())
        return;
    if (!reply) {
        Memo1->AppendNotice(QStringLiteral("Not compiled: %1 before the server's copy of %2 was checked.")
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
        Memo1->AppendNotice(QStringLiteral("Not compiled: ") + refusal);
        DialogSeam::ShowMessageLater(this, QStringLiteral("Not compiled: ") + refusal
                                               + QStringLiteral("\n\nRefresh the tab (Ctrl+R) to see the verb as it is now."),
                                     DialogRequest::mtWarning);
        return;
    }
    const QStringList server = CodeOfFetched(*reply);
    // In step, the very copy the user chose to overwrite, or the one the user
    // merged into this tab (and did not take back).
    // The same program in another layout (the server lists its own) is in step too.
    if (CodeLayout::SameProgram(TWorkspace::ServerCodeOf(page), server) || (agreed && *agreed == server)
        || TWorkspace::MergedWith(page, server, TWorkspace::CodeOf(text))) {
        replacedCode.insert(tab, server);
        Upload(ed, text);
        return;
    }
    // Kept whatever the answer: the colleague's version is never lost.
    if (reply->SafeToSend())
        RecordHistory(HistoryKind::Fetched, {{reply->object, reply->verb, server}});
    // A modal question does not belong inside the socket's handler.
    const QString reference = reply->Reference();
    QTimer::singleShot(0, this, [this, tab, reference, server] {
        TApplication::Guard([&] { AskAboutServerCopy(tab, reference, server); });
    });
}

void TfrmTarnwickMain::AskAboutServerCopy(quint64 tab, const QString& reference, const QStringList& server)
{
    TSynEdit* ed = workspace->EditorById(tab);
    if (!ed)
        return;
    QPointer<TTabSheet> page = TTabSheet::Of(ed);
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
    request.values = {GitText::Diff(CodeText(base), CodeText(server), QStringLiteral("base"), QStringLiteral("server")),
                      GitText::Diff(CodeText(base), CodeText(tabCode), QStringLiteral("base"), QStringLiteral("tab"))};
    const DialogReply reply = DialogSeam::Run(this, request);
    ed = workspace->EditorById(tab); // the tab may have gone while the question was open
    if (!ed || !page)
        return;

    if (reply.button == DialogReply::mrMerge) {
        const QStringList now = ed->Text().split(QLatin1Char('\n'));
        const QStringList before = TWorkspace::CodeOf(ed->Text());
        const GitText::MergeResult merged = GitText::Merge(CodeText(base), CodeText(before), CodeText(server),
                                                           QStringLiteral("tab"), QStringLiteral("server"));
        QStringList lines{now.value(0)};
        lines += CodeLines(merged.text);
        lines << QStringLiteral(".");
        ed->SetTextUndoable(lines.join(QLatin1Char('\n')));
        // The tab now holds the server's changes: F5 goes on without asking,
        // unless the merge is taken back with Ctrl+Z.
        TWorkspace::SetMerged(page, server, before);
        SetChanged(ed, !ed->EqualsBase());
        pages->SetActivePage(page);
        if (merged.conflicts) {
            int at = 1;
            while (at < lines.size() && !lines.at(at).startsWith(QLatin1String("<<<<<<< ")))
                ++at;
            workspace->ShowLine(ed, at, ShowHow::Open);
            SayInStatus(QStringLiteral("Merged with conflicts: ") + reference);
        } else {
            ed->setFocus(Qt::OtherFocusReason);
            SayInStatus(QStringLiteral("Merged: ") + reference);
        }
        return;
    }
    if (reply.button == DialogReply::mrOverwrite) {
        const QString text = ed->Text();
        const QStringList lines = text.split(QLatin1Char('\n'));
        if (!MayUpload(page, lines))
            return;
        // Looked at again as it goes: a colleague may have changed the verb
        // while the question was open, and that version must not vanish.
        const quint64 id = workspace->IdOf(ed);
        QString obj, verb;
        parseVerb(lines.first(), obj, verb);
        if (!checks.contains(id) && router->FetchQuietly(id, obj, verb)) {
            checks.insert(id, text);
            overwriteAgreed.insert(id, server);
            UpdateStatusSoon();
        }
    }
}

// ---------------------------------------------------------------- history view

void TfrmTarnwickMain::History1Click(QObject*)
{
    TTabSheet* page = pages->ActivePage();
    if (!page || page->Tag < 1)
        return;
    TSynEdit* ed = TWorkspace::EditorOf(page);
    QString obj, verb;
    if (!ed || !parseVerb(ed->Line(0), obj, verb) || !SafeForm::SafeToSend(obj, verb)) {
        DialogSeam::ShowMessage(this, QStringLiteral("No history: line 0 does not name a verb of an object number."));
        return;
    }
    QString error;
    const QList<HistoryVersion> versions = History()->Versions(obj, verb, &error);
    const QString reference = obj + QLatin1Char(':') + verb;
    if (!error.isEmpty()) {
        DialogSeam::ShowError(this, QStringLiteral("The history of %1 could not be read: %2").arg(reference, error));
        return;
    }
    if (versions.isEmpty()) {
        DialogSeam::ShowMessage(this, QStringLiteral("No history of %1 yet.").arg(reference));
        return;
    }
    QPointer<TSynEdit> editor = ed;
    auto* view = new THistoryView(this, reference, versions, [editor] {
        return editor ? TWorkspace::CodeOf(editor->Text()) : QStringList();
    });
    connect(view, &THistoryView::Restore, this, [this, editor](const QStringList& code) {
        TApplication::Guard([&] {
            if (!editor)
                return;
            // One edit: Ctrl+Z brings the tab's text back. Nothing is uploaded.
            QStringList lines{editor->Line(0)};
            lines += code;
            lines << QStringLiteral(".");
            editor->SetTextUndoable(lines.join(QLatin1Char('\n')));
            SetChanged(editor, !editor->EqualsBase());
        });
    });
    view->show();
}
