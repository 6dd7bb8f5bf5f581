// Connection, send path with its queue and buffer, command line history, examiner slot.
#include "tarnwickmain.h"

#include <QCheckBox>
#include <QHostAddress>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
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
#include "TerminalPane.h"
#include "TextCodec.h"
#include "krylib.h"

namespace {

const QString kConnection = QStringLiteral("Connection");
const QString kServer = QStringLiteral("Server");
const QString kLoginProtected = QStringLiteral("LoginProtected");
const QString kLogin = QStringLiteral("Login");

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

    const QString host = krylib::GetSepField(server, 1, QStringLiteral(":"));
    const int port = krylib::atol(krylib::GetSepField(server, 2, QStringLiteral(":")));
    // What is queued or buffered for one server must never reach another: a
    // private login queued for the old address would otherwise go to the new one.
    const QString target = host.trimmed().toLower() + QLatin1Char(':') + QString::number(port);
    if (!lastServerConnected.isEmpty() && lastServerConnected != target) {
        msgqueue.clear();
        sendbuffer.clear();
        sendtexts.clear();
        firstTextStarted = false;
        handedBulk = 0;
        whenfinished = nullptr;
    }
    lastServerConnected = target;

    clientHost = host;
    clientPort = port;
    SetSocketActive(true);
}

bool TfrmTarnwickMain::EditSettings()
{
    QString s = server;
    QString login = connectcmd;
    if (!DialogSeam::ConnectionSettings(this, s, login))
        return false;
    server = s.trimmed();
    connectcmd = login;
    ifile->WriteString(kConnection, kServer, server);
    WriteLoginCommand(connectcmd);
    return true;
}

void TfrmTarnwickMain::Connection1Click(QObject*)
{
    if (EditSettings())
        Doconnection();
}

void TfrmTarnwickMain::ckConnectClick(QObject*)
{
    SetSocketActive(ckConnect->isChecked());
}

bool TfrmTarnwickMain::IsConnected() const
{
    return client->state() == QAbstractSocket::ConnectedState;
}

void TfrmTarnwickMain::SetSocketActive(bool active)
{
    if (!active) {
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
    client->connectToHost(clientHost, static_cast<quint16>(clientPort));
}

void TfrmTarnwickMain::onSocketConnected()
{
    connectedState = true;
    clientConnect(client);
}

void TfrmTarnwickMain::onSocketDisconnected()
{
    if (!connectedState)
        return;
    connectedState = false;
    OutgoingLost();
    VerbConversationsLost();
    clientDisconnect(client);
}

void TfrmTarnwickMain::onSocketError(QAbstractSocket::SocketError error)
{
    const QString qtText = client->errorString();
    const int code = errnoFor(error, qtText);
    switch (error) {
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
    Addln(QStringLiteral("Connected to %1:%2").arg(clientHost).arg(clientPort));
    ckConnect->setChecked(true);
    if (!connectcmd.isEmpty()) {
        msgqueue.append({connectcmd, true});
        OnExamineLine = &TfrmTarnwickMain::DoCheckTest;
        // An upload carried over from the last connection (or started now) waits
        // for the login: before it, the server would take each of its lines as
        // a login-screen command ("create <name> <password>" makes a player).
        bulkWaitsForLogin = true;
    }
    clientWrite(client);
}

void TfrmTarnwickMain::clientDisconnect(QObject*)
{
    Addln(QStringLiteral("Disconnected"));
    ckConnect->setChecked(false);
}

// ---------------------------------------------------------------- send path

bool TfrmTarnwickMain::WriteToSocket(const QByteArray& bytes, TOutPiece::Kind kind)
{
    if (!IsConnected())
        return true; // dropped: without a connection nothing is written
    const qint64 n = client->write(bytes);
    if (n < 0)
        return false; // the socket layer reports the failure
    if (n > 0)
        outgoing.append({kind, n});
    return true;
}

void TfrmTarnwickMain::WriteLine(const QString& text)
{
    for (const QString& line : CommandText::Lines(text))
        WriteToSocket(TextCodec::ToSingleByte(line + QLatin1Char('\n')), TOutPiece::Line);
}

void TfrmTarnwickMain::SendBulk(const QByteArray& s)
{
    if (s.isEmpty())
        return;
    sendbuffer.append(s);
    sendtexts.append(s.size());
    clientWrite(this);
}

void TfrmTarnwickMain::clientWrite(QObject*)
{
    // The socket takes all it is given and keeps the order, so the buffer goes
    // to it whole: a command sent meanwhile follows the upload instead of
    // landing inside one of its lines. The bytes stay in sendbuffer until the
    // socket reports them written.
    if (!IsConnected() || bulkWaitsForLogin || handedBulk >= sendbuffer.size())
        return;
    const QByteArray rest = sendbuffer.mid(handedBulk);
    if (!WriteToSocket(rest, TOutPiece::Bulk))
        return;
    handedBulk = sendbuffer.size();
}

void TfrmTarnwickMain::onSocketBytesWritten(qint64 written)
{
    while (written > 0 && !outgoing.isEmpty()) {
        TOutPiece& piece = outgoing.first();
        const qint64 take = qMin(written, piece.size);
        if (piece.kind == TOutPiece::Bulk)
            BulkWritten(take);
        piece.size -= take;
        written -= take;
        if (piece.size == 0)
            outgoing.removeFirst();
    }
    clientWrite(client);
}

void TfrmTarnwickMain::BulkWritten(qint64 n)
{
    sendbuffer.remove(0, n);
    handedBulk -= n;
    while (n > 0 && !sendtexts.isEmpty()) {
        const qint64 take = qMin<qint64>(n, sendtexts.first());
        sendtexts.first() -= take;
        n -= take;
        firstTextStarted = true;
        if (sendtexts.first() == 0) {
            sendtexts.removeFirst();
            firstTextStarted = false;
        }
    }
}

void TfrmTarnwickMain::OutgoingLost()
{
    // What the socket held is gone with the connection. A text that had begun
    // to go out must not be continued on the next connection: the server would
    // take its rest, cut mid-line, as commands of their own. Texts that had not
    // begun carry over whole.
    if (firstTextStarted && !sendtexts.isEmpty()) {
        const qsizetype rest = sendtexts.takeFirst();
        sendbuffer.remove(0, rest);
        AddDebug(QStringLiteral("%1 bytes of the upload were not sent").arg(rest));
    }
    firstTextStarted = false;
    handedBulk = 0;
    bulkWaitsForLogin = false;
    qint64 lineBytes = 0;
    for (const TOutPiece& piece : std::as_const(outgoing)) {
        if (piece.kind == TOutPiece::Line)
            lineBytes += piece.size;
    }
    outgoing.clear();
    if (lineBytes > 0)
        AddDebug(QStringLiteral("%1 bytes of commands were not sent").arg(lineBytes));
}

void TfrmTarnwickMain::tmrQueueTimer(QObject*)
{
    if (!msgqueue.isEmpty()) {
        const TQueueEntry entry = msgqueue.takeFirst();
        if (entry.isPrivate) {
            WriteLine(entry.text);
            bulkWaitsForLogin = false;
            clientWrite(client);
        } else {
            Edit1->setText(entry.text);
            Button1Click(Button1);
        }
        decoder.lastdata = Clock::Now();
    }
    const bool quiet = Clock::WholeSecondsBetween(Clock::Now(), decoder.lastdata) >= 2;
    if (decoder.capture && quiet)
        ProcessDump();
    if (whenfinished && Clock::WholeSecondsBetween(Clock::Now(), decoder.lastdata) >= 2) {
        std::function<void()> action = std::move(whenfinished);
        whenfinished = nullptr;
        RunDeferred(std::move(action));
    }
}

void TfrmTarnwickMain::RunDeferred(std::function<void()> action)
{
    // After the tick has returned, so a dialog the action opens leaves the timer ticking.
    QTimer::singleShot(0, this, [action = std::move(action)] { TApplication::Guard(action); });
}

// ---------------------------------------------------------------- command line and history

void TfrmTarnwickMain::Button1Click(QObject*)
{
    // Each line of a pasted text is a command of its own with its own history
    // entry: a CR inside one line would make the server run two commands.
    const QStringList lines = CommandText::Lines(Edit1->text());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (IsConnected()) {
            if (!WriteToSocket(TextCodec::ToSingleByte(line + QLatin1Char('\n')), TOutPiece::Line)) {
                // The socket layer reports the failure; what was not sent stays in the command line.
                Edit1->setText(lines.mid(i).join(QLatin1Char('\n')));
                return;
            }
        } else {
            Memo1->AppendNotice(QStringLiteral("Not sent, not connected: ") + line);
        }
        AddHistory(line);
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

// ---------------------------------------------------------------- examiners

void TfrmTarnwickMain::ExamineLine(const QString& line)
{
    // Guarded here, not only at the read handler, so a failing examiner does
    // not cut off the rest of the piece being decoded.
    if (OnExamineLine)
        TApplication::Guard([&] { (this->*OnExamineLine)(this, line); });
}
