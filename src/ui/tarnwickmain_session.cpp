// The session kept between runs: what the window holds is written a moment
// after each change (off the GUI thread), and read back at the next start.
#include "tarnwickmain.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>

#include "DialogSeam.h"
#include "DockSplitter.h"
#include "IniFile.h"
#include "PageControl.h"
#include "ProgrammingFlow.h"
#include "SessionLock.h"
#include "SessionStore.h"
#include "SynEdit.h"
#include "TerminalPane.h"
#include "Workspace.h"

namespace {

const QString kConnection = QStringLiteral("Connection");
const QString kServer = QStringLiteral("Server");

} // namespace

QString TfrmTarnwickMain::ServerSessionKey() const
{
    const QString target = ifile ? ifile->ReadString(kConnection, kServer, QString()) : QString();
    return SessionFilePath(target.isEmpty() ? QStringLiteral("no server") : target);
}

QString TfrmTarnwickMain::SessionPath() const
{
    const QString own = ServerSessionKey();
    if (sessionLock && SessionLock::NumberedPath(own, sessionLock->Number()) == sessionLock->Path())
        return sessionLock->Path();
    return own;
}

void TfrmTarnwickMain::TakeSessionLock()
{
    // Two windows on one server would write one file, and the last one closed
    // would drop the other's tabs: each window keeps a session of its own.
    sessionLock.reset();
    QString error;
    const QString own = ServerSessionKey();
    sessionLock = std::make_unique<SessionLock>(SessionLock::Acquire(own, &error));
    if (!sessionLock->IsHeld()) {
        AddDebug(QStringLiteral("Session not locked: ") + error);
        return;
    }
    if (sessionLock->OtherHoldsFirst())
        terminal->AppendNotice(QStringLiteral("Another Tarnwick window has the session of this server open; this window "
                                           "keeps a session of its own (%1).")
                                .arg(QFileInfo(sessionLock->Path()).fileName()));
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
        t.role = RoleOf(page);
        if (page == pages->ActivePage())
            s.activeTab = int(s.tabs.size());
        s.tabs.append(t);
    }
    s.verbs = router->Verbs().Entries();
    s.names = router->Names().ToStrings();
    for (QTextBlock b = historyPane->document()->begin(); b.isValid(); b = b.next()) {
        if (!b.text().isEmpty() || b.next().isValid())
            s.history << b.text();
    }
    s.stackOpen = !stackPane->isHidden();
    s.debugOpen = !debugPane->isHidden();
    return s;
}

namespace {
// The page properties that make a tab set a property or send a server's edit
// back; what is in flight (the text last sent) is left out.
const char* const kRoleKeys[] = {"twPropObject", "twPropName",   "twPropForm",      "twEditKind", "twEditName",
                                 "twEditUpload", "twEditRefusal", "twEditReference", "twEditType"};
} // namespace

QMap<QString, QString> TfrmTarnwickMain::RoleOf(const TTabSheet* page)
{
    QMap<QString, QString> role;
    for (const char* key : kRoleKeys)
        if (const QVariant v = page->property(key); v.isValid())
            role.insert(QString::fromLatin1(key), v.toString());
    return role;
}

void TfrmTarnwickMain::SetRole(TTabSheet* page, const QMap<QString, QString>& role)
{
    for (const char* key : kRoleKeys)
        if (const auto it = role.constFind(QString::fromLatin1(key)); it != role.cend())
            page->setProperty(key, *it);
    // A server's edit that cannot be saved from here stays read-only.
    if (!role.value(QStringLiteral("twEditRefusal")).isEmpty())
        if (TSynEdit* ed = TWorkspace::EditorOf(page))
            ed->setReadOnly(true);
}

void TfrmTarnwickMain::SaveSession()
{
    if (!sessionWriter || !sessionWritable)
        return;
    sessionWriter->Save(SessionPath(), SessionSnapshot());
}

void TfrmTarnwickMain::RestoreSession()
{
    sessionWritable = true;
    const QString path = SessionPath();
    const SessionStart start = OpenSession(path);
    if (start.state == SessionFileState::Missing)
        return; // a first run
    if (start.state == SessionFileState::Unreadable) {
        // A later version's file, or one cut off: never written over.
        AddDebug(QStringLiteral("Session not restored: ") + start.error);
        if (!start.keptAs.isEmpty()) {
            terminal->AppendNotice(QStringLiteral("The session file could not be read (%1). It is kept as %2, and this "
                                               "window starts with an empty session.")
                                    .arg(start.error, start.keptAs));
        } else {
            sessionWritable = false;
            terminal->AppendNotice(QStringLiteral("The session file %1 could not be read (%2), nor set aside. This window "
                                               "will not write its session there.")
                                    .arg(path, start.error));
        }
        return;
    }
    const Session* s = &start.session;
    sessionRestoring = true;
    for (const SessionTab& t : s->tabs) {
        // A final line break starts no further line: the text comes back line for line.
        TTabSheet* page = AddTab(t.caption, t.text + QLatin1Char('\n'), t.kind);
        workspace->SetPending(page, t.base, t.test, t.caretLine);
        if (t.hasServerCode)
            TWorkspace::SetServerCode(page, t.serverCode.isEmpty() ? QStringList() : t.serverCode.split(QLatin1Char('\n')));
        SetRole(page, t.role);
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
    if (s->debugOpen != !debugPane->isHidden())
        ToggleDebugPane(this);
    UpdateVerbs();
    PageChanged(this);
    sessionRestoring = false;
}

void TfrmTarnwickMain::SwitchSession(const QString& oldPath, const Session& kept)
{
    // This server's tabs, verb list and history go to its own session file,
    // and the other server's come back: F5 can never send a tab to a server
    // it did not come from, and neither session overwrites the other.
    sessionTimer->stop();
    if (sessionWriter && sessionWritable) {
        QString error;
        if (!sessionWriter->SaveNow(oldPath, kept, &error))
            terminal->AppendNotice(QStringLiteral("The session of %1 could not be written: %2").arg(kept.server, error));
    }
    TakeSessionLock();
    flow->Forget();
    sessionRestoring = true;
    for (TTabSheet* page : workspace->Tabs())
        delete page;
    router->ClearVerbs();
    router->Names().Clear();
    historyPane->clear();
    sessionRestoring = false;
    RestoreSession();
    UpdateVerbs();
    terminal->AppendNotice(QStringLiteral("Now on %1: the tabs of %2 are kept for it and come back when you switch back.")
                            .arg(kept.server.isEmpty() ? QStringLiteral("the new server") : server,
                                 kept.server.isEmpty() ? QStringLiteral("no server") : kept.server));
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
    if (sessionWriter && sessionWritable) {
        sessionTimer->stop();
        QString error;
        if (!sessionWriter->SaveNow(SessionPath(), SessionSnapshot(), &error)) {
            // The close question promised the tabs back: say that it cannot keep the promise.
            const QString text = QStringLiteral("The session could not be written: %1\n\nClose anyway? The open tabs "
                                                "and their changes will not come back at the next start.")
                                     .arg(error);
            if (DialogSeam::MessageDlg(this, text, DialogRequest::mtWarning, DialogRequest::mbOKCancel)
                != DialogReply::mrOk) {
                event->ignore();
                return;
            }
            sessionWritable = false; // nothing more is tried on the way out
        }
    }
    event->accept();
}
