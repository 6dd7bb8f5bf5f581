#include "TestMooPeer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include "TestPaths.h"

namespace {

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

} // namespace

TestMooPeer::TestMooPeer(QObject* parent)
    : QObject(parent)
    , server(new QTcpServer(this))
    , welcome(fixtureWelcome())
    , responder(&TestMooPeer::DefaultAnswer)
{
    server->listen(QHostAddress::LocalHost, 0);
    connect(server, &QTcpServer::newConnection, this, &TestMooPeer::onNewConnection);
}

TestMooPeer::~TestMooPeer()
{
    if (current)
        current->abort();
}

quint16 TestMooPeer::Port() const
{
    return server->serverPort();
}

QString TestMooPeer::Address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(Port());
}

QByteArray TestMooPeer::DefaultAnswer(const QByteArray& line)
{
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
    for (const QByteArray& c : perConnection)
        all += c;
    return all;
}

QList<QByteArray> TestMooPeer::ReceivedLines() const
{
    QList<QByteArray> lines = Received().split('\n');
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
    if (current) {
        current->write(bytes);
        current->flush();
    }
}

void TestMooPeer::SendPieces(const QList<QByteArray>& pieces, int pauseMs)
{
    for (const QByteArray& p : pieces) {
        Send(p);
        QTest::qWait(pauseMs);
    }
}

void TestMooPeer::CloseConnection()
{
    if (current) {
        current->flush();
        current->disconnectFromHost();
    }
}

void TestMooPeer::PauseReading(bool p)
{
    paused = p;
    if (!current)
        return;
    // A read buffer of one byte makes the socket stop reading from the system.
    current->setReadBufferSize(p ? 1 : 0);
    if (!p)
        QTimer::singleShot(0, this, &TestMooPeer::onReadyRead);
}

bool TestMooPeer::WaitFor(const std::function<bool()>& pred, int timeoutMs)
{
    return QTest::qWaitFor(pred, timeoutMs);
}

void TestMooPeer::onNewConnection()
{
    while (QTcpSocket* s = server->nextPendingConnection()) {
        if (current)
            current->abort();
        current = s;
        perConnection.append(QByteArray());
        pendingLine.clear();
        lastWasCR = false;
        connect(s, &QTcpSocket::readyRead, this, &TestMooPeer::onReadyRead);
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        if (paused)
            s->setReadBufferSize(1);
        if (!welcome.isEmpty())
            Send(welcome);
    }
}

void TestMooPeer::onReadyRead()
{
    QTcpSocket* s = current;
    if (!s || paused)
        return;
    const QByteArray bytes = s->readAll();
    perConnection.last() += bytes;
    // Lines as the real server reads them: ended by LF, CR or CR LF; only
    // printable ASCII, blank and tab kept; backspace and DEL delete a character.
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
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
        lastWasCR = c == '\r';
    }
}
