// The session kept between runs: what the window holds is written a moment
// after each change (off the GUI thread), and read back at the next start.
#include "tarnwickmain.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>

#include "DialogSeam.h"
#include "DockSplitter.h"
#include "IniFile.h"
#include "PageControl.h"
#include "SessionStore.h"
#include "SynEdit.h"
#include "Workspace.h"

namespace {

const QString kConnection = QStringLiteral("Connection");
const QString kServer = QStringLiteral("Server");

} // namespace

QString TfrmTarnwickMain::SessionPath() const
{
    const QString target = ifile ? ifile->ReadString(kConnection, kServer, QString()) : QString();
    return SessionFilePath(target.isEmpty() ? QStringLiteral("no server") : target);
}

void TfrmTarnwickMain::SessionChanged()
{
    // Started by the first change after a save, not pushed back by later ones:
    // steady typing is still saved every few seconds.
    if (sessionRestoring || !sessionTimer || sessionTimer->isActive())
        return;
    sessionTimer->start();
}

Session TfrmTarnwickMain::SessionSnapshot() const
{
    Session s;
    s.server = ifile ? ifile->ReadString(kConnection, kServer, QString()) : QString();
    const QList<TTabSheet*> tabs = workspace->Tabs();
    s.tabs.reserve(tabs.size());
    for (TTabSheet* page : tabs) {
        // Read without building: a tab never shown keeps what it was given.
        SessionTab t;
        t.caption = page->Caption();
        if (t.caption.endsWith(QLatin1Char('*')))
            t.caption.chop(1);
        t.kind = page->Tag >= 1 ? 1 : 0;
        t.text = TWorkspace::TextOf(page);
        t.base = TWorkspace::BaseOf(page);
        t.test = TWorkspace::TestTextOf(page);
        t.caretLine = TWorkspace::CaretLineOf(page);
        if (TWorkspace::HasServerCode(page)) {
            t.hasServerCode = true;
            t.serverCode = TWorkspace::ServerCodeOf(page).join(QLatin1Char('\n'));
        }
        if (page == pages->ActivePage())
            s.activeTab = int(s.tabs.size());
        s.tabs.append(t);
    }
    s.verbs = router->Verbs().Entries();
    s.names = router->Names().ToStrings();
    for (QTextBlock b = memoHistory->document()->begin(); b.isValid(); b = b.next()) {
        if (!b.text().isEmpty() || b.next().isValid())
            s.history << b.text();
    }
    s.stackOpen = !memoStack->isHidden();
    s.debugOpen = !memoDebug->isHidden();
    return s;
}

void TfrmTarnwickMain::SaveSession()
{
    if (!sessionWriter)
        return;
    sessionWriter->Save(SessionPath(), SessionSnapshot());
}

void TfrmTarnwickMain::RestoreSession()
{
    QString error;
    const QString path = SessionPath();
    if (!QFile::exists(path))
        return; // a first run
    const std::optional<Session> s = LoadSession(path, &error);
    if (!s) {
        if (!error.isEmpty())
            AddDebug(QStringLiteral("Session not restored: ") + error);
        return;
    }
    sessionRestoring = true;
    for (const SessionTab& t : s->tabs) {
        // A final line break starts no further line: the text comes back line for line.
        TTabSheet* page = AddTab(t.caption, t.text + QLatin1Char('\n'), t.kind);
        workspace->SetPending(page, t.base, t.test, t.caretLine);
        if (t.hasServerCode)
            TWorkspace::SetServerCode(page, t.serverCode.isEmpty() ? QStringList() : t.serverCode.split(QLatin1Char('\n')));
    }
    const QList<TTabSheet*> tabs = workspace->Tabs();
    if (s->activeTab >= 0 && s->activeTab < tabs.size())
        pages->SetActivePage(tabs.at(s->activeTab));
    for (const QString& entry : s->verbs)
        router->Verbs().Add(entry);
    for (const QString& pair : s->names) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq > 0)
            router->Names().SetValue(pair.left(eq), pair.mid(eq + 1));
    }
    for (const QString& line : s->history)
        AddHistory(line);
    SetStackVisible(s->stackOpen);
    if (s->debugOpen != !memoDebug->isHidden())
        Debug1Click(this);
    UpdateVerbs();
    pagesChange(this);
    sessionRestoring = false;
}

void TfrmTarnwickMain::closeEvent(QCloseEvent* event)
{
    QStringList modified;
    for (TTabSheet* page : workspace->CodeTabs()) {
        if (TWorkspace::IsModified(page))
            modified << page->Caption().chopped(page->Caption().endsWith(QLatin1Char('*')) ? 1 : 0);
    }
    if (!modified.isEmpty()) {
        const QString text = QStringLiteral("The server does not have the changes in %1. Close anyway? "
                                            "The tabs are kept and come back at the next start.")
                                 .arg(modified.join(QStringLiteral(", ")));
        if (DialogSeam::MessageDlg(this, text, DialogRequest::mtConfirmation, DialogRequest::mbOKCancel)
            != DialogReply::mrOk) {
            event->ignore();
            return;
        }
    }
    SaveSession();
    if (sessionWriter)
        sessionWriter->Flush();
    event->accept();
}
