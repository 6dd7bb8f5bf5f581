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

#include "Clock.h"
#include "DialogSeam.h"
#include "IniFile.h"
#include "LoginProtect.h"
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
    const QString stored = ifile->ReadString(kConnection, kLoginProtected, QString());
    if (!stored.isEmpty()) {
        // Copied from another user or machine, or damaged: empty, and the value stays as it is.
        return LoginProtect::Unprotect(stored, LoginProtect::KeyFilePath()).value_or(QString());
    }
    if (ifile->ValueExists(kConnection, kLogin)) {
        const QString clear = ifile->ReadString(kConnection, kLogin, QString());
        WriteLoginCommand(clear);
        return clear;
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
    server = s;
    connectcmd = login;
    ifile->WriteString(kConnection, kServer, server);
    WriteLoginCommand(connectcmd);
    return true;
}

void TfrmTarnwickMain::Connection1Click(QObject*)
{
    try {
        if (EditSettings())
            Doconnection();
    } catch (const EIniFileException& e) {
        ShowException(e.Message());
    }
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
        clientDisconnect(this);
        ReportSocketError(QStringLiteral("No address specified"));
        return;
    }
    if (clientPort < 1 || clientPort > 65535) {
        // Qt would wrap the number into 16 bits and connect somewhere else.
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
        clientDisconnect(client);
        ReportSocketError(socketErrorText(QString::fromLocal8Bit(hstrerror(code)), code,
                                          QStringLiteral("ASync Lookup")));
        return;
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::SocketTimeoutError:
        if (!connectedState) {
            ReportSocketError(QStringLiteral("Asynchronous socket error %1").arg(code));
            return;
        }
        break;
    default:
        break;
    }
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
    QTimer::singleShot(0, this, [this, text] { ShowException(text); });
}

void TfrmTarnwickMain::clientConnect(QObject*)
{
    Addln(QStringLiteral("Connected"));
    ckConnect->setChecked(true);
    if (!connectcmd.isEmpty()) {
        msgqueue.append({connectcmd, true});
        OnExamineLine = &TfrmTarnwickMain::DoCheckTest;
    }
    clientWrite(client);
}

void TfrmTarnwickMain::clientDisconnect(QObject*)
{
    Addln(QStringLiteral("Disconnected"));
    ckConnect->setChecked(false);
}

// ---------------------------------------------------------------- send path

void TfrmTarnwickMain::WriteLine(const QString& text)
{
    if (!IsConnected())
        return;
    client->write(TextCodec::ToSingleByte(text + QLatin1Char('\n')));
}

void TfrmTarnwickMain::SendBulk(const QByteArray& s)
{
    sendbuffer.append(s);
    clientWrite(this);
}

void TfrmTarnwickMain::clientWrite(QObject*)
{
    if (sendbuffer.isEmpty() || !IsConnected())
        return;
    // Hand the socket one piece at a time, the next once it has drained, so the
    // buffer stays ours (and survives a disconnection) until the bytes are really out.
    if (client->bytesToWrite() > 0)
        return;
    constexpr qsizetype kPiece = 64 * 1024;
    const qint64 n = client->write(sendbuffer.constData(), qMin(sendbuffer.size(), kPiece));
    if (n > 0)
        sendbuffer.remove(0, n);
}

void TfrmTarnwickMain::onSocketBytesWritten()
{
    if (client->bytesToWrite() == 0)
        clientWrite(client);
}

void TfrmTarnwickMain::tmrQueueTimer(QObject*)
{
    if (!msgqueue.isEmpty()) {
        const TQueueEntry entry = msgqueue.takeFirst();
        if (entry.isPrivate) {
            WriteLine(entry.text);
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
    QTimer::singleShot(0, this, [this, action = std::move(action)] {
        try {
            action();
        } catch (const EIniFileException& e) {
            ShowException(e.Message());
        }
    });
}

// ---------------------------------------------------------------- command line and history

void TfrmTarnwickMain::Button1Click(QObject*)
{
    const QString text = Edit1->text();
    if (IsConnected()) {
        const QByteArray bytes = TextCodec::ToSingleByte(text + QLatin1Char('\n'));
        if (client->write(bytes) < 0)
            return; // the socket layer reports the failure; the line stays in the command line
    }
    AddHistory(text);
    Edit1->clear();
}

void TfrmTarnwickMain::AddHistory(const QString& msg)
{
    QTextCursor c(memoHistory->document());
    c.movePosition(QTextCursor::End);
    const QString all = memoHistory->document()->toRawText();
    if (!all.isEmpty() && all.back() != QChar::ParagraphSeparator && all.back() != QLatin1Char('\n'))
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
    if (OnExamineLine)
        (this->*OnExamineLine)(this, line);
}

void TfrmTarnwickMain::DoCheckTest(QObject*, const QString&)
{
    // The resting examiner: tracebacks are followed once compiling lands.
}
