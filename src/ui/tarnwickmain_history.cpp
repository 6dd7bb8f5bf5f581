// The local history of verbs: every version seen or programmed is kept, and
// the history view of the verb in front.
#include "tarnwickmain.h"

#include <QDateTime>
#include <QPointer>

#include "Application.h"
#include "DialogSeam.h"
#include "HistoryView.h"
#include "IniFile.h"
#include "PageControl.h"
#include "ProgrammingFlow.h"
#include "SafeForm.h"
#include "SynEdit.h"
#include "TerminalPane.h"
#include "VerbHistory.h"
#include "Workspace.h"


// Builds the VerbHistory anew only when the configured server differs from the one it was built
// for, so each server's versions go to that server's own directory; an unset server uses the
// directory for "no server". Each write failure is reported in the debug pane.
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

// Accepts any abbreviation of "connect" of at least two letters: "co Wizard secret" gives
// "Wizard", and "c Wizard" or a single word gives an empty name. Surrounding quotes are stripped,
// and a name with a control character is dropped.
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
    // An empty list records nothing, so no version is written without code.
    if (!verbs.isEmpty())
        History()->Record(kind, verbs, PlayerName(), QDateTime::currentSecsSinceEpoch());
}

void TfrmTarnwickMain::ServerCopy(quint64 tab, const FetchReply* reply, const QString& why)
{
    flow->ServerCopy(tab, reply, why);
}

// ---------------------------------------------------------------- history view

void TfrmTarnwickMain::ShowHistory(QObject*)
{
    TTabSheet* page = pages->ActivePage();
    // Tabs whose Tag is below 1 are not code tabs and have no verb history.
    if (!page || page->Tag < 1)
        return;
    TSynEdit* ed = TWorkspace::EditorOf(page);
    QString obj, verb;
    if (!ed || !ParseVerbText(ed->Line(0), obj, verb) || !SafeForm::SafeToSend(obj, verb)) {
        DialogSeam::ShowMessage(this, QStringLiteral("No history: line 0 does not name a verb of an object number."));
        return;
    }
    QString error;
    const QList<HistoryVersion> versions = History()->Versions(obj, verb, &error);
    const QString reference = obj + QLatin1Char(':') + verb;
    // A read error is shown even if some versions came back.
    if (!error.isEmpty()) {
        DialogSeam::ShowError(this, QStringLiteral("The history of %1 could not be read: %2").arg(reference, error));
        return;
    }
    if (versions.isEmpty()) {
        DialogSeam::ShowMessage(this, QStringLiteral("No history of %1 yet.").arg(reference));
        return;
    }
    // The tab may close while the view is open; the guarded pointer then gives the view an empty
    // current code and makes Restore do nothing.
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
            // Marked changed only when the new text differs from the tab's base.
            SetChanged(editor, !editor->EqualsBase());
        });
    });
    view->show();
}
