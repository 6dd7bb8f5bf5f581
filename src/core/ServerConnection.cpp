#include "ServerConnection.h"

#include <QSslCipher>
#include <QSslSocket>

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <utility>

#include "Clock.h"
#include "TlsTrust.h"

namespace {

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

// The wording users of the program have always seen in the box.
QString socketErrorText(const QString& text, int code, const QString& api)
{
    return QStringLiteral("Windows socket error: %1 (%2), on API '%3'").arg(text).arg(code).arg(api);
}

bool isGoodbye(const QString& line)
{
    return line.startsWith(QLatin1String("*** ")) &&
           (line == QLatin1String("*** Disconnected ***") ||
            line.startsWith(QLatin1String("*** Redirecting connection to new port")));
}

} // namespace

ServerConnection::ServerConnection(OutgoingStream& stream, QObject* parent)
    : QObject(parent)
    , m_stream(stream)
    , m_socket(new QSslSocket(this))
{
    setObjectName(QStringLiteral("connection"));
    m_socket->setObjectName(QStringLiteral("client"));
    // Over TLS the session begins once the handshake is done.
    connect(m_socket, &QAbstractSocket::connected, this, [this] {
        if (!m_tlsNow)
            onSocketOpened();
    });
    connect(m_socket, &QSslSocket::encrypted, this, &ServerConnection::onSocketOpened);
    connect(m_socket, &QSslSocket::sslErrors, this, &ServerConnection::onSslErrors);
    connect(m_socket, &QAbstractSocket::disconnected, this, &ServerConnection::onSocketDisconnected);
    connect(m_socket, &QIODevice::readyRead, this, &ServerConnection::ReadAvailable);
    // Every write is counted here (bytesWritten is not emitted for writes made
    // while it is being handled; channelBytesWritten always is).
    connect(m_socket, &QIODevice::channelBytesWritten, this,
            [this](int, qint64 written) { Write(m_stream.Written(written)); });
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &ServerConnection::onSocketError);
}

ServerConnection::~ServerConnection()
{
    Abandon();
}

void ServerConnection::Abandon()
{
    m_socket->disconnect(this);
    m_socket->abort();
}

void ServerConnection::SetServer(const QString& host, int port)
{
    // What is queued or buffered for one server must never reach another: a
    // private login queued for the old address would otherwise go to the new one.
    const QString target = TlsTrust::ServerKey(host, port);
    if (!m_lastServer.isEmpty() && m_lastServer != target)
        m_stream.Forget();
    m_lastServer = target;
    m_host = host;
    m_port = port;
}

QString ServerConnection::Address() const
{
    return QStringLiteral("%1:%2").arg(m_host).arg(m_port);
}

QString ServerConnection::ServerKey() const
{
    return TlsTrust::ServerKey(m_host, m_port);
}

bool ServerConnection::IsOpen() const
{
    // Over TLS the socket is connected before the handshake is done; the session is not.
    return m_open && m_socket->state() == QAbstractSocket::ConnectedState;
}

void ServerConnection::Open()
{
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        return;
    if (m_host.trimmed().isEmpty()) {
        ConnectFailed(QStringLiteral("no host name before the \":\""));
        emit Closed();
        emit Failure(QStringLiteral("No address specified"));
        return;
    }
    if (m_port < 1 || m_port > 65535) {
        // Qt would wrap the number into 16 bits and connect somewhere else.
        ConnectFailed(QStringLiteral("the port after the \":\" must be a number from 1 to 65535"));
        emit Closed();
        emit Failure(socketErrorText(QString::fromLocal8Bit(std::strerror(EINVAL)), EINVAL, QStringLiteral("connect")));
        return;
    }
    m_pendingTrust = {};
    m_lossCause = Loss::Cause::ServerClosed;
    m_lossReason.clear();
    m_tlsNow = m_tls;
    if (m_tlsNow) {
        // The name checked against the certificate is the one typed.
        m_socket->setPeerVerifyName(m_host.trimmed());
        m_socket->connectToHostEncrypted(m_host.trimmed(), static_cast<quint16>(m_port));
    } else {
        m_socket->connectToHost(m_host, static_cast<quint16>(m_port));
    }
}

void ServerConnection::Close()
{
    // No attempts follow an end of ours.
    m_reconnect.Stop();
    if (m_open) {
        m_reconnect.Intended();
        m_lossCause = Loss::Cause::ClosedHere;
        m_lossReason = QStringLiteral("closed here");
    }
    m_pendingTrust = {};
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    // abort() may or may not have reported the disconnection already.
    onSocketDisconnected();
}

bool ServerConnection::Trust(const QString& server, const QString& fingerprint)
{
    // The answer counts only for the server it was asked about.
    if (server != ServerKey())
        return false;
    m_pinned = fingerprint.trimmed();
    emit Debug(QStringLiteral("TLS: trusted the certificate of %1 (%2)").arg(server, m_pinned));
    Open();
    return true;
}

void ServerConnection::LineReceived(const QString& line)
{
    // The server ends the session at the user's word ("@quit"), or another
    // login took the player over: trying again would take it back. Any
    // player can print these lines too, so they count only when the
    // connection closes right after them.
    m_goodbyeLast = isGoodbye(line);
}

// ---------------------------------------------------------------- the socket's events

void ServerConnection::onSocketOpened()
{
    m_open = true;
    const int attempt = m_reconnect.Attempting() || m_reconnect.Waiting() ? m_reconnect.Attempts() : 0;
    m_reconnect.Connected();
    m_goodbyeLast = false;
    if (m_tlsNow) {
        const QSslCipher cipher = m_socket->sessionCipher();
        emit Debug(QStringLiteral("TLS: %1, %2").arg(cipher.protocolString(), cipher.name()));
    }
    m_stream.Opened();
    emit Debug(QStringLiteral("Connected to %1").arg(Address()));
    // An upload carried over from the last connection (or started now) waits
    // for the login: before it, the server would take each of its lines as a
    // login-screen command ("create <name> <password>" makes a player).
    const bool login = !m_login.isEmpty();
    if (login)
        m_stream.QueueLogin(m_login);
    emit Opened(login, attempt);
    Write(m_stream.Written(0));
}

void ServerConnection::onSocketDisconnected()
{
    if (!m_open)
        return;
    m_open = false;
    Loss loss;
    loss.cause = m_lossCause;
    loss.reason = m_lossReason;
    loss.unsent = m_stream.Lost();
    if (loss.unsent.uploadBytesDropped > 0)
        emit Debug(QStringLiteral("%1 bytes of uploads were not sent").arg(loss.unsent.uploadBytesDropped));
    if (loss.unsent.commandBytesLost > 0)
        emit Debug(QStringLiteral("%1 bytes of commands were not sent").arg(loss.unsent.commandBytesLost));
    // The server's goodbye is believed only as the last thing the connection said.
    if (m_goodbyeLast)
        m_reconnect.Intended();
    if (loss.cause == Loss::Cause::ServerClosed)
        loss.reason = m_goodbyeLast ? QStringLiteral("the server ended the session")
                                    : QStringLiteral("the server closed the connection");
    m_goodbyeLast = false;
    loss.intended = m_reconnect.EndIntended();
    m_lossCause = Loss::Cause::ServerClosed;
    m_lossReason.clear();
    emit Lost(loss);
    const int delay = m_reconnect.Dropped(Clock::Now());
    if (delay >= 0) {
        emit Debug(QStringLiteral("The connection dropped; trying again in %1 s").arg(delay));
        emit Reconnecting(delay);
    }
    emit Closed();
}

void ServerConnection::onSslErrors(const QList<QSslError>& errors)
{
    const TlsTrust::Judgement j = TlsTrust::Judge(errors, m_socket->peerCertificate(), m_pinned);
    const QString where = ServerKey();
    switch (j.verdict) {
    case TlsTrust::Verdict::Proceed:
        emit Debug(QStringLiteral("TLS: the certificate of %1 is the one trusted (%2)").arg(where, j.fingerprint));
        m_socket->ignoreSslErrors(errors);
        return;
    case TlsTrust::Verdict::AskFirst:
    case TlsTrust::Verdict::Changed:
        // Not ignored, the handshake fails; the question comes after that.
        m_pendingTrust = {true, j.verdict == TlsTrust::Verdict::Changed, j.fingerprint, j.reasons};
        emit Debug(QStringLiteral("TLS: %1 presented a certificate %2 (%3)")
                       .arg(where,
                            m_pendingTrust.changed ? QStringLiteral("other than the one trusted")
                                                   : QStringLiteral("no authority vouches for"),
                            j.fingerprint));
        return;
    case TlsTrust::Verdict::Refuse:
        emit Debug(QStringLiteral("TLS: the certificate of %1 is refused: %2")
                       .arg(where, QString(j.reasons).replace(QLatin1Char('\n'), QLatin1String("; "))));
        return;
    }
}

void ServerConnection::onSocketError(QAbstractSocket::SocketError error)
{
    const QString qtText = m_socket->errorString();
    const int code = errnoFor(error, qtText);
    auto askAboutCertificate = [this] {
        const PendingTrust asked = std::exchange(m_pendingTrust, {});
        emit AskAboutCertificate({ServerKey(), asked.fingerprint, m_pinned, asked.reasons, asked.changed});
    };
    if (!m_open && m_reconnect.Attempting() && error != QAbstractSocket::RemoteHostClosedError) {
        // An attempt of ours: the debug pane says why, no box every few seconds.
        const int n = m_reconnect.Attempts();
        const int delay = m_pendingTrust.pending ? -1 : m_reconnect.AttemptFailed(Clock::Now());
        m_socket->abort();
        if (m_pendingTrust.pending) {
            m_reconnect.Stop();
            ConnectFailed(qtText);
            emit Closed();
            askAboutCertificate();
            return;
        }
        emit Debug(QStringLiteral("Reconnection attempt %1 failed: %2").arg(n).arg(qtText)
                   + (delay >= 0 ? QStringLiteral("; trying again in %1 s").arg(delay) : QString()));
        if (delay < 0)
            emit Closed();
        return;
    }
    switch (error) {
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        if (!m_open) {
            // Nothing was sent, and nothing will be in the clear.
            m_socket->abort();
            ConnectFailed(qtText);
            emit Closed();
            if (m_pendingTrust.pending) {
                askAboutCertificate();
            } else {
                emit Failure(QStringLiteral("The TLS handshake with %1 failed: %2\n\n"
                                            "Nothing was sent. Tarnwick never falls back to an "
                                            "unencrypted connection.")
                                 .arg(Address(), qtText));
            }
            return;
        }
        break;
    case QAbstractSocket::RemoteHostClosedError:
        // The server ending the session is no error; the disconnection says it.
        return;
    case QAbstractSocket::HostNotFoundError:
        ConnectFailed(qtText);
        emit Closed();
        emit Failure(socketErrorText(QString::fromLocal8Bit(hstrerror(code)), code, QStringLiteral("ASync Lookup")));
        return;
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::SocketTimeoutError:
        if (!m_open) {
            ConnectFailed(qtText);
            emit Failure(QStringLiteral("Asynchronous socket error %1").arg(code));
            return;
        }
        break;
    default:
        break;
    }
    ConnectFailed(qtText);
    if (m_open) {
        // A failure on an open connection closes it.
        emit Failure(socketErrorText(QString::fromLocal8Bit(std::strerror(code)), code, QStringLiteral("send")));
        m_lossCause = Loss::Cause::Failed;
        m_lossReason = qtText;
        m_socket->abort();
        onSocketDisconnected();
    } else {
        emit Closed();
        emit Failure(socketErrorText(QString::fromLocal8Bit(std::strerror(code)), code, QStringLiteral("connect")));
    }
}

void ServerConnection::ConnectFailed(const QString& reason)
{
    // The box keeps the socket layer's text; the debug pane says it in words.
    emit Debug(QStringLiteral("Connection to %1 failed: %2").arg(Address(), reason));
}

void ServerConnection::ReconnectIfDue(qint64 now)
{
    if (!m_reconnect.TakeDue(now))
        return;
    if (m_socket->state() != QAbstractSocket::UnconnectedState) {
        m_reconnect.Connected();
        return;
    }
    emit Debug(QStringLiteral("Reconnecting to %1 (attempt %2)").arg(Address()).arg(m_reconnect.Attempts()));
    Open();
}

// ---------------------------------------------------------------- what goes out

bool ServerConnection::Write(const QByteArray& fromStream)
{
    if (fromStream.isEmpty())
        return true;
    // The socket reports a failure through its error signal.
    return m_socket->write(fromStream) >= 0;
}

bool ServerConnection::SendLine(const QString& line)
{
    return IsOpen() && Write(m_stream.Line(line));
}

void ServerConnection::SendBulk(const QByteArray& text)
{
    Write(m_stream.Bulk(text));
}

void ServerConnection::SendTelnet(const QByteArray& reply)
{
    // At once, beside the queue and the send buffer; dropped without a connection.
    Write(m_stream.Telnet(reply));
}

OutgoingStream::TickResult ServerConnection::Tick(qint64 now, qint64 lastText, bool hold)
{
    ReconnectIfDue(now);
    OutgoingStream::TickResult tick = m_stream.Tick(now, lastText, hold);
    Write(std::exchange(tick.write, {}));
    return tick;
}

void ServerConnection::ReadAvailable()
{
    // Until nothing is left: should this be entered again from inside (a modal
    // loop opened by a reader of the text), the newer bytes come as a piece of
    // their own, which the decoder holds until the one in hand is finished.
    while (m_socket->bytesAvailable() > 0) {
        const QByteArray piece = m_socket->readAll();
        if (piece.isEmpty())
            break;
        emit Received(piece);
    }
}
