// The connection's settings and what it reports, the send path, command line history, examiner slot.
#include "tarnwickmain.h"
#include "ProgrammingFlow.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>

#include "Application.h"
#include "Clock.h"
#include "CommandText.h"
#include "DialogSeam.h"
#include "IniFile.h"
#include "LoginProtect.h"
#include "SessionStore.h"
#include "TerminalPane.h"
#include "TextCodec.h"
#include "krylib.h"

namespace {

const QString kConnection = QStringLiteral("Connection");
const QString kServer = QStringLiteral("Server");
const QString kLoginProtected = QStringLiteral("LoginProtected");
const QString kLogin = QStringLiteral("Login");
const QString kTls = QStringLiteral("TLS");
const QString kReconnect = QStringLiteral("Reconnect");
const QString kMcp = QStringLiteral("MCP");
const QString kCertificates = QStringLiteral("Certificates");

bool readFlag(const IniFile& ini, const QString& key)
{
    return ini.ReadString(kConnection, key, QString()).trimmed() == QLatin1String("1");
}

QString hhmm()
{
    return QDateTime::fromMSecsSinceEpoch(Clock::Now()).toString(QStringLiteral("HH:mm"));
}

} // namespace

// ---------------------------------------------------------------- connection

QString TfrmTarnwickMain::ReadLoginCommand()
{
    // A clear Login, wherever it is found, is the user's newest word (a hand
    // edit): it is protected at once and removed, also beside a protected one.
    if (ifile->ValueExists(kConnection, kLogin)) {
        const QString clear = ifile->ReadString(kConnection, kLogin, QString());
        WriteLoginCommand(clear);
        return clear;
    }
    const QString stored = ifile->ReadString(kConnection, kLoginProtected, QString());
    if (!stored.isEmpty()) {
        // Copied from another user or machine, or damaged: empty, and the value stays as it is.
        return LoginProtect::Unprotect(stored, LoginProtect::KeyFilePath()).value_or(QString());
    }
    return QString();
}

void TfrmTarnwickMain::WriteLoginCommand(const QString& login)
{
    if (login.isEmpty())
        ifile->DeleteKey(kConnection, kLoginProtected);
    else
        ifile->WriteString(kConnection, kLoginProtected, LoginProtect::Protect(login, LoginProtect::KeyFilePath()));
    if (ifile->ValueExists(kConnection, kLogin))
        ifile->DeleteKey(kConnection, kLogin);
}

void TfrmTarnwickMain::ConnectWithSettings()
{
    server = ifile->ReadString(kConnection, kServer, QString());
    if (server.isEmpty()) {
        if (!EditSettings())
            return;
    }
    server = ifile->ReadString(kConnection, kServer, QString());
    connectcmd = ReadLoginCommand();
    SetSocketActive(false);
    connection->SetTls(readFlag(*ifile, kTls));
    connection->SetReconnect(readFlag(*ifile, kReconnect));
    router->SetMcpEnabled(ifile->ReadString(kConnection, kMcp, QStringLiteral("1")).trimmed() != QLatin1String("0"));

    const QString host = krylib::GetSepField(server, 1, QStringLiteral(":"));
    const int port = krylib::atol(krylib::GetSepField(server, 2, QStringLiteral(":")));
    // Another server than the last: what the stream holds for that one is dropped.
    connection->SetServer(host, port);
    connection->SetLogin(connectcmd);
    SetSocketActive(true);
}

bool TfrmTarnwickMain::EditSettings()
{
    DialogSeam::ConnectionChoice choice;
    choice.server = server;
    choice.login = connectcmd;
    choice.tls = readFlag(*ifile, kTls);
    choice.reconnect = readFlag(*ifile, kReconnect);
    choice.mcp = ifile->ReadString(kConnection, kMcp, QStringLiteral("1")).trimmed() != QLatin1String("0");
    if (!DialogSeam::ConnectionSettings(this, choice))
        return false;
    server = choice.server.trimmed();
    connectcmd = choice.login;
    ifile->WriteString(kConnection, kServer, server);
    WriteLoginCommand(connectcmd);
    ifile->WriteString(kConnection, kTls, choice.tls ? QStringLiteral("1") : QStringLiteral("0"));
    ifile->WriteString(kConnection, kReconnect, choice.reconnect ? QStringLiteral("1") : QStringLiteral("0"));
    ifile->WriteString(kConnection, kMcp, choice.mcp ? QStringLiteral("1") : QStringLiteral("0"));
    connection->SetTls(choice.tls);
    connection->SetReconnect(choice.reconnect);
    connection->SetLogin(connectcmd);
    router->SetMcpEnabled(choice.mcp);
    return true;
}

void TfrmTarnwickMain::EditConnection(QObject*)
{
    // The tabs belong to the server they came from: taken before the settings change.
    const QString beforeServer = ServerSessionKey();
    const QString beforePath = SessionPath();
    const Session kept = SessionSnapshot();
    if (!EditSettings())
        return;
    if (ServerSessionKey() != beforeServer)
        SwitchSession(beforePath, kept);
    ConnectWithSettings();
}

void TfrmTarnwickMain::ConnectClicked(QObject*)
{
    SetSocketActive(connectBox->isChecked());
}

bool TfrmTarnwickMain::IsConnected() const
{
    return connection->IsOpen();
}

void TfrmTarnwickMain::SetSocketActive(bool active)
{
    if (!active) {
        connection->Close();
        return;
    }
    // The settings as they are now: a fingerprint trusted by hand counts.
    connection->SetPinnedFingerprint(TrustedFingerprint());
    connection->Open();
}

QString TfrmTarnwickMain::TrustedFingerprint() const
{
    return ifile->ReadString(kCertificates, connection->ServerKey(), QString()).trimmed();
}

void TfrmTarnwickMain::AskAboutCertificate(const ServerConnection::CertificateQuestion& asked)
{
    DialogSeam::CertificateQuestion q;
    q.server = asked.server;
    q.fingerprint = asked.fingerprint;
    q.trusted = asked.trusted;
    q.details = asked.reasons;
    q.changed = asked.changed;
    // After the handler that found it has returned (never a modal loop inside a socket handler).
    QPointer<TfrmTarnwickMain> self(this);
    QTimer::singleShot(0, this, [self, q] {
        TApplication::Guard([&] {
            if (!self)
                return;
            if (DialogSeam::TrustCertificate(self, q) != DialogReply::mrTrust) {
                self->AddDebug(QStringLiteral("TLS: the certificate of %1 was not trusted; not connected").arg(q.server));
                return;
            }
            // Kept only when it was asked about the server the connection is for.
            if (self->connection->Trust(q.server, q.fingerprint))
                self->ifile->WriteString(kCertificates, q.server, q.fingerprint);
        });
    });
}

void TfrmTarnwickMain::onConnectionOpened(bool loginQueued, int attempt)
{
    connectBox->setChecked(true);
    router->ConnectionOpened();
    if (loginQueued)
        router->LoggedIn();
    if (attempt > 0)
        terminal->AppendNotice(QStringLiteral("Connected again to %1 at %2").arg(connection->Address(), hhmm()));
}

void TfrmTarnwickMain::onConnectionLost(const ServerConnection::Loss& loss)
{
    if (!loss.unsent.heldForLogin.isEmpty())
        terminal->AppendNotice(QStringLiteral("%1 command(s) waiting for the login were not sent: the connection closed first.")
                                .arg(loss.unsent.heldForLogin.size()));
    router->ConnectionLost();
    // So that two sessions in the terminal do not run together.
    terminal->AppendNotice(QStringLiteral("Disconnected from %1 at %2").arg(connection->Address(), hhmm()));
}

void TfrmTarnwickMain::ReportSocketError(const QString& text)
{
    // Never a modal box inside a socket or timer handler: it would stall the
    // terminal and the queue. The box opens once the handler has returned.
    DialogSeam::ShowMessageLater(this, text, DialogRequest::mtError, DialogRequest::mbOK);
}

void TfrmTarnwickMain::ConnectionClosed(QObject*)
{
    AddDebug(QStringLiteral("Disconnected"));
    // While attempts wait, Connect stays ticked: clearing it stops them.
    connectBox->setChecked(connection->Reconnection().Waiting());
}

// ---------------------------------------------------------------- send path

bool TfrmTarnwickMain::WriteToSocket(const QByteArray& bytes)
{
    return connection->Write(bytes);
}

void TfrmTarnwickMain::SendBulk(const QByteArray& s)
{
    connection->SendBulk(s);
}

void TfrmTarnwickMain::QueueCommand(const QString& text)
{
    stream.Queue(text);
}

void TfrmTarnwickMain::QueueTick(QObject*)
{
    const qint64 now = Clock::Now();
    // A recording that has gone quiet ends first: what waited for it goes after.
    router->Tick(now);
    // A reconnection that is due starts first; the login or an upload the tick lets go is written.
    OutgoingStream::TickResult tick = connection->Tick(now, decoder.lastdata, router->HoldsQueue());
    if (tick.command) {
        const OutgoingStream::Entry& entry = *tick.command;
        const bool own = router->IsOwnCommand(entry.tag);
        bool sent = true;
        for (const QString& line : CommandText::Lines(entry.text))
            sent = SendCommandLine(line, own) && sent;
        router->Left(entry.tag, sent, now);
    }
    if (tick.deferred)
        RunDeferred(std::move(tick.deferred));
    UpdateStatus();
}

void TfrmTarnwickMain::RunDeferred(std::function<void()> action)
{
    // After the tick has returned, so a dialog the action opens leaves the timer ticking.
    QTimer::singleShot(0, this, [action = std::move(action)] { TApplication::Guard(action); });
}

// ---------------------------------------------------------------- command line and history

namespace {

bool isQuit(const QString& line)
{
    const QString word = line.trimmed().section(QLatin1Char(' '), 0, 0);
    return word.compare(QLatin1String("@quit"), Qt::CaseInsensitive) == 0 ||
           word.compare(QLatin1String("QUIT"), Qt::CaseSensitive) == 0;
}

} // namespace

bool TfrmTarnwickMain::SendCommandLine(const QString& line, bool own)
{
    if (!own && isQuit(line))
        connection->ExpectServerClose();
    const bool afterLogin = IsConnected() && stream.HoldsForLogin();
    const bool sent = connection->SendLine(line);
    if (!IsConnected() && !own)
        terminal->AppendNotice(QStringLiteral("Not sent, not connected: ") + line);
    if (own)
        AddDebug((!sent ? QStringLiteral("Not sent: ") : afterLogin ? QStringLiteral("After the login: ")
                                                                    : QStringLiteral("Sent: "))
                 + line);
    else if (sent || !IsConnected())
        AddHistory(line);
    return sent;
}

void TfrmTarnwickMain::SendCommand(QObject*)
{
    statusSaid.clear();
    // Each line of a pasted text is a command of its own with its own history
    // entry: a CR inside one line would make the server run two commands.
    const QStringList lines = CommandText::Lines(commandLine->text());
    // Every line goes as the user sees it, or none does.
    if (!flow->SendableOrSaid(nullptr, lines, false))
        return;
    if (lines.size() > 1) {
        // A paste meant for an editor would walk the player about the MOO line by line.
        const QString question = QStringLiteral("The command line holds %1 lines. Send them as %1 commands, one after another?")
                                     .arg(QLocale().toString(lines.size()));
        if (DialogSeam::MessageDlg(this, question, DialogRequest::mtConfirmation, DialogRequest::mbOKCancel)
            != DialogReply::mrOk)
            return;
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (isQuit(lines.at(i)))
            connection->ExpectServerClose();
        router->UserCommand(Clock::Now(), lines.at(i));
        // While MCP is spoken a line of ours that looks like MCP goes quoted.
        if (IsConnected() && !connection->SendLine(router->QuoteOutgoing(lines.at(i)))) {
            // The socket layer reports the failure; what was not sent stays in the command line.
            commandLine->setText(lines.mid(i).join(QLatin1Char('\n')));
            return;
        }
        if (!IsConnected())
            terminal->AppendNotice(QStringLiteral("Not sent, not connected: ") + lines.at(i));
        AddHistory(lines.at(i));
    }
    commandLine->clear();
}

void TfrmTarnwickMain::AddHistory(const QString& msg)
{
    // Only the last line matters: the new entry needs a line of its own.
    QTextCursor c(historyPane->document());
    c.movePosition(QTextCursor::End);
    if (!historyPane->document()->lastBlock().text().isEmpty())
        c.insertText(QStringLiteral("\n"));
    c.insertText(msg + QLatin1Char('\n'));
    historyPane->setTextCursor(c);
    SessionChanged();
}

namespace {

// Entries are the pane's lines, not counting the empty line after the last line break.
int historyCount(const QPlainTextEdit* pane)
{
    const QTextDocument* doc = pane->document();
    int n = doc->blockCount();
    if (doc->lastBlock().text().isEmpty())
        --n;
    return qMax(n, 0);
}

void recallHistory(QPlainTextEdit* pane, QLineEdit* edit, int target)
{
    QTextCursor c(pane->document()->findBlockByNumber(target));
    pane->setTextCursor(c);
    edit->setText(c.block().text());
    edit->setFocus();
    edit->end(false);
}

} // namespace

void TfrmTarnwickMain::PreviousCommand(QObject*)
{
    const int count = historyCount(historyPane);
    if (count == 0)
        return;
    const int p = historyPane->textCursor().blockNumber();
    recallHistory(historyPane, commandLine, qMax(p - 1, 0));
}

void TfrmTarnwickMain::NextCommand(QObject*)
{
    const int count = historyCount(historyPane);
    if (count == 0)
        return;
    const int p = historyPane->textCursor().blockNumber();
    recallHistory(historyPane, commandLine, qMin(p + 1, count - 1));
}

// ---------------------------------------------------------------- the readers

void TfrmTarnwickMain::ExamineLine(const QString& line)
{
    // The server's goodbye counts only as the last line before the close.
    connection->LineReceived(line);
    // Guarded here, not only at the read handler, so a failing reader does
    // not cut off the rest of the piece being decoded.
    TApplication::Guard([&] { emit LineExamined(line); });
    TApplication::Guard([&] { router->Examine(line); });
    UpdateStatusSoon();
}

bool TfrmTarnwickMain::SendLine(const QString& line)
{
    UpdateStatusSoon();
    return SendCommandLine(line, true);
}

void TfrmTarnwickMain::Queue(const QString& text, int tag)
{
    stream.Queue(text, tag);
    UpdateStatusSoon();
}

void TfrmTarnwickMain::Defer(std::function<void()> action)
{
    stream.Defer(std::move(action));
    UpdateStatusSoon();
}

void TfrmTarnwickMain::Notice(const QString& text)
{
    terminal->AppendNotice(text);
}
