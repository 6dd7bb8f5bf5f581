// Connection, send path with its queue and buffer, command line history, examiner slot.
#include "tarnwickmain.h"

#include <QCheckBox>
#include <QDateTime>
#include <QHostAddress>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSslCipher>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTextBlock>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <netdb.h>

#include "Application.h"
#include "Clock.h"
#include "CommandText.h"
#include "DialogSeam.h"
#include "IniFile.h"
#include "LoginProtect.h"
#include "SessionStore.h"
#include "TerminalPane.h"
#include "TextCodec.h"
#include "TlsTrust.h"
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

// Qt reports no system error number: map its socket errors to the errno values they stand for.
int errnoFor(QAbstractSocket::SocketError error, const QString& qtText)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return ECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError: return ECONNRESET;
    case QAbstractSocket::HostNotFoundError: return HOST_NOT_FOUND;
    case QAbstractSocket::SocketAccessError: return EACCES;
    case QAbstractSocket::SocketResourceError: return EMFILE;
    case QAbstractSocket::SocketTimeoutError: return ETIMEDOUT;
    case QAbstractSocket::DatagramTooLargeError: return EMSGSIZE;
    case QAbstractSocket::NetworkError:
        return qtText.contains(QLatin1String("host"), Qt::CaseInsensitive) ? EHOSTUNREACH : ENETUNREACH;
    case QAbstractSocket::AddressInUseError: return EADDRINUSE;
    case QAbstractSocket::SocketAddressNotAvailableError: return EADDRNOTAVAIL;
    case QAbstractSocket::UnsupportedSocketOperationError: return EOPNOTSUPP;
    default: return EIO;
    }
}

QString socketErrorText(const QString& text, int code, const QString& api)
{
    return QStringLiteral("Windows socket error: %1 (%2), on API '%3'").arg(text).arg(code).arg(api);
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

void TfrmTarnwickMain::Doconnection()
{
    server = ifile->ReadString(kConnection, kServer, QString());
    if (server.isEmpty()) {
        if (!EditSettings())
            return;
    }
    server = ifile->ReadString(kConnection, kServer, QString());
    connectcmd = ReadLoginCommand();
    SetSocketActive(false);
    useTls = readFlag(*ifile, kTls);
    reconnect.SetEnabled(readFlag(*ifile, kReconnect));
    router->SetMcpEnabled(ifile->ReadString(kConnection, kMcp, QStringLiteral("1")).trimmed() != QLatin1String("0"));

    const QString host = krylib::GetSepField(server, 1, QStringLiteral(":"));
    const int port = krylib::atol(krylib::GetSepField(server, 2, QStringLiteral(":")));
    // What is queued or buffered for one server must never reach another: a
    // private login queued for the old address would otherwise go to the new one.
    const QString target = host.trimmed().toLower() + QLatin1Char(':') + QString::number(port);
    if (!lastServerConnected.isEmpty() && lastServerConnected != target)
        stream.Forget();
    lastServerConnected = target;

    clientHost = host;
    clientPort = port;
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
    useTls = choice.tls;
    reconnect.SetEnabled(choice.reconnect);
    router->SetMcpEnabled(choice.mcp);
    return true;
}

void TfrmTarnwickMain::Connection1Click(QObject*)
{
    // The tabs belong to the server they came from: taken before the settings change.
    const QString beforeServer = ServerSessionKey();
    const QString beforePath = SessionPath();
    const Session kept = SessionSnapshot();
    if (!EditSettings())
        return;
    if (ServerSessionKey() != beforeServer)
        SwitchSession(beforePath, kept);
    Doconnection();
}

void TfrmTarnwickMain::ckConnectClick(QObject*)
{
    SetSocketActive(ckConnect->isChecked());
}

bool TfrmTarnwickMain::IsConnected() const
{
    // Over TLS the socket is connected before the handshake is done; the session is not.
    return connectedState && client->state() == QAbstractSocket::ConnectedState;
}

void TfrmTarnwickMain::SetSocketActive(bool active)
{
    if (!active) {
        // The user (or a new address) ends it: no attempts follow.
        reconnect.Stop();
        if (connectedState)
            reconnect.Intended();
        pendingTrust = {};
        if (client->state() != QAbstractSocket::UnconnectedState)
            client->abort();
        // abort() may or may not have reported the disconnection already.
        onSocketDisconnected();
        return;
    }
    if (client->state() != QAbstractSocket::UnconnectedState)
        return;
    if (clientHost.trimmed().isEmpty()) {
        ReportConnectFailure(QStringLiteral("no host name before the \":\""));
        clientDisconnect(this);
        ReportSocketError(QStringLiteral("No address specified"));
        return;
    }
    if (clientPort < 1 || clientPort > 65535) {
        // Qt would wrap the number into 16 bits and connect somewhere else.
        ReportConnectFailure(QStringLiteral("the port after the \":\" must be a number from 1 to 65535"));
        clientDisconnect(this);
        ReportSocketError(socketErrorText(QString::fromLocal8Bit(std::strerror(EINVAL)), EINVAL,
                                          QStringLiteral("connect")));
        return;
    }
    pendingTrust = {};
    if (useTls) {
        // The name checked against the certificate is the one typed.
        client->setPeerVerifyName(clientHost.trimmed());
        client->connectToHostEncrypted(clientHost.trimmed(), static_cast<quint16>(clientPort));
    } else {
        client->connectToHost(clientHost, static_cast<quint16>(clientPort));
    }
}

QString TfrmTarnwickMain::TrustedFingerprint() const
{
    return ifile->ReadString(kCertificates, TlsTrust::ServerKey(clientHost, clientPort), QString()).trimmed();
}

void TfrmTarnwickMain::onSslErrors(const QList<QSslError>& errors)
{
    const TlsTrust::Judgement j = TlsTrust::Judge(errors, client->peerCertificate(), TrustedFingerprint());
    const QString where = TlsTrust::ServerKey(clientHost, clientPort);
    switch (j.verdict) {
    case TlsTrust::Verdict::Proceed:
        AddDebug(QStringLiteral("TLS: the certificate of %1 is the one trusted (%2)").arg(where, j.fingerprint));
        client->ignoreSslErrors(errors);
        return;
    case TlsTrust::Verdict::AskFirst:
    case TlsTrust::Verdict::Changed:
        // Not ignored, the handshake fails; the question comes after that.
        pendingTrust = {true, j.verdict == TlsTrust::Verdict::Changed, j.fingerprint, j.reasons};
        AddDebug(QStringLiteral("TLS: %1 presented a certificate %2 (%3)")
                     .arg(where,
                          pendingTrust.changed ? QStringLiteral("other than the one trusted")
                                               : QStringLiteral("no authority vouches for"),
                          j.fingerprint));
        return;
    case TlsTrust::Verdict::Refuse:
        AddDebug(QStringLiteral("TLS: the certificate of %1 is refused: %2")
                     .arg(where, QString(j.reasons).replace(QLatin1Char('\n'), QLatin1String("; "))));
        return;
    }
}

void TfrmTarnwickMain::AskAboutCertificate()
{
    const PendingTrust asked = pendingTrust;
    pendingTrust = {};
    DialogSeam::CertificateQuestion q;
    q.server = TlsTrust::ServerKey(clientHost, clientPort);
    q.fingerprint = asked.fingerprint;
    q.trusted = TrustedFingerprint();
    q.details = asked.details;
    q.changed = asked.changed;
    const QString host = clientHost;
    const int port = clientPort;
    // After the handler that found it has returned (never a modal loop inside a socket handler).
    QPointer<TfrmTarnwickMain> self(this);
    QTimer::singleShot(0, this, [self, q, host, port] {
        TApplication::Guard([&] {
            if (!self)
                return;
            if (DialogSeam::TrustCertificate(self, q) != DialogReply::mrTrust) {
                self->AddDebug(QStringLiteral("TLS: the certificate of %1 was not trusted; not connected").arg(q.server));
                return;
            }
            // The answer counts only for the server it was asked about.
            if (TlsTrust::ServerKey(self->clientHost, self->clientPort) != TlsTrust::ServerKey(host, port))
                return;
            self->ifile->WriteString(kCertificates, q.server, q.fingerprint);
            self->AddDebug(QStringLiteral("TLS: trusted the certificate of %1 (%2)").arg(q.server, q.fingerprint));
            self->SetSocketActive(true);
        });
    });
}

void TfrmTarnwickMain::ReconnectIfDue(qint64 now)
{
    if (!reconnect.TakeDue(now))
        return;
    if (client->state() != QAbstractSocket::UnconnectedState) {
        reconnect.Connected();
        return;
    }
    AddDebug(QStringLiteral("Reconnecting to %1:%2 (attempt %3)").arg(clientHost).arg(clientPort).arg(reconnect.Attempts()));
    SetSocketActive(true);
}

void TfrmTarnwickMain::onSocketConnected()
{
    connectedState = true;
    const int attempts = reconnect.Attempting() || reconnect.Waiting() ? reconnect.Attempts() : 0;
    reconnect.Connected();
    if (useTls) {
        const QSslCipher cipher = client->sessionCipher();
        AddDebug(QStringLiteral("TLS: %1, %2").arg(cipher.protocolString(), cipher.name()));
    }
    stream.Opened();
    clientConnect(client);
    if (attempts > 0)
        Memo1->AppendNotice(QStringLiteral("Connected again to %1:%2 at %3").arg(clientHost).arg(clientPort).arg(hhmm()));
}

void TfrmTarnwickMain::onSocketDisconnected()
{
    if (!connectedState)
        return;
    connectedState = false;
    const OutgoingStream::LostReport lost = stream.Lost();
    if (lost.uploadBytesDropped > 0)
        AddDebug(QStringLiteral("%1 bytes of uploads were not sent").arg(lost.uploadBytesDropped));
    if (lost.commandBytesLost > 0)
        AddDebug(QStringLiteral("%1 bytes of commands were not sent").arg(lost.commandBytesLost));
    if (!lost.heldForLogin.isEmpty())
        Memo1->AppendNotice(QStringLiteral("%1 command(s) waiting for the login were not sent: the connection closed first.")
                                .arg(lost.heldForLogin.size()));
    // The server's goodbye is believed only as the last thing the connection said.
    if (goodbyeLast)
        reconnect.Intended();
    goodbyeLast = false;
    router->ConnectionLost();
    // So that two sessions in the terminal do not run together.
    Memo1->AppendNotice(QStringLiteral("Disconnected from %1:%2 at %3").arg(clientHost).arg(clientPort).arg(hhmm()));
    const int delay = reconnect.Dropped(Clock::Now());
    if (delay >= 0) {
        AddDebug(QStringLiteral("The connection dropped; trying again in %1 s").arg(delay));
        Memo1->AppendNotice(QStringLiteral("Reconnecting to %1:%2 (clear Connect to stop)").arg(clientHost).arg(clientPort));
    }
    clientDisconnect(client);
}

void TfrmTarnwickMain::onSocketError(QAbstractSocket::SocketError error)
{
    const QString qtText = client->errorString();
    const int code = errnoFor(error, qtText);
    if (!connectedState && reconnect.Attempting() && error != QAbstractSocket::RemoteHostClosedError) {
        // An attempt of ours: the debug pane says why, no box every few seconds.
        const int n = reconnect.Attempts();
        const int delay = pendingTrust.pending ? -1 : reconnect.AttemptFailed(Clock::Now());
        client->abort();
        if (pendingTrust.pending) {
            reconnect.Stop();
            ReportConnectFailure(qtText);
            clientDisconnect(client);
            AskAboutCertificate();
            return;
        }
        AddDebug(QStringLiteral("Reconnection attempt %1 failed: %2").arg(n).arg(qtText)
                 + (delay >= 0 ? QStringLiteral("; trying again in %1 s").arg(delay) : QString()));
        if (delay < 0)
            clientDisconnect(client);
        return;
    }
    switch (error) {
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        if (!connectedState) {
            // Nothing was sent, and nothing will be in the clear.
            client->abort();
            ReportConnectFailure(qtText);
            clientDisconnect(client);
            if (pendingTrust.pending) {
                AskAboutCertificate();
            } else {
                ReportSocketError(QStringLiteral("The TLS handshake with %1:%2 failed: %3\n\n"
                                                 "Nothing was sent. Tarnwick never falls back to an "
                                                 "unencrypted connection.")
                                      .arg(clientHost)
                                      .arg(clientPort)
                                      .arg(qtText));
            }
            return;
        }
        break;
    case QAbstractSocket::RemoteHostClosedError:
        // The server ending the session is no error; "Disconnected" is logged by the disconnection.
        return;
    case QAbstractSocket::HostNotFoundError:
        ReportConnectFailure(qtText);
        clientDisconnect(client);
        ReportSocketError(socketErrorText(QString::fromLocal8Bit(hstrerror(code)), code,
                                          QStringLiteral("ASync Lookup")));
        return;
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::SocketTimeoutError:
        if (!connectedState) {
            ReportConnectFailure(qtText);
            ReportSocketError(QStringLiteral("Asynchronous socket error %1").arg(code));
            return;
        }
        break;
    default:
        break;
    }
    ReportConnectFailure(qtText);
    if (connectedState) {
        // A failure on an open connection closes it.
        ReportSocketError(socketErrorText(QString::fromLocal8Bit(std::strerror(code)), code, QStringLiteral("send")));
        client->abort();
        onSocketDisconnected();
    } else {
        clientDisconnect(client);
        ReportSocketError(socketErrorText(QString::fromLocal8Bit(std::strerror(code)), code, QStringLiteral("connect")));
    }
}

void TfrmTarnwickMain::ReportSocketError(const QString& text)
{
    // Never a modal box inside a socket or timer handler: it would stall the
    // terminal and the queue. The box opens once the handler has returned.
    DialogSeam::ShowMessageLater(this, text, DialogRequest::mtError, DialogRequest::mbOK);
}

void TfrmTarnwickMain::ReportConnectFailure(const QString& reason)
{
    // The box keeps the socket layer's text; the debug pane says it in words.
    AddDebug(QStringLiteral("Connection to %1:%2 failed: %3").arg(clientHost).arg(clientPort).arg(reason));
}

void TfrmTarnwickMain::clientConnect(QObject*)
{
    AddDebug(QStringLiteral("Connected to %1:%2").arg(clientHost).arg(clientPort));
    ckConnect->setChecked(true);
    router->ConnectionOpened();
    if (!connectcmd.isEmpty()) {
        // An upload carried over from the last connection (or started now) waits
        // for the login: before it, the server would take each of its lines as
        // a login-screen command ("create <name> <password>" makes a player).
        stream.QueueLogin(connectcmd);
        router->LoggedIn();
    }
    WriteToSocket(stream.Written(0));
}

void TfrmTarnwickMain::clientDisconnect(QObject*)
{
    AddDebug(QStringLiteral("Disconnected"));
    // While attempts wait, Connect stays ticked: clearing it stops them.
    ckConnect->setChecked(reconnect.Waiting());
}

// ---------------------------------------------------------------- send path

bool TfrmTarnwickMain::WriteToSocket(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return true;
    // The socket layer reports a failure through its error signal.
    return client->write(bytes) >= 0;
}

void TfrmTarnwickMain::SendBulk(const QByteArray& s)
{
    WriteToSocket(stream.Bulk(s));
}

void TfrmTarnwickMain::onSocketBytesWritten(qint64 written)
{
    WriteToSocket(stream.Written(written));
}

void TfrmTarnwickMain::QueueCommand(const QString& text)
{
    stream.Queue(text);
}

void TfrmTarnwickMain::tmrQueueTimer(QObject*)
{
    const qint64 now = Clock::Now();
    // A recording that has gone quiet ends first: what waited for it goes after.
    router->Tick(now);
    ReconnectIfDue(now);
    OutgoingStream::TickResult tick = stream.Tick(now, decoder.lastdata, router->HoldsQueue());
    WriteToSocket(tick.write);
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
        reconnect.Intended();
    const bool afterLogin = IsConnected() && stream.HoldsForLogin();
    const bool sent = IsConnected() && WriteToSocket(stream.Line(line));
    if (!IsConnected() && !own)
        Memo1->AppendNotice(QStringLiteral("Not sent, not connected: ") + line);
    if (own)
        AddDebug((!sent ? QStringLiteral("Not sent: ") : afterLogin ? QStringLiteral("After the login: ")
                                                                    : QStringLiteral("Sent: "))
                 + line);
    else if (sent || !IsConnected())
        AddHistory(line);
    return sent;
}

void TfrmTarnwickMain::Button1Click(QObject*)
{
    statusSaid.clear();
    // Each line of a pasted text is a command of its own with its own history
    // entry: a CR inside one line would make the server run two commands.
    const QStringList lines = CommandText::Lines(Edit1->text());
    // Every line goes as the user sees it, or none does.
    if (!SendableOrSaid(nullptr, lines, false))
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
            reconnect.Intended();
        router->UserCommand(Clock::Now(), lines.at(i));
        // While MCP is spoken a line of ours that looks like MCP goes quoted.
        if (IsConnected() && !WriteToSocket(stream.Line(router->QuoteOutgoing(lines.at(i))))) {
            // The socket layer reports the failure; what was not sent stays in the command line.
            Edit1->setText(lines.mid(i).join(QLatin1Char('\n')));
            return;
        }
        if (!IsConnected())
            Memo1->AppendNotice(QStringLiteral("Not sent, not connected: ") + lines.at(i));
        AddHistory(lines.at(i));
    }
    Edit1->clear();
}

void TfrmTarnwickMain::AddHistory(const QString& msg)
{
    // Only the last line matters: the new entry needs a line of its own.
    QTextCursor c(memoHistory->document());
    c.movePosition(QTextCursor::End);
    if (!memoHistory->document()->lastBlock().text().isEmpty())
        c.insertText(QStringLiteral("\n"));
    c.insertText(msg + QLatin1Char('\n'));
    memoHistory->setTextCursor(c);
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

void TfrmTarnwickMain::LastCommand1Click(QObject*)
{
    const int count = historyCount(memoHistory);
    if (count == 0)
        return;
    const int p = memoHistory->textCursor().blockNumber();
    recallHistory(memoHistory, Edit1, qMax(p - 1, 0));
}

void TfrmTarnwickMain::NextCommand1Click(QObject*)
{
    const int count = historyCount(memoHistory);
    if (count == 0)
        return;
    const int p = memoHistory->textCursor().blockNumber();
    recallHistory(memoHistory, Edit1, qMin(p + 1, count - 1));
}

// ---------------------------------------------------------------- the readers

void TfrmTarnwickMain::ExamineLine(const QString& line)
{
    // The server ends the session at the user's word ("@quit"), or another
    // login took the player over: trying again would take it back. Any
    // player can print these lines too, so they count only when the
    // connection closes right after them.
    goodbyeLast = line.startsWith(QLatin1String("*** ")) &&
        (line == QLatin1String("*** Disconnected ***") ||
         line.startsWith(QLatin1String("*** Redirecting connection to new port")));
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
    Memo1->AppendNotice(text);
}
