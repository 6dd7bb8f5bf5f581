/*
 * Plays a MOO server on the loopback interface for tests. A PeerServer accepts connections, as TLS
 * once UseTls has given a certificate. onNewConnection makes the newest connection current, aborts
 * the one before, opens a fresh record in perConnection and sends the welcome. onReadyRead records
 * the raw bytes, cuts them into lines the way the server does, and hands each line to the
 * responder; a non-empty reply goes back through Send. Everything runs on the caller's event loop,
 * so a test must serve events, for example with WaitFor, before anything is received or answered.
 */
#include "TestMooPeer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include "TestPaths.h"

namespace {

// Falls back to a fixed banner when the fixture can't be opened. If the marker is at offset 0 or
// missing, end is 0 or -1 and the whole file is returned.
QByteArray fixtureWelcome()
{
    // The real banner: what the server sent before the client said anything.
    QFile f(FixturePath(QStringLiteral("a1_login_first.raw")));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("Welcome to the LambdaCore database.\r\n");
    const QByteArray all = f.readAll();
    const qsizetype end = all.indexOf("*** Connected ***");
    return end > 0 ? all.left(end) : all;
}

// Takes each connection as TLS when the peer has a certificate.
class PeerServer : public QTcpServer {
public:
    // Keeps references to the peer's own tlsCert and tlsKey, not copies, so a UseTls call made
    // after the server is built still applies to later connections.
    PeerServer(QObject* parent, const QSslCertificate& cert, const QSslKey& key)
        : QTcpServer(parent), m_cert(cert), m_key(key) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // With no certificate, the base class makes a plain QTcpSocket.
        if (m_cert.isNull()) {
            QTcpServer::incomingConnection(descriptor);
            return;
        }
        // The handshake starts here and goes on in the event loop. The socket is queued at once,
        // so the peer reads the decrypted bytes inside the session.
        auto* s = new QSslSocket(this);
        // On a bad descriptor the connection is dropped and nothing is queued.
        if (!s->setSocketDescriptor(descriptor)) {
            delete s;
            return;
        }
        s->setLocalCertificate(m_cert);
        s->setPrivateKey(m_key);
        // VerifyNone: the client is not asked for a certificate of its own.
        s->setPeerVerifyMode(QSslSocket::VerifyNone);
        s->startServerEncryption();
        addPendingConnection(s);
    }

private:
    const QSslCertificate& m_cert;
    const QSslKey& m_key;
};

} // namespace

// The responder starts as DefaultAnswer and the welcome as the fixture banner; both can be
// replaced before a client connects.
TestMooPeer::TestMooPeer(QObject* parent, quint16 port)
    : QObject(parent)
    , welcome(fixtureWelcome())
    , responder(&TestMooPeer::DefaultAnswer)
{
    server = new PeerServer(this, tlsCert, tlsKey);
    // With port 0 the system picks a free port, which Port() reports. A failed listen is not
    // reported here; Listening() tells.
    server->listen(QHostAddress::LocalHost, port);
    connect(server, &QTcpServer::newConnection, this, &TestMooPeer::onNewConnection);
}

TestMooPeer::~TestMooPeer()
{
    if (current)
        current->abort();
}

void TestMooPeer::UseTls(const QSslCertificate& cert, const QSslKey& key)
{
    tlsCert = cert;
    tlsKey = key;
}

bool TestMooPeer::Listening() const
{
    return server->isListening();
}

quint16 TestMooPeer::Port() const
{
    return server->serverPort();
}

QString TestMooPeer::Address() const
{
    // Always the IPv4 loopback, which matches the LocalHost address the server listens on.
    return QStringLiteral("127.0.0.1:%1").arg(Port());
}

QByteArray TestMooPeer::DefaultAnswer(const QByteArray& line)
{
    // Lines arrive without their ending, so the matches are exact. Any other line gets an empty
    // answer, which onReadyRead does not send.
    if (line == "connect Wizard")
        return "*** Connected ***\r\nThe First Room\r\nThis is all there is right now.\r\n"
               "There is new news.  Type `news' to read all news or `news new' to read just new news.\r\n";
    if (line == "look")
        return "The First Room\r\nThis is all there is right now.\r\n";
    if (line == ";1+1")
        return "=> 2\r\n";
    return {};
}

QByteArray TestMooPeer::Received() const
{
    QByteArray all;
    // The connections are concatenated in the order they were accepted.
    for (const QByteArray& c : perConnection)
        all += c;
    return all;
}

QList<QByteArray> TestMooPeer::ReceivedLines() const
{
    QList<QByteArray> lines = Received().split('\n');
    // A record that ends in LF would leave an empty last element. CRs stay on the lines:
    // "a\r\nb\n" gives "a\r" and "b".
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool TestMooPeer::IsConnected() const
{
    return current && current->state() == QAbstractSocket::ConnectedState;
}

void TestMooPeer::Send(const QByteArray& bytes)
{
    // With no connection the bytes are dropped. flush hands them to the system at once instead of
    // waiting for the event loop.
    if (current) {
        current->write(bytes);
        current->flush();
    }
}

void TestMooPeer::SendPieces(const QList<QByteArray>& pieces, int pauseMs)
{
    for (const QByteArray& p : pieces) {
        Send(p);
        // qWait serves events, so each piece goes out before the next one is written.
        QTest::qWait(pauseMs);
    }
}

void TestMooPeer::CloseConnection()
{
    // Flushed first so that bytes already written still go out before the close. The socket
    // deletes itself once it is disconnected.
    if (current) {
        current->flush();
        current->disconnectFromHost();
    }
}

void TestMooPeer::PauseReading(bool p)
{
    // The flag is kept even with no connection, so a connection accepted later starts paused too.
    paused = p;
    if (!current)
        return;
    // A read buffer of one byte makes the socket stop reading from the system.
    current->setReadBufferSize(p ? 1 : 0);
    // Bytes that arrived while paused already raised readyRead and were ignored, so a zero-time
    // call reads them now. A buffer size of 0 restores the unlimited buffer.
    if (!p)
        QTimer::singleShot(0, this, &TestMooPeer::onReadyRead);
}

bool TestMooPeer::WaitFor(const std::function<bool()>& pred, int timeoutMs)
{
    return QTest::qWaitFor(pred, timeoutMs);
}

void TestMooPeer::onNewConnection()
{
    // Loops because several connections may be pending at once; only the last one stays current.
    while (QTcpSocket* s = server->nextPendingConnection()) {
        if (current)
            current->abort();
        current = s;
        // A new slot for each connection keeps ReceivedOn indices in acceptance order. The
        // half-read line of the old connection is discarded.
        perConnection.append(QByteArray());
        pendingLine.clear();
        lastWasCR = false;
        connect(s, &QTcpSocket::readyRead, this, &TestMooPeer::onReadyRead);
        // current is a QPointer, so it becomes null once the deleted socket is gone.
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        if (paused)
            s->setReadBufferSize(1);
        if (!welcome.isEmpty())
            Send(welcome);
    }
}

// A paused peer reads nothing; the bytes stay in the socket until PauseReading(false).
void TestMooPeer::onReadyRead()
{
    QTcpSocket* s = current;
    if (!s || paused)
        return;
    const QByteArray bytes = s->readAll();
    // Recorded raw, before the line filtering below.
    perConnection.last() += bytes;
    // Lines as the real server reads them: ended by LF, CR or CR LF; only
    // printable ASCII, blank and tab kept; backspace and DEL delete a character.
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // Other control characters and all bytes from 0x80 up are neither kept nor end a line. A
        // backspace on an empty line leaves it empty.
        if ((c >= 0x21 && c <= 0x7e) || c == ' ' || c == '\t') {
            pendingLine += ch;
        } else if (c == 0x08 || c == 0x7f) {
            pendingLine.chop(1);
        } else if (c == '\r' || (c == '\n' && !lastWasCR)) {
            const QByteArray line = pendingLine;
            pendingLine.clear();
            if (responder) {
                const QByteArray answer = responder(line);
                if (!answer.isEmpty())
                    Send(answer);
            }
        }
        // Set after every byte, so only an LF directly after a CR is skipped.
        lastWasCR = c == '\r';
    }
}
